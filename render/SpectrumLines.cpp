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

int OctaveSpectrumX(int g, int octave, float S) {
  return render::TruncToInt(static_cast<double>(S) * g / std::ldexp(1.0, octave) + static_cast<double>(S) * octave);
}

POINT* SpectrumTrace::Linear(int W, int V) {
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

POINT* SpectrumTrace::Octaves(int W, int D) {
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
  POINT* points = trace.Linear(l.W, V);
  LevelsToPointRows(levels + 1, V, l.H, l.B, l.K, points);
  points[V].y = points[V - 1].y;
  MoveToEx(dc, 0, points[0].y, nullptr);
  PolylineTo(dc, points, static_cast<DWORD>(V) + 1);
}

static void DrawOctaves(HDC dc, const float* levels, const PlotLayout& l, SpectrumTrace& trace) {
  // The last octave ends at bin 2^D − 1, which the caller keeps inside the buffer.
  const int last = (1 << l.D) - 1;
  if (last < 1) {
    // No octave: only the move to the first bin's row.
    MoveToEx(dc, 0, LevelToRow(levels[1], l.H, l.B, l.K), nullptr);
    return;
  }
  POINT* points = trace.Octaves(l.W, l.D);
  LevelsToPointRows(levels + 1, last, l.H, l.B, l.K, points);
  MoveToEx(dc, 0, points[0].y, nullptr);
  PolylineTo(dc, points, static_cast<DWORD>(last));
}

void DrawSpectrumLines(HDC dc, const RenderInputs& in, const PlotLayout& layout, render::ScopedPen& pen,
                       SpectrumTrace* kept) {
  SpectrumTrace local;
  SpectrumTrace& trace = kept ? *kept : local;
  const int V = in.analysisSize / 2 - 1;
  // An octave count beyond the buffer would read past it; N is always a power of four here.
  if (V < 1 || !in.leftDisplay || (1 << layout.D) > in.analysisSize) return;
  const bool linear = in.visType == vtFFTLinear;
  auto draw = [&](const float* levels) {
    if (linear) {
      DrawLinear(dc, levels, V, layout, trace);
    } else {
      DrawOctaves(dc, levels, layout, trace);
    }
  };
  draw(in.leftDisplay);
  if (in.arrayChannels == 2 && in.rightDisplay) {
    pen.Replace(render::ToColorRef(in.lineColorRight));
    draw(in.rightDisplay);
  }
}
