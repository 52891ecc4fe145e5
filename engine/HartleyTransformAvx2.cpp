// The transform's AVX2 path. Four consecutive indices i of a stage run side by side, one per
// double lane: they touch disjoint elements, and each lane performs exactly the scalar steps, with
// a round trip through single precision wherever the scalar code stores, so the bits agree.
// Compiled with AVX2 but without fused multiply-add, which would round differently.
#include <immintrin.h>

#include "engine/HartleyKernels.h"

namespace {

// Rounds each lane to single precision and back.
inline __m256d RoundToFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

inline void SumDiff(__m256d& p, __m256d& q) {
  __m256d t = RoundToFloat(_mm256_add_pd(p, q));
  q = RoundToFloat(_mm256_sub_pd(t, _mm256_add_pd(q, q)));
  p = t;
}

inline void Rotate(__m256d& p, __m256d& q, __m256d a, __m256d b) {
  __m256d c = p, d = q;
  p = RoundToFloat(_mm256_add_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, d)));
  q = RoundToFloat(_mm256_sub_pd(_mm256_mul_pd(b, c), _mm256_mul_pd(a, d)));
}

inline __m256d LoadForward(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
// Lane k takes p[-k].
inline __m256d LoadBackward(const float* p) {
  __m128 x = _mm_loadu_ps(p - 3);
  return _mm256_cvtps_pd(_mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3)));
}
inline void StoreForward(float* p, __m256d x) { _mm_storeu_ps(p, _mm256_cvtpd_ps(x)); }
inline void StoreBackward(float* p, __m256d x) {
  __m128 y = _mm256_cvtpd_ps(x);
  _mm_storeu_ps(p - 3, _mm_shuffle_ps(y, y, _MM_SHUFFLE(0, 1, 2, 3)));
}

// Indices i … i + 3 of the group at base b.
inline void IndexStep4(float* v, std::size_t b, std::size_t i, std::size_t l,
                       const HartleyTransform::StageTwiddles& tw) {
  std::size_t l2 = l >> 2, l3 = l >> 1, l4 = l3 + l2;
  float* f = v + b + i;
  float* g = v + b + l2 - i;
  __m256d c1 = LoadForward(tw.c1 + i), s1 = LoadForward(tw.s1 + i);
  __m256d c2 = LoadForward(tw.c2 + i), s2 = LoadForward(tw.s2 + i);
  __m256d f0 = LoadForward(f), f2 = LoadForward(f + l2), f3 = LoadForward(f + l3), f4 = LoadForward(f + l4);
  __m256d g0 = LoadBackward(g), g2 = LoadBackward(g + l2), g3 = LoadBackward(g + l3), g4 = LoadBackward(g + l4);
  Rotate(f2, g2, c2, s2);
  SumDiff(f0, f2);
  SumDiff(g0, g2);
  Rotate(f4, g4, c2, s2);
  SumDiff(f3, f4);
  SumDiff(g3, g4);
  Rotate(f3, g4, c1, s1);
  SumDiff(f0, f3);
  SumDiff(g2, g4);
  Rotate(g3, f4, s1, c1);
  SumDiff(f2, f4);
  SumDiff(g0, g3);
  StoreForward(f, f0);
  StoreForward(f + l2, f2);
  StoreForward(f + l3, f3);
  StoreForward(f + l4, f4);
  StoreBackward(g, g0);
  StoreBackward(g + l2, g2);
  StoreBackward(g + l3, g3);
  StoreBackward(g + l4, g4);
}

}  // namespace

namespace hartley {

void RunStagesAvx2(float* v, std::size_t n, const HartleyTransform::StageTwiddles* stages,
                   std::size_t stageCount) {
  for (std::size_t s = 0; s < stageCount; ++s) {
    const HartleyTransform::StageTwiddles& stage = stages[s];
    const std::size_t l = static_cast<std::size_t>(stage.length);
    const std::size_t l1 = l >> 3;
    for (std::size_t b = 0; b < n; b += l) {
      GroupStep(v, b, l);
      std::size_t i = 1;
      for (; i + 4 <= l1; i += 4) IndexStep4(v, b, i, l, stage);
      for (; i < l1; ++i) {
        IndexStep(v, b, i, l, stage.c1[i], stage.s1[i], stage.c2[i], stage.s2[i]);
      }
    }
  }
}

}  // namespace hartley
