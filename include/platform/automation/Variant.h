// The automation value: a tagged union with the platform's type codes and layout, and the
// functions that copy, clear and coerce it.
#pragma once

#include "platform/Status.h"
#include "platform/automation/Bstr.h"
#include "platform/automation/SafeArrayTypes.h"
#include "platform/com/Unknown.h"

#include <utility>

struct IDispatch;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  // Type-description-only codes.
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Currency: a 64-bit count of 1/10000 units.
struct CY {
  LONGLONG int64;
};
// Days since 30 December 1899, the fraction being the time of day.
using DATE = double;

struct DECIMAL {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
};

struct VARIANT;
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

using FLOAT = float;
using DOUBLE = double;

// 8 bytes of header, then the value; the value members overlay each other as on the platform.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    DECIMAL* pdecVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
  };
};

static_assert(sizeof(void*) != 8 || sizeof(VARIANT) == 16, "the platform's variant layout");

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;  // booleans become "True"/"False" rather than "-1"/"0"
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

void VariantInit(VARIANTARG* v);
// Releases what the variant owns (string, object reference, array) and leaves it empty. By-
// reference variants own nothing. An unknown type code gives DISP_E_BADVARTYPE.
HRESULT VariantClear(VARIANTARG* v);
// Deep copy: strings and arrays are duplicated, object references added. dest is cleared first.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Copy that follows one level of by-reference indirection.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
// Converts src to type vt into dest (dest may be src). Integers, R4, R8, CY, DATE, BOOL, BSTR
// and EMPTY convert among each other; reals become integers rounding half to even; a value that
// does not fit gives DISP_E_OVERFLOW, one that cannot be read as the type DISP_E_TYPEMISMATCH.
// On failure dest is left unchanged.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt);

// Owns one VARIANT.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  explicit Variant(const VARIANT& other) : Variant() { VariantCopy(this, &other); }
  ~Variant() { VariantClear(this); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      VariantInit(&other);
    }
    return *this;
  }

  static Variant I2(SHORT v) { Variant r; r.vt = VT_I2; r.iVal = v; return r; }
  static Variant I4(LONG v) { Variant r; r.vt = VT_I4; r.lVal = v; return r; }
  static Variant UI4(ULONG v) { Variant r; r.vt = VT_UI4; r.ulVal = v; return r; }
  static Variant R4(FLOAT v) { Variant r; r.vt = VT_R4; r.fltVal = v; return r; }
  static Variant R8(DOUBLE v) { Variant r; r.vt = VT_R8; r.dblVal = v; return r; }
  static Variant Bool(bool v) { Variant r; r.vt = VT_BOOL; r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; return r; }
  static Variant String(std::u16string_view text) {
    Variant r;
    r.vt = VT_BSTR;
    r.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return r;
  }
  // Takes a reference of its own.
  static Variant Dispatch(IDispatch* object);

  void Clear() { VariantClear(this); }
  HRESULT ChangeType(VARTYPE type, USHORT flags = 0) { return VariantChangeType(this, this, flags, type); }
  // Hands the value to a caller's VARIANT (which must be empty or cleared) and becomes empty.
  void Detach(VARIANT* dest) {
    *dest = *this;
    VariantInit(this);
  }
};
