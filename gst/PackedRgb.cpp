#include "gst/PackedRgb.h"

#include <immintrin.h>

#include <cstring>

namespace {

// One BGRx word as the word whose first three bytes in memory are red, green and blue.
std::uint32_t RgbWord(std::uint32_t bgrx) { return __builtin_bswap32(bgrx) >> 8; }

void PackTail(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels) {
  for (std::size_t x = 0; x < pixels; ++x, to += 3) {
    const std::uint32_t p = RgbWord(from[x]);
    std::memcpy(to, &p, 3);
  }
}

__attribute__((target("ssse3"))) void PackSsse3(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels) {
  // Four pixels, b g r x each in memory, to r g b four times; the last four bytes of each store
  // are don't-care and the next store overwrites them, so the vector loop stops while a store
  // still ends inside the row, and the last few pixels go one by one.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t x = 0;
  for (; x + 6 <= pixels; x += 4, to += 12) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(four, order));
  }
  PackTail(from + x, to, pixels - x);
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

}  // namespace

void PackRgbRowScalar(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels) { PackTail(from, to, pixels); }

bool PackRgbRowVector(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels) {
  if (!HasSsse3()) return false;
  PackSsse3(from, to, pixels);
  return true;
}

void PackRgbRow(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels) {
  if (!PackRgbRowVector(from, to, pixels)) PackRgbRowScalar(from, to, pixels);
}
