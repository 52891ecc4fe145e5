// The font object's dispatch face: its eight properties by name and standard identifier, read and
// written through Invoke with the values coerced to each property's type.
#include "platform/automation/FontObject.h"

#include <cctype>

namespace {

struct FontProperty {
  const char16_t* name;
  DISPID id;
  VARTYPE type;
};

constexpr FontProperty kProperties[] = {
    {u"Name", DISPID_FONT_NAME, VT_BSTR},        {u"Size", DISPID_FONT_SIZE, VT_CY},
    {u"Bold", DISPID_FONT_BOLD, VT_BOOL},        {u"Italic", DISPID_FONT_ITALIC, VT_BOOL},
    {u"Underline", DISPID_FONT_UNDER, VT_BOOL},  {u"Strikethrough", DISPID_FONT_STRIKE, VT_BOOL},
    {u"Weight", DISPID_FONT_WEIGHT, VT_I2},      {u"Charset", DISPID_FONT_CHARSET, VT_I2},
};

const FontProperty* FindProperty(DISPID id) {
  for (const FontProperty& p : kProperties)
    if (p.id == id) return &p;
  return nullptr;
}

bool SameNameIgnoringCase(const char16_t* a, const OLECHAR* b) {
  for (; *a && *b; ++a, ++b) {
    char16_t x = *a, y = *b;
    if (x < 0x80) x = static_cast<char16_t>(std::tolower(static_cast<int>(x)));
    if (y < 0x80) y = static_cast<char16_t>(std::tolower(static_cast<int>(y)));
    if (x != y) return false;
  }
  return *a == 0 && *b == 0;
}

}  // namespace

HRESULT StdFont::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  // No type description comes with the font object; callers bind by name or identifier.
  *pctinfo = 0;
  return S_OK;
}

HRESULT StdFont::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT StdFont::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (cNames == 0) return S_OK;
  if (!rgszNames || !rgDispId) return E_POINTER;
  for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  if (!rgszNames[0]) return DISP_E_UNKNOWNNAME;
  for (const FontProperty& p : kProperties) {
    if (SameNameIgnoringCase(p.name, rgszNames[0])) {
      rgDispId[0] = p.id;
      // Properties take no named parameters.
      return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT StdFont::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!pDispParams) return E_POINTER;
  const FontProperty* property = FindProperty(dispIdMember);
  if (!property) return DISP_E_MEMBERNOTFOUND;
  const DISPPARAMS& params = *pDispParams;
  if (params.cArgs > 0 && !params.rgvarg) return E_POINTER;

  HRESULT hr = S_OK;
  if (wFlags & DISPATCH_PROPERTYGET) {
    if (params.cArgs != 0) return DISP_E_BADPARAMCOUNT;
    Variant value;
    value.vt = property->type;
    BOOL flag = FALSE;
    switch (property->id) {
      case DISPID_FONT_NAME: hr = get_Name(&value.bstrVal); break;
      case DISPID_FONT_SIZE: hr = get_Size(&value.cyVal); break;
      case DISPID_FONT_BOLD: hr = get_Bold(&flag); break;
      case DISPID_FONT_ITALIC: hr = get_Italic(&flag); break;
      case DISPID_FONT_UNDER: hr = get_Underline(&flag); break;
      case DISPID_FONT_STRIKE: hr = get_Strikethrough(&flag); break;
      case DISPID_FONT_WEIGHT: hr = get_Weight(&value.iVal); break;
      case DISPID_FONT_CHARSET: hr = get_Charset(&value.iVal); break;
    }
    if (FAILED(hr)) {
      value.vt = VT_EMPTY;
      return hr;
    }
    if (property->type == VT_BOOL) value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    if (pVarResult) {
      VariantClear(pVarResult);
      value.Detach(pVarResult);
    }
    return S_OK;
  }

  if (!(wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) return DISP_E_MEMBERNOTFOUND;
  if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
  if (params.cNamedArgs != 1 || !params.rgdispidNamedArgs || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
    return DISP_E_PARAMNOTOPTIONAL;
  Variant value;
  if (FAILED(VariantChangeType(&value, &params.rgvarg[0], 0, property->type))) {
    if (puArgErr) *puArgErr = 0;
    return DISP_E_TYPEMISMATCH;
  }
  switch (property->id) {
    case DISPID_FONT_NAME: hr = put_Name(value.bstrVal); break;
    case DISPID_FONT_SIZE: hr = put_Size(value.cyVal); break;
    case DISPID_FONT_BOLD: hr = put_Bold(value.boolVal != VARIANT_FALSE); break;
    case DISPID_FONT_ITALIC: hr = put_Italic(value.boolVal != VARIANT_FALSE); break;
    case DISPID_FONT_UNDER: hr = put_Underline(value.boolVal != VARIANT_FALSE); break;
    case DISPID_FONT_STRIKE: hr = put_Strikethrough(value.boolVal != VARIANT_FALSE); break;
    case DISPID_FONT_WEIGHT: hr = put_Weight(value.iVal); break;
    case DISPID_FONT_CHARSET: hr = put_Charset(value.iVal); break;
  }
  if (FAILED(hr)) {
    // A value the property refuses comes back as an exception carrying the property's status.
    if (pExcepInfo) {
      *pExcepInfo = EXCEPINFO{};
      pExcepInfo->scode = hr;
    }
    return DISP_E_EXCEPTION;
  }
  return S_OK;
}
