// The plot layout of one render pass: image size, label margins, plot edges and the values
// that map levels, samples and labels onto it.
#pragma once

#include "platform/WinTypes.h"
#include "render/RenderInputs.h"

struct PlotLayout {
  int w = 0, h = 0;    // the image, from the bounds
  int tw = 0, th = 0;  // "-00" in the surface's default font; 0 when no scale is visible
  int xr = 0, yb = 0;  // last plot column and row; the grid is drawn with these
  int W = 0, H = 0;    // plot width and height, xr + 1 and yb + 1; modes and scales use these
  int Ftop = 0;        // frequency scale top in Hz: half the sample rate down to a multiple of 500
  float K = 1.0f;      // level range factor
  bool degenerateRange = false;  // GridYMax equal to GridYMin; K is then 1
  int B = 0;           // level offset in rows, from yb
  // Label values.
  int T = 0;    // trunc(GridYMin · 90 / 100)
  float R = 0;  // (GridYMax − GridYMin) / 10
  int D = 0;    // octave count, log2(N / 2)
};

// labelSize is "-00" measured in the surface's default font; it is only used when a scale is
// visible.
PlotLayout ComputePlotLayout(const RenderInputs& in, int width, int height, SIZE labelSize);
// The same from the control's current state.
PlotLayout ComputePlotLayout(const CSpectrel2Engine& control, int width, int height, SIZE labelSize);

// log2(N / 2) as the octave count rule computes it.
int OctaveCount(LONG analysisSize);

// 100 / (GridYMax − GridYMin) in single precision, the difference a 32-bit integer. When the
// two are equal the factor has no value; the band is then taken as the default one (K = 1), so
// traces and bars draw as with the default range instead of at infinite rows.
float LevelRangeFactor(LONG gridYMin, LONG gridYMax);
