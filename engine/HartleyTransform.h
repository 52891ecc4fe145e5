// The radix-4 fast Hartley transform on single-precision data, in place: on return
// values[k] = sum over j of x[j] * (cos(2 pi j k / N) + sin(2 pi j k / N)), unnormalised.
// Every step is evaluated in double precision from single-precision operands and rounded to
// single precision where it is stored, so the result is the same bit pattern on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/HartleyStages.h"

// The sines, cosines and bit-reversal exchanges for one transform size, made once when the
// analysis buffers are made. They are the very values the algorithm would compute for each i of
// each stage (cos and sin of the same double angle, rounded the same way), so caching them
// changes no bit.
class HartleyTransform {
 public:
  // N must be a power of four, at least 4. Null when the tables cannot be allocated.
  static std::unique_ptr<HartleyTransform> Create(int n);

  int Size() const { return m_size; }

  // Runs the active kernel path. Not to be called on one object from two threads at once.
  // With weights, each element is first multiplied by its weight (the product formed in double
  // precision and rounded to single precision), which the wide path does as its first pass
  // reads the element.
  void Transform(float* values, const double* weights = nullptr) const;
  void TransformScalar(float* values, const double* weights = nullptr) const;
  // Requires a processor with AVX2.
  void TransformAvx2(float* values, const double* weights = nullptr) const;

  using StageTwiddles = hartley::StageTwiddles;

 private:
  HartleyTransform() = default;
  // The permutation and the twiddle tables of m_size; may run out of memory (and throw).
  void BuildTables();
  void BitReverse(float* values) const;

  int m_size = 0;
  std::vector<std::uint32_t> m_swaps;  // pairs (i, r) with i > r, in the algorithm's order
  std::vector<float> m_twiddleStore;
  std::vector<double> m_wideTwiddleStore;
  std::vector<StageTwiddles> m_stages;  // every stage L = 4, 16, … N
  // Where the AVX2 path's first pass writes, as it cannot permute in place. Used within one
  // call only, so one object transforms one block at a time.
  mutable std::vector<float> m_scratch;
};
