// The tick's walk eight levels at a time. Both steps are computed for every level and kept where
// the scalar rule would take them: the rise where the shown level lies below its target, then the
// fall where the result lies above it (ordered comparisons, so a NaN takes neither). Halving and
// quartering are multiplications by 0.5 and 0.25, exact as the divisions are; the sums are in
// double precision and rounded to single, as there. The integer parts compare through the
// truncating conversion, whose "integer indefinite" for NaN and out-of-range values is the
// scalar rule's too.
#include <immintrin.h>

#include "engine/Smoothing.h"

namespace {

// d + (t − d) · f for four levels, in double precision, rounded to single.
inline __m128 Step(__m128 d, __m128 t, __m256d f) {
  const __m256d dd = _mm256_cvtps_pd(d), td = _mm256_cvtps_pd(t);
  return _mm256_cvtpd_ps(_mm256_add_pd(dd, _mm256_mul_pd(_mm256_sub_pd(td, dd), f)));
}

inline __m256 Step8(__m256 d, __m256 t, __m256d f) {
  const __m128 lo = Step(_mm256_castps256_ps128(d), _mm256_castps256_ps128(t), f);
  const __m128 hi = Step(_mm256_extractf128_ps(d, 1), _mm256_extractf128_ps(t, 1), f);
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

}  // namespace

bool SmoothLevelsAvx2(const float* targets, float* shown, LONG count) {
  const __m256d half = _mm256_set1_pd(0.5), quarter = _mm256_set1_pd(0.25);
  __m256i differ = _mm256_setzero_si256();
  LONG i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 t = _mm256_loadu_ps(targets + i);
    __m256 d = _mm256_loadu_ps(shown + i);
    // d − (d − t) / 4 is d + (t − d) · 0.25: the same subtraction with its operands swapped
    // negates exactly, and so does the product.
    d = _mm256_blendv_ps(d, Step8(d, t, half), _mm256_cmp_ps(d, t, _CMP_LT_OQ));
    d = _mm256_blendv_ps(d, Step8(d, t, quarter), _mm256_cmp_ps(d, t, _CMP_GT_OQ));
    _mm256_storeu_ps(shown + i, d);
    differ = _mm256_or_si256(differ, _mm256_xor_si256(_mm256_cvttps_epi32(d), _mm256_cvttps_epi32(t)));
  }
  const bool done = _mm256_testz_si256(differ, differ) != 0;
  return SmoothLevelsScalar(targets + i, shown + i, count - i) && done;
}
