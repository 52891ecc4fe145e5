/*
 * Checks how VARIANT values are initialised, cleared, copied and converted, through the free
 * functions and the Variant wrapper alike. Ownership tests put a counted object or a string into a
 * variant, then look at the count or compare pointers. Conversion tests feed tables of source,
 * target type and expected status to VariantChangeType, and bring numeric results to one long
 * double so that a single comparison serves every row. A copy or conversion that fails must leave
 * its destination as it was, so those tests seed the destination with a known value first.
 */
#include "platform/automation/Variant.h"

#include "platform/automation/Dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// A counting object: shows leaks and double releases of references variants hold.
struct CountedObject : IDispatch {
  // Starts at 1 for the test's own hold on the object, so a count of 1 means that no variant holds
  // it any more.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      ++refs;
      return S_OK;
    }
    *ppv = nullptr;
    // The out pointer is nulled before the refusal, as COM demands, so a caller cannot go on with
    // a stale pointer.
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Nothing is deleted at zero: the tests keep the object on the stack, and the count stays
  // readable after the last release.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// A null BSTR stands for the empty string, so it is swapped for an empty literal while
// SysStringLen gives 0 for it. The length comes from the BSTR itself, not from a search for a
// terminator.
std::string Text(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_BSTR);
  return Utf16ToUtf8({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)});
}

// The value of an integer-typed variant as a 64-bit number, for table comparisons.
long double Value(const VARIANT& v) {
  switch (v.vt) {
    // Plain char is unsigned on some targets; without the cast -128 could read as 128.
    case VT_I1: return static_cast<signed char>(v.cVal);
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: return v.lVal;
    case VT_UI4: return v.ulVal;
    case VT_INT: return v.intVal;
    case VT_UINT: return v.uintVal;
    case VT_I8: return v.llVal;
    case VT_UI8: return v.ullVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    // VARIANT_TRUE is -1, so true compares as -1 here, not as 1.
    case VT_BOOL: return v.boolVal;
    // CY counts ten-thousandths: 7 is stored as 70000 and comes back as 7.
    case VT_CY: return v.cyVal.int64 / 10000.0L;
    default: ADD_FAILURE() << "not numeric: " << v.vt; return 0;
  }
}

}  // namespace

TEST(Variant, InitClearsTheTagAndClearReleasesWhatItOwns) {
  VARIANT v;
  // A junk tag, such as fresh stack memory may hold, shows that VariantInit overwrites it whatever
  // it was.
  v.vt = 0xFFFF;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  static_assert(sizeof(VARIANT) == 16 && offsetof(VARIANT, lVal) == 8, "header then value, as on the platform");

  CountedObject object;
  v.vt = VT_DISPATCH;
  v.pdispVal = &object;
  // The fields were set by hand, so the variant's reference has to be added by hand too. The count
  // goes to 2, and VariantClear must bring it back to 1.
  object.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(v.vt, VT_EMPTY);

  // By-reference variants own nothing.
  LONG target = 5;
  v.vt = VT_BYREF | VT_I4;
  v.plVal = &target;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(target, 5);

  v.vt = 15;  // no such type
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

TEST(Variant, CopyDuplicatesStringsAndAddsReferences) {
  Variant text = Variant::String(u"grid");
  Variant copy(text);
  ASSERT_EQ(copy.vt, VT_BSTR);
  // Each variant frees its own string, so a shared pointer would be freed twice.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(Text(copy), "grid");

  CountedObject object;
  {
    Variant a = Variant::Dispatch(&object);
    // Variant::Dispatch adds a reference of its own and leaves the test's alone: 1 becomes 2.
    EXPECT_EQ(object.refs, 2u);
    Variant b = a;
    EXPECT_EQ(object.refs, 3u);
    b = Variant::I4(1);  // assignment releases what was held
    EXPECT_EQ(object.refs, 2u);
  }
  // By the end of the scope b held only a number, so destroying a gave back the last borrowed
  // reference.
  EXPECT_EQ(object.refs, 1u);

  VARIANT bad;
  VariantInit(&bad);
  // VT_VECTOR belongs to property sets and cannot appear in a VARIANT, so the source has to be
  // refused before the destination is cleared.
  bad.vt = VT_VECTOR | VT_I4;
  Variant dest = Variant::I4(3);
  EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(dest.vt, VT_I4);  // untouched on failure
}

TEST(Variant, CopyIndirectFollowsReferences) {
  SHORT value = -7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I2;
  ref.piVal = &value;
  Variant out;
  // The value is read through the pointer and stored directly, so the result's tag loses VT_BYREF.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, -7);

  BSTR text = SysAllocString(u"abc");
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_BYREF | VT_BSTR;
  inner.pbstrVal = &text;
  ASSERT_EQ(VariantCopyInd(&out, &inner), S_OK);
  EXPECT_EQ(Text(out), "abc");
  EXPECT_NE(out.bstrVal, text);  // a copy, not the caller's string
  // The by-reference variant never owned this string, so the test frees it; the copy in out is
  // freed by out.
  SysFreeString(text);
}

// One conversion to try. In rows that fail, expected is a filler and is not read.
struct Coercion {
  const char* name;
  Variant from;
  VARTYPE to;
  HRESULT status;
  long double expected;  // for numeric successes
};

TEST(Variant, NumericCoercions) {
  // Halves go to the even neighbour, and the range is checked after rounding: 2147483647.5 becomes
  // 2147483648 and overflows I4, while -0.5 becomes 0 and fits UI4. Text may have spaces around
  // it. Digits too large for the target overflow, but text that is not wholly a number is a
  // mismatch.
  const Coercion cases[] = {
      {"I2 to I4 widens", Variant::I2(-300), VT_I4, S_OK, -300},
      {"I4 to I2 in range", Variant::I4(32767), VT_I2, S_OK, 32767},
      {"I4 to I2 overflows", Variant::I4(32768), VT_I2, DISP_E_OVERFLOW, 0},
      {"I4 to UI1 negative overflows", Variant::I4(-1), VT_UI1, DISP_E_OVERFLOW, 0},
      {"negative I4 to UI4 overflows", Variant::I4(-1), VT_UI4, DISP_E_OVERFLOW, 0},
      {"UI4 above I4 overflows", Variant::UI4(0x80000000u), VT_I4, DISP_E_OVERFLOW, 0},
      {"UI4 colour to I8", Variant::UI4(0x8000000Fu), VT_I8, S_OK, 2147483663.0L},
      {"R8 2.5 rounds to even 2", Variant::R8(2.5), VT_I4, S_OK, 2},
      {"R8 3.5 rounds to even 4", Variant::R8(3.5), VT_I4, S_OK, 4},
      {"R8 -2.5 rounds to even -2", Variant::R8(-2.5), VT_I4, S_OK, -2},
      {"R8 2.6 rounds up", Variant::R8(2.6), VT_I2, S_OK, 3},
      {"R8 -0.4 rounds to zero", Variant::R8(-0.4), VT_I4, S_OK, 0},
      {"R4 1.5 rounds to 2", Variant::R4(1.5f), VT_I2, S_OK, 2},
      {"R8 at I4 max", Variant::R8(2147483647.0), VT_I4, S_OK, 2147483647},
      {"R8 rounding past I4 max overflows", Variant::R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, 0},
      {"R8 below I4 min overflows", Variant::R8(-2147483649.0), VT_I4, DISP_E_OVERFLOW, 0},
      {"R8 -0.5 fits UI4 as 0", Variant::R8(-0.5), VT_UI4, S_OK, 0},
      {"R8 1e20 overflows I8", Variant::R8(1e20), VT_I8, DISP_E_OVERFLOW, 0},
      {"NaN overflows", Variant::R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, 0},
      {"R8 beyond float overflows R4", Variant::R8(1e39), VT_R4, DISP_E_OVERFLOW, 0},
      {"I4 to R8", Variant::I4(-12), VT_R8, S_OK, -12},
      {"BOOL true to I4 is -1", Variant::Bool(true), VT_I4, S_OK, -1},
      {"BOOL true to UI1 overflows", Variant::Bool(true), VT_UI1, DISP_E_OVERFLOW, 0},
      {"I4 non-zero to BOOL is true", Variant::I4(5), VT_BOOL, S_OK, VARIANT_TRUE},
      {"R8 zero to BOOL is false", Variant::R8(0.0), VT_BOOL, S_OK, VARIANT_FALSE},
      {"empty to I4 is 0", Variant(), VT_I4, S_OK, 0},
      {"BSTR integer to I4", Variant::String(u" 300 "), VT_I4, S_OK, 300},
      {"BSTR negative to I2", Variant::String(u"-5"), VT_I2, S_OK, -5},
      {"BSTR decimal rounds half even", Variant::String(u"4.5"), VT_I4, S_OK, 4},
      {"BSTR exponent", Variant::String(u"1.5e3"), VT_I4, S_OK, 1500},
      {"BSTR hexadecimal", Variant::String(u"&H40FF40"), VT_UI4, S_OK, 0x40FF40},
      {"BSTR too large for I2", Variant::String(u"40000"), VT_I2, DISP_E_OVERFLOW, 0},
      {"BSTR beyond I8 still overflows I4", Variant::String(u"99999999999999999999"), VT_I4, DISP_E_OVERFLOW, 0},
      {"BSTR words are not numbers", Variant::String(u"twelve"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"BSTR trailing junk", Variant::String(u"12px"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"empty BSTR is no number", Variant::String(u""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"BSTR True to BOOL", Variant::String(u"True"), VT_BOOL, S_OK, VARIANT_TRUE},
      {"BSTR false any case to BOOL", Variant::String(u" fALSE "), VT_BOOL, S_OK, VARIANT_FALSE},
      {"BSTR -1 to BOOL", Variant::String(u"-1"), VT_BOOL, S_OK, VARIANT_TRUE},
      {"BSTR 0 to BOOL", Variant::String(u"0"), VT_BOOL, S_OK, VARIANT_FALSE},
      {"BSTR yes is no BOOL", Variant::String(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, 0},
      {"BSTR True is no number", Variant::String(u"True"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"I4 to CY", Variant::I4(7), VT_CY, S_OK, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects 12345, so a destination that was written to can be told from one left alone.
    Variant out = Variant::I4(12345);
    HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
    EXPECT_EQ(hr, c.status);
    if (c.status == S_OK) {
      EXPECT_EQ(out.vt, c.to);
      // Compared without a tolerance, since every successful row has a result that is held
      // exactly.
      EXPECT_EQ(Value(out), c.expected);
    } else {
      EXPECT_EQ(out.vt, VT_I4);  // failure leaves the destination alone
      EXPECT_EQ(out.lVal, 12345);
    }
  }
}

TEST(Variant, EveryIntegerTypeMeetsItsOwnLimits) {
  struct Limit {
    VARTYPE vt;
    long double min, max;
  } limits[] = {
      {VT_I1, -128, 127}, {VT_UI1, 0, 255}, {VT_I2, -32768, 32767}, {VT_UI2, 0, 65535},
      {VT_I4, -2147483648.0L, 2147483647}, {VT_INT, -2147483648.0L, 2147483647},
      {VT_UI4, 0, 4294967295.0L}, {VT_UINT, 0, 4294967295.0L},
  };
  // The 64-bit types have no row: the inputs pass through a double, whose 53-bit mantissa cannot
  // hold 9223372036854775807.
  for (const auto& l : limits) {
    SCOPED_TRACE(l.vt);
    // Both limits and one step past each. For VT_UI1 these are 0, 255, -1 and 256, of which the
    // last two must overflow.
    for (long double v : {l.min, l.max, l.min - 1, l.max + 1}) {
      Variant in = Variant::R8(static_cast<double>(v));
      Variant out;
      HRESULT hr = VariantChangeType(&out, &in, 0, l.vt);
      if (v < l.min || v > l.max) {
        EXPECT_EQ(hr, DISP_E_OVERFLOW) << static_cast<double>(v);
      } else {
        // Stops here on failure, because out would still be empty and have no number to read.
        ASSERT_EQ(hr, S_OK) << static_cast<double>(v);
        EXPECT_EQ(Value(out), v);
      }
    }
  }
}

TEST(Variant, TextForms) {
  // Floating-point text is the shortest that names the value in its own width: 0.1f gives 0.1, not
  // the longer digits of the float widened to a double. Booleans become -1 or 0 unless
  // VARIANT_ALPHABOOL asks for words.
  struct Case {
    Variant from;
    USHORT flags;
    const char* text;
  } cases[] = {
      {Variant::I4(-42), 0, "-42"},
      {Variant::UI4(0x8000000Fu), 0, "2147483663"},
      {Variant::R8(0.1), 0, "0.1"},
      {Variant::R8(2.5), 0, "2.5"},
      {Variant::R4(0.1f), 0, "0.1"},
      {Variant::R8(1e20), 0, "1E+20"},
      {Variant::Bool(true), 0, "-1"},
      {Variant::Bool(false), 0, "0"},
      {Variant::Bool(true), VARIANT_ALPHABOOL, "True"},
      {Variant::Bool(false), VARIANT_ALPHABOOL, "False"},
      {Variant(), 0, ""},
  };
  for (const auto& c : cases) {
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &c.from, c.flags, VT_BSTR), S_OK) << c.text;
    EXPECT_EQ(Text(out), c.text);
    // And back again for the numbers.
    if (c.from.vt == VT_I4 || c.from.vt == VT_R8) {
      Variant back;
      ASSERT_EQ(VariantChangeType(&back, &out, 0, c.from.vt), S_OK);
      // The text must keep enough digits to rebuild the very same number, so this too is an exact
      // comparison.
      EXPECT_EQ(Value(back), Value(c.from));
    }
  }
}

TEST(Variant, ConversionsThatMakeNoSenseAreMismatches) {
  CountedObject object;
  // The variant adds a second reference, so 2 is the resting count for the rest of this test.
  Variant dispatch = Variant::Dispatch(&object);
  VARIANT null;
  VariantInit(&null);
  // Null is not the same as empty: an empty variant converts to 0, a null one is refused.
  null.vt = VT_NULL;
  Variant out;
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&out, &dispatch, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&out, &dispatch, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  Variant number = Variant::I4(1);
  EXPECT_EQ(VariantChangeType(&out, &number, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&out, &number, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
  // A known type the number cannot become is a mismatch; a tag that names no type is a different
  // error.
  EXPECT_EQ(VariantChangeType(&out, &number, 0, 15), DISP_E_BADVARTYPE);
  EXPECT_EQ(object.refs, 2u);  // nothing leaked by the failures

  // Objects convert between their two generic faces, keeping the reference count balanced.
  ASSERT_EQ(VariantChangeType(&out, &dispatch, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.refs, 3u);
  Variant back;
  ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(object.refs, 4u);
  // The object itself, dispatch, out and back account for the count of 4; clearing the last two
  // returns it to 2.
  out.Clear();
  back.Clear();
  EXPECT_EQ(object.refs, 2u);
}

TEST(Variant, ChangeTypeInPlaceAndThroughReferences) {
  Variant v = Variant::String(u"1024");
  // Source and destination are the same variant here, so the text has to be read before it is
  // freed.
  ASSERT_EQ(v.ChangeType(VT_I4), S_OK);  // the string is freed, not leaked (sanitizer build)
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 1024);

  DOUBLE d = 6.5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_R8;
  ref.pdblVal = &d;
  Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(out.iVal, 6);  // 6.5 to even

  Variant inner = Variant::I2(9);
  VARIANT refVariant;
  VariantInit(&refVariant);
  // This reference points to a whole variant, whose own tag gives the type: the conversion first
  // reaches the I2 value 9, then widens it to I4.
  refVariant.vt = VT_BYREF | VT_VARIANT;
  refVariant.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &refVariant, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 9);
}
