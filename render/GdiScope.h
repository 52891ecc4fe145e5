// Scoped drawing objects: each puts back what it displaced before it releases what it made.
#pragma once

#include "platform/gdi/Gdi.h"

namespace render {

// Selects an object into a surface and puts the previous one back at the end of the scope.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(object ? SelectObject(dc, object) : nullptr) {}
  ~SelectGuard() {
    if (m_previous) SelectObject(m_dc, m_previous);
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_previous;
};

// A solid pen one pixel wide, selected into a surface. Replacing it puts the surface's previous
// pen back and releases the old pen before the new one is made and selected.
class ScopedPen {
 public:
  ScopedPen(HDC dc, COLORREF color) : m_dc(dc) { Select(color); }
  ~ScopedPen() { Release(); }
  ScopedPen(const ScopedPen&) = delete;
  ScopedPen& operator=(const ScopedPen&) = delete;

  void Replace(COLORREF color) {
    Release();
    Select(color);
  }
  // Puts the previous pen back and releases this one now.
  void Release() {
    if (m_previous) SelectObject(m_dc, m_previous);
    if (m_pen) DeleteObject(m_pen);
    m_pen = nullptr;
    m_previous = nullptr;
  }

 private:
  void Select(COLORREF color) {
    m_pen = CreatePen(PS_SOLID, 1, color);
    m_previous = m_pen ? SelectObject(m_dc, m_pen) : nullptr;
  }

  HDC m_dc;
  HPEN m_pen = nullptr;
  HGDIOBJ m_previous = nullptr;
};

// A memory surface compatible with a reference surface, with an image of its own selected, or a
// given image that the caller keeps. Valid() is false when the surface or the image could not be
// made or selected; nothing is then selected or left behind.
class ScopedMemorySurface {
 public:
  ScopedMemorySurface(HDC reference, int width, int height) {
    m_dc = CreateCompatibleDC(reference);
    if (!m_dc) return;
    m_bitmap = CreateCompatibleBitmap(reference, width, height);
    m_owned = true;
    if (m_bitmap) m_previous = SelectObject(m_dc, m_bitmap);
  }
  ScopedMemorySurface(HDC reference, HBITMAP kept) {
    if (!kept) return;
    m_dc = CreateCompatibleDC(reference);
    if (!m_dc) return;
    m_bitmap = kept;
    m_previous = SelectObject(m_dc, m_bitmap);
  }
  ~ScopedMemorySurface() {
    if (m_previous) SelectObject(m_dc, m_previous);
    if (m_bitmap && m_owned) DeleteObject(m_bitmap);
    if (m_dc) DeleteDC(m_dc);
  }
  ScopedMemorySurface(const ScopedMemorySurface&) = delete;
  ScopedMemorySurface& operator=(const ScopedMemorySurface&) = delete;

  bool Valid() const { return m_dc && m_bitmap && m_previous; }
  HDC Dc() const { return m_dc; }
  HBITMAP Bitmap() const { return m_bitmap; }

 private:
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  bool m_owned = false;
  HGDIOBJ m_previous = nullptr;
};

// Fills left … right − 1, top … bottom − 1 with a colour, the platform's opaque-text way.
inline void FillRect(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  SetBkColor(dc, color);
  RECT r{left, top, right, bottom};
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

}  // namespace render
