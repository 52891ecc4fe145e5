// Pixel kernels of the drawing layer. Each clips its arguments to the raster first, so no
// argument makes it touch a pixel outside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

namespace gdi {

struct Raster {
  std::uint32_t* bits = nullptr;  // 0x00RRGGBB, rows top-down
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
  std::uint32_t& At(int x, int y) const { return bits[static_cast<std::int64_t>(y) * stride + x]; }
  bool Empty() const { return !bits || width <= 0 || height <= 0; }
};

// Fills left … right − 1, top … bottom − 1.
void FillClipped(const Raster& r, int left, int top, int right, int bottom, std::uint32_t pixel);

// Copies cx × cy pixels from (sx, sy) of src to (x, y) of dest; pixels whose source or target
// lies outside its raster are left alone. Source and target may be the same raster, overlapping.
void CopyClipped(const Raster& dest, int x, int y, int cx, int cy, const Raster& src, int sx, int sy);

// Nearest-pixel scaling of the source rectangle onto the target rectangle, no blending. Target
// column i (0 … wDest − 1) takes source column trunc((2i + 1) · wSrc / (2 · wDest)), the source
// pixel under the target pixel's centre, computed exactly in integers; rows likewise.
void StretchNearest(const Raster& dest, int xDest, int yDest, int wDest, int hDest, const Raster& src,
                    int xSrc, int ySrc, int wSrc, int hSrc);

// A one-pixel line from (x0, y0) up to but excluding (x1, y1); see Raster.cpp for the pixel rule.
void DrawLine(const Raster& r, int x0, int y0, int x1, int y1, std::uint32_t pixel);
// The two ways DrawLine takes, open to tests that hold them against each other: the general
// one, which clips any line exactly, and the one for lines with both ends inside the raster.
void DrawLineClipped(const Raster& r, int x0, int y0, int x1, int y1, std::uint32_t pixel);
void DrawLineInside(const Raster& r, int x0, int y0, int x1, int y1, std::uint32_t pixel);
// DrawLine from (x0, y0) to the first point, from there to the next and so on.
void DrawPolyline(const Raster& r, int x0, int y0, const POINT* points, std::size_t count, std::uint32_t pixel);

// Blends colour into a pixel with coverage 0 … 255 (text anti-aliasing).
inline std::uint32_t Blend(std::uint32_t under, std::uint32_t color, unsigned coverage) {
  if (coverage >= 255) return color;
  unsigned inv = 255 - coverage;
  auto channel = [&](int shift) {
    unsigned a = (under >> shift) & 0xFF, b = (color >> shift) & 0xFF;
    return ((a * inv + b * coverage + 127) / 255) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

}  // namespace gdi
