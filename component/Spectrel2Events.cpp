#include "component/Spectrel2Events.h"

static_assert(sizeof(Variant) == sizeof(VARIANT), "an array of Variant is passed as an array of VARIANTARG");

HRESULT EventConnectionPoint::Fire(DISPID event, std::span<const LONG> args) {
  if (args.size() > MaxArguments) return E_INVALIDARG;
  const UINT count = static_cast<UINT>(args.size());
  HRESULT first = S_OK;
  ForEachConnected([&](IUnknown* sink) {
    // Fresh arguments for every sink, so that one that writes into them cannot change what the
    // next one receives; owned, so whatever a sink leaves in them is cleared.
    Variant reversed[MaxArguments];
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
