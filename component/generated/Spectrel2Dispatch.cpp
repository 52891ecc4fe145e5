// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// One typed invoker per member of ISpectrel2, in virtual-table order. The type-driven dispatch
// finds the member, checks and coerces the arguments from the type description, then calls one of
// these with values of exactly the declared types.
#include "component/generated/Spectrel2Dispatch.h"

namespace {

HRESULT Invoke_OnTimer(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  (void)result;
  return object->_OnTimer();
}

HRESULT Invoke_SetFormatArray(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->SetFormatArray(static_cast<FrequencyConstants>(args[0].lVal), static_cast<ChannelsConstants>(args[1].lVal));
}

HRESULT Invoke_SendArray(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  SAFEARRAY* InpArray = args[0].parray;
  return object->SendArray(&InpArray);
}

HRESULT Invoke_get_BackColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  OLE_COLOR value{};
  HRESULT hr = object->get_BackColor(&value);
  result->ulVal = value;
  return hr;
}

HRESULT Invoke_put_BackColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_BackColor(args[0].ulVal);
}

HRESULT Invoke_get_GridColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  OLE_COLOR value{};
  HRESULT hr = object->get_GridColor(&value);
  result->ulVal = value;
  return hr;
}

HRESULT Invoke_put_GridColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_GridColor(args[0].ulVal);
}

HRESULT Invoke_get_ScaleColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  OLE_COLOR value{};
  HRESULT hr = object->get_ScaleColor(&value);
  result->ulVal = value;
  return hr;
}

HRESULT Invoke_put_ScaleColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_ScaleColor(args[0].ulVal);
}

HRESULT Invoke_get_TextColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  OLE_COLOR value{};
  HRESULT hr = object->get_TextColor(&value);
  result->ulVal = value;
  return hr;
}

HRESULT Invoke_put_TextColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_TextColor(args[0].ulVal);
}

HRESULT Invoke_get_LineColorLeft(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  OLE_COLOR value{};
  HRESULT hr = object->get_LineColorLeft(&value);
  result->ulVal = value;
  return hr;
}

HRESULT Invoke_put_LineColorLeft(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_LineColorLeft(args[0].ulVal);
}

HRESULT Invoke_get_LineColorRight(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  OLE_COLOR value{};
  HRESULT hr = object->get_LineColorRight(&value);
  result->ulVal = value;
  return hr;
}

HRESULT Invoke_put_LineColorRight(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_LineColorRight(args[0].ulVal);
}

HRESULT Invoke_get_BorderColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  OLE_COLOR value{};
  HRESULT hr = object->get_BorderColor(&value);
  result->ulVal = value;
  return hr;
}

HRESULT Invoke_put_BorderColor(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_BorderColor(args[0].ulVal);
}

HRESULT Invoke_get_VisType(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  VisTypeConstants value{};
  HRESULT hr = object->get_VisType(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_put_VisType(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_VisType(static_cast<VisTypeConstants>(args[0].lVal));
}

HRESULT Invoke_get_GridVisible(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  VARIANT_BOOL value{};
  HRESULT hr = object->get_GridVisible(&value);
  result->boolVal = value;
  return hr;
}

HRESULT Invoke_put_GridVisible(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_GridVisible(args[0].boolVal);
}

HRESULT Invoke_get_ScaleXVisible(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  VARIANT_BOOL value{};
  HRESULT hr = object->get_ScaleXVisible(&value);
  result->boolVal = value;
  return hr;
}

HRESULT Invoke_put_ScaleXVisible(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_ScaleXVisible(args[0].boolVal);
}

HRESULT Invoke_get_ScaleYVisible(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  VARIANT_BOOL value{};
  HRESULT hr = object->get_ScaleYVisible(&value);
  result->boolVal = value;
  return hr;
}

HRESULT Invoke_put_ScaleYVisible(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_ScaleYVisible(args[0].boolVal);
}

HRESULT Invoke_get_BorderStyle(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  BorderTypeConstants value{};
  HRESULT hr = object->get_BorderStyle(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_put_BorderStyle(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_BorderStyle(static_cast<BorderTypeConstants>(args[0].lVal));
}

HRESULT Invoke_get_ScaleFont(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  IFontDisp* value = nullptr;
  HRESULT hr = object->get_ScaleFont(&value);
  result->pdispVal = value;
  return hr;
}

HRESULT Invoke_putref_ScaleFont(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->putref_ScaleFont(static_cast<IFontDisp*>(args[0].byref));
}

HRESULT Invoke_get_ArrayFrequency(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  LONG value{};
  HRESULT hr = object->get_ArrayFrequency(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_get_WindowArraySize(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  LONG value{};
  HRESULT hr = object->get_WindowArraySize(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_put_WindowArraySize(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_WindowArraySize(args[0].lVal);
}

HRESULT Invoke_get_GridYMin(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  LONG value{};
  HRESULT hr = object->get_GridYMin(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_put_GridYMin(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_GridYMin(args[0].lVal);
}

HRESULT Invoke_get_GridYMax(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  LONG value{};
  HRESULT hr = object->get_GridYMax(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_put_GridYMax(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_GridYMax(args[0].lVal);
}

HRESULT Invoke_get_ArrayChannels(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  ChannelsConstants value{};
  HRESULT hr = object->get_ArrayChannels(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_get_WindowFFTType(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)args;
  FFTWindowEnum value{};
  HRESULT hr = object->get_WindowFFTType(&value);
  result->lVal = value;
  return hr;
}

HRESULT Invoke_put_WindowFFTType(ISpectrel2* object, VARIANTARG* args, VARIANT* result) {
  (void)result;
  return object->put_WindowFFTType(static_cast<FFTWindowEnum>(args[0].lVal));
}

}  // namespace

const DispatchInvoker<ISpectrel2> kSpectrel2Invokers[] = {
    {1, INVOKE_FUNC, Invoke_OnTimer},
    {2, INVOKE_FUNC, Invoke_SetFormatArray},
    {3, INVOKE_FUNC, Invoke_SendArray},
    {10, INVOKE_PROPERTYGET, Invoke_get_BackColor},
    {10, INVOKE_PROPERTYPUT, Invoke_put_BackColor},
    {11, INVOKE_PROPERTYGET, Invoke_get_GridColor},
    {11, INVOKE_PROPERTYPUT, Invoke_put_GridColor},
    {12, INVOKE_PROPERTYGET, Invoke_get_ScaleColor},
    {12, INVOKE_PROPERTYPUT, Invoke_put_ScaleColor},
    {13, INVOKE_PROPERTYGET, Invoke_get_TextColor},
    {13, INVOKE_PROPERTYPUT, Invoke_put_TextColor},
    {14, INVOKE_PROPERTYGET, Invoke_get_LineColorLeft},
    {14, INVOKE_PROPERTYPUT, Invoke_put_LineColorLeft},
    {15, INVOKE_PROPERTYGET, Invoke_get_LineColorRight},
    {15, INVOKE_PROPERTYPUT, Invoke_put_LineColorRight},
    {16, INVOKE_PROPERTYGET, Invoke_get_BorderColor},
    {16, INVOKE_PROPERTYPUT, Invoke_put_BorderColor},
    {17, INVOKE_PROPERTYGET, Invoke_get_VisType},
    {17, INVOKE_PROPERTYPUT, Invoke_put_VisType},
    {18, INVOKE_PROPERTYGET, Invoke_get_GridVisible},
    {18, INVOKE_PROPERTYPUT, Invoke_put_GridVisible},
    {19, INVOKE_PROPERTYGET, Invoke_get_ScaleXVisible},
    {19, INVOKE_PROPERTYPUT, Invoke_put_ScaleXVisible},
    {20, INVOKE_PROPERTYGET, Invoke_get_ScaleYVisible},
    {20, INVOKE_PROPERTYPUT, Invoke_put_ScaleYVisible},
    {21, INVOKE_PROPERTYGET, Invoke_get_BorderStyle},
    {21, INVOKE_PROPERTYPUT, Invoke_put_BorderStyle},
    {22, INVOKE_PROPERTYGET, Invoke_get_ScaleFont},
    {22, INVOKE_PROPERTYPUTREF, Invoke_putref_ScaleFont},
    {23, INVOKE_PROPERTYGET, Invoke_get_ArrayFrequency},
    {24, INVOKE_PROPERTYGET, Invoke_get_WindowArraySize},
    {24, INVOKE_PROPERTYPUT, Invoke_put_WindowArraySize},
    {25, INVOKE_PROPERTYGET, Invoke_get_GridYMin},
    {25, INVOKE_PROPERTYPUT, Invoke_put_GridYMin},
    {26, INVOKE_PROPERTYGET, Invoke_get_GridYMax},
    {26, INVOKE_PROPERTYPUT, Invoke_put_GridYMax},
    {27, INVOKE_PROPERTYGET, Invoke_get_ArrayChannels},
    {28, INVOKE_PROPERTYGET, Invoke_get_WindowFFTType},
    {28, INVOKE_PROPERTYPUT, Invoke_put_WindowFFTType},
};

std::span<const DispatchInvoker<ISpectrel2>> Spectrel2Invokers() { return kSpectrel2Invokers; }
