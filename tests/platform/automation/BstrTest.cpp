#include "platform/automation/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Bstr, CarriesItsLengthAndATerminatorAndKeepsEmbeddedNulls) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  // The length is stored, not searched for, so the zero in the middle does not end the string: 3
  // units, 6 bytes.
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[2], u'b');
  EXPECT_EQ(s[3], 0);  // terminated after the last unit
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);  // the length prefix counts bytes, without the terminator
  SysFreeString(s);
}

TEST(Bstr, NullAndEmptyStrings) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);  // freeing null is allowed

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);  // an empty string is not a null string
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);

  BSTR zeros = SysAllocStringLen(nullptr, 4);  // no source: the units are zero
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringLen(zeros), 4u);
  // Index 4 is included, so the terminator is checked along with the four units.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeros[i], 0);
  SysFreeString(zeros);
}

TEST(Bstr, OddByteLengthsKeepEveryByteAndStayTerminated) {
  BSTR s = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringByteLen(s), 3u);
  EXPECT_EQ(SysStringLen(s), 1u);  // one whole code unit
  EXPECT_EQ(std::memcmp(s, "abc", 3), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(s)[3], 0);
  EXPECT_EQ(reinterpret_cast<const char*>(s)[4], 0);
  SysFreeString(s);
}

TEST(Bstr, ReallocationReplacesEvenFromItsOwnText) {
  BSTR s = SysAllocString(u"hello world");
  // s + 6 is the w of "world", so the new text has to be copied before the old string is freed.
  ASSERT_TRUE(SysReAllocString(&s, s + 6));  // source inside the string being replaced
  EXPECT_EQ(std::u16string_view(s, SysStringLen(s)), u"world");
  ASSERT_TRUE(SysReAllocStringLen(&s, u"abcdef", 2));
  EXPECT_EQ(std::u16string_view(s, SysStringLen(s)), u"ab");
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  SysFreeString(s);
}

TEST(Bstr, HugeLengthsFailInsteadOfWrapping) {
  // In 32 bits, twice 0xFFFFFFFF wraps to 0xFFFFFFFE, and a byte count that large wraps to a tiny
  // size once prefix and terminator are added.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, HelperOwnsCopiesAndHandsOut) {
  Bstr a = Bstr::FromUtf8("Spectrel");
  EXPECT_EQ(a.Length(), 8u);
  Bstr b = a;
  EXPECT_NE(a.Get(), b.Get());  // a copy is a new allocation
  EXPECT_EQ(b.Utf8(), "Spectrel");
  // Ownership moves from b to raw and on to c, so raw is not freed here.
  BSTR raw = b.Detach();
  EXPECT_EQ(b.Get(), nullptr);
  Bstr c;
  c.Attach(raw);
  EXPECT_EQ(c.View(), u"Spectrel");
  *c.Out() = SysAllocString(u"x");
  EXPECT_EQ(c.View(), u"x");
  Bstr empty;
  EXPECT_EQ(empty.View(), u"");
  EXPECT_EQ(empty.Copy(), nullptr);
}
