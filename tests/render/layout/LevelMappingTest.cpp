/*
 * Checks how a level in dB becomes a row, both unlimited for line traces and limited for bars. The
 * expected rows follow (|level| / 91 · H − B) · K cut toward zero. The two functions differ in
 * what they do outside the visible range and in the precision of the quotient, and the last test
 * holds that difference in place.
 */
#include "render/LevelMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RowCase {
  float level;
  int row;
};

// The sign of the level is dropped, so +3 dB lands below the top like −3 dB: 3 / 91 · 200 = 6.59,
// row 6.
TEST(LevelMapping, DefaultBandPlacesNinetyOneDbOnThePlotHeight) {
  // H = 200, B = 0, K = 1.
  const RowCase cases[] = {{0.0f, 0}, {-45.5f, 100}, {-90.0f, 197}, {-91.0f, 200},
                           {-200.0f, 439}, {3.0f, 6}};
  for (const RowCase& c : cases) EXPECT_EQ(LevelToRow(c.level, 200, 0, 1.0f), c.row) << c.level;
}

TEST(LevelMapping, NarrowBandShiftsAndStretches) {
  // GridYMin 20, GridYMax 80 on H = 200: B = 39, K = 100 / 60 in single precision.
  const float K = static_cast<float>(100.0 / 60.0);
  // Single-precision K is slightly below 5 / 3, so 0 dB gives just above −65 and is cut to −64.
  const RowCase cases[] = {{-18.2f, 1}, {-72.8f, 201}, {0.0f, -64}};
  for (const RowCase& c : cases) EXPECT_EQ(LevelToRow(c.level, 200, 39, K), c.row) << c.level;
}

TEST(LevelMapping, ReversedBandTurnsTheScaleUpsideDown) {
  const float K = static_cast<float>(100.0 / -100.0);
  EXPECT_GT(LevelToRow(0.0f, 200, 0, K), LevelToRow(-45.5f, 200, 0, K));
}

// Converting NaN or an out-of-range value to an integer is undefined in C++, so such levels need a
// defined result: the largest row, far below the image.
TEST(LevelMapping, UnusableLevelsLandOutOfSight) {
  EXPECT_EQ(LevelToRow(std::numeric_limits<float>::quiet_NaN(), 200, 0, 1.0f),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(LevelToRow(-std::numeric_limits<float>::infinity(), 200, 0, 1.0f),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(LevelToRow(-3e38f, 200, 0, 1.0f), std::numeric_limits<std::int32_t>::max());
}

TEST(BarTop, LimitsTheRowToTheTable) {
  const RowCase cases[] = {{-45.5f, 100}, {0.0f, 0}, {-91.0f, 200}, {-200.0f, 439},
                           {-400.0f, 499}, {20.0f, 43}, {-20.0f, 43}};
  for (const RowCase& c : cases) EXPECT_EQ(BarTop(c.level, 200, 0, 1.0f, 499), c.row) << c.level;
  // Above the visible band the bar fills the plot.
  EXPECT_EQ(BarTop(0.0f, 200, 39, static_cast<float>(100.0 / 60.0), 499), 0);
  EXPECT_EQ(BarTop(std::numeric_limits<float>::quiet_NaN(), 200, 0, 1.0f, 499), 499);
}

TEST(BarTop, QuotientIsRoundedToSinglePrecisionFirst) {
  // Find a level where the single-precision quotient and the double one put the bar on
  // different rows; the bar follows the single-precision quotient.
  int checked = 0;
  // One step moves the bar by 0.005 rows, so about every 200th level falls next to a whole row,
  // where rounding the quotient can tip the result.
  for (int i = 1; i < 200000 && checked < 3; ++i) {
    const float level = -static_cast<float>(i) * 0.000455f;
    const int H = 1000;
    const double exact = std::fabs(static_cast<double>(level)) / 91.0 * H;
    const double single = std::fabs(static_cast<double>(static_cast<float>(level / 91.0))) * H;
    if (static_cast<int>(exact) != static_cast<int>(single)) {
      EXPECT_EQ(BarTop(level, H, 0, 1.0f, 5000), static_cast<int>(single)) << level;
      EXPECT_EQ(LevelToRow(level, H, 0, 1.0f), static_cast<int>(exact)) << level;
      ++checked;
    }
  }
  // Without this the test would pass unnoticed if no level separated the two precisions.
  EXPECT_GT(checked, 0);
}

}  // namespace
