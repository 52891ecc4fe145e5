#include "tests/render/LevelBands.h"
#include "render//PlotLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

Spectrel2PropertyRecord Scales(bool x, bool y) {
  Spectrel2PropertyRecord in;
  in.scaleXVisible = x;
  in.scaleYVisible = y;
  return in;
}

struct LayoutCase {
  bool scaleX, scaleY;
  int xr, yb, tw, th;
  int p, q;  // the pointer's extent: the plot edge with its scale shown, the whole size without
};

TEST(PlotLayout, MarginsFollowEachScaleSetting) {
  // 300 × 200 with "-00" measuring 21 × 16 in the default font.
  const LayoutCase cases[] = {
      {true, true, 275, 180, 21, 16, 275, 180},
      {false, false, 299, 199, 0, 0, 300, 200},
      {false, true, 275, 199, 21, 16, 275, 200},
      {true, false, 299, 180, 21, 16, 300, 180},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scaleX " << c.scaleX << " scaleY " << c.scaleY);
    const PlotLayout l = ComputePlotLayout(Scales(c.scaleX, c.scaleY), 300, 200, SIZE{21, 16});
    EXPECT_EQ(l.width, 300);
    EXPECT_EQ(l.height, 200);
    EXPECT_EQ(l.lastColumn, c.xr);
    EXPECT_EQ(l.lastRow, c.yb);
    EXPECT_EQ(l.plotWidth, c.xr + 1);
    EXPECT_EQ(l.plotHeight, c.yb + 1);
    EXPECT_EQ(l.labelMargin.cx, c.tw);
    EXPECT_EQ(l.labelMargin.cy, c.th);
    EXPECT_EQ(l.pointerWidth, c.p);
    EXPECT_EQ(l.pointerHeight, c.q);
  }
}

TEST(PlotLayout, FrequencyScaleTopIsHalfTheRateDownToFiveHundred) {
  const int rates[][2] = {{44100, 22000}, {48000, 24000}, {22050, 11000}, {11025, 5500},
                          {8000, 4000},   {1000, 500},    {999, 0},       {-44100, -22000}};
  for (const auto& r : rates) {
    Spectrel2PropertyRecord in;
    in.arrayFrequency = r[0];
    EXPECT_EQ(ComputePlotLayout(in, 300, 200, SIZE{21, 16}).frequencyTop, r[1]) << r[0];
  }
}

TEST(PlotLayout, LevelRangeValuesOfTheDefaultAndANarrowBand) {
  Spectrel2PropertyRecord in;
  in.scaleXVisible = in.scaleYVisible = false;
  PlotLayout l = ComputePlotLayout(in, 300, 200, SIZE{});
  EXPECT_EQ(l.band.scale, 1.0f);
  EXPECT_EQ(l.band.offset, 0);
  EXPECT_EQ(l.band.top, 0);
  EXPECT_EQ(l.band.labelStep, 10.0f);
  EXPECT_EQ(l.octaves, 9);

  in.gridYMin = 20;
  in.gridYMax = 80;
  l = ComputePlotLayout(in, 300, 200, SIZE{});
  EXPECT_EQ(l.band.scale, 1.6666666f);
  EXPECT_EQ(l.band.offset, 39);  // from yb = 199, not H
  EXPECT_EQ(l.band.top, 18);
  EXPECT_EQ(l.band.labelStep, 6.0f);

  in.gridYMin = 80;
  in.gridYMax = 20;
  EXPECT_LT(ComputePlotLayout(in, 300, 200, SIZE{}).band.scale, 0.0f);
}

// The band values both the picture and the pointer read, compared field by field.
void ExpectSameBand(const PlotLayout& a, const PlotLayout& b) {
  EXPECT_EQ(a.band.scale, b.band.scale);
  EXPECT_EQ(a.band.offset, b.band.offset);
  EXPECT_EQ(a.band.top, b.band.top);
  EXPECT_EQ(a.band.labelStep, b.band.labelStep);
  EXPECT_EQ(a.band.heightRatio, b.band.heightRatio);
  EXPECT_EQ(a.band.centreShift, b.band.centreShift);
  EXPECT_EQ(a.band.amplitudeTop, b.band.amplitudeTop);
  EXPECT_EQ(a.band.waveformCentre, b.band.waveformCentre);
}

TEST(PlotLayout, EqualBandEdgesAreTheDefaultHeightBandFromTheirTop) {
  for (LONG top : {0, 40, -250, 1000000}) {
    SCOPED_TRACE(top);
    Spectrel2PropertyRecord flat;
    flat.gridYMin = flat.gridYMax = top;
    Spectrel2PropertyRecord tall;
    tall.gridYMin = top;
    tall.gridYMax = top + 100;
    const PlotLayout l = ComputePlotLayout(flat, 300, 200, SIZE{21, 16});
    EXPECT_EQ(l.band.scale, 1.0f);
    EXPECT_EQ(l.band.labelStep, 10.0f);
    EXPECT_EQ(l.band.heightRatio, 1.0f);
    ExpectSameBand(l, ComputePlotLayout(tall, 300, 200, SIZE{21, 16}));
  }
  // At the top of the range the band reaches past it; nothing wraps.
  Spectrel2PropertyRecord in;
  in.gridYMin = in.gridYMax = std::numeric_limits<LONG>::max();
  const PlotLayout l = ComputePlotLayout(in, 300, 200, SIZE{21, 16});
  EXPECT_EQ(l.band.scale, 1.0f);
  EXPECT_FLOAT_EQ(l.band.centreShift, 42949672.94f);
}

// Products and differences of the band edges are exact whatever their size: yb = 180 here.
TEST(PlotLayout, ExtremeBandEdgesGiveExactValuesInsteadOfWrappedOnes) {
  constexpr LONG Min = std::numeric_limits<LONG>::min();
  constexpr LONG Max = std::numeric_limits<LONG>::max();
  struct Case {
    LONG gridYMin, gridYMax;
    float K;
    std::int64_t B;
    LONG T;
    float R, bandRatio, Zprime, Xprime, waveformZ;
  };
  const Case cases[] = {
      {50000000, 50000100, 1.0f, 90000000, 45000000, 10.0f, 1.0f, 1000000.0f, 4000000.0f, -89999910.0f},
      {-300000000, -299999900, 1.0f, -540000000, -270000000, 10.0f, 1.0f, -6000000.0f, -24000000.0f, 540000090.0f},
      {Min, Max, 2.3283064e-08f, -3865470566, -1932735283, 429496729.5f, 42949672.95f, -1.01f, -171798691.84f,
       3865470656.4f},
      {Max, Min, -2.3283064e-08f, 3865470564, 1932735282, -429496729.5f, -42949672.95f, -1.01f, 171798691.76f,
       -3865470474.6f},
      {-2000000000, 2000000000, 2.5e-08f, -3600000000, -1800000000, 400000000.0f, 40000000.0f, -1.0f,
       -160000000.0f, 3600000090.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gridYMin << " … " << c.gridYMax);
    Spectrel2PropertyRecord in;
    in.gridYMin = c.gridYMin;
    in.gridYMax = c.gridYMax;
    const PlotLayout l = ComputePlotLayout(in, 300, 200, SIZE{21, 16});
    ASSERT_EQ(l.lastRow, 180);
    EXPECT_FLOAT_EQ(l.band.scale, c.K);
    EXPECT_EQ(l.band.offset, c.B);
    EXPECT_EQ(l.band.top, c.T);
    EXPECT_FLOAT_EQ(l.band.labelStep, c.R);
    EXPECT_FLOAT_EQ(l.band.heightRatio, c.bandRatio);
    EXPECT_FLOAT_EQ(l.band.centreShift, c.Zprime);
    EXPECT_FLOAT_EQ(l.band.amplitudeTop, c.Xprime);
    EXPECT_FLOAT_EQ(l.band.waveformCentre, c.waveformZ);
  }
}

TEST(PlotLayout, OctaveCountIsLog2OfHalfTheSize) {
  const int sizes[][2] = {{64, 5}, {256, 7}, {1024, 9}, {4096, 11}, {16384, 13}};
  for (const auto& s : sizes) EXPECT_EQ(OctaveCount(s[0]), s[1]) << s[0];
}

TEST(PlotLayout, BoundsSmallerThanTheMarginsGiveNonPositivePlot) {
  const PlotLayout l = ComputePlotLayout(Spectrel2PropertyRecord{}, 10, 8, SIZE{21, 16});
  EXPECT_LE(l.plotWidth, 0);
  EXPECT_LE(l.plotHeight, 0);
}

}  // namespace
