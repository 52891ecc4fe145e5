/*
 * Checks the layout computed from the render inputs, the image size and the measured size of a
 * scale label. The tests cover the margins left for the scales, the top of the frequency axis, the
 * values derived from the level band and the octave count. They also pin what happens for equal,
 * reversed and extreme band edges and for images too small to hold a plot.
 */
#include "render/PlotLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

RenderInputs Scales(bool x, bool y) {
  RenderInputs in;
  in.scaleXVisible = x;
  in.scaleYVisible = y;
  return in;
}

struct LayoutCase {
  bool scaleX, scaleY;
  int xr, yb, tw, th;
};

// A visible scale takes the label size plus 3 pixels: 299 − 21 − 3 = 275 and 199 − 16 − 3 = 180.
// Either scale alone is enough to keep both tw and th; they are zero only when both are hidden.
TEST(PlotLayout, MarginsFollowEachScaleSetting) {
  // 300 × 200 with "-00" measuring 21 × 16 in the default font.
  const LayoutCase cases[] = {
      {true, true, 275, 180, 21, 16},
      {false, false, 299, 199, 0, 0},
      {false, true, 275, 199, 21, 16},
      {true, false, 299, 180, 21, 16},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scaleX " << c.scaleX << " scaleY " << c.scaleY);
    const PlotLayout l = ComputePlotLayout(Scales(c.scaleX, c.scaleY), 300, 200, SIZE{21, 16});
    EXPECT_EQ(l.w, 300);
    EXPECT_EQ(l.h, 200);
    EXPECT_EQ(l.xr, c.xr);
    EXPECT_EQ(l.yb, c.yb);
    EXPECT_EQ(l.W, c.xr + 1);
    EXPECT_EQ(l.H, c.yb + 1);
    EXPECT_EQ(l.tw, c.tw);
    EXPECT_EQ(l.th, c.th);
  }
}

// Half of 44100 is 22050, cut to the multiple 22000. A rate of 999 falls short of 500 and gives 0,
// and negative rates are cut toward zero too.
TEST(PlotLayout, FrequencyScaleTopIsHalfTheRateDownToFiveHundred) {
  const int rates[][2] = {{44100, 22000}, {48000, 24000}, {22050, 11000}, {11025, 5500},
                          {8000, 4000},   {1000, 500},    {999, 0},       {-44100, -22000}};
  for (const auto& r : rates) {
    RenderInputs in;
    in.arrayFrequency = r[0];
    EXPECT_EQ(ComputePlotLayout(in, 300, 200, SIZE{21, 16}).Ftop, r[1]) << r[0];
  }
}

TEST(PlotLayout, LevelRangeValuesOfTheDefaultAndANarrowBand) {
  RenderInputs in;
  in.scaleXVisible = in.scaleYVisible = false;
  PlotLayout l = ComputePlotLayout(in, 300, 200, SIZE{});
  EXPECT_EQ(l.K, 1.0f);
  EXPECT_EQ(l.B, 0);
  EXPECT_EQ(l.T, 0);
  EXPECT_EQ(l.R, 10.0f);
  EXPECT_EQ(l.D, 9);

  // The span of 60 gives K = 100 / 60 and R = 60 / 10. B is 199 · 20 / 100 = 39.8, cut to 39,
  // where H would give 40; T is 91 · 20 / 100 = 18.2, cut to 18.
  in.gridYMin = 20;
  in.gridYMax = 80;
  l = ComputePlotLayout(in, 300, 200, SIZE{});
  EXPECT_EQ(l.K, 1.6666666f);
  EXPECT_EQ(l.B, 39);  // from yb = 199, not H
  EXPECT_EQ(l.T, 18);
  EXPECT_EQ(l.R, 6.0f);

  in.gridYMin = 80;
  in.gridYMax = 20;
  EXPECT_LT(ComputePlotLayout(in, 300, 200, SIZE{}).K, 0.0f);
}

// A span of zero would make 100 / span infinite, so K falls back to 1 and the flag records the
// case.
TEST(PlotLayout, EqualBandEdgesDrawAsTheDefaultBand) {
  RenderInputs in;
  in.gridYMin = in.gridYMax = 40;
  const PlotLayout l = ComputePlotLayout(in, 300, 200, SIZE{21, 16});
  EXPECT_TRUE(l.degenerateRange);
  EXPECT_EQ(l.K, 1.0f);
  EXPECT_TRUE(std::isfinite(l.K));
}

TEST(PlotLayout, ExtremeBandEdgesStayDefined) {
  // Differences and products of extreme properties wrap like 32-bit machine arithmetic instead
  // of overflowing; the factor stays finite.
  RenderInputs in;
  in.gridYMin = std::numeric_limits<LONG>::min();
  in.gridYMax = std::numeric_limits<LONG>::max();
  const PlotLayout l = ComputePlotLayout(in, 300, 200, SIZE{21, 16});
  EXPECT_EQ(l.K, -100.0f);  // the span wraps to −1
  EXPECT_TRUE(std::isfinite(l.R));
}

// For 1024 the half is 512 = 2^9, hence 9 octaves.
TEST(PlotLayout, OctaveCountIsLog2OfHalfTheSize) {
  const int sizes[][2] = {{64, 5}, {256, 7}, {1024, 9}, {4096, 11}, {16384, 13}};
  for (const auto& s : sizes) EXPECT_EQ(OctaveCount(s[0]), s[1]) << s[0];
}

// The margins need 24 columns and 19 rows, more than the image has. Code using a layout must
// therefore expect W or H at or below zero.
TEST(PlotLayout, BoundsSmallerThanTheMarginsGiveNonPositivePlot) {
  const PlotLayout l = ComputePlotLayout(RenderInputs{}, 10, 8, SIZE{21, 16});
  EXPECT_LE(l.W, 0);
  EXPECT_LE(l.H, 0);
}

}  // namespace
