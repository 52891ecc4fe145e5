// The two line spectrum displays: linear and logarithmic (octave) frequency axes.
#pragma once

#include <vector>

#include "platform/WinTypes.h"
#include "render/GdiScope.h"
#include "render/PlotLayout.h"
#include "render/RenderInputs.h"

// x of level element k (1 … V) on the linear axis: trunc((k − 1) · W / V) + 1.
int LinearSpectrumX(int k, int W, int V);

// Octave width S = (W + 2) / (D + 1) in single precision.
float OctaveWidth(int W, int D);
// x of bin g of octave i (2^i ≤ g < 2^(i+1)) on the logarithmic axis: trunc(S · g / 2^i + S · i).
int OctaveSpectrumX(int g, int octave, float S);

// The points of a spectrum trace. Their columns depend on the axis and the plot's width alone,
// so a trace kept from one pass to the next keeps them, and a pass only writes the rows.
class SpectrumTrace {
 public:
  // Points for the linear axis (elements 1 … V, then the end past the plot's right edge) or the
  // logarithmic one (bins 1 … 2^D − 1), their columns set; made afresh only when they differ.
  POINT* Linear(int W, int V);
  POINT* Octaves(int W, int D);

 private:
  std::vector<POINT> m_points;
  bool m_linear = false;
  int m_width = 0;
  int m_count = -1;  // V or D of the columns held; none yet
};

// Draws one polyline per channel from the display buffers, the right one over the left in
// stereo with a pen in LineColorRight. kept, when given, keeps the trace's points for the next
// pass.
void DrawSpectrumLines(HDC dc, const RenderInputs& in, const PlotLayout& layout, render::ScopedPen& pen,
                       SpectrumTrace* kept = nullptr);
