#include "render/PlotLayout.h"

#include <cmath>

#include "render/Arithmetic.h"

using render::Div;
using render::TruncToInt;
using render::WrapMul;
using render::WrapSub;

int OctaveCount(LONG analysisSize) {
  const int half = analysisSize / 2;
  if (half <= 0) return 0;
  return TruncToInt(std::log10(static_cast<double>(half)) / std::log10(2.0) + 0.5);
}

float LevelRangeFactor(LONG gridYMin, LONG gridYMax) {
  const std::int32_t span = WrapSub(gridYMax, gridYMin);
  if (span == 0) return 1.0f;
  return static_cast<float>(100.0 / static_cast<double>(span));
}

PlotLayout ComputePlotLayout(const RenderInputs& in, int width, int height, SIZE labelSize) {
  PlotLayout l;
  l.w = width;
  l.h = height;
  l.Ftop = Div(in.arrayFrequency, 1000) * 500;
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
  l.degenerateRange = WrapSub(in.gridYMax, in.gridYMin) == 0;
  l.K = LevelRangeFactor(in.gridYMin, in.gridYMax);
  l.B = Div(WrapMul(l.yb, in.gridYMin), 100);
  l.T = Div(WrapMul(in.gridYMin, 90), 100);
  l.R = static_cast<float>((static_cast<double>(in.gridYMax) - static_cast<double>(in.gridYMin)) / 10.0);
  l.D = OctaveCount(in.analysisSize);
  return l;
}

PlotLayout ComputePlotLayout(const CSpectrel2Engine& control, int width, int height, SIZE labelSize) {
  return ComputePlotLayout(ReadRenderInputs(control), width, height, labelSize);
}
