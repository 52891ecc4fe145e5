// The bitmap resource reader on any bytes, and the bitmap it makes drawn once.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HBITMAP bitmap = GdiBitmapFromDib(data, size);
  if (!bitmap) return 0;
  GdiPixels px{};
  if (!GdiGetPixels(bitmap, &px)) __builtin_trap();
  // Stretched into a small surface, as the gradient tables take their strips.
  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  HBITMAP target = GdiCreateBitmap(8, 8);
  HGDIOBJ a = SelectObject(from, bitmap), b = SelectObject(to, target);
  StretchBlt(to, 0, 0, 8, 8, from, 0, 0, px.width, px.height, SRCCOPY);
  SelectObject(from, a);
  SelectObject(to, b);
  DeleteDC(from);
  DeleteDC(to);
  DeleteObject(target);
  DeleteObject(bitmap);
  return 0;
}
