// Pointer value mapping: the signal values under a pixel of the control, by display mode, from
// the same plot layout the render pass draws with. Pure functions of the control's state, the
// control's size and the measured label size.
#pragma once

#include "platform/WinTypes.h"
#include "render/RenderInputs.h"

struct MappingExtent {
  int p = 0;        // plot right edge with the vertical scale shown, else the control's width
  int q = 0;        // plot bottom edge with the horizontal scale shown, else the control's height
  int Ftop = 0;     // frequency scale top in Hz
  float R = 0;      // (GridYMax − GridYMin) / 100
  LONG T = 0;       // trunc(GridYMin · 90 / 100)
  float Zprime = 0; // (GridYMin + GridYMax − 100) / 100
};

// w × h is the control's position rectangle in pixels; labelSize is "-00" measured on the
// window's own surface in its default font.
MappingExtent ComputeMappingExtent(const RenderInputs& in, int w, int h, SIZE labelSize);

struct PointerValues {
  LONG xValue = 0;  // frequency in Hz, or the sample index in waveform mode
  LONG yValue = 0;  // level in dB
};

// The values under client pixel (x, y). A plot with no height (q = 0) maps every row as its top
// row, and one with no width (p = 0) every column as its left column, so the events still carry
// the values of the one row or column there is, never the result of a division by zero. Values
// beyond the 32-bit range saturate.
PointerValues MapPointer(const RenderInputs& in, const MappingExtent& extent, int x, int y);
