#include "render/LevelMapping.h"

#include <cmath>
#include <limits>

#include "platform/KernelPath.h"
#include "render/Arithmetic.h"

std::int32_t LevelToRow(float level, int plotHeight, const LevelBand& band) {
  // row = trunc((|v| / 91 · H − B) · K)
  const double H = plotHeight, K = band.scale;
  const std::int64_t B = band.offset;
  const double row = (std::fabs(static_cast<double>(level)) / LevelScaleDb * H - B) * K;
  return render::TruncToInt(row, std::numeric_limits<std::int32_t>::max());
}

void LevelsToRows(const float* levels, int count, int plotHeight, const LevelBand& band, std::int32_t* rows) {
  if (ActiveKernelPath() == KernelPath::Avx2) {
    LevelsToRowsAvx2(levels, count, plotHeight, band, rows);
    return;
  }
  for (int i = 0; i < count; ++i) rows[i] = LevelToRow(levels[i], plotHeight, band);
}

void LevelsToPointRows(const float* levels, int count, int plotHeight, const LevelBand& band, POINT* points) {
  if (ActiveKernelPath() == KernelPath::Avx2) {
    LevelsToPointRowsAvx2(levels, count, plotHeight, band, points);
    return;
  }
  for (int i = 0; i < count; ++i) points[i].y = LevelToRow(levels[i], plotHeight, band);
}

std::int32_t BarTop(float level, int plotHeight, const LevelBand& band, int maxTop) {
  // top = (|single(v / 91)| · H − B) · K, limited to 0 … maxTop
  const double H = plotHeight, K = band.scale;
  const std::int64_t B = band.offset;
  const float quotient = render::ToSingle(static_cast<double>(level) / LevelScaleDb);
  const double top = (std::fabs(static_cast<double>(quotient)) * H - B) * K;
  // A NaN level draws no bar, as a level below the visible range does.
  if (std::isnan(top)) return maxTop;
  if (top < 0) return 0;
  if (top > maxTop) return maxTop;
  return static_cast<std::int32_t>(top);
}
