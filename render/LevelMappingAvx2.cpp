// The level-to-row rule four levels at a time. Every operation is the scalar rule's own, in the
// same order and in double precision (no fused multiply-add), so the rows are the same bits.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "render/LevelMapping.h"

namespace {

// Four rows of the rule, from levels[0 … 3].
struct RowRule {
  RowRule(int plotHeight, const LevelBand& band)
      : height(_mm256_set1_pd(static_cast<double>(plotHeight))),
        offset(_mm256_set1_pd(static_cast<double>(band.offset))),
        factor(_mm256_set1_pd(static_cast<double>(band.scale))) {}
  __m128i operator()(const float* levels) const {
    const __m256d level = _mm256_and_pd(_mm256_cvtps_pd(_mm_loadu_ps(levels)), magnitude);
    const __m256d row = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_div_pd(level, scale), height), offset), factor);
    return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(row, top), bottom));
  }
  const __m256d scale = _mm256_set1_pd(LevelScaleDb);
  const __m256d height, offset, factor;
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  // Saturation as the scalar rule has it: the minimum takes its second operand for a NaN, so a
  // NaN row becomes the largest row, out of sight below the plot, as there.
  const __m256d top = _mm256_set1_pd(2147483647.0), bottom = _mm256_set1_pd(-2147483648.0);
};

}  // namespace

void LevelsToRowsAvx2(const float* levels, int count, int plotHeight, const LevelBand& band, std::int32_t* rows) {
  const RowRule rule(plotHeight, band);
  int i = 0;
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + i), rule(levels + i));
  for (; i < count; ++i) rows[i] = LevelToRow(levels[i], plotHeight, band);
}

void LevelsToPointRowsAvx2(const float* levels, int count, int plotHeight, const LevelBand& band, POINT* points) {
  static_assert(sizeof(POINT) == 8 && offsetof(POINT, y) == 4, "a point is x then y, 32 bits each");
  const RowRule rule(plotHeight, band);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // Each row goes to the upper half of its point's 64 bits, where y lies; x stays.
    const __m256i rows = _mm256_slli_epi64(_mm256_cvtepu32_epi64(rule(levels + i)), 32);
    auto* at = reinterpret_cast<__m256i*>(points + i);
    _mm256_storeu_si256(at, _mm256_blend_epi32(_mm256_loadu_si256(at), rows, 0xAA));
  }
  for (; i < count; ++i) points[i].y = LevelToRow(levels[i], plotHeight, band);
}
