#include "render/SpectrumLines.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/Arithmetic.h"
#include "render/Colors.h"
#include "render/LevelMapping.h"

int LinearSpectrumX(int k, int W, int V) {
  return static_cast<int>((static_cast<long long>(k) - 1) * W / V + 1);
}

float OctaveWidth(int W, int D) { return static_cast<float>((W + 2.0) / (D + 1)); }

// The same expression with 2^octave given, so a trace computes it once per octave.
static int OctaveX(int g, int octave, double s, double power) {
  return render::TruncToInt(s * g / power + s * octave);
}

int OctaveSpectrumX(int g, int octave, float S) { return OctaveX(g, octave, S, std::ldexp(1.0, octave)); }

// The rows of elements 1 … last, computed in one loop before the trace is drawn in one call.
static std::vector<std::int32_t> Rows(const float* levels, int last, const PlotLayout& l) {
  std::vector<std::int32_t> rows(static_cast<std::size_t>(last) + 1);
  LevelsToRows(levels + 1, last, l.H, l.B, l.K, rows.data() + 1);
  return rows;
}

static void DrawLinear(HDC dc, const float* levels, int V, const PlotLayout& l) {
  const std::vector<std::int32_t> rows = Rows(levels, V, l);
  std::vector<POINT> points;
  points.reserve(static_cast<std::size_t>(V) + 1);
  for (int k = 1; k <= V; ++k) points.push_back(POINT{LinearSpectrumX(k, l.W, V), rows[k]});
  points.push_back(POINT{l.W + 1, rows[V]});
  MoveToEx(dc, 0, rows[1], nullptr);
  PolylineTo(dc, points.data(), static_cast<DWORD>(points.size()));
}

static void DrawOctaves(HDC dc, const float* levels, const PlotLayout& l) {
  const float S = OctaveWidth(l.W, l.D);
  // The last octave ends at bin 2^D − 1, which the caller keeps inside the buffer.
  const int last = (1 << l.D) - 1;
  const std::vector<std::int32_t> rows = Rows(levels, last < 1 ? 1 : last, l);
  std::vector<POINT> points;
  points.reserve(static_cast<std::size_t>(last));
  for (int octave = 0; octave < l.D; ++octave) {
    const int first = 1 << octave;
    const double power = std::ldexp(1.0, octave);
    for (int g = first; g < 2 * first; ++g) points.push_back(POINT{OctaveX(g, octave, S, power), rows[g]});
  }
  MoveToEx(dc, 0, rows[1], nullptr);
  PolylineTo(dc, points.data(), static_cast<DWORD>(points.size()));
}

void DrawSpectrumLines(HDC dc, const RenderInputs& in, const PlotLayout& layout, render::ScopedPen& pen) {
  const int V = in.analysisSize / 2 - 1;
  // An octave count beyond the buffer would read past it; N is always a power of four here.
  if (V < 1 || !in.leftDisplay || (1 << layout.D) > in.analysisSize) return;
  const bool linear = in.visType == vtFFTLinear;
  auto draw = [&](const float* levels) {
    if (linear) {
      DrawLinear(dc, levels, V, layout);
    } else {
      DrawOctaves(dc, levels, layout);
    }
  };
  draw(in.leftDisplay);
  if (in.arrayChannels == 2 && in.rightDisplay) {
    pen.Replace(render::ToColorRef(in.lineColorRight));
    draw(in.rightDisplay);
  }
}
