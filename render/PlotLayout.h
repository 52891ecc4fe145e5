// The plot geometry of the control, one for the picture and the pointer: the plot rectangle and
// its label margins, the frequency scale top, the pointer's plot extent, and the offset and
// scale of the visible level band. The render pass lays its picture out with it and the pointer
// mapping reads its values from it, so the two cannot drift apart.
//
// Products and differences of the band edges are taken exactly, in 64 bits, and only their
// results are rounded or saturated: extreme GridYMin and GridYMax give the values the rules
// define, never wrapped ones. A band with no height (GridYMax equal to GridYMin) has no scale of
// its own; it is taken as GridYMin … GridYMin + 100, the default band's height from the given
// top, by the traces, the bars, the labels and the pointer alike.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"
#include "render/RenderInputs.h"

struct PlotLayout {
  int w = 0, h = 0;    // the image of a pass, or the control's position rectangle
  int tw = 0, th = 0;  // "-00" in the surface's default font; 0 when no scale is visible
  int xr = 0, yb = 0;  // last plot column and row; the grid is drawn with these
  int W = 0, H = 0;    // plot width and height, xr + 1 and yb + 1; modes and scales use these
  int p = 0, q = 0;    // the pointer's plot extent: xr and yb with their scale shown, else w and h
  int Ftop = 0;        // frequency scale top in Hz: half the sample rate down to a multiple of 500
  int D = 0;           // octave count, log2(N / 2)
  // The level band.
  float K = 1.0f;      // level range factor, 100 / (GridYMax − GridYMin)
  std::int64_t B = 0;  // level offset in rows, trunc(yb · GridYMin / 100)
  LONG T = 0;          // trunc(GridYMin · 90 / 100): the top row's level on the 90 dB scale, negated
  float R = 10.0f;     // label step, (GridYMax − GridYMin) / 10 dB per ninth of the plot
  float bandRatio = 1.0f;  // (GridYMax − GridYMin) / 100, the band's height over the default's
  float Zprime = 0.0f;     // (GridYMin + GridYMax − 100) / 100, the band centre's shift
  float Xprime = 0.0f;     // GridYMin · 8 / 100, the band's top in eighths of the amplitude range
  float waveformZ = 0.0f;  // ((50 − GridYMin) · yb) / 100, the waveform's centre row before K
};

// w × h is the image of a pass, or the control's position rectangle for the pointer; labelSize
// is "-00" measured in a surface's default font, used only when a scale is visible.
PlotLayout ComputePlotLayout(const RenderInputs& in, int width, int height, SIZE labelSize);
// The same from the control's current state.
PlotLayout ComputePlotLayout(const CSpectrel2Engine& control, int width, int height, SIZE labelSize);

// log2(N / 2) as the octave count rule computes it.
int OctaveCount(LONG analysisSize);
