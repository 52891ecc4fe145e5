// Pointer value mapping: the signal values under a pixel of the control, by display mode, from
// the plot layout the render pass draws with (computed for the control's position rectangle and
// "-00" measured on the window's own surface in its default font). Pure functions of the
// control's state and that layout.
#pragma once

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"

struct PointerValues {
  LONG xValue = 0;  // frequency in Hz, or the sample index in waveform mode
  LONG yValue = 0;  // level in dB
};

// The values under client pixel (x, y). A plot with no height maps every row as its top row,
// and one with no width every column as its left column, so the events still carry the values
// of the one row or column there is, never the result of a division by zero. Values beyond the
// 32-bit range saturate.
PointerValues MapPointer(const Spectrel2PropertyRecord& properties, const PlotLayout& layout, int x, int y);
