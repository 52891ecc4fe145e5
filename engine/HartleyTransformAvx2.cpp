// The transform's AVX2 path. Eight consecutive indices i of a stage run side by side, one per
// lane: they touch disjoint elements, and each lane performs exactly the scalar steps (sums and
// differences in single precision, rotations in double precision, four lanes at a time, rounded
// where the scalar code stores), so the bits agree. The last block of a stage has one index too
// many; that lane is computed and not stored. Compiled with AVX2 but without fused multiply-add,
// which would round the products differently.
#include <immintrin.h>

#include "engine/HartleyKernels.h"

namespace {

inline void SumDiff(__m256& p, __m256& q) {
  const __m256 t = _mm256_add_ps(p, q);
  q = _mm256_sub_ps(t, _mm256_add_ps(q, q));
  p = t;
}

// (p, q) becomes (a p + b q, b p − a q), each half of the lanes formed in double precision.
inline void Rotate(__m256& p, __m256& q, const double* a, const double* b) {
  __m256d alo = _mm256_loadu_pd(a), ahi = _mm256_loadu_pd(a + 4);
  __m256d blo = _mm256_loadu_pd(b), bhi = _mm256_loadu_pd(b + 4);
  __m256d clo = _mm256_cvtps_pd(_mm256_castps256_ps128(p)), chi = _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1));
  __m256d dlo = _mm256_cvtps_pd(_mm256_castps256_ps128(q)), dhi = _mm256_cvtps_pd(_mm256_extractf128_ps(q, 1));
  __m128 plo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(alo, clo), _mm256_mul_pd(blo, dlo)));
  __m128 phi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(ahi, chi), _mm256_mul_pd(bhi, dhi)));
  __m128 qlo = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(blo, clo), _mm256_mul_pd(alo, dlo)));
  __m128 qhi = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(bhi, chi), _mm256_mul_pd(ahi, dhi)));
  p = _mm256_set_m128(phi, plo);
  q = _mm256_set_m128(qhi, qlo);
}

inline __m256 Reverse(__m256 x) { return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

inline __m256 LoadForward(const float* p) { return _mm256_loadu_ps(p); }
// Lane k takes p[-k].
inline __m256 LoadBackward(const float* p) { return Reverse(_mm256_loadu_ps(p - 7)); }

// Eight indices i … i + 7 of the group at base b; lanes at or past the stage's last index are
// left unstored (mask lanes all ones are stored).
template <bool Masked>
inline void IndexStep8(float* v, std::size_t b, std::size_t i, std::size_t l,
                       const HartleyTransform::StageTwiddles& tw, __m256i forwardMask, __m256i backwardMask) {
  const std::size_t l2 = l >> 2, l3 = l >> 1, l4 = l3 + l2;
  float* f = v + b + i;
  float* g = v + b + l2 - i;
  __m256 f0 = LoadForward(f), f2 = LoadForward(f + l2), f3 = LoadForward(f + l3), f4 = LoadForward(f + l4);
  __m256 g0 = LoadBackward(g), g2 = LoadBackward(g + l2), g3 = LoadBackward(g + l3), g4 = LoadBackward(g + l4);
  Rotate(f2, g2, tw.c2d + i, tw.s2d + i);
  SumDiff(f0, f2);
  SumDiff(g0, g2);
  Rotate(f4, g4, tw.c2d + i, tw.s2d + i);
  SumDiff(f3, f4);
  SumDiff(g3, g4);
  Rotate(f3, g4, tw.c1d + i, tw.s1d + i);
  SumDiff(f0, f3);
  SumDiff(g2, g4);
  Rotate(g3, f4, tw.s1d + i, tw.c1d + i);
  SumDiff(f2, f4);
  SumDiff(g0, g3);
  if constexpr (Masked) {
    _mm256_maskstore_ps(f, forwardMask, f0);
    _mm256_maskstore_ps(f + l2, forwardMask, f2);
    _mm256_maskstore_ps(f + l3, forwardMask, f3);
    _mm256_maskstore_ps(f + l4, forwardMask, f4);
    _mm256_maskstore_ps(g - 7, backwardMask, Reverse(g0));
    _mm256_maskstore_ps(g + l2 - 7, backwardMask, Reverse(g2));
    _mm256_maskstore_ps(g + l3 - 7, backwardMask, Reverse(g3));
    _mm256_maskstore_ps(g + l4 - 7, backwardMask, Reverse(g4));
  } else {
    _mm256_storeu_ps(f, f0);
    _mm256_storeu_ps(f + l2, f2);
    _mm256_storeu_ps(f + l3, f3);
    _mm256_storeu_ps(f + l4, f4);
    _mm256_storeu_ps(g - 7, Reverse(g0));
    _mm256_storeu_ps(g + l2 - 7, Reverse(g2));
    _mm256_storeu_ps(g + l3 - 7, Reverse(g3));
    _mm256_storeu_ps(g + l4 - 7, Reverse(g4));
  }
}

}  // namespace

namespace hartley {

void RunStagesAvx2(float* v, std::size_t n, const HartleyTransform::StageTwiddles* stages,
                   std::size_t stageCount) {
  // The last block of indices, i = L/8 − 7 … L/8, has its top lane (i = L/8, the group's own
  // element) masked off: lane 7 forward, lane 0 of the reversed backward store.
  const __m256i forwardMask = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0);
  const __m256i backwardMask = _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1);
  const __m256i all = _mm256_set1_epi32(-1);
  for (std::size_t s = 0; s < stageCount; ++s) {
    const HartleyTransform::StageTwiddles& stage = stages[s];
    const std::size_t l = static_cast<std::size_t>(stage.length);
    const std::size_t l1 = l >> 3;
    for (std::size_t b = 0; b < n; b += l) {
      GroupStep(v, b, l);
      if (l < WideStageLength) {
        for (std::size_t i = 1; i < l1; ++i) {
          IndexStep(v, b, i, l, stage.c1[i], stage.s1[i], stage.c2[i], stage.s2[i]);
        }
        continue;
      }
      std::size_t i = 1;
      for (; i + 8 < l1; i += 8) IndexStep8<false>(v, b, i, l, stage, all, all);
      IndexStep8<true>(v, b, i, l, stage, forwardMask, backwardMask);
    }
  }
}

}  // namespace hartley
