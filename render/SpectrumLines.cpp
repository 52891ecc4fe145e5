#include "render/SpectrumLines.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/Arithmetic.h"
#include "render/Colors.h"
#include "render/LevelMapping.h"

int LinearSpectrumX(int k, int plotWidth, int count) {
  return static_cast<int>((static_cast<long long>(k) - 1) * plotWidth / count + 1);
}

float OctaveWidth(int plotWidth, int octaves) { return static_cast<float>((plotWidth + 2.0) / (octaves + 1)); }

int OctaveSpectrumX(int g, int octave, float octaveWidth) {
  const double S = octaveWidth;
  return render::TruncToInt(S * g / std::ldexp(1.0, octave) + S * octave);
}

POINT* SpectrumTrace::Linear(int plotWidth, int count) {
  const int W = plotWidth, V = count;
  if (m_linear && m_width == W && m_count == V) return m_points.data();
  m_points.resize(static_cast<std::size_t>(V) + 1);
  // trunc((k − 1) · W / V) + 1 for k = 1 … V without a division per point: the quotient of
  // (k − 1) · |W| by V and its remainder grow by those of |W| at each step, and truncation toward
  // zero takes the sign of W.
  const long long width = W < 0 ? -static_cast<long long>(W) : W;
  const long long stepQuotient = width / V, stepRemainder = width % V;
  const int sign = W < 0 ? -1 : 1;
  long long quotient = 0, remainder = 0;
  for (int k = 1; k <= V; ++k) {
    m_points[k - 1].x = static_cast<LONG>(sign * quotient + 1);
    quotient += stepQuotient;
    remainder += stepRemainder;
    if (remainder >= V) {
      remainder -= V;
      ++quotient;
    }
  }
  m_points[V].x = W + 1;
  m_linear = true;
  m_width = W;
  m_count = V;
  return m_points.data();
}

POINT* SpectrumTrace::Octaves(int plotWidth, int octaves) {
  const int W = plotWidth, D = octaves;
  if (!m_linear && m_width == W && m_count == D) return m_points.data();
  m_points.resize(static_cast<std::size_t>(1 << D) - 1);
  const double S = OctaveWidth(W, D);
  POINT* out = m_points.data();
  for (int octave = 0; octave < D; ++octave) {
    const int first = 1 << octave;
    // S · g / 2^i taken as S · g · 2^−i: scaling by a power of two is exact either way, so the
    // sum and its truncation are those of OctaveSpectrumX, without a division per point.
    const double inverse = std::ldexp(1.0, -octave), start = S * octave;
    for (int g = first; g < 2 * first; ++g) (out++)->x = render::TruncToInt(S * g * inverse + start);
  }
  m_linear = false;
  m_width = W;
  m_count = D;
  return m_points.data();
}

// Elements 1 … V at their columns, then the last level once more past the plot's right edge.
static void DrawLinear(HDC dc, const float* levels, int V, const PlotLayout& l, SpectrumTrace& trace) {
  POINT* points = trace.Linear(l.plotWidth, V);
  LevelsToPointRows(levels + 1, V, l.plotHeight, l.band, points);
  points[V].y = points[V - 1].y;
  MoveToEx(dc, 0, points[0].y, nullptr);
  PolylineTo(dc, points, static_cast<DWORD>(V) + 1);
}

static void DrawOctaves(HDC dc, const float* levels, const PlotLayout& l, SpectrumTrace& trace) {
  // The last octave ends at bin 2^D − 1, which the caller keeps inside the buffer.
  const int last = (1 << l.octaves) - 1;
  if (last < 1) {
    // No octave: only the move to the first bin's row.
    MoveToEx(dc, 0, LevelToRow(levels[1], l.plotHeight, l.band), nullptr);
    return;
  }
  POINT* points = trace.Octaves(l.plotWidth, l.octaves);
  LevelsToPointRows(levels + 1, last, l.plotHeight, l.band, points);
  MoveToEx(dc, 0, points[0].y, nullptr);
  PolylineTo(dc, points, static_cast<DWORD>(last));
}

void DrawSpectrumLines(HDC dc, const RenderSnapshot& in, const PlotLayout& layout, render::ScopedPen& pen,
                       SpectrumTrace* kept) {
  SpectrumTrace local;
  SpectrumTrace& trace = kept ? *kept : local;
  const int V = in.windowArraySize / 2 - 1;
  const bool linear = in.visType == vtFFTLinear;
  // The linear axis reads bins 1 … V, the logarithmic one bins 1 … 2^octaves − 1; for a power of
  // four N both end at N / 2 − 1. An octave count beyond the analysis size would have no levels.
  if (V < 1 || (1 << layout.octaves) > in.windowArraySize) return;
  const std::size_t bins = linear ? static_cast<std::size_t>(V) + 1 : std::size_t{1} << layout.octaves;
  if (in.left.size() < bins) return;
  auto draw = [&](const float* levels) {
    if (linear) {
      DrawLinear(dc, levels, V, layout, trace);
    } else {
      DrawOctaves(dc, levels, layout, trace);
    }
  };
  draw(in.left.data());
  if (in.arrayChannels == STEREO && in.right.size() >= bins) {
    pen.Replace(render::ToColorRef(in.lineColorRight));
    draw(in.right.data());
  }
}
