#include "tests/render/LevelBands.h"
#include "render//LevelMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/platform/KernelPathScope.h"

namespace {

struct RowCase {
  float level;
  int row;
};

TEST(LevelMapping, DefaultBandPlacesNinetyOneDbOnThePlotHeight) {
  // H = 200, B = 0, K = 1.
  const RowCase cases[] = {{0.0f, 0}, {-45.5f, 100}, {-90.0f, 197}, {-91.0f, 200},
                           {-200.0f, 439}, {3.0f, 6}};
  for (const RowCase& c : cases) EXPECT_EQ(LevelToRow(c.level, 200, Band(0, 1.0f)), c.row) << c.level;
}

TEST(LevelMapping, NarrowBandShiftsAndStretches) {
  // GridYMin 20, GridYMax 80 on H = 200: B = 39, K = 100 / 60 in single precision.
  const float K = static_cast<float>(100.0 / 60.0);
  const RowCase cases[] = {{-18.2f, 1}, {-72.8f, 201}, {0.0f, -64}};
  for (const RowCase& c : cases) EXPECT_EQ(LevelToRow(c.level, 200, Band(39, K)), c.row) << c.level;
}

TEST(LevelMapping, ReversedBandTurnsTheScaleUpsideDown) {
  const float K = static_cast<float>(100.0 / -100.0);
  EXPECT_GT(LevelToRow(0.0f, 200, Band(0, K)), LevelToRow(-45.5f, 200, Band(0, K)));
}

TEST(LevelMapping, UnusableLevelsLandOutOfSight) {
  EXPECT_EQ(LevelToRow(std::numeric_limits<float>::quiet_NaN(), 200, Band(0, 1.0f)),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(LevelToRow(-std::numeric_limits<float>::infinity(), 200, Band(0, 1.0f)),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(LevelToRow(-3e38f, 200, Band(0, 1.0f)), std::numeric_limits<std::int32_t>::max());
}

// The batch gives every level the row of the one-level rule, on every kernel path, for levels
// and bands of every kind: ordinary, huge, infinite, NaN, negative zero, subnormal; bands
// narrow, reversed and shifted far; odd counts that leave a tail after the wide steps.
TEST(LevelMapping, BatchGivesEachLevelTheRowOfTheRuleOnEveryPath) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> levels = {0.0f, -0.0f, -45.5f, -91.0f, -200.0f, 3.0f, -400.0f, 1e-45f, -1e-40f,
                               std::numeric_limits<float>::quiet_NaN(), -inf, inf, -3e38f, 3e38f,
                               -1e9f, 1e9f, -0.499999f, -90.99999f};
  unsigned seed = 7;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 1103515245u + 12345u;
    levels.push_back(-static_cast<float>(seed % 2000000) / 7919.0f + 40.0f);
  }
  const struct {
    int height;
    std::int64_t offset;
    float scale;
  } bands[] = {{200, 0, 1.0f}, {200, 39, static_cast<float>(100.0 / 60.0)}, {400, 0, -1.0f},
               {1080, -2000000000, 1.0f}, {37, 2000000000, 100.0f}, {1, 0, 1e30f}, {0, 0, 1.0f},
               // Offsets beyond what a double holds exactly, as extreme bands give.
               {2000000000, 46116860184273879LL, 1e-10f}, {1080, -46116860184273877LL, -1e-9f}};
  for (KernelPath path : SupportedKernelPaths()) {
    KernelPathScope scope(path);
    for (const auto& b : bands) {
      for (int count : {static_cast<int>(levels.size()), 3, 1, 0}) {
        std::vector<std::int32_t> rows(levels.size() + 1, -7);
        LevelsToRows(levels.data(), count, b.height, Band(b.offset, b.scale), rows.data());
        for (int i = 0; i < count; ++i)
          ASSERT_EQ(rows[i], LevelToRow(levels[i], b.height, Band(b.offset, b.scale)))
              << "level " << levels[i] << " height " << b.height << " offset " << b.offset << " scale " << b.scale << " path "
              << static_cast<int>(path);
        EXPECT_EQ(rows[count], -7) << "nothing written past the count";
      }
    }
  }
}

TEST(BarTop, LimitsTheRowToTheTable) {
  const RowCase cases[] = {{-45.5f, 100}, {0.0f, 0}, {-91.0f, 200}, {-200.0f, 439},
                           {-400.0f, 499}, {20.0f, 43}, {-20.0f, 43}};
  for (const RowCase& c : cases) EXPECT_EQ(BarTop(c.level, 200, Band(0, 1.0f), 499), c.row) << c.level;
  // Above the visible band the bar fills the plot.
  EXPECT_EQ(BarTop(0.0f, 200, Band(39, static_cast<float>(100.0 / 60.0)), 499), 0);
  EXPECT_EQ(BarTop(std::numeric_limits<float>::quiet_NaN(), 200, Band(0, 1.0f), 499), 499);
}

TEST(BarTop, QuotientIsRoundedToSinglePrecisionFirst) {
  // Find a level where the single-precision quotient and the double one put the bar on
  // different rows; the bar follows the single-precision quotient.
  int checked = 0;
  for (int i = 1; i < 200000 && checked < 3; ++i) {
    const float level = -static_cast<float>(i) * 0.000455f;
    const int H = 1000;
    const double exact = std::fabs(static_cast<double>(level)) / 91.0 * H;
    const double single = std::fabs(static_cast<double>(static_cast<float>(level / 91.0))) * H;
    if (static_cast<int>(exact) != static_cast<int>(single)) {
      EXPECT_EQ(BarTop(level, H, Band(0, 1.0f), 5000), static_cast<int>(single)) << level;
      EXPECT_EQ(LevelToRow(level, H, Band(0, 1.0f)), static_cast<int>(exact)) << level;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
