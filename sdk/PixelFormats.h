// Pictures into a host's pixel buffer in the byte orders toolkits use. The control draws 32-bit
// pixels 0x00RRGGBB, which in memory are B, G, R, 0: the BGRX order as it stands. The other
// orders are one pass over the pixels, in place or on the way from another picture.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PixelOrder { Bgrx, Rgbx, Bgra, Rgba };

// Rewrites width × height pixels drawn in BGRX order, rows stride bytes apart, into order.
void ConvertInPlace(void* pixels, int width, int height, std::size_t stride, PixelOrder order);

// Copies width × height pixels of 0x00RRGGBB (rows sourceStride pixels apart) into the host's
// buffer (rows stride bytes apart, any alignment) in order.
void CopyPixels(const std::uint32_t* source, int sourceStride, void* pixels, int width, int height, std::size_t stride,
                PixelOrder order);
