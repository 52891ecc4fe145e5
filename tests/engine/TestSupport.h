// Helpers shared by the engine's tests: deterministic signals, safe-array blocks, bit comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/automation/SafeArray.h"

namespace testing_support {

constexpr VARTYPE VtI2 = 2;
constexpr VARTYPE VtI4 = 3;
constexpr VARTYPE VtUI1 = 17;

// A small linear congruential generator: the same noise on every machine.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : m_state(seed) {}
  std::uint32_t Next() {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence well defined.
    m_state = m_state * 1664525u + 1013904223u;
    return m_state;
  }
  // Takes the upper half because the low bits of such a generator repeat with short periods.
  std::int16_t Sample() { return static_cast<std::int16_t>(Next() >> 16); }
  // Keeps 24 bits, which a float holds exactly, giving values from -1 up to but not including 1.
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f * 2.0f - 1.0f; }

 private:
  std::uint32_t m_state;
};

// The amplitude must stay within the 16-bit range. For example, 0.25 cycles per sample at
// amplitude 1000 gives 0, 1000, 0, -1000.
inline std::vector<std::int16_t> Sine(std::size_t count, double cyclesPerSample, double amplitude) {
  std::vector<std::int16_t> v(count);
  for (std::size_t i = 0; i < count; ++i) {
    v[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(6.283185307179586 * cyclesPerSample * i)));
  }
  return v;
}

// Owns a one-dimensional array of 16-bit values.
class Block {
 public:
  explicit Block(const std::vector<std::int16_t>& values, LONG lowerBound = 0)
      : m_array(SafeArrayCreateVector(VtI2, lowerBound, static_cast<ULONG>(values.size()))) {
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!values.empty()) std::memcpy(m_array->pvData, values.data(), values.size() * sizeof(std::int16_t));
  }
  ~Block() { SafeArrayDestroy(m_array); }
  // A copy would destroy the same array twice.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // If a callee replaces the pointer, the destructor destroys the replacement.
  SAFEARRAY** Ref() { return &m_array; }
  SAFEARRAY* Get() { return m_array; }

 private:
  SAFEARRAY* m_array;
};

// Left comes first: {1, 2} and {3, 4} give 1, 3, 2, 4. The right channel must be at least as long
// as the left.
inline std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& l, const std::vector<std::int16_t>& r) {
  std::vector<std::int16_t> v;
  for (std::size_t i = 0; i < l.size(); ++i) {
    v.push_back(l[i]);
    v.push_back(r[i]);
  }
  return v;
}

// Tells 0.0 from -0.0 and lets identical NaNs match.
inline std::uint32_t Bits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Index of the first element whose bits differ, or -1.
inline long FirstBitDifference(const float* a, const float* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Bits(a[i]) != Bits(b[i])) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace testing_support
