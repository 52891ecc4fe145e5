// Grid lines behind the trace.
#pragma once

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"
#include "render/RenderInputs.h"

// Divisions of the grid in each display mode: the spectra have 9 horizontal divisions, the
// waveform 8; vertical lines give 11 divisions, the logarithmic spectrum one per octave plus one.
struct GridDivisions {
  int rows;
  int columns;
};
GridDivisions GridDivisionsFor(LONG visType, int octaveCount);

// Draws the grid with the plot edges xr and yb; the caller checks GridVisible.
void DrawGrid(HDC dc, const RenderInputs& in, const PlotLayout& layout);
