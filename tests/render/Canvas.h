// A small bitmap selected into a memory surface, read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/gdi/Gdi.h"

// Owns the bitmap and the surface it is selected into, and is not copyable because two copies
// would free the same handles.
class Canvas {
 public:
  Canvas(int width, int height, COLORREF fill = RGB(0, 0, 0)) : m_width(width), m_height(height) {
    m_bitmap = GdiCreateBitmap(width, height);
    m_dc = CreateCompatibleDC(nullptr);
    // The surface's initial bitmap is kept so the destructor can select it again.
    m_previous = SelectObject(m_dc, m_bitmap);
    SetBkColor(m_dc, fill);
    RECT all{0, 0, width, height};
    // With ETO_OPAQUE and no text, this only fills the rectangle with the background colour set
    // above, which stays set on the surface afterwards.
    ExtTextOutA(m_dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  }
  ~Canvas() {
    // Must come first: GDI does not properly free a bitmap that is still selected into a surface.
    SelectObject(m_dc, m_previous);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC Dc() const { return m_dc; }
  HBITMAP Bitmap() const { return m_bitmap; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // The pixel as a COLORREF (0x00BBGGRR).
  COLORREF At(int x, int y) const {
    GdiPixels p{};
    // CLR_INVALID equals no RGB() value, so a position outside the bitmap shows up as a mismatch.
    if (!GdiGetPixels(m_bitmap, &p) || x < 0 || y < 0 || x >= p.width || y >= p.height) return CLR_INVALID;
    // The stride counts pixels, not bytes, because it indexes 32-bit values directly.
    const std::uint32_t v = p.bits[static_cast<std::size_t>(y) * p.stride + x];
    // The stored pixel has red in bits 16 to 23, a COLORREF in bits 0 to 7: 0x00FF0000 becomes
    // 0x000000FF.
    return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
  }

  // Every pixel checked against the colour the predicate expects there; reports the first few
  // mismatches.
  ::testing::AssertionResult Matches(const std::function<COLORREF(int, int)>& expected) const {
    int mismatches = 0;
    ::testing::Message message;
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) {
        const COLORREF want = expected(x, y);
        const COLORREF got = At(x, y);
        // Counting goes on after the eighth mismatch, so the failure gives the full total with at
        // most eight positions listed.
        if (want != got && ++mismatches <= 8) {
          message << " (" << x << "," << y << ") got 0x" << std::hex << got << " want 0x" << want << std::dec;
        }
      }
    }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " pixels differ:" << message;
  }

  int Count(COLORREF color) const {
    int n = 0;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) n += At(x, y) == color;
    return n;
  }

 private:
  int m_width, m_height;
  HBITMAP m_bitmap = nullptr;
  HDC m_dc = nullptr;
  HGDIOBJ m_previous = nullptr;
};

inline COLORREF SysColor(int index) {
  COLORREF c = 0;
  // The high bit marks an OLE_COLOR as a system colour index instead of an RGB value.
  OleTranslateColor(0x80000000u | static_cast<OLE_COLOR>(index), nullptr, &c);
  return c;
}
