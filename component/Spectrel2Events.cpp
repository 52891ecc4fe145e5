#include "component/Spectrel2Events.h"

static_assert(sizeof(Variant) == sizeof(VARIANT), "an array of Variant is passed as an array of VARIANTARG");

HRESULT CProxy_ISpectrel2Events::Fire(DISPID event, const LONG* args, UINT count) {
  constexpr UINT MaxArgs = 4;
  HRESULT first = S_OK;
  ForEachConnected([&](IUnknown* sink) {
    // Fresh arguments for every sink, so that one that writes into them cannot change what the
    // next one receives; owned, so whatever a sink leaves in them is cleared.
    Variant reversed[MaxArgs];
    for (UINT i = 0; i < count; ++i) {
      reversed[i].vt = VT_I4;
      reversed[i].lVal = args[count - 1 - i];
    }
    DISPPARAMS params{count ? reversed : nullptr, nullptr, count, 0};
    Variant result;
    HRESULT hr = static_cast<IDispatch*>(sink)->Invoke(event, GUID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                                       nullptr, nullptr);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    return true;
  });
  return first;
}

HRESULT CProxy_ISpectrel2Events::Fire_MouseMove(LONG X, LONG Y, LONG XValue, LONG YValue) {
  const LONG args[] = {X, Y, XValue, YValue};
  return Fire(DISPID_SPECTREL2EVENTS_MOUSEMOVE, args, 4);
}

HRESULT CProxy_ISpectrel2Events::Fire_MouseUp(LONG X, LONG Y, LONG XValue, LONG YValue) {
  const LONG args[] = {X, Y, XValue, YValue};
  return Fire(DISPID_SPECTREL2EVENTS_MOUSEUP, args, 4);
}

HRESULT CProxy_ISpectrel2Events::Fire_MouseDown(LONG X, LONG Y, LONG XValue, LONG YValue) {
  const LONG args[] = {X, Y, XValue, YValue};
  return Fire(DISPID_SPECTREL2EVENTS_MOUSEDOWN, args, 4);
}

HRESULT CProxy_ISpectrel2Events::Fire_MouseClick(LONG X, LONG Y) {
  const LONG args[] = {X, Y};
  return Fire(DISPID_SPECTREL2EVENTS_MOUSECLICK, args, 2);
}

HRESULT CProxy_ISpectrel2Events::Fire_MouseDblClick() { return Fire(DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK, nullptr, 0); }
