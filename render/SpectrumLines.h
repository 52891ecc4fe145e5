// The two line spectrum displays: linear and logarithmic (octave) frequency axes.
#pragma once

#include <vector>

#include "platform/WinTypes.h"
#include "render/GdiScope.h"
#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"

// The column of level element k (1 … count) on the linear axis of a plot plotWidth wide:
// trunc((k − 1) · plotWidth / count) + 1.
int LinearSpectrumX(int k, int plotWidth, int count);

// The width of one octave on the logarithmic axis, (plotWidth + 2) / (octaves + 1) in single
// precision.
float OctaveWidth(int plotWidth, int octaves);
// The column of bin g of an octave (2^octave ≤ g < 2^(octave + 1)) on the logarithmic axis:
// trunc(width · g / 2^octave + width · octave), with width the octave width.
int OctaveSpectrumX(int g, int octave, float octaveWidth);

// The points of a spectrum trace. Their columns depend on the axis and the plot's width alone,
// so a trace kept from one pass to the next keeps them, and a pass only writes the rows.
class SpectrumTrace {
 public:
  // Points for the linear axis (elements 1 … count, then the end past the plot's right edge) or
  // the logarithmic one (bins 1 … 2^octaves − 1), their columns set; made afresh only when they
  // differ.
  POINT* Linear(int plotWidth, int count);
  POINT* Octaves(int plotWidth, int octaves);

 private:
  std::vector<POINT> m_points;
  bool m_linear = false;
  int m_width = 0;
  int m_count = -1;  // the element or octave count of the columns held; none yet
};

// Draws one polyline per channel from the display buffers, the right one over the left in
// stereo with a pen in LineColorRight. kept, when given, keeps the trace's points for the next
// pass.
void DrawSpectrumLines(HDC dc, const RenderSnapshot& in, const PlotLayout& layout, render::ScopedPen& pen,
                       SpectrumTrace* kept = nullptr);
