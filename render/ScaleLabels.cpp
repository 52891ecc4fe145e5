#include "render/ScaleLabels.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/Arithmetic.h"

using render::ToSingle;
using render::TruncToInt;

void ScaleLabelList::Add(int value, int x, int y) {
  if (count >= static_cast<int>(items.size())) return;
  ScaleLabel& label = items[count++];
  std::snprintf(label.text, sizeof label.text, "%d", value);
  label.x = x;
  label.y = y;
}

const char* HorizontalCaption(LONG visType) { return IsSpectrumMode(visType) ? "Hz" : "smpl"; }

ScaleLabelList HorizontalScaleLabels(const RenderSnapshot& in, const PlotLayout& layout,
                                     const ScaleFontMetrics& font) {
  ScaleLabelList labels;
  const int W = layout.plotWidth;
  const int y = layout.plotHeight + 3;
  if (W <= 0) return labels;
  if (in.visType == vtFFTNormal) {
    // Each label names the lowest frequency of an octave and stands where the octave begins.
    const int D = layout.octaves;
    const float slot = static_cast<float>(static_cast<double>(W) / (D + 1));
    const int step = static_cast<int>(static_cast<long long>(D) * font.widthMinus00 / W) + 1;
    if (step <= 0) return labels;
    for (int i = step - 1; i < D; i += step) {
      const int value = TruncToInt(layout.frequencyTop / std::ldexp(1.0, D - i));
      labels.Add(value, TruncToInt((i + 1) * static_cast<double>(slot)), y);
    }
    return labels;
  }
  // Linear axes: frequency for the spectra, the sample index for the waveform; the first slot
  // gets no label.
  const bool waveform = !IsSpectrumMode(in.visType);
  const int textWidth = waveform ? font.widthAnalysisSize : font.width22000;
  const long long top = waveform ? in.windowArraySize : layout.frequencyTop;
  const int step = static_cast<int>(static_cast<long long>(textWidth) * 11 / W) + 1;
  if (step <= 0) return labels;
  for (int g = step; g < 11; g += step) {
    labels.Add(static_cast<int>(g * top / 11), static_cast<int>(static_cast<long long>(g) * W / 11), y);
  }
  return labels;
}

// The first labelled grid line: th / (((H − 2) · step) / n − th / n) + step; 0 when the divisor
// is not positive, which leaves the scale without labels.
static int FirstLabelIndex(int H, int th, int step, int divisions) {
  const long long divisor = (static_cast<long long>(H) - 2) * step / divisions - th / divisions;
  if (divisor <= 0) return 0;
  return static_cast<int>(th / divisor + step);
}

int AmplitudeLabel(int g, const LevelBand& band) {
  // Amplitude at the grid line in quarters of full scale, turned into a fraction of full scale:
  // z = ((4 − X') − g / K) · 8000 / 32767.
  const double xPrime = band.amplitudeTop, K = band.scale;
  const float z = ToSingle(((4.0 - xPrime) - g / K) * 8000.0 / 32767.0);
  float a = std::fabs(z);
  if (a <= 0.00003f) a = 1.0f / 32767.0f;
  const float lg = static_cast<float>(std::log10(static_cast<double>(a)));
  const float level = ToSingle(20.0 * lg);
  if (TruncToInt(level) == 0) return 0;
  if (level > 0) return TruncToInt(level + 0.1);
  return -TruncToInt(std::fabs(static_cast<double>(level)) + 0.1);
}

ScaleLabelList VerticalScaleLabels(const RenderSnapshot& in, const PlotLayout& layout,
                                   const ScaleFontMetrics& font) {
  ScaleLabelList labels;
  const int H = layout.plotHeight;
  const int th = layout.labelMargin.cy;
  const int x = layout.plotWidth + 3;
  if (H <= 0) return labels;
  if (in.visType != vtAnalog) {
    // Level labels at the divisions of the label scale (ninths of the plot height), from the
    // band's top down by its label step: −T − g · R.
    constexpr int n = LevelLabelDivisions;
    const double T = layout.band.top, R = layout.band.labelStep;
    const int step = static_cast<int>(static_cast<long long>(font.height) * n / H) + 1;
    const int first = FirstLabelIndex(H, th, step, n);
    if (first <= 0) return labels;
    for (int g = first; g < n; g += step) {
      const int value = TruncToInt(-T - g * R);
      labels.Add(value, x, static_cast<int>(static_cast<long long>(g) * H / n) - th / 2);
    }
    return labels;
  }
  // Amplitude labels at eighths.
  const int step = static_cast<int>(static_cast<long long>(font.height) * 8 / H) + 1;
  const int first = FirstLabelIndex(H, th, step, 8);
  if (first <= 0) return labels;
  for (int g = first; g < 8; g += step) {
    labels.Add(AmplitudeLabel(g, layout.band), x,
               static_cast<int>(static_cast<long long>(g) * H / 8) - th / 2);
  }
  return labels;
}

