// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
#include "component/generated/Spectrel2Events.h"

namespace {

// Sinks are told the caller's default locale, as event proxies do.
constexpr LCID LocaleUserDefault = 0x0400;

}  // namespace

HRESULT Fire_MouseMove(IDispatch* sink, LONG X, LONG Y, LONG XValue, LONG YValue) {
  if (!sink) return E_POINTER;
  VARIANTARG args[4];
  VariantInit(&args[3]);
  args[3].vt = VT_I4;
  args[3].lVal = X;
  VariantInit(&args[2]);
  args[2].vt = VT_I4;
  args[2].lVal = Y;
  VariantInit(&args[1]);
  args[1].vt = VT_I4;
  args[1].lVal = XValue;
  VariantInit(&args[0]);
  args[0].vt = VT_I4;
  args[0].lVal = YValue;
  DISPPARAMS params{args, nullptr, 4, 0};
  return sink->Invoke(DISPID_SPECTREL2EVENTS_MOUSEMOVE, GUID_NULL, LocaleUserDefault, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT Fire_MouseUp(IDispatch* sink, LONG X, LONG Y, LONG XValue, LONG YValue) {
  if (!sink) return E_POINTER;
  VARIANTARG args[4];
  VariantInit(&args[3]);
  args[3].vt = VT_I4;
  args[3].lVal = X;
  VariantInit(&args[2]);
  args[2].vt = VT_I4;
  args[2].lVal = Y;
  VariantInit(&args[1]);
  args[1].vt = VT_I4;
  args[1].lVal = XValue;
  VariantInit(&args[0]);
  args[0].vt = VT_I4;
  args[0].lVal = YValue;
  DISPPARAMS params{args, nullptr, 4, 0};
  return sink->Invoke(DISPID_SPECTREL2EVENTS_MOUSEUP, GUID_NULL, LocaleUserDefault, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT Fire_MouseDown(IDispatch* sink, LONG X, LONG Y, LONG XValue, LONG YValue) {
  if (!sink) return E_POINTER;
  VARIANTARG args[4];
  VariantInit(&args[3]);
  args[3].vt = VT_I4;
  args[3].lVal = X;
  VariantInit(&args[2]);
  args[2].vt = VT_I4;
  args[2].lVal = Y;
  VariantInit(&args[1]);
  args[1].vt = VT_I4;
  args[1].lVal = XValue;
  VariantInit(&args[0]);
  args[0].vt = VT_I4;
  args[0].lVal = YValue;
  DISPPARAMS params{args, nullptr, 4, 0};
  return sink->Invoke(DISPID_SPECTREL2EVENTS_MOUSEDOWN, GUID_NULL, LocaleUserDefault, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT Fire_MouseClick(IDispatch* sink, LONG X, LONG Y) {
  if (!sink) return E_POINTER;
  VARIANTARG args[2];
  VariantInit(&args[1]);
  args[1].vt = VT_I4;
  args[1].lVal = X;
  VariantInit(&args[0]);
  args[0].vt = VT_I4;
  args[0].lVal = Y;
  DISPPARAMS params{args, nullptr, 2, 0};
  return sink->Invoke(DISPID_SPECTREL2EVENTS_MOUSECLICK, GUID_NULL, LocaleUserDefault, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT Fire_MouseDblClick(IDispatch* sink) {
  if (!sink) return E_POINTER;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  return sink->Invoke(DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK, GUID_NULL, LocaleUserDefault, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}
