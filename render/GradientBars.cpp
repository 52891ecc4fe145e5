#include "render/GradientBars.h"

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
  for (int i = 0; i < static_cast<int>(tops.size()); ++i) {
    // A bar h rows tall shows rows 0 … h − 1 of table column h.
    const int h = H - tops[i];
    if (h > 0) BitBlt(dc, i, tops[i], 1, h, table, h, 0, SRCCOPY);
  }
}
