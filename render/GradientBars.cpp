#include "render/GradientBars.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "render/LevelMapping.h"

void DrawGradientBars(HDC dc, const RenderInputs& in, const PlotLayout& layout, GradientTables* tables) {
  if (!tables || layout.W <= 0 || layout.H <= 0) return;
  // Plots as tall as the table or taller get a grown table, so every bar height has a column
  // and a level below the visible range still draws no bar.
  HDC table = tables->SurfaceFor(in.visType - VisFFTFire, layout.H, dc);
  if (!table) return;
  const int maxTop = tables->Size(in.visType - VisFFTFire) - 1;
  const std::vector<std::int32_t> tops = ComputeBarTops(in, layout, maxTop);
  const int H = layout.H;
  const int index = in.visType - VisFFTFire;
  GdiPixels image{};
  if (tables->Column(index, 1) && GdiGetSurfacePixels(dc, &image)) {
    // The same pixels as the copies below, read from the table's columns kept in order.
    const int columns = std::min<int>(static_cast<int>(tops.size()), image.width);
    for (int i = 0; i < columns; ++i) {
      const int top = tops[i];
      const int h = H - top;
      const std::uint32_t* from = h > 0 ? tables->Column(index, h) : nullptr;
      if (!from) continue;
      // Rows of the bar that fall outside the image are skipped, as a copy clips them.
      const int first = std::max(top, 0), end = std::min(H, image.height);
      std::uint32_t* to = image.bits + static_cast<std::ptrdiff_t>(first) * image.stride + i;
      for (int y = first; y < end; ++y, to += image.stride) *to = from[y - top];
    }
    return;
  }
  for (int i = 0; i < static_cast<int>(tops.size()); ++i) {
    // A bar h rows tall shows rows 0 … h − 1 of table column h.
    const int h = H - tops[i];
    if (h > 0) BitBlt(dc, i, tops[i], 1, h, table, h, 0, SRCCOPY);
  }
}
