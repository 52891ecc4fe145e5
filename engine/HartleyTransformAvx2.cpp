// The transform's AVX2 path. Eight consecutive indices i of a stage run side by side, one per
// lane: they touch disjoint elements, and each lane performs exactly the scalar steps (sums and
// differences in single precision, rotations in double precision, four lanes at a time, rounded
// where the scalar code stores), so the bits agree. Compiled with AVX2 but without fused multiply-add,
// which would round the products differently.
#include <immintrin.h>

#include "engine/HartleyKernels.h"

namespace {

// The steps are small and called in unrolled sequences; a call per step would cost more than
// the step.
#define HARTLEY_INLINE inline __attribute__((always_inline))

HARTLEY_INLINE void SumDiff(__m256& p, __m256& q) {
  const __m256 t = _mm256_add_ps(p, q);
  q = _mm256_sub_ps(t, _mm256_add_ps(q, q));
  p = t;
}

// (p, q) becomes (a c + b d, b c − a d) from c and d, the values of p and q widened to double
// precision (lanes 0 … 3 in the low vectors, 4 … 7 in the high ones), each result rounded once.
// alo and blo hold the twiddles of the low four lanes, ahi and bhi those of the high four.
HARTLEY_INLINE void RotateWide(__m256d clo, __m256d chi, __m256d dlo, __m256d dhi, __m256d alo, __m256d ahi,
                               __m256d blo, __m256d bhi, __m256& p, __m256& q) {
  __m128 plo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(alo, clo), _mm256_mul_pd(blo, dlo)));
  __m128 phi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(ahi, chi), _mm256_mul_pd(bhi, dhi)));
  __m128 qlo = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(blo, clo), _mm256_mul_pd(alo, dlo)));
  __m128 qhi = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(bhi, chi), _mm256_mul_pd(ahi, dhi)));
  p = _mm256_set_m128(phi, plo);
  q = _mm256_set_m128(qhi, qlo);
}

// The same with the twiddles of the eight lanes at a[0 … 7] and b[0 … 7].
HARTLEY_INLINE void RotateWide(__m256d clo, __m256d chi, __m256d dlo, __m256d dhi, const double* a, const double* b,
                               __m256& p, __m256& q) {
  RotateWide(clo, chi, dlo, dhi, _mm256_loadu_pd(a), _mm256_loadu_pd(a + 4), _mm256_loadu_pd(b), _mm256_loadu_pd(b + 4), p, q);
}

// (p, q) becomes (a p + b q, b p − a q), lane by lane.
HARTLEY_INLINE void Rotate(__m256& p, __m256& q, __m256d alo, __m256d ahi, __m256d blo, __m256d bhi) {
  RotateWide(_mm256_cvtps_pd(_mm256_castps256_ps128(p)), _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)),
             _mm256_cvtps_pd(_mm256_castps256_ps128(q)), _mm256_cvtps_pd(_mm256_extractf128_ps(q, 1)), alo, ahi, blo, bhi, p, q);
}

// Lanes 0 … 3 of a block of eight read forward from p, widened; Hi: lanes 4 … 7.
HARTLEY_INLINE __m256d WideForwardLo(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
HARTLEY_INLINE __m256d WideForwardHi(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p + 4)); }
// The same read backward from p (lane k takes p[-k]).
HARTLEY_INLINE __m256d WideBackwardLo(const float* p) { return _mm256_permute4x64_pd(_mm256_cvtps_pd(_mm_loadu_ps(p - 3)), 0x1B); }
HARTLEY_INLINE __m256d WideBackwardHi(const float* p) { return _mm256_permute4x64_pd(_mm256_cvtps_pd(_mm_loadu_ps(p - 7)), 0x1B); }

// The same with the twiddles of the eight lanes at a[0 … 7] and b[0 … 7].
HARTLEY_INLINE void Rotate(__m256& p, __m256& q, const double* a, const double* b) {
  Rotate(p, q, _mm256_loadu_pd(a), _mm256_loadu_pd(a + 4), _mm256_loadu_pd(b), _mm256_loadu_pd(b + 4));
}

// The same with one pair of twiddles for every lane.
HARTLEY_INLINE void Rotate(__m256& p, __m256& q, __m256d a, __m256d b) { Rotate(p, q, a, a, b, b); }

// Transposes the 4 × 4 blocks in each 128-bit half: afterwards rK holds element K of the four
// rows that went in, per half.
inline void Transpose4x4InHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3) {
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Loads four consecutive values at p into the low half and at p + apart into the high half.
inline __m256 LoadPair(const float* p, std::size_t apart) {
  return _mm256_set_m128(_mm_loadu_ps(p + apart), _mm_loadu_ps(p));
}
inline void StorePair(float* p, std::size_t apart, __m256 x) {
  _mm_storeu_ps(p, _mm256_castps256_ps128(x));
  _mm_storeu_ps(p + apart, _mm256_extractf128_ps(x, 1));
}

// Loads element j … j + 3 of eight groups of length l at base b, transposed: e[k] holds element
// j + k of every group, groups 0 … 3 in the low half and 4 … 7 in the high half.
inline void LoadColumns(const float* v, std::size_t b, std::size_t l, std::size_t j, __m256* e) {
  for (std::size_t r = 0; r < 4; ++r) e[r] = LoadPair(v + b + r * l + j, 4 * l);
  Transpose4x4InHalves(e[0], e[1], e[2], e[3]);
}
inline void StoreColumns(float* v, std::size_t b, std::size_t l, std::size_t j, __m256* e) {
  Transpose4x4InHalves(e[0], e[1], e[2], e[3]);
  for (std::size_t r = 0; r < 4; ++r) StorePair(v + b + r * l + j, 4 * l, e[r]);
}

inline __m256 ScaleBySqrt2(__m256 x) {
  const __m256d k = _mm256_set1_pd(hartley::Sqrt2);
  const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), k));
  const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), k));
  return _mm256_set_m128(hi, lo);
}

// The first stage (L = 4) for eight groups at base b, one group per lane.
inline void Stage4x8(float* v, std::size_t b) {
  __m256 e[4];
  LoadColumns(v, b, 4, 0, e);
  SumDiff(e[0], e[1]);
  SumDiff(e[2], e[3]);
  SumDiff(e[0], e[2]);
  SumDiff(e[1], e[3]);
  StoreColumns(v, b, 4, 0, e);
}

// The second stage (L = 16) for eight groups at base b: the group step and the one index i = 1.
// The stage's one set of twiddles (i = 1), repeated for the eight lanes.
struct Stage16Twiddles {
  alignas(32) double c1[8], s1[8], c2[8], s2[8];
  explicit Stage16Twiddles(const hartley::StageTwiddles& tw) {
    for (int k = 0; k < 8; ++k) {
      c1[k] = tw.c1d[1];
      s1[k] = tw.s1d[1];
      c2[k] = tw.c2d[1];
      s2[k] = tw.s2d[1];
    }
  }
};

inline void Stage16x8(float* v, std::size_t b, const Stage16Twiddles& tw) {
  const double *c1 = tw.c1, *s1 = tw.s1, *c2 = tw.c2, *s2 = tw.s2;
  __m256 e[16];
  for (std::size_t j = 0; j < 16; j += 4) LoadColumns(v, b, 16, j, e + j);
  SumDiff(e[0], e[4]);
  SumDiff(e[8], e[12]);
  SumDiff(e[0], e[8]);
  SumDiff(e[4], e[12]);
  SumDiff(e[2], e[6]);
  e[10] = ScaleBySqrt2(e[10]);
  e[14] = ScaleBySqrt2(e[14]);
  SumDiff(e[2], e[10]);
  SumDiff(e[6], e[14]);
  Rotate(e[5], e[7], c2, s2);
  SumDiff(e[1], e[5]);
  SumDiff(e[3], e[7]);
  Rotate(e[13], e[15], c2, s2);
  SumDiff(e[9], e[13]);
  SumDiff(e[11], e[15]);
  Rotate(e[9], e[15], c1, s1);
  SumDiff(e[1], e[9]);
  SumDiff(e[7], e[15]);
  Rotate(e[11], e[13], s1, c1);
  SumDiff(e[5], e[13]);
  SumDiff(e[3], e[11]);
  for (std::size_t j = 0; j < 16; j += 4) StoreColumns(v, b, 16, j, e + j);
}

inline __m256 Reverse(__m256 x) { return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

inline __m256 LoadForward(const float* p) { return _mm256_loadu_ps(p); }
// Lane k takes p[-k].
inline __m256 LoadBackward(const float* p) { return Reverse(_mm256_loadu_ps(p - 7)); }

// Eight indices i … i + 7 of the group at base b, read from in and written to out (the same
// array or two apart).
HARTLEY_INLINE void IndexStep8(const float* in, float* out, std::size_t b, std::size_t i, std::size_t l,
                               const hartley::StageTwiddles& tw) {
  const std::size_t l2 = l >> 2, l3 = l >> 1, l4 = l3 + l2;
  const float* fi = in + b + i;
  const float* gi = in + b + l2 - i;
  __m256 f0 = LoadForward(fi), f3 = LoadForward(fi + l3);
  __m256 g0 = LoadBackward(gi), g3 = LoadBackward(gi + l3);
  __m256 f2, g2, f4, g4;
  float* f = out + b + i;
  float* g = out + b + l2 - i;
  // The first two rotations take their inputs straight from memory, widened as they load.
  RotateWide(WideForwardLo(fi + l2), WideForwardHi(fi + l2), WideBackwardLo(gi + l2), WideBackwardHi(gi + l2),
             tw.c2d + i, tw.s2d + i, f2, g2);
  SumDiff(f0, f2);
  SumDiff(g0, g2);
  RotateWide(WideForwardLo(fi + l4), WideForwardHi(fi + l4), WideBackwardLo(gi + l4), WideBackwardHi(gi + l4),
             tw.c2d + i, tw.s2d + i, f4, g4);
  SumDiff(f3, f4);
  SumDiff(g3, g4);
  Rotate(f3, g4, tw.c1d + i, tw.s1d + i);
  SumDiff(f0, f3);
  SumDiff(g2, g4);
  Rotate(g3, f4, tw.s1d + i, tw.c1d + i);
  SumDiff(f2, f4);
  SumDiff(g0, g3);
  _mm256_storeu_ps(f, f0);
  _mm256_storeu_ps(f + l2, f2);
  _mm256_storeu_ps(f + l3, f3);
  _mm256_storeu_ps(f + l4, f4);
  _mm256_storeu_ps(g - 7, Reverse(g0));
  _mm256_storeu_ps(g + l2 - 7, Reverse(g2));
  _mm256_storeu_ps(g + l3 - 7, Reverse(g3));
  _mm256_storeu_ps(g + l4 - 7, Reverse(g4));
}

// Transposes eight rows of eight: afterwards r[k] holds element k of every row that went in.
inline void Transpose8x8(__m256* r) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

constexpr std::size_t Reverse3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Loads block mid (the elements whose index has mid in its middle bits) as eight rows of eight,
// row c holding the elements whose top three bits are the reverse of c, and transposes it.
inline void LoadBlock(const float* v, std::size_t rowStride, std::size_t mid, __m256* r) {
  for (std::size_t c = 0; c < 8; ++c) r[c] = _mm256_loadu_ps(v + Reverse3[c] * rowStride + 8 * mid);
  Transpose8x8(r);
}
// Stores a loaded block at block dest: its row k goes to the row whose top bits are the reverse
// of k.
inline void StoreBlock(float* v, std::size_t rowStride, std::size_t dest, const __m256* r) {
  for (std::size_t k = 0; k < 8; ++k) _mm256_storeu_ps(v + Reverse3[k] * rowStride + 8 * dest, r[k]);
}

// One stage of length L over L registers that each hold element j of eight groups, one group
// per lane: the group step and every index i, in the scalar order. The twiddles are the same for
// every lane.
template <std::size_t L>
HARTLEY_INLINE void ColumnStage(__m256* e, const hartley::StageTwiddles* tw) {
  constexpr std::size_t l1 = L >> 3, l2 = L >> 2, l3 = L >> 1, l4 = l3 + l2;
  SumDiff(e[0], e[l2]);
  SumDiff(e[l3], e[l4]);
  SumDiff(e[0], e[l3]);
  SumDiff(e[l2], e[l4]);
  if constexpr (L > 4) {
    SumDiff(e[l1], e[l1 + l2]);
    e[l1 + l3] = ScaleBySqrt2(e[l1 + l3]);
    e[l1 + l4] = ScaleBySqrt2(e[l1 + l4]);
    SumDiff(e[l1], e[l1 + l3]);
    SumDiff(e[l1 + l2], e[l1 + l4]);
    for (std::size_t i = 1; i < l1; ++i) {
      const std::size_t f = i, g = l2 - i;
      const __m256d c1 = _mm256_broadcast_sd(tw->c1d + i), s1 = _mm256_broadcast_sd(tw->s1d + i);
      const __m256d c2 = _mm256_broadcast_sd(tw->c2d + i), s2 = _mm256_broadcast_sd(tw->s2d + i);
      Rotate(e[f + l2], e[g + l2], c2, s2);
      SumDiff(e[f], e[f + l2]);
      SumDiff(e[g], e[g + l2]);
      Rotate(e[f + l4], e[g + l4], c2, s2);
      SumDiff(e[f + l3], e[f + l4]);
      SumDiff(e[g + l3], e[g + l4]);
      Rotate(e[f + l3], e[g + l4], c1, s1);
      SumDiff(e[f], e[f + l3]);
      SumDiff(e[g + l2], e[g + l4]);
      Rotate(e[g + l3], e[f + l4], s1, c1);
      SumDiff(e[f + l2], e[f + l4]);
      SumDiff(e[g], e[g + l3]);
    }
  }
}

constexpr std::size_t Reverse6[64] = {
    0, 32, 16, 48, 8, 40, 24, 56, 4, 36, 20, 52, 12, 44, 28, 60, 2, 34, 18, 50, 10, 42, 26, 58, 6, 38, 22, 54, 14, 46, 30, 62,
    1, 33, 17, 49, 9, 41, 25, 57, 5, 37, 21, 53, 13, 45, 29, 61, 3, 35, 19, 51, 11, 43, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63};

}  // namespace

namespace hartley {

void WeightAvx2(const float* src, const double* weights, float* dst, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(src + i);
    const __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), _mm256_loadu_pd(weights + i));
    const __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), _mm256_loadu_pd(weights + i + 4));
    _mm256_storeu_ps(dst + i, _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
  }
  for (; i < n; ++i) dst[i] = static_cast<float>(static_cast<double>(src[i]) * weights[i]);
}

// After the permutation, element j of the 64-element group G comes from index
// reverse6(j) · N/64 + reverse(G), the second reversal over the bits of N/64. So the eight groups
// whose reversed numbers are R … R + 7 (R a multiple of eight) load element j as eight
// consecutive values, one group per lane: no gather is needed. The three first stages then run on
// those 64 registers, and eight 8 × 8 transposes put each group back in a row.
template <bool Weighted>
void FirstStages(const float* src, const double* weights, float* dst, std::size_t n,
                 const hartley::StageTwiddles* stage16, const hartley::StageTwiddles* stage64) {
  const std::size_t groups = n / 64;
  std::size_t groupBits = 0;
  while ((std::size_t{1} << groupBits) < groups) ++groupBits;
  for (std::size_t r = 0; r < groups; r += 8) {
    // The reverse of r + k is the reverse of r with the reverse of k in its top three bits.
    std::size_t reversedR = 0;
    for (std::size_t b = 0; b < groupBits; ++b) reversedR |= ((r >> b) & 1) << (groupBits - 1 - b);
    __m256 e[64];
    for (std::size_t q = 0; q < 64; q += 16) {
      for (std::size_t j = q; j < q + 16; ++j) {
        const std::size_t at = Reverse6[j] * groups + r;
        e[j] = _mm256_loadu_ps(src + at);
        if constexpr (Weighted) {
          const __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(e[j])), _mm256_loadu_pd(weights + at));
          const __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(e[j], 1)), _mm256_loadu_pd(weights + at + 4));
          e[j] = _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
        }
      }
      for (std::size_t j = q; j < q + 16; j += 4) ColumnStage<4>(e + j, nullptr);
      ColumnStage<16>(e + q, stage16);
    }
    ColumnStage<64>(e, stage64);
    for (std::size_t j = 0; j < 64; j += 8) {
      Transpose8x8(e + j);
      for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t group = reversedR | (Reverse3[k] << (groupBits - 3));
        _mm256_storeu_ps(dst + group * 64 + j, e[j + k]);
      }
    }
  }
}

void FirstStagesAvx2(const float* src, const double* weights, float* dst, std::size_t n,
                     const hartley::StageTwiddles* stage16, const hartley::StageTwiddles* stage64) {
  if (weights) {
    FirstStages<true>(src, weights, dst, n, stage16, stage64);
  } else {
    FirstStages<false>(src, nullptr, dst, n, stage16, stage64);
  }
}

// Every block of eight indices first, the last one's spare lane writing the group's own elements
// g, g + L/4, g + L/2, g + 3L/4 (g = b + L/8) with values of no use; the group step then writes
// them, from the untouched input.
void StageApartAvx2(const float* src, float* dst, std::size_t n, const hartley::StageTwiddles& stage) {
  const std::size_t l = static_cast<std::size_t>(stage.length);
  const std::size_t l1 = l >> 3, l2 = l >> 2, l3 = l >> 1, l4 = l3 + l2;
  for (std::size_t b = 0; b < n; b += l) {
    for (std::size_t i = 1; i < l1; i += 8) IndexStep8(src, dst, b, i, l, stage);
    const std::size_t f = b, g = b + l1;
    float x[8] = {src[f], src[f + l2], src[f + l3], src[f + l4], src[g], src[g + l2], src[g + l3], src[g + l4]};
    SumDiff(x, 0, 1);
    SumDiff(x, 2, 3);
    SumDiff(x, 0, 2);
    SumDiff(x, 1, 3);
    SumDiff(x, 4, 5);
    ScaleBySqrt2(x, 6);
    ScaleBySqrt2(x, 7);
    SumDiff(x, 4, 6);
    SumDiff(x, 5, 7);
    dst[f] = x[0];
    dst[f + l2] = x[1];
    dst[f + l3] = x[2];
    dst[f + l4] = x[3];
    dst[g] = x[4];
    dst[g + l2] = x[5];
    dst[g + l3] = x[6];
    dst[g + l4] = x[7];
  }
}

// An index of m bits splits into three top bits, m − 6 middle bits and three low bits; its
// reverse has the reversed low bits on top, the reversed middle bits, the reversed top bits
// below. So the 64 elements that share middle bits go, transposed, to the 64 that share the
// reversed middle bits: two such blocks exchange places, eight rows at a time. This moves every
// value exactly where the exchanges of the plain permutation put it.
void BitReverseAvx2(float* v, std::size_t n) {
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  const std::size_t midBits = bits - 6;
  const std::size_t rowStride = n / 8;
  for (std::size_t mid = 0; mid < (std::size_t{1} << midBits); ++mid) {
    std::size_t reversedMid = 0;
    for (std::size_t b = 0; b < midBits; ++b) reversedMid |= ((mid >> b) & 1) << (midBits - 1 - b);
    if (reversedMid < mid) continue;
    __m256 a[8], b[8];
    LoadBlock(v, rowStride, mid, a);
    if (reversedMid == mid) {
      StoreBlock(v, rowStride, mid, a);
      continue;
    }
    LoadBlock(v, rowStride, reversedMid, b);
    StoreBlock(v, rowStride, reversedMid, a);
    StoreBlock(v, rowStride, mid, b);
  }
}

void RunStagesAvx2(float* v, std::size_t n, const hartley::StageTwiddles* stages,
                   std::size_t stageCount) {
  for (std::size_t s = 0; s < stageCount; ++s) {
    const hartley::StageTwiddles& stage = stages[s];
    const std::size_t l = static_cast<std::size_t>(stage.length);
    const std::size_t l1 = l >> 3;
    // The two short stages run eight groups side by side, one per lane.
    if (l == 4 && n % 32 == 0) {
      for (std::size_t b = 0; b < n; b += 32) Stage4x8(v, b);
      continue;
    }
    if (l == 16 && n % 128 == 0) {
      const Stage16Twiddles twiddles(stage);
      for (std::size_t b = 0; b < n; b += 128) Stage16x8(v, b, twiddles);
      continue;
    }
    for (std::size_t b = 0; b < n; b += l) {
      GroupStep(v, b, l);
      if (l < WideStageLength) {
        for (std::size_t i = 1; i < l1; ++i) {
          IndexStep(v, b, i, l, stage.c1[i], stage.s1[i], stage.c2[i], stage.s2[i]);
        }
        continue;
      }
      std::size_t i = 1;
      for (; i + 8 < l1; i += 8) IndexStep8(v, v, b, i, l, stage);
      // The last block, i = L/8 − 7 … L/8, has one index too many: its top lane, i = L/8,
      // reads and writes the group's own elements g, g + L/4, g + L/2, g + 3L/4 (g = b + L/8)
      // on both of its sides. They are kept aside and put back, so that lane changes nothing.
      float* own = v + b + l1;
      const std::size_t l2 = l >> 2, l3 = l >> 1, l4 = l3 + l2;
      const float kept[4] = {own[0], own[l2], own[l3], own[l4]};
      IndexStep8(v, v, b, i, l, stage);
      own[0] = kept[0];
      own[l2] = kept[1];
      own[l3] = kept[2];
      own[l4] = kept[3];
    }
  }
}

}  // namespace hartley
