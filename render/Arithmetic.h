// Integer and conversion helpers that keep the drawing arithmetic free of undefined behaviour
// whatever values the properties hold.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace render {

// A 64-bit integer as a 32-bit one, saturated at the ends of the range.
constexpr std::int32_t SaturateToInt(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// trunc(v) as a 32-bit integer. Values beyond the range saturate; NaN gives nanValue. Callers
// pass the value that places a meaningless result out of sight.
inline std::int32_t TruncToInt(double v, std::int32_t nanValue = 0) {
  if (std::isnan(v)) return nanValue;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// A double rounded to single precision without overflowing into undefined behaviour.
inline float ToSingle(double v) {
  constexpr double maxFloat = std::numeric_limits<float>::max();
  if (v > maxFloat) return std::numeric_limits<float>::infinity();
  if (v < -maxFloat) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace render
