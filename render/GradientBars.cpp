#include "render/GradientBars.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/KernelPath.h"
#include "platform/gdi/Gdi.h"
#include "render/LevelMapping.h"

namespace {

// One bar being copied: row y of the image takes from[y − top], for rows first … end − 1.
struct BarCopy {
  const std::uint32_t* from = nullptr;
  int top = 0;
  int first = 0;
};

void CopyRows(const GdiPixels& image, int x, const BarCopy& bar, int from, int to) {
  std::uint32_t* p = image.bits + static_cast<std::ptrdiff_t>(from) * image.stride + x;
  for (int y = from; y < to; ++y, p += image.stride) *p = bar.from[y - bar.top];
}

// The same pixels as one copy per column from the table, read from the table's columns kept in
// order; rows of a bar that fall outside the image are skipped, as a copy clips them. A column
// written pixel by pixel costs one store per row, each into a different line; four neighbouring
// bars are instead read four rows at a time and turned into four rows of four pixels, one store
// each, from the row where the last of the four starts.
void CopyBars(const GdiPixels& image, const std::vector<std::int32_t>& tops, int H, const GradientTables& tables,
              int index) {
  const int columns = std::min<int>(static_cast<int>(tops.size()), image.width);
  const int end = std::min(H, image.height);
  for (int i0 = 0; i0 < columns; i0 += 4) {
    BarCopy bars[4];
    const int n = std::min(4, columns - i0);
    int start = 0;
    bool full = n == 4;
    for (int j = 0; j < n; ++j) {
      const int top = tops[i0 + j];
      const int h = H - top;
      BarCopy& bar = bars[j];
      bar.from = h > 0 ? tables.Column(index, h) : nullptr;
      bar.top = top;
      bar.first = std::max(top, 0);
      if (!bar.from || bar.first >= end) {
        bar.from = nullptr;
        full = false;
        continue;
      }
      start = std::max(start, bar.first);
    }
#if defined(__SSE2__)
    if (full && KernelPathIncludes(KernelPath::Sse2)) {
      for (int j = 0; j < 4; ++j) CopyRows(image, i0 + j, bars[j], bars[j].first, start);
      int y = start;
      std::uint32_t* row = image.bits + static_cast<std::ptrdiff_t>(y) * image.stride + i0;
      const std::ptrdiff_t stride = image.stride;
      auto load = [&](const BarCopy& bar) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bar.from + (y - bar.top)));
      };
      for (; y + 4 <= end; y += 4, row += 4 * stride) {
        const __m128i a = load(bars[0]), b = load(bars[1]), c = load(bars[2]), d = load(bars[3]);
        const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
        const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_unpacklo_epi64(ab0, cd0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + stride), _mm_unpackhi_epi64(ab0, cd0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * stride), _mm_unpacklo_epi64(ab1, cd1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * stride), _mm_unpackhi_epi64(ab1, cd1));
      }
      for (int j = 0; j < 4; ++j) CopyRows(image, i0 + j, bars[j], y, end);
      continue;
    }
#endif
    for (int j = 0; j < n; ++j)
      if (bars[j].from) CopyRows(image, i0 + j, bars[j], bars[j].first, end);
  }
}

}  // namespace

void DrawGradientBars(HDC dc, const RenderSnapshot& in, const PlotLayout& layout, const GradientTables* tables) {
  const int H = layout.plotHeight;
  if (!tables || layout.plotWidth <= 0 || H <= 0) return;
  // Plots as tall as the table or taller need a grown table, so that every bar height has a
  // column and a level below the visible range still draws no bar; its owner grows it first.
  const int index = in.visType - vtFFTFire;
  if (!tables->Covers(index, H)) return;
  const int maxTop = tables->Size(index) - 1;
  const std::vector<std::int32_t> tops = ComputeBarTops(in, layout, maxTop);
  GdiPixels image{};
  if (tables->Column(index, 1) && GdiGetSurfacePixels(dc, &image)) {
    CopyBars(image, tops, H, *tables, index);
    return;
  }
  // Without the columns, from the table's image.
  HDC table = tables->Surface(index);
  if (!table) return;
  for (int i = 0; i < static_cast<int>(tops.size()); ++i) {
    // A bar h rows tall shows rows 0 … h − 1 of table column h.
    const int h = H - tops[i];
    if (h > 0) BitBlt(dc, i, tops[i], 1, h, table, h, 0, SRCCOPY);
  }
}

void CoverGradientTable(GradientTables& tables, const RenderSnapshot& in, int width, int height, HDC reference) {
  if (!IsBarMode(in.visType) || width <= 0 || height <= 0) return;
  const PlotLayout layout = ComputePlotLayout(in, width, height, in.labelSize);
  if (layout.plotWidth > 0 && layout.plotHeight > 0) tables.Cover(in.visType - vtFFTFire, layout.plotHeight, reference);
}
