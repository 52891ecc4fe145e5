// Packed RGB rows: red, green and blue of every BGRx pixel, three bytes each, on both paths, for
// every row length up to a few blocks past the vector path's four pixels, and nothing written
// beyond the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gst/PackedRgb.h"

namespace {

TEST(PackedRgb, EveryPixelGivesItsRedGreenAndBlueOnBothPathsAtEveryLength) {
  std::uint32_t seed = 7;
  for (std::size_t pixels = 0; pixels <= 67; ++pixels) {
    std::vector<std::uint32_t> bgrx(pixels);
    for (std::uint32_t& p : bgrx) p = (seed = seed * 1103515245u + 12345u);  // the fourth byte too
    std::vector<std::uint8_t> expected;
    for (std::uint32_t p : bgrx)
      expected.insert(expected.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    constexpr std::uint8_t Untouched = 0xA5;
    for (bool vector : {false, true}) {
      std::vector<std::uint8_t> row(3 * pixels + 16, Untouched);
      if (vector) {
        if (!PackRgbRowVector(bgrx.data(), row.data(), pixels)) GTEST_SKIP() << "no SSSE3 on this processor";
      } else {
        PackRgbRowScalar(bgrx.data(), row.data(), pixels);
      }
      EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 3 * pixels), expected)
          << pixels << " pixels, " << (vector ? "vector" : "scalar");
      for (std::size_t i = 3 * pixels; i < row.size(); ++i)
        EXPECT_EQ(row[i], Untouched) << "byte " << i << " of a row of " << pixels;
    }
  }
}

}  // namespace
