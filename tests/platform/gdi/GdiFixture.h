// A small bitmap selected into a memory surface, checked pixel by pixel against a predicate.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "platform/gdi/Gdi.h"

class SurfaceFixture {
 public:
  SurfaceFixture(int width, int height, COLORREF fill = RGB(0, 0, 0)) : m_width(width), m_height(height) {
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateCompatibleBitmap(m_dc, width, height);
    m_previous = SelectObject(m_dc, m_bitmap);
    Fill(0, 0, width, height, fill);
  }
  ~SurfaceFixture() {
    SelectObject(m_dc, m_previous);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  SurfaceFixture(const SurfaceFixture&) = delete;
  SurfaceFixture& operator=(const SurfaceFixture&) = delete;

  HDC dc() const { return m_dc; }
  HBITMAP bitmap() const { return m_bitmap; }
  int width() const { return m_width; }
  int height() const { return m_height; }

  void Fill(int l, int t, int r, int b, COLORREF c) {
    SetBkColor(m_dc, c);
    RECT rect{l, t, r, b};
    ExtTextOutA(m_dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  }
  COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }

  // Every pixel must equal expected(x, y); reports the first few differences with a picture.
  ::testing::AssertionResult Matches(const std::function<COLORREF(int, int)>& expected) const {
    int bad = 0;
    std::ostringstream os;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) {
        COLORREF got = At(x, y), want = expected(x, y);
        if (got != want && bad++ < 5) os << " (" << x << "," << y << ") got 0x" << std::hex << got << " want 0x" << want << std::dec;
      }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << os.str() << "\n" << Picture();
  }
  // The set of pixels that differ from the background colour, as rows of '#' and '.'.
  std::string Picture(COLORREF background = RGB(0, 0, 0)) const {
    std::string s;
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) s += At(x, y) == background ? '.' : '#';
      s += '\n';
    }
    return s;
  }

 private:
  int m_width, m_height;
  HDC m_dc;
  HBITMAP m_bitmap;
  HGDIOBJ m_previous;
};
