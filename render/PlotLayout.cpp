/*
 * Derives the plot geometry from the render inputs: first the edges left by the visible scales,
 * then the extents that follow from them, then the level band. The band comes last because its row
 * offsets need yb. The overload taking the control reads its inputs and delegates.
 */
#include "render/PlotLayout.h"

#include <cmath>

#include "render/Arithmetic.h"

int OctaveCount(LONG analysisSize) {
  const int half = analysisSize / 2;
  if (half <= 0) return 0;
  // Adding 0.5 rounds to the nearest whole number, so a quotient slightly under 9 for a size of
  // 1024 still gives 9.
  return render::TruncToInt(std::log10(static_cast<double>(half)) / std::log10(2.0) + 0.5);
}

PlotLayout ComputePlotLayout(const RenderInputs& in, int width, int height, SIZE labelSize) {
  PlotLayout l;
  l.w = width;
  l.h = height;
  // Dividing first drops the part below 1000: 44100 gives 44 · 500 = 22000.
  l.Ftop = in.arrayFrequency / 1000 * 500;  // |ArrayFrequency / 1000| · 500 stays below 2^31
  l.xr = width - 1;
  l.yb = height - 1;
  if (in.scaleXVisible || in.scaleYVisible) {
    l.tw = labelSize.cx;
    l.th = labelSize.cy;
    if (in.scaleYVisible) l.xr = width - l.tw - 4;
    if (in.scaleXVisible) l.yb = height - l.th - 4;
  }
  l.W = l.xr + 1;
  l.H = l.yb + 1;
  l.p = in.scaleYVisible ? l.xr : width;
  l.q = in.scaleXVisible ? l.yb : height;
  l.D = OctaveCount(in.analysisSize);

  // Every product below fits in 64 bits: each factor is a 32-bit value or a small constant.
  const std::int64_t top = in.gridYMin;
  const std::int64_t bottom = in.gridYMax != in.gridYMin ? std::int64_t{in.gridYMax} : top + 100;
  const std::int64_t span = bottom - top;
  // The substituted bottom edge keeps span from being zero here; a reversed band makes K negative.
  l.K = static_cast<float>(100.0 / static_cast<double>(span));
  l.B = std::int64_t{l.yb} * top / 100;
  l.T = static_cast<LONG>(top * 90 / 100);  // within ±0.9 · 2^31
  l.R = render::ToSingle(static_cast<double>(span) / 10.0);
  l.bandRatio = render::ToSingle(static_cast<double>(span) / 100.0);
  l.Zprime = render::ToSingle(static_cast<double>(top + bottom - 100) / 100.0);
  l.Xprime = render::ToSingle(static_cast<double>(top * 8) / 100.0);
  l.waveformZ = render::ToSingle(static_cast<double>((50 - top) * l.yb) / 100.0);
  return l;
}

PlotLayout ComputePlotLayout(const CSpectrel2Engine& control, int width, int height, SIZE labelSize) {
  return ComputePlotLayout(ReadRenderInputs(control), width, height, labelSize);
}
