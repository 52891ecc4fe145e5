#include "render/Grid.h"

#include "render/Colors.h"
#include "render/GdiScope.h"

GridDivisions GridDivisionsFor(LONG visType, int octaveCount) {
  if (visType == vtFFTNormal) return {LevelLabelDivisions, octaveCount + 1};
  if (!IsSpectrumMode(visType)) return {8, 11};
  return {LevelLabelDivisions, 11};
}

void DrawGrid(HDC dc, const RenderSnapshot& in, const PlotLayout& layout) {
  const COLORREF color = render::ToColorRef(in.gridColor);
  const GridDivisions div = GridDivisionsFor(in.visType, layout.octaves);
  const int xr = layout.lastColumn;
  const int yb = layout.lastRow;
  // Horizontal lines span columns 0 … xr, the last one covering row yb.
  for (int g = 0; g <= div.rows; ++g) {
    const int y = static_cast<int>(static_cast<long long>(g) * yb / div.rows);
    render::FillRect(dc, 0, y, xr + 1, y + 1, color);
  }
  // Vertical lines span rows 0 … yb − 1.
  for (int i = 0; i <= div.columns; ++i) {
    const int x = static_cast<int>(static_cast<long long>(xr) * i / div.columns);
    render::FillRect(dc, x, 0, x + 1, yb, color);
  }
}
