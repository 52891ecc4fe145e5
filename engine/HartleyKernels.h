// The transform's two primitive steps and the butterfly of one group, shared by the kernel paths.
// Each formula is evaluated in double precision and rounded once to single precision where it
// is stored. A sum or difference of two single-precision values rounded first to double and then
// to single precision equals the single-precision operation itself (double precision has more
// than twice the bits plus two, so the first rounding never decides the second), so sums and
// differences are done in single precision; products with the twiddles and with the square root
// of two need the double-precision form. The one difference is for magnitudes of 2^127 and more,
// where twice a value overflows in single precision: the transform's inputs stay far below that.
#pragma once

#include <cstddef>

#include "engine/HartleyStages.h"

namespace hartley {

// The stages after the bit reversal, on the AVX2 path (compiled apart with AVX2 enabled).
void RunStagesAvx2(float* v, std::size_t n, const StageTwiddles* stages,
                   std::size_t stageCount);

// dst[i] = src[i] · weights[i], formed in double precision and rounded once, on the AVX2 path;
// dst either src itself or an array apart from it.
void WeightAvx2(const float* src, const double* weights, float* dst, std::size_t n);

// The bit-reversal permutation and the stages L = 4, 16 and 64 on the AVX2 path, read from src
// and written to dst (two different arrays), for sizes of at least 1024. With weights, each
// element is weighted as it is read.
void FirstStagesAvx2(const float* src, const double* weights, float* dst, std::size_t n,
                     const StageTwiddles* stage16, const StageTwiddles* stage64);

// One stage of length at least WideStageLength on the AVX2 path, read from src and written to
// dst (two different arrays).
void StageApartAvx2(const float* src, float* dst, std::size_t n, const StageTwiddles& stage);

// The bit-reversal permutation on the AVX2 path, for sizes of at least 64.
void BitReverseAvx2(float* v, std::size_t n);

// Stage lengths from which the AVX2 path runs eight indices i side by side.
constexpr std::size_t WideStageLength = 64;

// Internal linkage, so that the copies compiled with AVX2 enabled never stand in for the plain
// ones.
namespace {

constexpr double Sqrt2 = 1.4142135623730951;

// v[p] becomes the sum, v[q] the stored sum minus twice the old v[q] (the difference, rounded).
inline void SumDiff(float* v, std::size_t p, std::size_t q) {
  const float t = v[p] + v[q];
  v[p] = t;
  v[q] = t - (v[q] + v[q]);
}

inline void Rotate(float* v, std::size_t p, std::size_t q, float a, float b) {
  double c = v[p];
  double d = v[q];
  v[p] = static_cast<float>(static_cast<double>(a) * c + static_cast<double>(b) * d);
  v[q] = static_cast<float>(static_cast<double>(b) * c - static_cast<double>(a) * d);
}

inline void ScaleBySqrt2(float* v, std::size_t p) {
  v[p] = static_cast<float>(static_cast<double>(v[p]) * Sqrt2);
}

// The i = 0 part of a stage for the group starting at f.
inline void GroupStep(float* v, std::size_t f, std::size_t l) {
  std::size_t l1 = l >> 3, l2 = l >> 2, l3 = l >> 1, l4 = l3 + l2;
  SumDiff(v, f, f + l2);
  SumDiff(v, f + l3, f + l4);
  SumDiff(v, f, f + l3);
  SumDiff(v, f + l2, f + l4);
  if (l > 4) {
    std::size_t g = f + l1;
    SumDiff(v, g, g + l2);
    ScaleBySqrt2(v, g + l3);
    ScaleBySqrt2(v, g + l4);
    SumDiff(v, g, g + l3);
    SumDiff(v, g + l2, g + l4);
  }
}

// The rotations and sum-differences of index i in the group at base b.
inline void IndexStep(float* v, std::size_t b, std::size_t i, std::size_t l, float c1, float s1,
                      float c2, float s2) {
  std::size_t l2 = l >> 2, l3 = l >> 1, l4 = l3 + l2;
  std::size_t f = b + i, g = b + l2 - i;
  Rotate(v, f + l2, g + l2, c2, s2);
  SumDiff(v, f, f + l2);
  SumDiff(v, g, g + l2);
  Rotate(v, f + l4, g + l4, c2, s2);
  SumDiff(v, f + l3, f + l4);
  SumDiff(v, g + l3, g + l4);
  Rotate(v, f + l3, g + l4, c1, s1);
  SumDiff(v, f, f + l3);
  SumDiff(v, g + l2, g + l4);
  Rotate(v, g + l3, f + l4, s1, c1);
  SumDiff(v, f + l2, f + l4);
  SumDiff(v, g, g + l3);
}

}  // namespace
}  // namespace hartley
