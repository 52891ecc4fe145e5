// The levels on the AVX2 path: four bins side by side up to the square root and the division by
// full scale, each lane rounded where the scalar code rounds; the logarithm stays the library's,
// one bin at a time, so every level has the scalar bits. Compiled with AVX2, without fused
// multiply-add.
#include <immintrin.h>

#include <cmath>

#include "engine/SampleIntake.h"

namespace {

constexpr float SilenceDb = -200.0f;

inline __m256d RoundToFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

// Kept out of line with internal linkage so that no copy built here is shared with plain code.
float LevelOfScaled(float q) {
  const float lg = static_cast<float>(std::log10(static_cast<double>(q)));
  return static_cast<float>(20.0 * lg);
}

float ScalarBinLevel(float a, float b, double n) {
  const float re = static_cast<float>((static_cast<double>(a) + b) / n);
  const float im = static_cast<float>((static_cast<double>(a) - b) / n);
  const float p = static_cast<float>(static_cast<double>(im) * im + static_cast<double>(re) * re);
  if (p == 0.0f) return SilenceDb;
  const float s = static_cast<float>(std::sqrt(static_cast<double>(p)));
  return LevelOfScaled(static_cast<float>(s / 32767.0));
}

}  // namespace

void ComputeLevelsAvx2(float* channel, LONG analysisSize) {
  const LONG half = analysisSize / 2;
  const double n = static_cast<double>(analysisSize);
  const __m256d vn = _mm256_set1_pd(n);
  const __m256d fullScale = _mm256_set1_pd(32767.0);
  LONG k = 1;
  for (; k + 4 <= half; k += 4) {
    __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(channel + k));
    __m128 bRaw = _mm_loadu_ps(channel + analysisSize - k - 3);
    __m256d b = _mm256_cvtps_pd(_mm_shuffle_ps(bRaw, bRaw, _MM_SHUFFLE(0, 1, 2, 3)));
    __m256d re = RoundToFloat(_mm256_div_pd(_mm256_add_pd(a, b), vn));
    __m256d im = RoundToFloat(_mm256_div_pd(_mm256_sub_pd(a, b), vn));
    __m256d p = RoundToFloat(_mm256_add_pd(_mm256_mul_pd(im, im), _mm256_mul_pd(re, re)));
    __m256d s = RoundToFloat(_mm256_sqrt_pd(p));
    alignas(16) float q[4];
    alignas(16) float pf[4];
    _mm_store_ps(q, _mm256_cvtpd_ps(_mm256_div_pd(s, fullScale)));
    _mm_store_ps(pf, _mm256_cvtpd_ps(p));
    for (int lane = 0; lane < 4; ++lane) {
      channel[k + lane] = pf[lane] == 0.0f ? SilenceDb : LevelOfScaled(q[lane]);
    }
  }
  for (; k < half; ++k) channel[k] = ScalarBinLevel(channel[k], channel[analysisSize - k], n);
}
