/*
 * Maps dB levels to plot rows, one at a time or by the array. The array forms hand over to the
 * AVX2 kernels when that path is active and otherwise loop over the scalar rule.
 */
#include "render/LevelMapping.h"

#include <cmath>
#include <limits>

#include "platform/KernelPath.h"
#include "render/Arithmetic.h"

std::int32_t LevelToRow(float level, int H, std::int64_t B, float K) {
  // The sign is dropped: with H = 182, B = 0 and K = 1, both −45.5 and 45.5 give row 91.
  const double row = (std::fabs(static_cast<double>(level)) / LevelScaleDb * H - B) * K;
  return render::TruncToInt(row, std::numeric_limits<std::int32_t>::max());
}

void LevelsToRows(const float* levels, int count, int H, std::int64_t B, float K, std::int32_t* rows) {
  if (ActiveKernelPath() == KernelPath::Avx2) {
    LevelsToRowsAvx2(levels, count, H, B, K, rows);
    return;
  }
  for (int i = 0; i < count; ++i) rows[i] = LevelToRow(levels[i], H, B, K);
}

void LevelsToPointRows(const float* levels, int count, int H, std::int64_t B, float K, POINT* points) {
  if (ActiveKernelPath() == KernelPath::Avx2) {
    LevelsToPointRowsAvx2(levels, count, H, B, K, points);
    return;
  }
  for (int i = 0; i < count; ++i) points[i].y = LevelToRow(levels[i], H, B, K);
}

std::int32_t BarTop(float level, int H, std::int64_t B, float K, int maxTop) {
  const float quotient = render::ToSingle(static_cast<double>(level) / LevelScaleDb);
  const double top = (std::fabs(static_cast<double>(quotient)) * H - B) * K;
  // A NaN level draws no bar, as a level below the visible range does.
  if (std::isnan(top)) return maxTop;
  if (top < 0) return 0;
  // The limits come before the cast, which is undefined for a double outside the 32-bit range.
  if (top > maxTop) return maxTop;
  return static_cast<std::int32_t>(top);
}
