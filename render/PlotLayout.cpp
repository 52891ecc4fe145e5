#include "render/PlotLayout.h"

#include <cmath>

#include "platform/gdi/Gdi.h"
#include "render/Arithmetic.h"

int OctaveCount(LONG analysisSize) {
  const int half = analysisSize / 2;
  if (half <= 0) return 0;
  // Adding 0.5 rounds to the nearest whole number, so a quotient slightly under 9 for a size of
  // 1024 still gives 9.
  return render::TruncToInt(std::log10(static_cast<double>(half)) / std::log10(2.0) + 0.5);
}

SIZE MeasureLabelText(HDC dc) {
  SIZE size{0, 0};
  if (!dc || !GetTextExtentPoint32A(dc, "-00", 3, &size)) return SIZE{0, 0};
  return size;
}

PlotLayout ComputePlotLayout(const Spectrel2PropertyRecord& in, int width, int height, SIZE labelMargin) {
  PlotLayout l;
  l.width = width;
  l.height = height;
  l.frequencyTop = in.arrayFrequency / 1000 * 500;  // |ArrayFrequency / 1000| · 500 stays below 2^31
  l.lastColumn = width - 1;
  l.lastRow = height - 1;
  if (in.scaleXVisible || in.scaleYVisible) {
    l.labelMargin = labelMargin;
    if (in.scaleYVisible) l.lastColumn = width - labelMargin.cx - 4;
    if (in.scaleXVisible) l.lastRow = height - labelMargin.cy - 4;
  }
  l.plotWidth = l.lastColumn + 1;
  l.plotHeight = l.lastRow + 1;
  l.pointerWidth = in.scaleYVisible ? l.lastColumn : width;
  l.pointerHeight = in.scaleXVisible ? l.lastRow : height;
  l.octaves = OctaveCount(in.windowArraySize);

  // Every product below fits in 64 bits: each factor is a 32-bit value or a small constant.
  const std::int64_t top = in.gridYMin;
  const std::int64_t bottom = in.gridYMax != in.gridYMin ? std::int64_t{in.gridYMax} : top + 100;
  const std::int64_t span = bottom - top;
  LevelBand& band = l.band;
  band.scale = static_cast<float>(100.0 / static_cast<double>(span));
  band.offset = std::int64_t{l.lastRow} * top / 100;
  band.top = static_cast<LONG>(top * LabelScaleDb / 100);  // within ±0.9 · 2^31
  // span · 10 is exact, so this is span / 10 rounded once, a tenth of the band per label.
  band.labelStep = render::ToSingle(static_cast<double>(span) * (LabelScaleDb / LevelLabelDivisions) / 100.0);
  band.heightRatio = render::ToSingle(static_cast<double>(span) / 100.0);
  band.centreShift = render::ToSingle(static_cast<double>(top + bottom - 100) / 100.0);
  band.amplitudeTop = render::ToSingle(static_cast<double>(top * 8) / 100.0);
  band.waveformCentre = render::ToSingle(static_cast<double>((50 - top) * l.lastRow) / 100.0);
  return l;
}
