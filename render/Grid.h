// Grid lines behind the trace.
#pragma once

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"

// Divisions of the grid in each display mode: the spectra have a row per level label division,
// the waveform 8; vertical lines give 11 divisions, the logarithmic spectrum one per octave plus
// one.
struct GridDivisions {
  int rows;
  int columns;
};
GridDivisions GridDivisionsFor(LONG visType, int octaveCount);

// Draws the grid over the plot rectangle's last column and row; the caller checks GridVisible.
void DrawGrid(HDC dc, const RenderSnapshot& in, const PlotLayout& layout);
