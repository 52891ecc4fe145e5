// The byte orders a host's buffer takes: every order from every kernel path, over widths that
// leave every vector tail and at every alignment, gives the same bytes as the rule per pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/KernelPath.h"
#include "sdk/PixelFormats.h"

namespace {

// The bytes of one 0x00RRGGBB pixel in memory, in each order, by the rule.
void Expected(std::uint32_t pixel, PixelOrder order, unsigned char* out) {
  const unsigned char r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
  switch (order) {
    case PixelOrder::Bgrx: out[0] = b, out[1] = g, out[2] = r, out[3] = 0; break;
    case PixelOrder::Rgbx: out[0] = r, out[1] = g, out[2] = b, out[3] = 0; break;
    case PixelOrder::Bgra: out[0] = b, out[1] = g, out[2] = r, out[3] = 255; break;
    case PixelOrder::Rgba: out[0] = r, out[1] = g, out[2] = b, out[3] = 255; break;
  }
}

TEST(PixelFormats, EveryKernelPathGivesEveryOrderByTheRuleAtAnyWidthAndAlignment) {
  const KernelPath before = ActiveKernelPath();
  for (KernelPath path : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2}) {
    if (!SetActiveKernelPath(path)) continue;
    for (PixelOrder order : {PixelOrder::Bgrx, PixelOrder::Rgbx, PixelOrder::Bgra, PixelOrder::Rgba}) {
      for (int width : {1, 3, 4, 7, 8, 9, 17, 31, 64}) {
        for (std::size_t offset : {0, 1, 2, 3}) {
          const int height = 3;
          const std::size_t stride = width * 4 + 5;
          std::vector<std::uint32_t> drawn(static_cast<std::size_t>(width) * height);
          for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i] = (0x9E3779B9u * (i + 1)) & 0x00FFFFFF;
          std::vector<unsigned char> copied(offset + stride * height, 0xA5), converted(copied);
          CopyPixels(drawn.data(), width, copied.data() + offset, width, height, stride, order);
          // In place: the drawn pixels in the host's buffer first, as the drawing leaves them.
          for (int y = 0; y < height; ++y)
            std::memcpy(converted.data() + offset + y * stride, drawn.data() + y * width, width * 4);
          ConvertInPlace(converted.data() + offset, width, height, stride, order);
          for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
              unsigned char want[4];
              Expected(drawn[static_cast<std::size_t>(y) * width + x], order, want);
              const std::size_t at = offset + y * stride + 4 * x;
              ASSERT_EQ(std::memcmp(&copied[at], want, 4), 0) << "copy, path " << int(path) << " width " << width;
              ASSERT_EQ(std::memcmp(&converted[at], want, 4), 0) << "in place, path " << int(path) << " width " << width;
            }
            // The row's padding stays as it was.
            for (std::size_t b = width * 4; b < stride; ++b) ASSERT_EQ(copied[offset + y * stride + b], 0xA5);
          }
        }
      }
    }
  }
  SetActiveKernelPath(before);
}

}  // namespace
