#include "platform/gdi/Raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/KernelPath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace gdi {
namespace {

using i64 = std::int64_t;
using i128 = __int128;

// Floor and ceiling of a / b for b > 0.
i128 FloorDiv(i128 a, i128 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
i128 CeilDiv(i128 a, i128 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Stores a 32-bit pattern over n pixels. The compiler does not vectorise a plain loop at our
// optimisation level, and scalar stores run at a fraction of the memory bandwidth, so the bulk
// goes in the widest stores the active kernel path allows.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void FillPixelsWide(std::uint32_t* p, std::int64_t n, std::uint32_t pixel) {
  while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 31) != 0) *p++ = pixel, --n;
  const __m256i v = _mm256_set1_epi32(static_cast<int>(pixel));
  for (; n >= 32; n -= 32, p += 32) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(p + 8), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(p + 16), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(p + 24), v);
  }
  for (; n >= 8; n -= 8, p += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  for (; n > 0; --n) *p++ = pixel;
}
#endif

#if defined(__SSE2__)
void FillPixelsSse2(std::uint32_t* p, std::int64_t n, std::uint32_t pixel) {
  while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 15) != 0) *p++ = pixel, --n;
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  for (; n >= 16; n -= 16, p += 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + 4), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + 8), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + 12), v);
  }
  for (; n >= 4; n -= 4, p += 4) _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
  for (; n > 0; --n) *p++ = pixel;
}
#endif

void FillPixelsPlain(std::uint32_t* p, std::int64_t n, std::uint32_t pixel) {
  for (; n > 0; --n) *p++ = pixel;
}

using FillKernel = void (*)(std::uint32_t* p, std::int64_t n, std::uint32_t pixel);

// The fill of the active kernel path, chosen once for a whole rectangle rather than row by row.
FillKernel ActiveFill() {
  switch (ActiveKernelPath()) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelPath::Avx2:
      return &FillPixelsWide;
#endif
#if defined(__SSE2__)
    case KernelPath::Sse2:
      return &FillPixelsSse2;
#endif
    default:
      break;
  }
  return &FillPixelsPlain;
}

void FillPixels(std::uint32_t* p, std::int64_t n, std::uint32_t pixel) { ActiveFill()(p, n, pixel); }

// Blocks this wide or narrower are copied by the pixel loop below.
constexpr i64 NarrowCopyWidth = 4;

// Copies w × h pixels between distinct bitmaps, w at most NarrowCopyWidth; callers clip.
void CopyNarrow(std::uint32_t* to, i64 toStride, const std::uint32_t* from, i64 fromStride, int w, i64 h) {
  if (w == 1) {
    for (i64 row = 0; row < h; ++row, to += toStride, from += fromStride) *to = *from;
    return;
  }
  for (i64 row = 0; row < h; ++row, to += toStride, from += fromStride)
    for (int i = 0; i < w; ++i) to[i] = from[i];
}

}  // namespace

void FillClipped(const Raster& r, int left, int top, int right, int bottom, std::uint32_t pixel) {
  if (r.Empty()) return;
  int x0 = std::max(left, 0), x1 = std::min(right, r.width);
  int y0 = std::max(top, 0), y1 = std::min(bottom, r.height);
  if (x0 >= x1 || y0 >= y1) return;
  const FillKernel fill = ActiveFill();
  if (x0 == 0 && x1 == r.width && r.stride == r.width) {
    fill(&r.At(0, y0), static_cast<i64>(y1 - y0) * r.width, pixel);
    return;
  }
  for (int y = y0; y < y1; ++y) fill(&r.At(x0, y), x1 - x0, pixel);
}

void CopyClipped(const Raster& dest, int x, int y, int cx, int cy, const Raster& src, int sx, int sy) {
  if (dest.Empty() || src.Empty() || cx <= 0 || cy <= 0) return;
  // Clip in 64 bits: the offsets below never overflow whatever the arguments.
  i64 dx0 = x, dy0 = y, sx0 = sx, sy0 = sy, w = cx, h = cy;
  auto clipStart = [](i64& d, i64& s, i64& n) {
    i64 skip = std::max<i64>({0, -d, -s});
    d += skip;
    s += skip;
    n -= skip;
  };
  clipStart(dx0, sx0, w);
  clipStart(dy0, sy0, h);
  w = std::min({w, i64{dest.width} - dx0, i64{src.width} - sx0});
  h = std::min({h, i64{dest.height} - dy0, i64{src.height} - sy0});
  if (w <= 0 || h <= 0) return;
  const bool same = dest.bits == src.bits;
  if (!same && w <= NarrowCopyWidth) {
    // Narrow blocks (a bar column is one pixel wide) are copied pixel by pixel: a library call
    // per row of a few bytes costs more than the copy itself.
    CopyNarrow(&dest.At(int(dx0), int(dy0)), dest.stride, &src.At(int(sx0), int(sy0)), src.stride, int(w), h);
    return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  if (same && dy0 > sy0) {
    // Target below source on one bitmap: copy bottom-up so no source row is overwritten first.
    for (i64 row = h - 1; row >= 0; --row)
      std::memmove(&dest.At(int(dx0), int(dy0 + row)), &src.At(int(sx0), int(sy0 + row)), rowBytes);
    return;
  }
  if (!same && w == dest.width && w == src.width && dest.stride == dest.width &&
      src.stride == src.width) {
    std::memcpy(&dest.At(0, int(dy0)), &src.At(0, int(sy0)), rowBytes * static_cast<std::size_t>(h));
    return;
  }
  for (i64 row = 0; row < h; ++row) {
    if (same)
      std::memmove(&dest.At(int(dx0), int(dy0 + row)), &src.At(int(sx0), int(sy0 + row)), rowBytes);
    else
      std::memcpy(&dest.At(int(dx0), int(dy0 + row)), &src.At(int(sx0), int(sy0 + row)), rowBytes);
  }
}

void StretchNearest(const Raster& dest, int xDest, int yDest, int wDest, int hDest, const Raster& src,
                    int xSrc, int ySrc, int wSrc, int hSrc) {
  if (dest.Empty() || src.Empty() || wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) return;
  // Only target pixels inside the target raster are visited.
  i64 i0 = std::max<i64>(0, -i64{xDest}), i1 = std::min<i64>(wDest, i64{dest.width} - xDest);
  i64 j0 = std::max<i64>(0, -i64{yDest}), j1 = std::min<i64>(hDest, i64{dest.height} - yDest);
  if (i0 >= i1 || j0 >= j1) return;
  // (2i + 1) < 2^32 and the source size < 2^31, so the products fit in 64 bits.
  std::vector<int> columns;
  columns.reserve(static_cast<std::size_t>(i1 - i0));
  for (i64 i = i0; i < i1; ++i) {
    i64 sxp = i64{xSrc} + (2 * i + 1) * wSrc / (2 * i64{wDest});
    columns.push_back(sxp >= 0 && sxp < src.width ? int(sxp) : -1);
  }
  const bool same = dest.bits == src.bits;
  std::vector<std::uint32_t> row;
  for (i64 j = j0; j < j1; ++j) {
    i64 syp = i64{ySrc} + (2 * j + 1) * hSrc / (2 * i64{hDest});
    if (syp < 0 || syp >= src.height) continue;
    const std::uint32_t* from = &src.At(0, int(syp));
    if (same) {
      // Read the whole source row first, so an overlapping target cannot feed back into it.
      row.assign(from, from + src.width);
      from = row.data();
    }
    std::uint32_t* to = &dest.At(0, int(yDest + j));
    for (i64 i = i0; i < i1; ++i) {
      int c = columns[static_cast<std::size_t>(i - i0)];
      if (c >= 0) to[xDest + i] = from[c];
    }
  }
}

// Pixel rule, the same in every octant. Let the major axis be x when |dx| >= |dy| (so exact
// diagonals step in x), else y; b = |major delta|, a = |minor delta|. Step i = 0 … b − 1 sets the
// pixel at major offset i and minor offset floor((2 · i · a + b) / (2 · b)), each offset taken in
// the direction of its delta: the exact line's minor offset i · a / b rounded to nearest, an
// exact half rounded away from the start point. The end point (i = b) is excluded, so a
// zero-length line draws nothing.
//
// Clipping computes the first and last step inside the raster exactly (128-bit arithmetic, as
// coordinates span the whole 32-bit range), then steps only between them with an incremental
// remainder, so the pixels are exactly those of the unclipped line and the cost is bounded by
// the raster's size.
void DrawLine(const Raster& r, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
  if (r.Empty()) return;
  // Both ends inside: every pixel of the line lies in their bounding box, so no clipping.
  if (static_cast<unsigned>(x0) < static_cast<unsigned>(r.width) && static_cast<unsigned>(x1) < static_cast<unsigned>(r.width) &&
      static_cast<unsigned>(y0) < static_cast<unsigned>(r.height) && static_cast<unsigned>(y1) < static_cast<unsigned>(r.height)) {
    DrawLineInside(r, x0, y0, x1, y1, pixel);
    return;
  }
  DrawLineClipped(r, x0, y0, x1, y1, pixel);
}

namespace {
// Sets n pixels one step apart. Runs along the minor axis are short, so a plain loop beats a
// call into the wide fill.
inline void StorePixels(std::uint32_t* p, int n, i64 step, std::uint32_t pixel) {
  for (; n > 0; --n, p += step) *p = pixel;
}
}  // namespace

// The same pixel rule for a line whose two ends lie inside the raster: the steps start at the
// first, where the remainder of 2ia + b modulo 2b is b, and all coordinates fit in 32 bits.
//
// A line much longer than it is wide is drawn run by run: the steps at minor offset k are
// s(k) … s(k + 1) − 1 with s(k) = ceil((2k − 1) · b / 2a), and s(k + 1) follows from s(k) by
// adding 2b / 2a with its remainder carried, so each run is a plain store loop with no decision
// per pixel. Steeper ones keep the per-step remainder.
void DrawLineInside(const Raster& r, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
  const int dx = x1 - x0, dy = y1 - y0;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const i64 stride = r.stride;
  std::uint32_t* p = r.bits + i64{y0} * stride + x0;
  const bool xMajor = adx >= ady;
  const int a = xMajor ? ady : adx, b = xMajor ? adx : ady;
  if (b == 0) return;
  const i64 majorStep = xMajor ? (dx < 0 ? -1 : 1) : (dy < 0 ? -stride : stride);
  if (a == 0) {
    if (majorStep == 1) {
      FillPixels(p, b, pixel);
    } else if (majorStep == -1) {
      FillPixels(p - (b - 1), b, pixel);
    } else {
      StorePixels(p, b, majorStep, pixel);
    }
    return;
  }
  const i64 minorStep = xMajor ? (dy < 0 ? -stride : stride) : (dx < 0 ? -1 : 1);
  // b < 2^28 here (both ends lie in a raster of at most 2^28 pixels), so 2b + 2a fits in 32 bits.
  const int twoA = 2 * a, twoB = 2 * b;
  if (a == 1) {
    // One step across: the first ceil(b / 2) steps, then the rest one column or row over.
    const int here = (b + 1) / 2;
    StorePixels(p, here, majorStep, pixel);
    StorePixels(p + here * majorStep + minorStep, b - here, majorStep, pixel);
    return;
  }
  if (b >= 2 * a) {
    // s(1) = floor((b + 2a − 1) / 2a); each later boundary adds 2b / 2a, remainder carried.
    const int runStep = twoB / twoA, remStep = twoB % twoA;
    int end = (b + twoA - 1) / twoA, rem = (b + twoA - 1) % twoA;
    int start = 0;
    for (;;) {
      const int stop = end < b ? end : b;
      StorePixels(p, stop - start, majorStep, pixel);
      if (stop == b) return;
      p += (stop - start) * majorStep + minorStep;
      start = stop;
      end += runStep;
      rem += remStep;
      if (rem >= twoA) {
        rem -= twoA;
        ++end;
      }
    }
  }
  int rem = b;
  for (int n = 0; n < b; ++n) {
    *p = pixel;
    p += majorStep;
    rem += twoA;
    if (rem >= twoB) {
      rem -= twoB;
      p += minorStep;
    }
  }
}

void DrawLineClipped(const Raster& r, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
  if (r.Empty()) return;
  const i64 dx = i64{x1} - x0, dy = i64{y1} - y0;
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  const i64 dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
  const i64 b = dMajor < 0 ? -dMajor : dMajor;
  const i64 a = dMinor < 0 ? -dMinor : dMinor;
  if (b == 0) return;
  const int sMajor = dMajor < 0 ? -1 : 1, sMinor = dMinor < 0 ? -1 : 1;
  const i64 m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
  const i64 majorSize = xMajor ? r.width : r.height, minorSize = xMajor ? r.height : r.width;

  // Steps whose major coordinate m0 + sMajor·i lies in 0 … majorSize − 1.
  i128 lo = 0, hi = b - 1;
  if (sMajor > 0) {
    lo = std::max<i128>(lo, -m0);
    hi = std::min<i128>(hi, majorSize - 1 - m0);
  } else {
    lo = std::max<i128>(lo, m0 - (majorSize - 1));
    hi = std::min<i128>(hi, m0);
  }
  if (lo > hi) return;
  // Minor offsets k allowed: n0 + sMinor·k in 0 … minorSize − 1.
  i128 kLo = sMinor > 0 ? -n0 : n0 - (minorSize - 1);
  i128 kHi = sMinor > 0 ? minorSize - 1 - n0 : n0;
  // off(i) = floor((2ia + b) / 2b) is non-decreasing; off(i) >= k ⟺ i >= ceil((2bk − b) / 2a),
  // off(i) <= k ⟺ i <= floor((2bk + b − 1) / 2a).
  if (a == 0) {
    if (kLo > 0 || kHi < 0) return;
  } else {
    if (kLo > 0) lo = std::max<i128>(lo, CeilDiv(2 * i128{b} * kLo - b, 2 * i128{a}));
    if (kHi < 0) return;
    hi = std::min<i128>(hi, FloorDiv(2 * i128{b} * kHi + b - 1, 2 * i128{a}));
  }
  if (lo > hi) return;

  // Incremental form from the first visible step: numerator 2ia + b split into quotient and
  // remainder modulo 2b; 2a and 2b fit in 64 bits.
  const i64 twoA = 2 * a, twoB = 2 * b;
  i128 numerator = 2 * i128{a} * lo + b;
  i64 offset = static_cast<i64>(numerator / twoB);
  i64 rem = static_cast<i64>(numerator % twoB);
  i64 major = m0 + sMajor * static_cast<i64>(lo);
  const i64 minor = n0 + sMinor * offset;
  const i64 count = static_cast<i64>(hi - lo) + 1;
  const i64 stride = r.stride;
  std::uint32_t* p = r.bits + (xMajor ? minor * stride + major : major * stride + minor);
  const i64 majorStep = xMajor ? sMajor : sMajor * stride;
  const i64 minorStep = xMajor ? sMinor * stride : sMinor;
  for (i64 n = 0;;) {
    *p = pixel;
    if (++n == count) break;
    p += majorStep;
    rem += twoA;
    if (rem >= twoB) {
      rem -= twoB;
      p += minorStep;
    }
  }
}

// A dense trace moves at most one column per point. Then every pixel it sets in one column is
// one unbroken run of rows: each segment covers its start and stops one row short of its end,
// and the next one starts at that end, whether it stays in the column (vertical) or steps to the
// next (its rows split into a first half in this column and a second half in the next). So
// such segments only widen the run of their column, which is drawn once when the trace leaves
// it. With one colour the order of the pixels is of no account, so the picture is that of the
// segments drawn one by one. Segments that span more columns are drawn as they come.
void DrawPolyline(const Raster& r, int x0, int y0, const POINT* points, std::size_t count,
                  std::uint32_t pixel) {
  if (r.Empty()) return;
  i64 x = x0, y = y0;
  // Rows lo … hi of column x are due; none when lo > hi.
  i64 lo = INT64_MAX, hi = INT64_MIN;
  auto flush = [&] {
    if (x < 0 || x >= r.width) return;
    const i64 top = std::max<i64>(lo, 0), bottom = std::min<i64>(hi, r.height - 1);
    if (top <= bottom) StorePixels(&r.At(int(x), int(top)), int(bottom - top + 1), r.stride, pixel);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const i64 tx = points[i].x, ty = points[i].y;
    const i64 dx = tx - x, dy = ty - y;
    if (dx == 0) {
      // Rows y … ty − 1 downward or ty + 1 … y upward, that is min(y, ty + 1) … max(y, ty − 1)
      // either way; nothing when ty is y. Written without a branch on the direction: a trace's
      // direction changes at random from point to point, and every wrong guess costs more than
      // the arithmetic.
      const i64 from = std::min(y, ty + 1), to = std::max(y, ty - 1);
      const bool moves = dy != 0;
      lo = moves ? std::min(lo, from) : lo;
      hi = moves ? std::max(hi, to) : hi;
    } else if (dx == 1 || dx == -1) {
      // The first ceil(|dy| / 2) steps stay in this column, the rest land in the next; a step of
      // at most one row sets the start pixel only.
      const i64 d = dy < 0 ? -dy : dy, s = dy < 0 ? -1 : 1;
      const i64 here = d <= 1 ? 1 : (d + 1) / 2;
      const i64 last = y + s * (here - 1);
      lo = std::min({lo, y, last});
      hi = std::max({hi, y, last});
      flush();
      if (d > 1) {
        const i64 first = y + s * here, end = ty - s;
        lo = std::min(first, end);
        hi = std::max(first, end);
      } else {
        lo = INT64_MAX;
        hi = INT64_MIN;
      }
    } else {
      flush();
      lo = INT64_MAX;
      hi = INT64_MIN;
      DrawLine(r, int(x), int(y), int(tx), int(ty), pixel);
    }
    x = tx;
    y = ty;
  }
  flush();
}

}  // namespace gdi
