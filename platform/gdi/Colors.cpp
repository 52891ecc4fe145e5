// System colours, colour translation and the platform's rounding multiply-divide.
#include "platform/gdi/Gdi.h"

#include <limits>

namespace {

constexpr int SysColorCount = 31;
constexpr COLORREF Unset = 0xFFFFFFFFu;

// Classic defaults; 24 and 25 are unassigned on the platform and stay unknown.
constexpr COLORREF SysColors[SysColorCount] = {
    RGB(192, 192, 192),  // 0 scroll bar
    RGB(0, 128, 128),    // 1 desktop
    RGB(0, 0, 128),      // 2 active caption
    RGB(128, 128, 128),  // 3 inactive caption
    RGB(192, 192, 192),  // 4 menu
    RGB(255, 255, 255),  // 5 window
    RGB(0, 0, 0),        // 6 window frame
    RGB(0, 0, 0),        // 7 menu text
    RGB(0, 0, 0),        // 8 window text
    RGB(255, 255, 255),  // 9 caption text
    RGB(192, 192, 192),  // 10 active border
    RGB(192, 192, 192),  // 11 inactive border
    RGB(128, 128, 128),  // 12 application workspace
    RGB(0, 0, 128),      // 13 highlight
    RGB(255, 255, 255),  // 14 highlight text
    RGB(192, 192, 192),  // 15 button face
    RGB(128, 128, 128),  // 16 button shadow
    RGB(128, 128, 128),  // 17 grey text
    RGB(0, 0, 0),        // 18 button text
    RGB(192, 192, 192),  // 19 inactive caption text
    RGB(255, 255, 255),  // 20 button highlight
    RGB(0, 0, 0),        // 21 3-D dark shadow
    RGB(223, 223, 223),  // 22 3-D light
    RGB(0, 0, 0),        // 23 tooltip text
    Unset,               // 24
    Unset,               // 25
    RGB(0, 0, 255),      // 26 hot light
    RGB(16, 132, 208),   // 27 gradient active caption
    RGB(181, 181, 181),  // 28 gradient inactive caption
    RGB(0, 0, 128),      // 29 menu highlight
    RGB(192, 192, 192),  // 30 menu bar
};

bool LookupSysColor(int index, COLORREF* out) {
  if (index < 0 || index >= SysColorCount || SysColors[index] == Unset) return false;
  *out = SysColors[index];
  return true;
}

}  // namespace

// An unknown index gives 0 (black), as the platform does.
DWORD GetSysColor(int index) {
  COLORREF c = 0;
  return LookupSysColor(index, &c) ? c : 0;
}

HRESULT OleTranslateColor(OLE_COLOR color, HPALETTE, COLORREF* out) {
  COLORREF result;
  if (color & 0x80000000u) {
    // With the high bit set the low byte alone names the system colour, whatever the other bits.
    if (!LookupSysColor(static_cast<int>(color & 0xFF), &result)) return E_INVALIDARG;
  } else if ((color >> 24) == 0) {
    result = color;
  } else {
    return E_INVALIDARG;  // palette forms: there are no palettes here
  }
  if (out) *out = result;
  return S_OK;
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  std::int64_t product = std::int64_t{a} * b;
  std::int64_t divisor = c;
  bool negative = (product < 0) != (divisor < 0);
  // |product| < 2^62 and |c| <= 2^31, so the magnitudes below fit.
  std::uint64_t p = product < 0 ? std::uint64_t(-product) : std::uint64_t(product);
  std::uint64_t d = divisor < 0 ? std::uint64_t(-divisor) : std::uint64_t(divisor);
  std::uint64_t q = (p + d / 2) / d;  // rounds the magnitude, halves upward: away from zero
  std::int64_t result = negative ? -std::int64_t(q) : std::int64_t(q);
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(result);
}
