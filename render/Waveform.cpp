#include "render/Waveform.h"

#include <vector>

#include "render/Arithmetic.h"
#include "render/Colors.h"

using render::TruncToInt;

WaveformMapping MakeWaveformMapping(const PlotLayout& layout) {
  WaveformMapping m;
  m.halfHeight = static_cast<float>(layout.lastRow / 2.0);
  m.centre = layout.band.waveformCentre;
  m.scale = layout.band.scale;
  return m;
}

std::int32_t WaveformMapping::Row(float sample) const {
  // Silence on the centre line, positive full scale at the top of the default band:
  // row = trunc((−s · X / 32767 + Z) · K).
  const double X = halfHeight, Z = centre, K = scale;
  return TruncToInt(((-static_cast<double>(sample)) * X / 32767.0 + Z) * K);
}

int WaveformX(int i, int plotWidth, int count) {
  return static_cast<int>(static_cast<long long>(i) * plotWidth / count + 1);
}

static void DrawChannel(HDC dc, const float* samples, int N, int W, const WaveformMapping& m) {
  std::vector<POINT> points;
  points.reserve(static_cast<std::size_t>(N) + 1);
  for (int i = 0; i < N; ++i) points.push_back(POINT{WaveformX(i, W, N), m.Row(samples[i])});
  // The last sample's column can fall short of the edge (i = 3, N = 4, W = 100 gives 76), so its
  // level is carried on to W + 1.
  points.push_back(POINT{W + 1, points.back().y});
  MoveToEx(dc, 0, points.front().y, nullptr);
  PolylineTo(dc, points.data(), static_cast<DWORD>(points.size()));
}

void DrawWaveform(HDC dc, const RenderSnapshot& in, const PlotLayout& layout, render::ScopedPen& pen) {
  const int N = in.windowArraySize;
  if (N <= 0 || in.left.size() < static_cast<std::size_t>(N)) return;
  const WaveformMapping m = MakeWaveformMapping(layout);
  DrawChannel(dc, in.left.data(), N, layout.plotWidth, m);
  if (in.arrayChannels == STEREO && in.right.size() >= static_cast<std::size_t>(N)) {
    pen.Replace(render::ToColorRef(in.lineColorRight));
    DrawChannel(dc, in.right.data(), N, layout.plotWidth, m);
  }
}
