#include "interaction/ValueMapping.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// trunc toward zero, saturated, so that a degenerate plot never converts an out-of-range value.
LONG TruncToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  if (value <= static_cast<double>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(std::trunc(value));
}

LONG SaturateToLong(std::int64_t value) {
  if (value > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  if (value < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(value);
}

// a · x / p with integer division, in 64 bits.
LONG ScaleInteger(std::int64_t a, int x, int p) { return SaturateToLong(a * x / p); }

}  // namespace

MappingExtent ComputeMappingExtent(const RenderInputs& in, int w, int h, SIZE labelSize) {
  MappingExtent e;
  e.p = in.scaleYVisible ? w - labelSize.cx - 4 : w;
  e.q = in.scaleXVisible ? h - labelSize.cy - 4 : h;
  e.Ftop = in.arrayFrequency / 1000 * 500;
  const std::int64_t gridMin = in.gridYMin;
  const std::int64_t gridMax = in.gridYMax;
  e.R = static_cast<float>(static_cast<double>(gridMax - gridMin) / 100.0);
  e.T = SaturateToLong(gridMin * 90 / 100);
  e.Zprime = static_cast<float>(static_cast<double>(gridMin + gridMax - 100) / 100.0);
  return e;
}

PointerValues MapPointer(const RenderInputs& in, const MappingExtent& extent, int x, int y) {
  int p = extent.p;
  int q = extent.q;
  // No plot height (or width): the one row (column) there is, its top (left), for every pointer
  // position.
  if (q == 0) {
    q = 1;
    y = 0;
  }
  if (p == 0) {
    p = 1;
    x = 0;
  }

  PointerValues v;
  const double R = extent.R;
  if (IsLineMode(in.visType) || IsBarMode(in.visType)) {
    if (in.visType == vtFFTNormal) {
      // Logarithmic axis: each p / log2(N) pixels to the left halve the frequency.
      const double m = std::log10(static_cast<double>(in.analysisSize)) / std::log10(2.0);
      v.xValue = TruncToLong(extent.Ftop / std::pow(2.0, (static_cast<double>(p) - x) * m / p));
    } else {
      v.xValue = ScaleInteger(extent.Ftop, x, p);
    }
    v.yValue = TruncToLong(-static_cast<double>(extent.T) - R * 90.0 * y / q);
    return v;
  }

  // Waveform: the sample index and the amplitude of the pointer's row in dB.
  const float a = static_cast<float>((1.0 - 2.0 * y / q) * R - static_cast<double>(extent.Zprime));
  const float A = std::fabs(a);
  v.xValue = ScaleInteger(in.analysisSize, x, p);
  if (A != 0.0f) {
    const float lg = static_cast<float>(std::log10(static_cast<double>(A)));
    v.yValue = TruncToLong(20.0 * lg);
  }
  return v;
}
