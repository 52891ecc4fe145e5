/*
 * Checks how GUIDs turn into text and back, in narrow and wide strings, and how HRESULT values are
 * put together. One sample identifier is compared with its known text, then a set of values is
 * formatted and read back through three parsers. Malformed text goes to the same three, which must
 * clear their output and differ in the error they return.
 */
#include "platform/com/GuidText.h"
#include "platform/com/Memory.h"
#include "platform/com/Unknown.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr GUID Sample = {0x0BE35203, 0x8F91, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Widens byte by byte, which is right for ASCII, and the texts used here are ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

TEST(GuidText, FormatsBracedUpperCaseInBothWidths) {
  OLECHAR wide[GuidTextBufferLength];
  // The result counts the terminator: 32 digits, 4 dashes and 2 braces make 38, plus 1.
  ASSERT_EQ(StringFromGUID2(Sample, wide, GuidTextBufferLength), 39);
  EXPECT_EQ(std::u16string(wide), u"{0BE35203-8F91-11CE-9DE3-00AA004BB851}");
  EXPECT_EQ(GuidToString(Sample), "{0BE35203-8F91-11CE-9DE3-00AA004BB851}");
  EXPECT_EQ(GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");

  LPOLESTR allocated = nullptr;
  ASSERT_EQ(StringFromCLSID(Sample, &allocated), S_OK);
  EXPECT_EQ(std::u16string(allocated), std::u16string(wide));
  CoTaskMemFree(allocated);
}

TEST(GuidText, TooSmallBufferIsRefusedUntouched) {
  // One short of the 39 needed: the text would fit, but not its terminator.
  OLECHAR wide[38];
  for (auto& c : wide) c = u'#';
  EXPECT_EQ(StringFromGUID2(Sample, wide, 38), 0);
  EXPECT_EQ(wide[0], u'#');
  EXPECT_EQ(StringFromGUID2(Sample, nullptr, 39), 0);
}

TEST(GuidText, RoundTripsThroughEveryParser) {
  // The extremes and a value with different digits throughout, so lost leading zeros or swapped
  // bytes would show.
  const GUID cases[] = {GUID_NULL, Sample, IID_IClassFactory,
                        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                        {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}};
  for (const GUID& g : cases) {
    const std::string text = GuidToString(g);
    GUID a{}, b{}, c{};
    EXPECT_EQ(CLSIDFromString(Wide(text).c_str(), &a), S_OK) << text;
    EXPECT_EQ(IIDFromString(Wide(text).c_str(), &b), S_OK) << text;
    EXPECT_EQ(GuidFromString(text.c_str(), &c), S_OK) << text;
    EXPECT_TRUE(IsEqualGUID(a, g) && IsEqualGUID(b, g) && IsEqualGUID(c, g)) << text;
  }
}

TEST(GuidText, LowerCaseDigitsAreAccepted) {
  GUID g{};
  ASSERT_EQ(GuidFromString("{0be35203-8f91-11ce-9de3-00aa004bb851}", &g), S_OK);
  EXPECT_TRUE(IsEqualGUID(g, Sample));
}

TEST(GuidText, MalformedTextIsRejectedWithThePlatformsCodes) {
  const char* malformed[] = {
      "",
      "0BE35203-8F91-11CE-9DE3-00AA004BB851",     // no braces
      "{0BE35203-8F91-11CE-9DE3-00AA004BB851",    // no closing brace
      "{0BE35203-8F91-11CE-9DE3-00AA004BB851}x",  // trailing text
      " {0BE35203-8F91-11CE-9DE3-00AA004BB851}",  // leading space
      "{0BE35203-8F91-11CE-9DE300AA004BB851}",    // missing dash
      "{0BE35203-8F91-11CE-9DE3-00AA004BB85}",    // a digit short
      "{0BE35203-8F91-11CE-9DE3-00AA004BB8511}",  // a digit long
      "{0BE3520G-8F91-11CE-9DE3-00AA004BB851}",   // not hex
      "{0BE35203_8F91-11CE-9DE3-00AA004BB851}",   // wrong separator
      "{+BE35203-8F91-11CE-9DE3-00AA004BB851}",
      "{0BE35203-8F91-11CE-9DE3-00AA004BB851",
  };
  for (const char* text : malformed) {
    // Starting from a real identifier makes it visible that a failure resets the output to
    // GUID_NULL.
    GUID g = Sample, c = Sample, i = Sample;
    EXPECT_EQ(GuidFromString(text, &g), E_INVALIDARG) << text;
    // A bad class identifier has an error code of its own, while the other two parsers return
    // E_INVALIDARG.
    EXPECT_EQ(CLSIDFromString(Wide(text).c_str(), &c), CO_E_CLSSTRING) << text;
    EXPECT_EQ(IIDFromString(Wide(text).c_str(), &i), E_INVALIDARG) << text;
    EXPECT_TRUE(IsEqualGUID(g, GUID_NULL) && IsEqualGUID(c, GUID_NULL) && IsEqualGUID(i, GUID_NULL)) << text;
  }
}

TEST(GuidText, NullTextIsTheNullClassButNotAnInterface) {
  CLSID c = Sample;
  EXPECT_EQ(CLSIDFromString(nullptr, &c), S_OK);
  EXPECT_TRUE(IsEqualGUID(c, CLSID_NULL));
  IID i = Sample;
  // The same null that CLSIDFromString accepts is an error for an interface identifier.
  EXPECT_EQ(IIDFromString(nullptr, &i), E_INVALIDARG);
}

TEST(HResult, PacksAndUnpacksFacilityAndCode) {
  // Success and failure follow the sign bit alone: S_FALSE succeeds.
  EXPECT_TRUE(SUCCEEDED(S_OK) && SUCCEEDED(S_FALSE) && !FAILED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL) && !SUCCEEDED(E_FAIL));
  // Zero means success in Win32 and must stay S_OK, not become a failure with code 0.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  // 5 becomes 0x80070005: the failure bit, the Win32 facility 7 and the code in the low 16 bits.
  EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
  EXPECT_EQ(HRESULT_FROM_WIN32(14), E_OUTOFMEMORY);
  EXPECT_EQ(HRESULT_FROM_WIN32(87), E_INVALIDARG);
  EXPECT_EQ(HRESULT_FACILITY(DISP_E_TYPEMISMATCH), FACILITY_DISPATCH);
  EXPECT_EQ(HRESULT_FACILITY(STG_E_READFAULT), FACILITY_STORAGE);
  EXPECT_EQ(HRESULT_CODE(CLASS_E_NOAGGREGATION), 0x110u);
  EXPECT_EQ(HRESULT_SEVERITY(E_FAIL), SEVERITY_ERROR);
  // The failure bit, facility 4 shifted left by 16 and code 0x200 give 0x80040200.
  EXPECT_EQ(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200), CONNECT_E_NOCONNECTION);
}
