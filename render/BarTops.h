// Where each column's gradient bar begins: the level shown in a column and its bar top.
#pragma once

#include <cstdint>
#include <vector>

#include "render/PlotLayout.h"
#include "render/RenderInputs.h"

// Level element shown in column i of W: j + 1 with j = trunc(i · V / W).
int BarElement(int i, int W, int V);

// The level of a column: the left one, or in stereo the mean of the two dB values.
float BarLevel(const RenderInputs& in, int element);

// Bar tops of all W columns, limited to 0 … maxTop.
std::vector<std::int32_t> ComputeBarTops(const RenderInputs& in, const PlotLayout& layout, int maxTop);
