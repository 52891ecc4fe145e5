/*
 * Turns each sample into a point and joins a channel's points with one polyline. Both channels
 * share one mapping, so equal samples fall on equal rows.
 */
#include "render/Waveform.h"

#include <vector>

#include "render/Arithmetic.h"
#include "render/Colors.h"

using render::TruncToInt;

WaveformMapping MakeWaveformMapping(const PlotLayout& layout) {
  WaveformMapping m;
  m.X = static_cast<float>(layout.yb / 2.0);
  m.Z = layout.waveformZ;
  m.K = layout.K;
  return m;
}

// With X = Z = 100 and K = 1, sample 0 gives row 100, 32767 row 0 and −32767 row 200.
std::int32_t WaveformMapping::Row(float sample) const {
  // Silence on the centre line, positive full scale at the top of the default band.
  return TruncToInt(((-static_cast<double>(sample)) * X / 32767.0 + Z) * K);
}

int WaveformX(int i, int W, int N) {
  return static_cast<int>(static_cast<long long>(i) * W / N + 1);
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

void DrawWaveform(HDC dc, const RenderInputs& in, const PlotLayout& layout, render::ScopedPen& pen) {
  const int N = in.analysisSize;
  // A positive N keeps the division in WaveformX valid and gives DrawChannel a first and last
  // point.
  if (N <= 0 || !in.leftSamples) return;
  const WaveformMapping m = MakeWaveformMapping(layout);
  DrawChannel(dc, in.leftSamples, N, layout.W, m);
  if (in.arrayChannels == 2 && in.rightSamples) {
    pen.Replace(render::ToColorRef(in.lineColorRight));
    DrawChannel(dc, in.rightSamples, N, layout.W, m);
  }
}
