#include <gtest/gtest.h>

#include <vector>

#include "render/BarTops.h"
#include "render/Grid.h"
#include "render/SpectrumLines.h"
#include "render/Waveform.h"

namespace {

PlotLayout Layout(const RenderSnapshot& in, int xr, int yb) {
  PlotLayout l = ComputePlotLayout(in, xr + 1, yb + 1, SIZE{});
  EXPECT_EQ(l.lastColumn, xr);
  EXPECT_EQ(l.lastRow, yb);
  return l;
}

RenderSnapshot NoScales() {
  RenderSnapshot in;
  in.scaleXVisible = in.scaleYVisible = false;
  return in;
}

struct SampleRow {
  float sample;
  int row;
};

TEST(WaveformMapping, SilenceOnTheCentreLineFullScaleAtTheEdges) {
  RenderSnapshot in = NoScales();
  WaveformMapping m = MakeWaveformMapping(Layout(in, 275, 180));
  EXPECT_EQ(m.halfHeight, 90.0f);
  EXPECT_EQ(m.centre, 90.0f);
  for (SampleRow c : {SampleRow{0, 90}, {16384, 44}, {32767, 0}, {-16384, 135}, {-32768, 180}}) {
    EXPECT_EQ(m.Row(c.sample), c.row) << c.sample;
  }
  m = MakeWaveformMapping(Layout(in, 275, 181));
  EXPECT_EQ(m.halfHeight, 90.5f);
  EXPECT_EQ(m.Row(0), 90);
  EXPECT_EQ(m.Row(16384), 45);
}

TEST(WaveformMapping, BandZoomsIntoTheAmplitudeRange) {
  RenderSnapshot in = NoScales();
  in.gridYMin = 25;
  in.gridYMax = 75;
  const WaveformMapping m = MakeWaveformMapping(Layout(in, 275, 180));
  EXPECT_EQ(m.centre, 45.0f);
  EXPECT_EQ(m.scale, 2.0f);
  for (SampleRow c : {SampleRow{0, 90}, {16384, 0}, {-16384, 180}, {32767, -90}}) {
    EXPECT_EQ(m.Row(c.sample), c.row) << c.sample;
  }
}

TEST(WaveformMapping, EqualBandEdgesDrawTheDefaultPicture) {
  RenderSnapshot in = NoScales();
  in.gridYMin = in.gridYMax = 0;
  const WaveformMapping m = MakeWaveformMapping(Layout(in, 275, 180));
  EXPECT_EQ(m.Row(0), 90);
  EXPECT_EQ(m.Row(32767), 0);
}

TEST(WaveformX, ElementsSpreadOverThePlotWidth) {
  // The expected x is i · 276 / 1024 in whole numbers, plus 1: elements 0 to 3 give 0 + 1,
  // elements 4 to 7 give 1 + 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(WaveformX(i, 276, 1024), 1) << i;
  for (int i = 4; i < 8; ++i) EXPECT_EQ(WaveformX(i, 276, 1024), 2) << i;
  EXPECT_EQ(WaveformX(1023, 276, 1024), 276);
  // Wide images do not overflow the product.
  EXPECT_EQ(WaveformX(16383, 1000000, 16384), 999939);
}

TEST(LinearSpectrumX, ElementsSpreadEvenlyAndTheTraceEndsRightOfThePlot) {
  const int pairs[][2] = {{1, 1}, {2, 1}, {3, 2}, {256, 150}, {511, 300}};
  for (const auto& p : pairs) EXPECT_EQ(LinearSpectrumX(p[0], 300, 511), p[1]) << p[0];
}

TEST(OctaveSpectrumX, OctavesHaveEqualSlotsLinearInside) {
  const float S = OctaveWidth(300, 9);
  EXPECT_EQ(S, 30.2f);
  struct Bin {
    int g, octave, x;
  };
  for (Bin b : {Bin{1, 0, 30}, {2, 1, 60}, {3, 1, 75}, {4, 2, 90}, {8, 3, 120}, {256, 8, 271},
                {511, 8, 301}}) {
    EXPECT_EQ(OctaveSpectrumX(b.g, b.octave, S), b.x) << b.g;
  }
}

TEST(GridDivisions, SpectraNinthsWaveformEighthsOctaveColumns) {
  EXPECT_EQ(GridDivisionsFor(vtFFTNormal, 9).rows, 9);
  EXPECT_EQ(GridDivisionsFor(vtFFTNormal, 9).columns, 10);
  for (LONG mode : {vtFFTLinear, vtFFTFire, vtFFTGlass, vtFFTKryptonite}) {
    EXPECT_EQ(GridDivisionsFor(mode, 9).rows, 9) << mode;
    EXPECT_EQ(GridDivisionsFor(mode, 9).columns, 11) << mode;
  }
  // Values that name no known mode get the waveform's divisions.
  for (LONG mode : {LONG{vtAnalog}, LONG{7}, LONG{-1}}) {
    EXPECT_EQ(GridDivisionsFor(mode, 9).rows, 8) << mode;
    EXPECT_EQ(GridDivisionsFor(mode, 9).columns, 11) << mode;
  }
}

TEST(BarElement, ElementsSpreadOverTheColumnsFromElementOne) {
  EXPECT_EQ(BarElement(0, 300, 31), 1);
  // N = 64 on 300 columns: each element fills 9 or 10 neighbouring columns.
  std::vector<int> run(32, 0);
  // Indexed by element number, so slot 0 stays unused and 31 is the highest valid index.
  for (int i = 0; i < 300; ++i) ++run[BarElement(i, 300, 31)];
  for (int e = 1; e <= 31; ++e) EXPECT_TRUE(run[e] == 9 || run[e] == 10) << e;
  // N = 16384: one element per column, those between not shown.
  EXPECT_EQ(BarElement(1, 300, 8191), 28);
  EXPECT_EQ(BarElement(299, 300, 8191), 8164);
}

TEST(BarLevel, StereoShowsTheMeanOfTheTwoDbValues) {
  std::vector<float> left(64, -400.0f), right(64, -400.0f);
  left[5] = -20.0f;
  right[5] = -200.0f;
  RenderSnapshot in;
  in.windowArraySize = 64;
  in.left = left;
  in.right = right;
  in.arrayChannels = 2;
  EXPECT_EQ(BarLevel(in, 5), -110.0f);
  in.arrayChannels = 1;
  EXPECT_EQ(BarLevel(in, 5), -20.0f);
}

TEST(ComputeBarTops, DefaultBandExamples) {
  std::vector<float> left(64, -200.0f);
  RenderSnapshot in = NoScales();
  in.windowArraySize = 64;
  in.arrayChannels = 1;
  // 31 columns, one element each.
  const PlotLayout l = Layout(in, 30, 199);
  left[1] = -45.5f;
  left[2] = 0.0f;
  left[3] = -91.0f;
  in.left = left;
  const std::vector<std::int32_t> tops = ComputeBarTops(in, l, 499);
  ASSERT_EQ(tops.size(), 31u);
  EXPECT_EQ(tops[0], 100);
  EXPECT_EQ(tops[1], 0);
  EXPECT_EQ(tops[2], 200);
  EXPECT_EQ(tops[3], 439);
}

}  // namespace
