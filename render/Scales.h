// The two scale strips outside the plot, their numeric labels and unit captions.
#pragma once

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"

// Draws strips, labels and captions with the scale font selected; the caller checks that a
// scale is visible.
void DrawScales(HDC dc, const RenderSnapshot& in, const PlotLayout& layout);
