// Integer and conversion helpers that keep the drawing arithmetic free of undefined behaviour
// whatever values the properties hold.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace render {

// 32-bit products and differences of property values wrap as two's-complement machine
// arithmetic does, instead of overflowing into undefined behaviour.
constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Integer division truncating toward zero, without the one overflowing case.
constexpr std::int32_t Div(std::int32_t a, std::int32_t b) {
  return (b == -1) ? WrapSub(0, a) : a / b;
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
