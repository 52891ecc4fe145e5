// Colour translation, system colours and the rounding multiply-divide.
#include <gtest/gtest.h>

#include <climits>

#include "platform/gdi/Gdi.h"

namespace {

// With the top bit set, the low byte is an index: 0x8012340F gives 0x0F, the button face grey.
// Without it, 0x0040FF40 passes through as a plain colour.
TEST(GdiColor, SystemColourValuesTranslateByTheirLowByte) {
  struct C { OLE_COLOR in; COLORREF out; };
  const C cases[] = {
      {0x80000005, RGB(255, 255, 255)}, {0x8000000F, RGB(192, 192, 192)},
      {0x80000010, RGB(128, 128, 128)}, {0x80000012, RGB(0, 0, 0)},
      {0x80000014, RGB(255, 255, 255)}, {0x0040FF40, 0x0040FF40}, {0, 0},
      // only the low byte names the colour, whatever the rest of the high byte holds
      {0x8012340F, RGB(192, 192, 192)}, {0x8100000F, RGB(192, 192, 192)}, {0xFF00000F, RGB(192, 192, 192)},
  };
  for (const C& c : cases) {
    // No row expects 1, so a call that returns S_OK without writing fails, even for the row that
    // expects 0.
    COLORREF out = 1;
    EXPECT_EQ(OleTranslateColor(c.in, nullptr, &out), S_OK) << std::hex << c.in;
    EXPECT_EQ(out, c.out) << std::hex << c.in;
  }
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  for (int i = 0; i <= 30; ++i) {
    COLORREF out = 0;
    HRESULT hr = OleTranslateColor(0x80000000u | i, nullptr, &out);
    // Indices 24 and 25 are a gap in the range and name no colour.
    if (i == 24 || i == 25) EXPECT_EQ(hr, E_INVALIDARG);
    else EXPECT_EQ(out, GetSysColor(i)) << i;
  }
}

TEST(GdiColor, UnknownSystemIndicesAreAnErrorAndLeaveTheOutputAlone) {
  // 0x18 and 0x19 are the gap, 0x1F is one past the last index, and 0x7F000000 and 0x01000005 have
  // a non-zero high byte without the top bit.
  for (OLE_COLOR bad : {0x80000018u, 0x80000019u, 0x8000001Fu, 0x800000FFu, 0x7F000000u, 0x01000005u, 0xFFFFFFFFu}) {
    COLORREF out = 0x123456;
    EXPECT_EQ(OleTranslateColor(bad, nullptr, &out), E_INVALIDARG) << std::hex << bad;
    EXPECT_EQ(out, 0x123456u);
  }
}

// -5 * 1 / 2 is -2.5 and gives -3. A zero divisor or a result outside int gives -1, which is also
// a valid answer, as for -2 * 1 / 3. The range is lopsided: 65536 * 32768 is one too large, while
// its negative is exactly INT_MIN.
TEST(GdiMulDiv, RoundsHalvesAwayFromZeroAndFlagsOverflow) {
  struct C { int a, b, c, want; };
  const C cases[] = {
      {7, 96, 72, 9},       {7, 120, 72, 12},    {96, 2646, 2540, 100}, {96, 1323, 2540, 50},
      {-5, 1, 2, -3},       {-7, 1, 2, -4},      {5, 1, 2, 3},          {5, -1, -2, 3},
      {5, 1, -2, -3},       {1, 1, 3, 0},        {2, 1, 3, 1},          {-2, 1, 3, -1},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},       {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
      {INT_MAX, 2, 1, -1},  {INT_MIN, -1, 1, -1}, {INT_MIN, 1, -1, -1},  {1, 1, 0, -1},
      {65536, 65536, 2, -1},      {65536, 32768, 1, -1},      {-65536, 32768, 1, INT_MIN},
  };
  for (const C& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
