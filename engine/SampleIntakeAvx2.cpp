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

#define LEVELS_INLINE inline __attribute__((always_inline))

constexpr float SilenceDb = -200.0f;

LEVELS_INLINE __m256d RoundToFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

float LibraryLevel(float q) {
  const float lg = static_cast<float>(std::log10(static_cast<double>(q)));
  return static_cast<float>(20.0 * lg);
}

// log10 of 2^e · m for m in [√½, √2): ln m = 2 atanh((m − 1)/(m + 1)).
LEVELS_INLINE __m256d Log10(__m256d e, __m256d m) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
  const __m256d z = _mm256_mul_pd(s, s);
  // 1 + z/3 + z²/5 + … + z^8/17 in Estrin's order, for a short dependency chain. The first
  // omitted term is below 10^-15 of the sum for |s| ≤ 0.172.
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

// Whether a logarithm lies too near a halfway point between two single-precision values for
// its rounding to be trusted: the 29 bits that rounding drops are within 2^16 units of half
// their range. That distance is at least 2^-37 of the value, far more than the series' error
// plus the library's, far less than the spacing of single-precision values. Four lanes, as a
// mask in the low bits.
LEVELS_INLINE int Doubtful(__m256d lg) {
  const __m256i dropped = _mm256_and_si256(_mm256_castpd_si256(lg), _mm256_set1_epi64x((1ll << 29) - 1));
  const __m256i offset = _mm256_sub_epi64(dropped, _mm256_set1_epi64x(1ll << 28));
  const __m256i near = _mm256_and_si256(_mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(-(1ll << 16))),
                                        _mm256_cmpgt_epi64(_mm256_set1_epi64x(1ll << 16), offset));
  return _mm256_movemask_pd(_mm256_castsi256_pd(near));
}

// The lanes whose rounding the series cannot decide, from the library's logarithm. Rare, so kept
// out of line.
__attribute__((noinline)) __m256 LibraryLevels(__m256 q, __m256 level, int doubtful) {
  alignas(32) float qs[8], levels[8];
  _mm256_store_ps(qs, q);
  _mm256_store_ps(levels, level);
  for (int lane = 0; lane < 8; ++lane) {
    if (doubtful & (1 << lane)) levels[lane] = LibraryLevel(qs[lane]);
  }
  return _mm256_load_ps(levels);
}

// The levels of eight bins from their scaled magnitudes q, 0 for a bin without energy.
LEVELS_INLINE __m256 LevelsOf(__m256 q) {
  const __m256 silent = _mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_EQ_OQ);
  // Silent lanes take 1, whose logarithm is harmless; they read the silence level instead.
  const __m256i bits = _mm256_castps_si256(_mm256_blendv_ps(q, _mm256_set1_ps(1.0f), silent));
  // q is positive and normal: q = 2^e · m with m in [1, 2), both exact in single precision,
  // then m moved into [√½, √2).
  __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
  __m256 m = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
  const __m256 big = _mm256_cmp_ps(m, _mm256_set1_ps(1.41421356f), _CMP_GT_OQ);
  m = _mm256_blendv_ps(m, _mm256_mul_ps(m, _mm256_set1_ps(0.5f)), big);
  e = _mm256_sub_epi32(e, _mm256_castps_si256(big));  // the mask is −1 where m was halved
  const __m256d lgLow = Log10(_mm256_cvtepi32_pd(_mm256_castsi256_si128(e)), _mm256_cvtps_pd(_mm256_castps256_ps128(m)));
  const __m256d lgHigh = Log10(_mm256_cvtepi32_pd(_mm256_extracti128_si256(e, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(m, 1)));
  // 20 times a single-precision value is exact in double precision, so the product rounded once
  // is the single-precision product.
  const __m256 lg = _mm256_set_m128(_mm256_cvtpd_ps(lgHigh), _mm256_cvtpd_ps(lgLow));
  __m256 level = _mm256_blendv_ps(_mm256_mul_ps(lg, _mm256_set1_ps(20.0f)), _mm256_set1_ps(SilenceDb), silent);
  const int doubtful = (Doubtful(lgLow) | (Doubtful(lgHigh) << 4)) & ~_mm256_movemask_ps(silent);
  if (doubtful) [[unlikely]] level = LibraryLevels(q, level, doubtful);
  return level;
}

// p = im · im + re · re for four bins, in double precision from the single-precision parts.
LEVELS_INLINE __m128 PowerOf(__m256d a, __m256d b, __m256d inverseN) {
  const __m256d re = RoundToFloat(_mm256_mul_pd(_mm256_add_pd(a, b), inverseN));
  const __m256d im = RoundToFloat(_mm256_mul_pd(_mm256_sub_pd(a, b), inverseN));
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(im, im), _mm256_mul_pd(re, re)));
}

// The scaled magnitudes q of bins k … k + 7, 0 for a bin without energy.
LEVELS_INLINE __m256 MagnitudesOf(const float* channel, LONG analysisSize, LONG k, __m256d inverseN) {
  const __m256 a = _mm256_loadu_ps(channel + k);
  const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(channel + analysisSize - k - 7), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  const __m128 pLow = PowerOf(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), _mm256_cvtps_pd(_mm256_castps256_ps128(b)), inverseN);
  const __m128 pHigh = PowerOf(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1)), inverseN);
  // The square root and the division by full scale of single-precision values, rounded once from
  // double precision, are the single-precision operations themselves. A positive power never
  // gives 0 here: the smallest, a subnormal, still leaves q near 10^-27.
  return _mm256_div_ps(_mm256_sqrt_ps(_mm256_set_m128(pHigh, pLow)), _mm256_set1_ps(32767.0f));
}

}  // namespace

// Two passes, magnitudes then logarithms, so that each loop's chain of dependent steps is short
// enough for several blocks to be in flight at once. Bins 1 … N/2 − 1 are not a whole number of
// blocks: the last block is taken to end at bin N/2 − 1, overlapping the one before it; it is
// read before each loop and written after it, so the overlap sees only its own inputs.
void ComputeLevelsAvx2(float* channel, LONG analysisSize) {
  const LONG half = analysisSize / 2;
  if (half - 1 < 8) {
    ComputeLevelsScalar(channel, analysisSize);
    return;
  }
  // N is a power of two, so multiplying by its inverse is the division exactly.
  const __m256d inverseN = _mm256_set1_pd(1.0 / static_cast<double>(analysisSize));
  const LONG last = half - 8;
  const __m256 lastQ = MagnitudesOf(channel, analysisSize, last, inverseN);
  for (LONG k = 1; k < last; k += 8) _mm256_storeu_ps(channel + k, MagnitudesOf(channel, analysisSize, k, inverseN));
  _mm256_storeu_ps(channel + last, lastQ);
  const __m256 lastLevels = LevelsOf(lastQ);
  for (LONG k = 1; k < last; k += 8) _mm256_storeu_ps(channel + k, LevelsOf(_mm256_loadu_ps(channel + k)));
  _mm256_storeu_ps(channel + last, lastLevels);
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
