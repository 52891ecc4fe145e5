// The levels on the AVX2 path, eight bins side by side, each lane rounded where the scalar code
// rounds. The logarithm is the costly step: here it is computed in double precision by a short
// series accurate to about one part in 10^15, and its single-precision rounding is taken
// only when the value lies so far from the halfway point between two single-precision numbers
// that the library's logarithm, equally close to the true value, must round the same way. The
// rare lanes near such a point (a few in ten thousand) use the library's logarithm itself, so
// every level has exactly the scalar bits. Compiled with AVX2, without fused multiply-add.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "engine/SampleIntake.h"

namespace {

constexpr float SilenceDb = -200.0f;
// Relative distance beyond which the two logarithms cannot round differently: far more than
// their combined error (about one part in 10^15), far less than the spacing of single-precision
// values (about 6 parts in 10^8).
constexpr double RoundingMargin = 1.0 / (1ull << 36);

inline __m256d RoundToFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

float LibraryLevel(float q) {
  const float lg = static_cast<float>(std::log10(static_cast<double>(q)));
  return static_cast<float>(20.0 * lg);
}

float ScalarBinLevel(float a, float b, double n) {
  const float re = static_cast<float>((static_cast<double>(a) + b) / n);
  const float im = static_cast<float>((static_cast<double>(a) - b) / n);
  const float p = static_cast<float>(static_cast<double>(im) * im + static_cast<double>(re) * re);
  if (p == 0.0f) return SilenceDb;
  const float s = static_cast<float>(std::sqrt(static_cast<double>(p)));
  return LibraryLevel(static_cast<float>(s / 32767.0));
}

// log10 of positive, normal x: x = 2^e · m with m in [√½, √2), ln m = 2 atanh((m − 1)/(m + 1)).
inline __attribute__((always_inline)) __m256d Log10(__m256d x) {
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i mantissaMask = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll);
  const __m256i oneExponent = _mm256_set1_epi64x(0x3FF0000000000000ll);
  __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, mantissaMask), oneExponent));
  // Exponent as a double: the biased exponent sits in bits 52 … 62 (x is positive).
  __m256i biased = _mm256_srli_epi64(bits, 52);
  __m256d e = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_castpd_si256(_mm256_set1_pd(4503599627370496.0)))),
                            _mm256_set1_pd(4503599627370496.0 + 1023.0));
  const __m256d big = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
  m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), big);
  e = _mm256_add_pd(e, _mm256_and_pd(big, _mm256_set1_pd(1.0)));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
  const __m256d z = _mm256_mul_pd(s, s);
  // 1 + z/3 + z²/5 + … + z^8/17 in Estrin's order, for a short dependency chain. The first
  // omitted term is below 10^-15 of the sum for |s| ≤ 0.172: far inside the rounding margin.
  auto c = [](double v) { return _mm256_set1_pd(v); };
  auto mulAdd = [](__m256d a, __m256d x, __m256d b) { return _mm256_add_pd(a, _mm256_mul_pd(x, b)); };
  const __m256d z2 = _mm256_mul_pd(z, z);
  const __m256d z4 = _mm256_mul_pd(z2, z2);
  const __m256d z8 = _mm256_mul_pd(z4, z4);
  const __m256d p01 = mulAdd(c(1.0), z, c(1.0 / 3)), p23 = mulAdd(c(1.0 / 5), z, c(1.0 / 7));
  const __m256d p45 = mulAdd(c(1.0 / 9), z, c(1.0 / 11)), p67 = mulAdd(c(1.0 / 13), z, c(1.0 / 15));
  const __m256d q03 = mulAdd(p01, z2, p23), q47 = mulAdd(p45, z2, p67);
  const __m256d poly = mulAdd(mulAdd(q03, z4, q47), z8, c(1.0 / 17));
  const __m256d lnM = _mm256_mul_pd(_mm256_add_pd(s, s), poly);
  // ln 2 in two parts, the first with trailing zeros so that e · its value is exact.
  const __m256d ln2Hi = _mm256_set1_pd(0.693147180369123816490);
  const __m256d ln2Lo = _mm256_set1_pd(1.90821492927058770002e-10);
  const __m256d lnX = _mm256_add_pd(_mm256_mul_pd(e, ln2Hi), _mm256_add_pd(_mm256_mul_pd(e, ln2Lo), lnM));
  return _mm256_mul_pd(lnX, _mm256_set1_pd(0.43429448190325182765));
}

// The levels of one half of a block of eight bins from their scaled magnitudes q (as doubles);
// lanes that are silent read the silence level. Returns the four levels.
// The lanes whose rounding the series cannot decide, from the library's logarithm. Rare, so kept
// out of line.
__attribute__((noinline)) __m128 LibraryLevels(__m256d q, __m128 level, int doubtful) {
  alignas(16) float qs[4], levels[4];
  _mm_store_ps(qs, _mm256_cvtpd_ps(q));
  _mm_store_ps(levels, level);
  for (int lane = 0; lane < 4; ++lane) {
    if (doubtful & (1 << lane)) levels[lane] = LibraryLevel(qs[lane]);
  }
  return _mm_load_ps(levels);
}

inline __attribute__((always_inline)) __m128 LevelsOf(__m256d q, __m128 silentLanes) {
  const __m256d lg = Log10(q);
  const __m256d slack = _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), lg), _mm256_set1_pd(RoundingMargin));
  const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(lg, slack));
  const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(lg, slack));
  __m128 level = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set1_pd(20.0), RoundToFloat(lg)));
  level = _mm_blendv_ps(level, _mm_set1_ps(SilenceDb), silentLanes);
  const int doubtful = _mm_movemask_ps(_mm_andnot_ps(silentLanes, _mm_cmpneq_ps(low, high)));
  if (doubtful) [[unlikely]] level = LibraryLevels(q, level, doubtful);
  return level;
}

// p = im · im + re · re for four bins, in double precision from the single-precision parts.
inline __attribute__((always_inline)) __m128 PowerOf(__m256d a, __m256d b, __m256d inverseN) {
  const __m256d re = RoundToFloat(_mm256_mul_pd(_mm256_add_pd(a, b), inverseN));
  const __m256d im = RoundToFloat(_mm256_mul_pd(_mm256_sub_pd(a, b), inverseN));
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(im, im), _mm256_mul_pd(re, re)));
}

}  // namespace

void ComputeLevelsAvx2(float* channel, LONG analysisSize) {
  const LONG half = analysisSize / 2;
  const double n = static_cast<double>(analysisSize);
  // N is a power of two, so multiplying by its inverse is the division exactly.
  const __m256d inverseN = _mm256_set1_pd(1.0 / n);
  // The square root and the division by full scale of single-precision values, rounded once from
  // double precision, are the single-precision operations themselves, eight lanes at a time.
  const __m256 fullScale = _mm256_set1_ps(32767.0f);
  const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  LONG k = 1;
  for (; k + 8 <= half; k += 8) {
    const __m256 a = _mm256_loadu_ps(channel + k);
    const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(channel + analysisSize - k - 7), reversed);
    const __m128 pLow = PowerOf(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), _mm256_cvtps_pd(_mm256_castps256_ps128(b)), inverseN);
    const __m128 pHigh = PowerOf(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1)), inverseN);
    const __m256 p = _mm256_set_m128(pHigh, pLow);
    const __m256 silent = _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_EQ_OQ);
    // Silent lanes take 1, whose logarithm is harmless; they read the silence level instead.
    const __m256 q = _mm256_blendv_ps(_mm256_div_ps(_mm256_sqrt_ps(p), fullScale), _mm256_set1_ps(1.0f), silent);
    const __m128 low = LevelsOf(_mm256_cvtps_pd(_mm256_castps256_ps128(q)), _mm256_castps256_ps128(silent));
    const __m128 high = LevelsOf(_mm256_cvtps_pd(_mm256_extractf128_ps(q, 1)), _mm256_extractf128_ps(silent, 1));
    _mm256_storeu_ps(channel + k, _mm256_set_m128(high, low));
  }
  for (; k < half; ++k) channel[k] = ScalarBinLevel(channel[k], channel[analysisSize - k], n);
}

void ConvertSamplesAvx2(const SHORT* values, LONG width, LONG n, float* left, float* right) {
  LONG i = 0;
  if (width == 1) {
    for (; i + 8 <= n; i += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
      _mm256_storeu_ps(left + i, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(x)));
    }
    for (; i < n; ++i) left[i] = values[i];
    return;
  }
  // Each 32-bit word holds one frame, the left sample in its low half: shifts split and extend.
  for (; i + 8 <= n; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 2 * i));
    _mm256_storeu_ps(left + i, _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16)));
    _mm256_storeu_ps(right + i, _mm256_cvtepi32_ps(_mm256_srai_epi32(x, 16)));
  }
  for (; i < n; ++i) {
    left[i] = values[2 * i];
    right[i] = values[2 * i + 1];
  }
}
