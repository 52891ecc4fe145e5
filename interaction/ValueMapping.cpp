#include "interaction/ValueMapping.h"

#include <cmath>
#include <cstdint>

#include "render/Arithmetic.h"

namespace {

using render::SaturateToInt;
using render::TruncToInt;

// a · x / p with integer division, in 64 bits.
LONG ScaleInteger(std::int64_t a, int x, int p) { return SaturateToInt(a * x / p); }

}  // namespace

PointerValues MapPointer(const Spectrel2PropertyRecord& in, const PlotLayout& layout, int x, int y) {
  int p = layout.pointerWidth;
  int q = layout.pointerHeight;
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
  const double R = layout.band.heightRatio;
  if (IsSpectrumMode(in.visType)) {
    if (in.visType == vtFFTNormal) {
      // Logarithmic axis: each p / log2(N) pixels to the left halve the frequency.
      const double m = std::log10(static_cast<double>(in.windowArraySize)) / std::log10(2.0);
      v.xValue = TruncToInt(layout.frequencyTop / std::pow(2.0, (static_cast<double>(p) - x) * m / p));
    } else {
      v.xValue = ScaleInteger(layout.frequencyTop, x, p);
    }
    // The level under the row on the label scale: −T − R · 90 · y / q.
    v.yValue = TruncToInt(-static_cast<double>(layout.band.top) - R * LabelScaleDb * y / q);
    return v;
  }

  // Waveform: the sample index and the amplitude of the pointer's row in dB.
  const float a = static_cast<float>((1.0 - 2.0 * y / q) * R - static_cast<double>(layout.band.centreShift));
  const float A = std::fabs(a);
  v.xValue = ScaleInteger(in.windowArraySize, x, p);
  if (A != 0.0f) {
    const float lg = static_cast<float>(std::log10(static_cast<double>(A)));
    v.yValue = TruncToInt(20.0 * lg);
  }
  return v;
}
