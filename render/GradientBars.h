// The three bar spectrum displays: one gradient bar per plot column.
#pragma once

#include "platform/WinTypes.h"
#include "render/BarTops.h"
#include "render/GradientTables.h"
#include "render/PlotLayout.h"
#include "render/RenderInputs.h"

// Draws the bars of the current bar mode from its table into the image surface. No tables, or
// a table that cannot cover the plot's height, draw no bars.
void DrawGradientBars(HDC dc, const RenderInputs& in, const PlotLayout& layout, GradientTables* tables);
