/*
 * Computes one bar top per pixel column by picking a display element, taking its level and passing
 * that to BarTop with the layout.
 */
#include "render/BarTops.h"

#include "render/LevelMapping.h"

int BarElement(int i, int W, int V) {
  // Widened so the product cannot overflow. With W = 100 and V = 255, columns 0 to 99 give
  // elements 1 to 253; element 0 is never used.
  return static_cast<int>(static_cast<long long>(i) * V / W) + 1;
}

float BarLevel(const RenderInputs& in, int element) {
  const float left = in.leftDisplay[element];
  if (in.arrayChannels != 2 || !in.rightDisplay) return left;
  return static_cast<float>((static_cast<double>(left) + in.rightDisplay[element]) / 2.0);
}

std::vector<std::int32_t> ComputeBarTops(const RenderInputs& in, const PlotLayout& layout, int maxTop) {
  const int W = layout.W;
  const int V = in.analysisSize / 2 - 1;
  std::vector<std::int32_t> tops;
  if (W <= 0 || V < 1 || !in.leftDisplay) return tops;
  tops.resize(static_cast<std::size_t>(W));
  for (int i = 0; i < W; ++i) {
    tops[i] = BarTop(BarLevel(in, BarElement(i, W, V)), layout.H, layout.B, layout.K, maxTop);
  }
  return tops;
}
