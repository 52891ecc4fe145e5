// Where each column's gradient bar begins: the level shown in a column and its bar top.
#pragma once

#include <cstdint>
#include <vector>

#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"

// The level element shown in column i of a plot plotWidth wide, of count elements:
// trunc(i · count / plotWidth) + 1.
int BarElement(int i, int plotWidth, int count);

// The level of a column: the left one, or in stereo the mean of the two dB values.
float BarLevel(const RenderSnapshot& in, int element);

// Bar tops of every column of the plot, limited to 0 … maxTop; none when the snapshot lacks the
// levels.
std::vector<std::int32_t> ComputeBarTops(const RenderSnapshot& in, const PlotLayout& layout, int maxTop);
