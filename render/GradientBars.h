// The three bar spectrum displays: one gradient bar per plot column.
#pragma once

#include "platform/WinTypes.h"
#include "render/BarTops.h"
#include "render/GradientTables.h"
#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"

// Draws the bars of the current bar mode from its table into the image surface. No tables, or
// a table that does not cover the plot's height, draw no bars.
void DrawGradientBars(HDC dc, const RenderSnapshot& in, const PlotLayout& layout, const GradientTables* tables);

// What the tables' owner does before a pass of the snapshot into width × height: grows the table
// of its bar mode to the pass's plot height, so that every bar height finds its column (a table
// that cannot grow leaves that pass without bars). Nothing for the other modes.
void CoverGradientTable(GradientTables& tables, const RenderSnapshot& in, int width, int height, HDC reference);
