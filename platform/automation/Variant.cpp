/*
 * Implements initialising, clearing, copying, dereferencing and converting VARIANT values. A
 * conversion first turns a by-reference source into a borrowed by-value variant, then builds the
 * result apart from the destination: numeric targets go through Number, a common form with range
 * checks, and string targets through ToText. Copying and converting replace the destination's old
 * contents only once the new value is complete, so a failure on the way leaves it as it was.
 * Ownership follows the type tag: strings, arrays and interface pointers held by value are owned,
 * while by-reference variants own nothing.
 */
#include "platform/automation/Variant.h"

#include "platform/automation/Dispatch.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#if __has_include("platform/automation/SafeArray.h")
#include "platform/automation/SafeArray.h"
#endif

// The safe-array functions live in their own source of this library. Referenced weakly so that
// this file also links without them; a variant holding an array then cannot be copied or
// destroyed and says so (E_NOTIMPL) instead of leaking silently.
HRESULT SafeArrayDestroy(SAFEARRAY* array) __attribute__((weak));
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) __attribute__((weak));

namespace {

bool IsValueType(VARTYPE base) {
  return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT);
}

// Accepts a plain value type, or a base type combined with VT_BYREF, VT_ARRAY or both; other flag
// bits fail the last test. A bare VT_VARIANT is refused because a variant holds another only by
// reference or in an array. VariantClear and VariantCopy rely on this check before they read the
// union by its tag.
bool IsValidVariantType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE flags = vt & ~VT_TYPEMASK;
  if (flags & VT_VECTOR) return false;
  if (!IsValueType(base) && base != VT_VARIANT) return false;
  // A DECIMAL does not fit the value part of this layout, so only its by-reference form exists.
  if (flags == 0) return base != VT_VARIANT && base != VT_DECIMAL;
  if ((flags & VT_ARRAY) && (base == VT_EMPTY || base == VT_NULL)) return false;
  if (flags == VT_BYREF && (base == VT_EMPTY || base == VT_NULL)) return false;
  return flags == VT_BYREF || flags == VT_ARRAY || flags == (VT_BYREF | VT_ARRAY);
}

// A number read from any numeric variant, exact for every integer type.
struct Number {
  // The kind tells which one of s, u and d holds the value; the other two mean nothing. Signed and
  // unsigned 64-bit values stay separate because neither type covers the other's range and a
  // double is not exact for both.
  enum Kind { Signed, Unsigned, Real } kind = Signed;
  LONGLONG s = 0;
  ULONGLONG u = 0;
  double d = 0;
};

// Rounds half to even, independently of the floating-point environment.
double RoundHalfEven(double d) {
  // Flooring first makes negative values work too: -2.5 gives r = -3 and diff = 0.5, and since -3
  // is odd the result is -2. Likewise 0.5 gives 0 and 1.5 gives 2.
  double r = std::floor(d);
  double diff = d - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}

// The result is a view into the caller's text, so it lives no longer than that text. Only space,
// tab, carriage return and line feed count as blanks.
std::u16string_view Trim(std::u16string_view text) {
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Folds only the letters A to Z, which is enough for the words it is compared with and keeps the
// result independent of the locale.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = x - u'A' + u'a';
    if (y >= u'A' && y <= u'Z') y = y - u'A' + u'a';
    if (x != y) return false;
  }
  return true;
}

// Numeric text in the invariant form: optional sign, digits with an optional decimal point and
// exponent, or &H / &O followed by hexadecimal or octal digits.
HRESULT ParseNumber(std::u16string_view wide, Number* out) {
  wide = Trim(wide);
  if (wide.empty() || wide.size() > 400) return DISP_E_TYPEMISMATCH;
  std::string text;
  for (char16_t c : wide) {
    // Checked before the narrowing cast below, which would otherwise turn some other characters
    // into ASCII digits.
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    text += static_cast<char>(c);
  }
  // The length test makes sure something follows the prefix. The value is kept unsigned, so "&HFF"
  // is 255 and "&HFFFFFFFF" is 4294967295, which overflows VT_I4 instead of becoming -1.
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h' || text[1] == 'O' || text[1] == 'o')) {
    int base = (text[1] == 'H' || text[1] == 'h') ? 16 : 8;
    ULONGLONG v = 0;
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, base);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || end != text.data() + text.size()) return DISP_E_TYPEMISMATCH;
    out->kind = Number::Unsigned;
    out->u = v;
    return S_OK;
  }
  // std::from_chars takes a leading minus but not a leading plus, so the plus is skipped here.
  std::size_t start = (text[0] == '+') ? 1 : 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  // Text without a point or exponent is tried as an integer first, which keeps large values exact;
  // a double holds integers exactly only up to 2^53.
  bool integral = text.find_first_of(".eE") == std::string::npos;
  if (integral) {
    LONGLONG v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && end == last) {
      out->kind = Number::Signed;
      out->s = v;
      return S_OK;
    }
    // Digits too many for LONGLONG are not an error yet: they are read again as a double, so
    // "9223372036854775808" comes out as Real. Text that does not start with a number stops here.
    if (ec != std::errc::result_out_of_range && !(ec == std::errc() && end != last)) return DISP_E_TYPEMISMATCH;
  }
  double d = 0;
  auto [end, ec] = std::from_chars(first, last, d, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (ec != std::errc() || end != last || !std::isfinite(d)) return DISP_E_TYPEMISMATCH;
  out->kind = Number::Real;
  out->d = d;
  return S_OK;
}

// Reads a by-value variant only; a type with VT_BYREF or VT_ARRAY set matches no case and is a
// mismatch, as is VT_NULL. VT_EMPTY counts as zero.
HRESULT ReadNumber(const VARIANT& v, Number* n) {
  switch (v.vt) {
    case VT_EMPTY: n->kind = Number::Signed, n->s = 0; return S_OK;
    case VT_I1: n->kind = Number::Signed, n->s = static_cast<signed char>(v.cVal); return S_OK;
    case VT_I2: n->kind = Number::Signed, n->s = v.iVal; return S_OK;
    case VT_I4: n->kind = Number::Signed, n->s = v.lVal; return S_OK;
    case VT_INT: n->kind = Number::Signed, n->s = v.intVal; return S_OK;
    case VT_I8: n->kind = Number::Signed, n->s = v.llVal; return S_OK;
    // Whatever nonzero value is stored, true reads as VARIANT_TRUE, which is -1. Converted to
    // VT_I2 it gives -1, and to an unsigned type it gives DISP_E_OVERFLOW.
    case VT_BOOL: n->kind = Number::Signed, n->s = v.boolVal ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case VT_UI1: n->kind = Number::Unsigned, n->u = v.bVal; return S_OK;
    case VT_UI2: n->kind = Number::Unsigned, n->u = v.uiVal; return S_OK;
    case VT_UI4: n->kind = Number::Unsigned, n->u = v.ulVal; return S_OK;
    case VT_UINT: n->kind = Number::Unsigned, n->u = v.uintVal; return S_OK;
    case VT_UI8: n->kind = Number::Unsigned, n->u = v.ullVal; return S_OK;
    case VT_R4: n->kind = Number::Real, n->d = v.fltVal; return S_OK;
    case VT_R8: n->kind = Number::Real, n->d = v.dblVal; return S_OK;
    case VT_DATE: n->kind = Number::Real, n->d = v.date; return S_OK;
    // Currency is an integer count of ten-thousandths, so a stored 12500 reads as 1.25.
    case VT_CY: n->kind = Number::Real, n->d = static_cast<double>(v.cyVal.int64) / 10000.0; return S_OK;
    // A null BSTR is read as an empty string, which ParseNumber refuses; unlike VT_EMPTY it does
    // not become zero.
    case VT_BSTR: return ParseNumber({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)}, n);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Stores to out only when the value fits T; on overflow out is left alone.
template <class T>
HRESULT ToInteger(const Number& n, T* out) {
  using Limits = std::numeric_limits<T>;
  switch (n.kind) {
    case Number::Signed:
      if (n.s < static_cast<LONGLONG>(Limits::min())) return DISP_E_OVERFLOW;
      // Compared as unsigned so that the maximum of a 64-bit unsigned T is not cut down; the n.s >
      // 0 test keeps negative values out of that cast.
      if (n.s > 0 && static_cast<ULONGLONG>(n.s) > static_cast<ULONGLONG>(Limits::max())) return DISP_E_OVERFLOW;
      *out = static_cast<T>(n.s);
      return S_OK;
    case Number::Unsigned:
      if (n.u > static_cast<ULONGLONG>(Limits::max())) return DISP_E_OVERFLOW;
      *out = static_cast<T>(n.u);
      return S_OK;
    case Number::Real: {
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      // Rounding comes before the range check, so the rounded value is what must fit: for a 16-bit
      // signed T, 32767.4 gives 32767, but 32767.5 rounds to 32768 and overflows.
      double r = RoundHalfEven(n.d);
      // The largest 64-bit integers have no exact double, so the check uses the power of two just
      // above the maximum, and r must stay below it. For a 16-bit signed T the limit is 32768 and
      // the lower bound -32768.
      double limit = std::ldexp(1.0, Limits::digits);  // exclusive upper bound, exact in double
      double lower = Limits::is_signed ? -limit : 0.0;
      if (r < lower || r >= limit) return DISP_E_OVERFLOW;
      *out = static_cast<T>(r);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

double ToDouble(const Number& n) {
  switch (n.kind) {
    case Number::Signed: return static_cast<double>(n.s);
    case Number::Unsigned: return static_cast<double>(n.u);
    case Number::Real: return n.d;
  }
  return 0;
}

bool IsZero(const Number& n) {
  switch (n.kind) {
    case Number::Signed: return n.s == 0;
    case Number::Unsigned: return n.u == 0;
    case Number::Real: return n.d == 0;
  }
  return true;
}

std::string FormatReal(double d, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, d);
  return buffer;
}

std::string FormatCurrency(LONGLONG value) {
  bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest LONGLONG, whose positive
  // counterpart does not fit the signed type.
  ULONGLONG magnitude = negative ? 0 - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
  std::string text = std::to_string(magnitude / 10000);
  ULONGLONG fraction = magnitude % 10000;
  if (fraction) {
    char digits[8];
    // The padding keeps the fraction's place value: 10050 has fraction 50, written "0050" and
    // trimmed to "005", giving "1.005". The trimming loop ends because a nonzero fraction has a
    // nonzero digit.
    std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(fraction));
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    text += '.' + f;
  }
  return negative ? '-' + text : text;
}

// Real and currency types are formatted before the general path, and dates are refused after it,
// so the final step sees only signed or unsigned integers. VARIANT_ALPHABOOL selects "True" and
// "False" over "-1" and "0".
HRESULT ToText(const VARIANT& v, USHORT flags, std::string* out) {
  switch (v.vt) {
    case VT_EMPTY: *out = ""; return S_OK;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL)
        *out = v.boolVal ? "True" : "False";
      else
        *out = v.boolVal ? "-1" : "0";
      return S_OK;
    // Seven digits for a float and fifteen for a double hide the binary tail: 0.1 held as a float
    // prints as 0.1.
    case VT_R4: *out = FormatReal(v.fltVal, 7); return S_OK;
    case VT_R8: *out = FormatReal(v.dblVal, 15); return S_OK;
    case VT_CY: *out = FormatCurrency(v.cyVal.int64); return S_OK;
    default: break;
  }
  Number n;
  HRESULT hr = ReadNumber(v, &n);
  if (FAILED(hr) || v.vt == VT_DATE) return DISP_E_TYPEMISMATCH;
  *out = n.kind == Number::Signed ? std::to_string(n.s) : std::to_string(n.u);
  return S_OK;
}

// Builds the converted value into `out` without touching the source.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
  // Emptied first, and filled only when the conversion succeeds, so a caller has nothing to
  // release after a failure.
  VariantInit(out);
  // Handles equal types before any refusal below, so VT_NULL, VT_ERROR and arrays can still be
  // copied to their own type.
  if (src.vt == vt) return VariantCopy(out, &src);
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if ((vt & ~VT_TYPEMASK) || (src.vt & ~VT_TYPEMASK)) return DISP_E_TYPEMISMATCH;

  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* unknown = src.vt == VT_DISPATCH ? src.pdispVal : src.vt == VT_UNKNOWN ? src.punkVal : nullptr;
    if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    if (vt == VT_UNKNOWN) {
      out->vt = VT_UNKNOWN;
      out->punkVal = unknown;
      if (unknown) unknown->AddRef();
      return S_OK;
    }
    IDispatch* dispatch = nullptr;
    // A successful QueryInterface already returns a counted reference, which the result takes over
    // without another AddRef. A null source pointer skips the query and gives a null VT_DISPATCH.
    if (unknown && FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
      return DISP_E_TYPEMISMATCH;
    out->vt = VT_DISPATCH;
    out->pdispVal = dispatch;
    return S_OK;
  }
  if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN || src.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

  if (vt == VT_BSTR) {
    std::string text;
    HRESULT hr = ToText(src, flags, &text);
    if (FAILED(hr)) return hr;
    BSTR s = SysAllocStringUtf8(text);
    if (!s) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = s;
    return S_OK;
  }

  // The two words are tried first; other text falls through to the numeric path, where "0" is
  // false, "5" is true and "yes" is a mismatch.
  if (vt == VT_BOOL && src.vt == VT_BSTR) {
    std::u16string_view text = Trim({src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal)});
    if (EqualsIgnoringCase(text, u"True") || EqualsIgnoringCase(text, u"False")) {
      out->vt = VT_BOOL;
      out->boolVal = EqualsIgnoringCase(text, u"True") ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }

  Number n;
  HRESULT hr = ReadNumber(src, &n);
  if (FAILED(hr)) return hr;
  VARIANT r;
  VariantInit(&r);
  switch (vt) {
    case VT_I1: {
      // VT_I1 is signed whatever the signedness of CHAR; the value is stored only once it fits.
      signed char c = 0;
      hr = ToInteger(n, &c);
      if (SUCCEEDED(hr)) r.cVal = static_cast<CHAR>(c);
      break;
    }
    case VT_UI1: hr = ToInteger(n, &r.bVal); break;
    case VT_I2: hr = ToInteger(n, &r.iVal); break;
    case VT_UI2: hr = ToInteger(n, &r.uiVal); break;
    case VT_I4: hr = ToInteger(n, &r.lVal); break;
    case VT_UI4: hr = ToInteger(n, &r.ulVal); break;
    case VT_INT: hr = ToInteger(n, &r.intVal); break;
    case VT_UINT: hr = ToInteger(n, &r.uintVal); break;
    case VT_I8: hr = ToInteger(n, &r.llVal); break;
    case VT_UI8: hr = ToInteger(n, &r.ullVal); break;
    case VT_R4: {
      double d = ToDouble(n);
      // Infinity is refused here as well, while a NaN passes the comparison and is stored.
      if (std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      r.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: r.dblVal = ToDouble(n); break;
    case VT_DATE: r.date = ToDouble(n); break;
    case VT_CY: {
      Number scaled;
      scaled.kind = Number::Real;
      scaled.d = ToDouble(n) * 10000.0;
      // Within these bounds the product by 10000 fits LONGLONG, so whole numbers are scaled
      // exactly. Other values are scaled as doubles and ToInteger checks the range: 1.25 becomes
      // 12500.
      if (n.kind == Number::Signed && n.s > -922337203685477 && n.s < 922337203685477) {
        scaled.kind = Number::Signed;
        scaled.s = n.s * 10000;
      }
      hr = ToInteger(scaled, &r.cyVal.int64);
      break;
    }
    case VT_BOOL: r.boolVal = IsZero(n) ? VARIANT_FALSE : VARIANT_TRUE; break;
    default: return IsValidVariantType(vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  r.vt = vt;
  *out = r;
  return S_OK;
}

}  // namespace

// Overwrites without releasing, so it is meant for raw storage or for a variant whose contents
// were already released or handed on.
void VariantInit(VARIANTARG* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

// Needs an initialised variant, since the tag decides what is freed. When it fails, the variant
// keeps its type and value; when it succeeds, the variant is empty and clearing it again does
// nothing.
HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidVariantType(v->vt) && v->vt != VT_EMPTY) return DISP_E_BADVARTYPE;
  if (v->vt & VT_BYREF) {
    // A by-reference variant points at storage it does not own.
  } else if (v->vt & VT_ARRAY) {
    if (v->parray) {
      if (!SafeArrayDestroy) return E_NOTIMPL;
      HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    }
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
    if (v->punkVal) v->punkVal->Release();
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsValidVariantType(src->vt) && src->vt != VT_EMPTY) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy, enough for plain values and by-reference pointers; the branches
  // below then replace or count whatever the source owns.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->parray) {
        if (!SafeArrayCopy) return E_NOTIMPL;
        HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR) {
      if (src->bstrVal) {
        // Copying by byte length keeps embedded null characters and an odd trailing byte.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
      if (src->punkVal) src->punkVal->AddRef();
    }
  }
  // The old contents go only after the copy is complete, because releasing them could also destroy
  // what src holds. If clearing fails, the copy is released and dest stays as it was.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

namespace {

// The variant a by-reference variant points at, as a by-value variant that borrows its contents.
HRESULT Dereference(const VARIANTARG& src, VARIANT* out) {
  VariantInit(out);
  if (!(src.vt & VT_BYREF)) {
    *out = src;
    return S_OK;
  }
  if (!src.byref) return E_INVALIDARG;
  VARTYPE base = src.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    // One level of reference only: a reference to a reference is malformed, and following it
    // could go round a loop for ever.
    const VARIANT& inner = *src.pvarVal;
    if (inner.vt & VT_BYREF) return E_INVALIDARG;
    *out = inner;
    return S_OK;
  }
  if (base & VT_ARRAY) {
    out->parray = *src.pparray;
  } else {
    switch (base) {
      case VT_I1: out->cVal = *src.pcVal; break;
      case VT_UI1: out->bVal = *src.pbVal; break;
      case VT_I2: out->iVal = *src.piVal; break;
      case VT_UI2: out->uiVal = *src.puiVal; break;
      case VT_BOOL: out->boolVal = *src.pboolVal; break;
      case VT_I4: out->lVal = *src.plVal; break;
      case VT_UI4: out->ulVal = *src.pulVal; break;
      case VT_INT: out->intVal = *src.pintVal; break;
      case VT_UINT: out->uintVal = *src.puintVal; break;
      case VT_ERROR: out->scode = *src.pscode; break;
      case VT_R4: out->fltVal = *src.pfltVal; break;
      case VT_R8: out->dblVal = *src.pdblVal; break;
      case VT_DATE: out->date = *src.pdate; break;
      case VT_CY: out->cyVal = *src.pcyVal; break;
      case VT_I8: out->llVal = *src.pllVal; break;
      case VT_UI8: out->ullVal = *src.pullVal; break;
      case VT_BSTR: out->bstrVal = *src.pbstrVal; break;
      case VT_DISPATCH: out->pdispVal = *src.ppdispVal; break;
      case VT_UNKNOWN: out->punkVal = *src.ppunkVal; break;
      // A by-reference DECIMAL passes the validity check but ends here, as it has no by-value
      // form.
      default: return DISP_E_BADVARTYPE;
    }
  }
  out->vt = base;
  return S_OK;
}

}  // namespace

// Dereference lends the referenced value and VariantCopy makes the owned copy, so dest does not
// depend on the storage that src points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT borrowed;
  HRESULT hr = Dereference(*src, &borrowed);
  if (FAILED(hr)) return hr;
  if (dest == src) {
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, &borrowed);
    if (FAILED(hr)) return hr;
    *dest = copy;  // src was by reference and owned nothing
    return S_OK;
  }
  return VariantCopy(dest, &borrowed);
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidVariantType(src->vt) && src->vt != VT_EMPTY) return DISP_E_BADVARTYPE;
  if (!IsValidVariantType(vt) && vt != VT_EMPTY) return DISP_E_BADVARTYPE;
  VARIANT borrowed;
  HRESULT hr = Dereference(*src, &borrowed);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  // Asking for the source's own type copies src itself, so a VT_BYREF | VT_I4 stays a reference.
  // Otherwise the dereferenced value is converted: a reference to a variant holding "42" gives 42
  // as VT_I4.
  hr = (vt == src->vt) ? VariantCopy(&result, src) : Convert(borrowed, flags, vt, &result);
  if (FAILED(hr)) return hr;
  // Cleared only now, so dest and src may be the same variant: the result no longer needs the
  // source.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
  // Conversions use the invariant number and boolean forms whatever the locale.
  return VariantChangeType(dest, src, flags, vt);
}

// Adds a reference for the new variant, so the caller keeps its own. A null object gives a
// VT_DISPATCH variant with a null pointer, not an empty one.
Variant Variant::Dispatch(IDispatch* object) {
  Variant r;
  r.vt = VT_DISPATCH;
  r.pdispVal = object;
  if (object) object->AddRef();
  return r;
}
