#include "sdk/PixelFormats.h"

#include <cstring>

namespace {

constexpr std::uint32_t OpaqueAlpha = 0xFF000000u;

// One pixel from 0x00RRGGBB, as the 32-bit value whose bytes in memory are the order's.
inline std::uint32_t Reorder(std::uint32_t pixel, PixelOrder order) {
  const std::uint32_t swapped = (pixel & 0x0000FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
  switch (order) {
    case PixelOrder::Bgrx: return pixel & 0x00FFFFFFu;
    case PixelOrder::Rgbx: return swapped;
    case PixelOrder::Bgra: return (pixel & 0x00FFFFFFu) | OpaqueAlpha;
    case PixelOrder::Rgba: return swapped | OpaqueAlpha;
  }
  return pixel;
}

template <PixelOrder Order>
void ConvertRows(unsigned char* pixels, int width, int height, std::size_t stride) {
  for (int y = 0; y < height; ++y) {
    unsigned char* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + 4 * x, 4);
      pixel = Reorder(pixel, Order);
      std::memcpy(row + 4 * x, &pixel, 4);
    }
  }
}

template <PixelOrder Order>
void CopyRows(const std::uint32_t* source, int sourceStride, unsigned char* pixels, int width, int height,
              std::size_t stride) {
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* from = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
    unsigned char* row = pixels + static_cast<std::size_t>(y) * stride;
    if constexpr (Order == PixelOrder::Bgrx) {
      std::memcpy(row, from, static_cast<std::size_t>(width) * 4);
    } else {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = Reorder(from[x], Order);
        std::memcpy(row + 4 * x, &pixel, 4);
      }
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
