#include "sdk/PixelFormats.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstring>
#include <vector>

#include "platform/KernelPath.h"

static_assert(std::endian::native == std::endian::little, "pixel values are laid out as little-endian words");

namespace {

constexpr std::uint32_t OpaqueAlpha = 0xFF000000u;

// One pixel from 0x00RRGGBB, as the 32-bit value whose bytes in memory are the order's.
template <PixelOrder Order>
inline std::uint32_t Reorder(std::uint32_t pixel) {
  if constexpr (Order == PixelOrder::Bgrx) return pixel & 0x00FFFFFFu;
  if constexpr (Order == PixelOrder::Bgra) return pixel | OpaqueAlpha;
  const std::uint32_t swapped = (pixel & 0x0000FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
  if constexpr (Order == PixelOrder::Rgba) return swapped | OpaqueAlpha;
  return swapped;
}

template <PixelOrder Order>
void ReorderPlain(const std::uint32_t* from, std::uint32_t* to, int width) {
  for (int x = 0; x < width; ++x) to[x] = Reorder<Order>(from[x]);
}

// The compiler does not vectorise the plain loop at our optimisation level, and the pass then
// costs several copies of the picture; in vectors it costs about one.
#if defined(__x86_64__) || defined(__i386__)
template <PixelOrder Order>
__attribute__((target("avx2"))) void ReorderWide(const std::uint32_t* from, std::uint32_t* to, int width) {
  constexpr bool swap = Order == PixelOrder::Rgbx || Order == PixelOrder::Rgba;
  constexpr bool opaque = Order == PixelOrder::Bgra || Order == PixelOrder::Rgba;
  // Bytes B, G, R, x of each pixel become R, G, B, x: 2, 1, 0, 3 of every four.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                         7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(opaque ? OpaqueAlpha : 0));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
    if constexpr (swap) v = _mm256_shuffle_epi8(v, order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_or_si256(v, alpha));
  }
  ReorderPlain<Order>(from + x, to + x, width - x);
}
#endif

#if defined(__SSE2__)
template <PixelOrder Order>
void ReorderSse2(const std::uint32_t* from, std::uint32_t* to, int width) {
  constexpr bool swap = Order == PixelOrder::Rgbx || Order == PixelOrder::Rgba;
  constexpr bool opaque = Order == PixelOrder::Bgra || Order == PixelOrder::Rgba;
  const __m128i green = _mm_set1_epi32(0x0000FF00), low = _mm_set1_epi32(0xFF);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque ? OpaqueAlpha : 0));
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    if constexpr (swap) {
      v = _mm_or_si128(_mm_or_si128(_mm_and_si128(v, green), _mm_and_si128(_mm_srli_epi32(v, 16), low)),
                       _mm_slli_epi32(_mm_and_si128(v, low), 16));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(v, alpha));
  }
  ReorderPlain<Order>(from + x, to + x, width - x);
}
#endif

// A row of whole words, the widest way the active kernel path allows.
template <PixelOrder Order>
void ReorderWords(const std::uint32_t* from, std::uint32_t* to, int width) {
  switch (ActiveKernelPath()) {
#if defined(__x86_64__) || defined(__i386__)
    case KernelPath::Avx2: return ReorderWide<Order>(from, to, width);
#endif
#if defined(__SSE2__)
    case KernelPath::Sse2: return ReorderSse2<Order>(from, to, width);
#endif
    default: return ReorderPlain<Order>(from, to, width);
  }
}

// Rows that are not word-aligned go through one aligned row on the way.
template <PixelOrder Order>
void ConvertRows(unsigned char* pixels, int width, int height, std::size_t stride) {
  const bool aligned = reinterpret_cast<std::uintptr_t>(pixels) % 4 == 0 && stride % 4 == 0;
  std::vector<std::uint32_t> row(aligned ? 0 : static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    unsigned char* line = pixels + static_cast<std::size_t>(y) * stride;
    if (aligned) {
      auto* words = reinterpret_cast<std::uint32_t*>(line);
      ReorderWords<Order>(words, words, width);
    } else {
      std::memcpy(row.data(), line, row.size() * 4);
      ReorderWords<Order>(row.data(), row.data(), width);
      std::memcpy(line, row.data(), row.size() * 4);
    }
  }
}

template <PixelOrder Order>
void CopyRows(const std::uint32_t* source, int sourceStride, unsigned char* pixels, int width, int height,
              std::size_t stride) {
  const bool aligned = reinterpret_cast<std::uintptr_t>(pixels) % 4 == 0 && stride % 4 == 0;
  std::vector<std::uint32_t> row(Order == PixelOrder::Bgrx || aligned ? 0 : static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* from = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
    unsigned char* line = pixels + static_cast<std::size_t>(y) * stride;
    if constexpr (Order == PixelOrder::Bgrx) {
      std::memcpy(line, from, static_cast<std::size_t>(width) * 4);  // the drawn pixels' own order
    } else if (aligned) {
      ReorderWords<Order>(from, reinterpret_cast<std::uint32_t*>(line), width);
    } else {
      ReorderWords<Order>(from, row.data(), width);
      std::memcpy(line, row.data(), row.size() * 4);
    }
  }
}

}  // namespace

void ConvertInPlace(void* pixels, int width, int height, std::size_t stride, PixelOrder order) {
  auto* bytes = static_cast<unsigned char*>(pixels);
  switch (order) {
    case PixelOrder::Bgrx: return;  // as drawn
    case PixelOrder::Rgbx: return ConvertRows<PixelOrder::Rgbx>(bytes, width, height, stride);
    case PixelOrder::Bgra: return ConvertRows<PixelOrder::Bgra>(bytes, width, height, stride);
    case PixelOrder::Rgba: return ConvertRows<PixelOrder::Rgba>(bytes, width, height, stride);
  }
}

void CopyPixels(const std::uint32_t* source, int sourceStride, void* pixels, int width, int height, std::size_t stride,
                PixelOrder order) {
  auto* bytes = static_cast<unsigned char*>(pixels);
  switch (order) {
    case PixelOrder::Bgrx: return CopyRows<PixelOrder::Bgrx>(source, sourceStride, bytes, width, height, stride);
    case PixelOrder::Rgbx: return CopyRows<PixelOrder::Rgbx>(source, sourceStride, bytes, width, height, stride);
    case PixelOrder::Bgra: return CopyRows<PixelOrder::Bgra>(source, sourceStride, bytes, width, height, stride);
    case PixelOrder::Rgba: return CopyRows<PixelOrder::Rgba>(source, sourceStride, bytes, width, height, stride);
  }
}
