#include "render/SpectrumLines.h"

#include <cmath>

#include "render/Arithmetic.h"
#include "render/Colors.h"
#include "render/LevelMapping.h"

int LinearSpectrumX(int k, int W, int V) {
  return static_cast<int>((static_cast<long long>(k) - 1) * W / V + 1);
}

float OctaveWidth(int W, int D) { return static_cast<float>((W + 2.0) / (D + 1)); }

int OctaveSpectrumX(int g, int octave, float S) {
  const double s = S;
  return render::TruncToInt(s * g / std::ldexp(1.0, octave) + s * octave);
}

static void DrawLinear(HDC dc, const float* levels, int V, const PlotLayout& l) {
  MoveToEx(dc, 0, LevelToRow(levels[1], l.H, l.B, l.K), nullptr);
  for (int k = 1; k <= V; ++k) LineTo(dc, LinearSpectrumX(k, l.W, V), LevelToRow(levels[k], l.H, l.B, l.K));
  LineTo(dc, l.W + 1, LevelToRow(levels[V], l.H, l.B, l.K));
}

static void DrawOctaves(HDC dc, const float* levels, const PlotLayout& l) {
  const float S = OctaveWidth(l.W, l.D);
  MoveToEx(dc, 0, LevelToRow(levels[1], l.H, l.B, l.K), nullptr);
  for (int octave = 0; octave < l.D; ++octave) {
    const int first = 1 << octave;
    for (int g = first; g < 2 * first; ++g) {
      LineTo(dc, OctaveSpectrumX(g, octave, S), LevelToRow(levels[g], l.H, l.B, l.K));
    }
  }
}

void DrawSpectrumLines(HDC dc, const RenderInputs& in, const PlotLayout& layout, render::ScopedPen& pen) {
  const int V = in.analysisSize / 2 - 1;
  // An octave count beyond the buffer would read past it; N is always a power of four here.
  if (V < 1 || !in.leftDisplay || (1 << layout.D) > in.analysisSize) return;
  const bool linear = in.visType == VisFFTLinear;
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
