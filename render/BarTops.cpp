#include "render/BarTops.h"

#include "render/LevelMapping.h"

int BarElement(int i, int plotWidth, int count) {
  return static_cast<int>(static_cast<long long>(i) * count / plotWidth) + 1;
}

float BarLevel(const RenderSnapshot& in, int element) {
  const float left = in.left[element];
  if (in.arrayChannels != STEREO || in.right.size() <= static_cast<std::size_t>(element)) return left;
  return static_cast<float>((static_cast<double>(left) + in.right[element]) / 2.0);
}

std::vector<std::int32_t> ComputeBarTops(const RenderSnapshot& in, const PlotLayout& layout, int maxTop) {
  const int W = layout.plotWidth;
  const int V = in.windowArraySize / 2 - 1;
  std::vector<std::int32_t> tops;
  // Columns show elements 1 … V.
  if (W <= 0 || V < 1 || in.left.size() <= static_cast<std::size_t>(V)) return tops;
  tops.resize(static_cast<std::size_t>(W));
  for (int i = 0; i < W; ++i) {
    tops[i] = BarTop(BarLevel(in, BarElement(i, W, V)), layout.plotHeight, layout.band, maxTop);
  }
  return tops;
}
