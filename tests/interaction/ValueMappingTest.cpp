// Pointer value mapping by display mode, against examples worked by hand, with the label size
// measured in the default font as the control measures it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "interaction/ValueMapping.h"
#include "platform/gdi/Gdi.h"
#include "render/ScaleLabels.h"

namespace {

// "-00" in the default font of a fresh surface, the font a window's surface starts with.
SIZE MeasureDefaultLabel() {
  SIZE label{0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  GetTextExtentPoint32A(dc, "-00", 3, &label);
  DeleteDC(dc);
  return label;
}

class ValueMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    label = MeasureDefaultLabel();
    ASSERT_GT(label.cx, 0);
    ASSERT_GT(label.cy, 0);
  }
  // A control whose plot is p × q pixels with both scales shown.
  PlotLayout ExtentFor(const Spectrel2PropertyRecord& in, int p, int q) {
    PlotLayout e = ComputePlotLayout(in, p + label.cx + 4, q + label.cy + 4, label);
    EXPECT_EQ(e.pointerWidth, p);
    EXPECT_EQ(e.pointerHeight, q);
    return e;
  }
  SIZE label{};
};

TEST_F(ValueMappingTest, WorkedExamplesOfEachAxis) {
  struct Case {
    const char* what;
    LONG visType;
    int x, y;
    LONG xValue, yValue;
  };
  // Defaults, N = 1024, 44100 Hz (Ftop 22000), a plot 382 × 300 pixels.
  const Case cases[] = {
      {"log axis right end", vtFFTNormal, 382, 0, 22000, 0},
      {"log axis left end: 22000 / 1024", vtFFTNormal, 0, 0, 21, 0},
      {"linear axis middle", vtFFTLinear, 191, 0, 11000, 0},
      {"bars share the linear axis", vtFFTFire, 191, 150, 11000, -45},
      {"level at the plot bottom", vtFFTKryptonite, 0, 300, 0, -90},
      {"waveform sample index", vtAnalog, 191, 0, 512, 0},
      {"waveform centre line", vtAnalog, 0, 150, 0, 0},
      {"waveform quarter height: 20 log10 0.5", vtAnalog, 0, 75, 0, -6},
      {"waveform bottom", vtAnalog, 382, 300, 1024, 0},
      {"unknown modes draw and map as the waveform", 9, 191, 75, 512, -6},
      {"negative modes too", -1, 191, 75, 512, -6},
  };
  for (const Case& c : cases) {
    Spectrel2PropertyRecord in;
    in.visType = c.visType;
    const PlotLayout e = ExtentFor(in, 382, 300);
    const PointerValues v = MapPointer(in, e, c.x, c.y);
    EXPECT_EQ(v.xValue, c.xValue) << c.what;
    EXPECT_EQ(v.yValue, c.yValue) << c.what;
  }
}

TEST_F(ValueMappingTest, LogAxisHalvesTheFrequencyEveryTenthOfThePlotAtN1024) {
  Spectrel2PropertyRecord in;
  PlotLayout e = ExtentFor(in, 380, 200);
  EXPECT_EQ(MapPointer(in, e, 342, 0).xValue, 11000);
  EXPECT_EQ(MapPointer(in, e, 304, 0).xValue, 5500);
  EXPECT_EQ(MapPointer(in, e, 38, 0).xValue, 42);
  in.windowArraySize = 64;  // six octaves over the plot
  EXPECT_EQ(MapPointer(in, e, 0, 0).xValue, 343);  // 22000 / 64
}

TEST_F(ValueMappingTest, LevelRangeAndSampleRateMoveTheValues) {
  Spectrel2PropertyRecord in;
  in.visType = vtFFTLinear;
  in.gridYMin = -20;  // T = -18, R = 1.2
  in.gridYMax = 100;
  in.arrayFrequency = 48000;  // Ftop 24000
  PlotLayout e = ExtentFor(in, 200, 100);
  EXPECT_EQ(e.frequencyTop, 24000);
  EXPECT_EQ(e.band.top, -18);
  EXPECT_FLOAT_EQ(e.band.heightRatio, 1.2f);
  PointerValues v = MapPointer(in, e, 100, 50);
  EXPECT_EQ(v.xValue, 12000);
  EXPECT_EQ(v.yValue, -36);  // 18 − 1.2 · 90 / 2

  // Waveform with a shifted range: a = (1 − 2y/q) · R − Z'.
  in.visType = vtAnalog;
  in.gridYMin = 50;  // R = 0.5, Z' = 0.5
  in.gridYMax = 100;
  e = ExtentFor(in, 200, 100);
  EXPECT_EQ(MapPointer(in, e, 0, 0).yValue, 0) << "a = 0 at the top";
  EXPECT_EQ(MapPointer(in, e, 0, 100).yValue, 0) << "|a| = 1 at the bottom";
  EXPECT_EQ(MapPointer(in, e, 0, 50).yValue, -6) << "|a| = 0.5 at the middle";
}

TEST_F(ValueMappingTest, HiddenScalesGiveThePlotTheWholeControl) {
  Spectrel2PropertyRecord in;
  in.visType = vtFFTLinear;
  in.scaleYVisible = false;
  PlotLayout e = ComputePlotLayout(in, 400, 300, label);
  EXPECT_EQ(e.pointerWidth, 400);
  EXPECT_EQ(e.pointerHeight, 300 - label.cy - 4);
  EXPECT_EQ(MapPointer(in, e, 399, 0).xValue, 21945) << "x = w − 1 maps just below Ftop";
  in.scaleXVisible = false;
  in.scaleYVisible = true;
  e = ComputePlotLayout(in, 400, 300, label);
  EXPECT_EQ(e.pointerWidth, 400 - label.cx - 4);
  EXPECT_EQ(e.pointerHeight, 300);
}

// A plot with no height maps every row as its top row; one with no width every column as its
// left column; nothing divides by zero.
TEST_F(ValueMappingTest, PlotWithoutHeightOrWidthMapsToItsTopRowAndLeftColumn) {
  struct Case {
    LONG visType;
    LONG xValue;  // at x = 0 of a plot with no width
    LONG yValue;  // of the top row
  };
  for (Case c : {Case{vtFFTNormal, 21, 0}, Case{vtFFTLinear, 0, 0}, Case{vtFFTGlass, 0, 0}, Case{vtAnalog, 0, 0}}) {
    Spectrel2PropertyRecord in;
    in.visType = c.visType;
    PlotLayout e = ComputePlotLayout(in, 300, label.cy + 4, label);
    ASSERT_EQ(e.pointerHeight, 0);
    for (int y : {-5, 0, 7}) EXPECT_EQ(MapPointer(in, e, 10, y).yValue, c.yValue) << c.visType << " y " << y;
    in.scaleXVisible = false;
    e = ComputePlotLayout(in, label.cx + 4, 0, label);
    ASSERT_EQ(e.pointerWidth, 0);
    ASSERT_EQ(e.pointerHeight, 0);
    PointerValues v = MapPointer(in, e, 33, 44);
    EXPECT_EQ(v.xValue, c.xValue) << c.visType;
    EXPECT_EQ(v.yValue, c.yValue) << c.visType;
  }
  // The top row follows the range: GridYMin 20 puts −18 dB at the top.
  Spectrel2PropertyRecord in;
  in.visType = vtFFTLinear;
  in.gridYMin = 20;
  PlotLayout e = ComputePlotLayout(in, 300, label.cy + 4, label);
  EXPECT_EQ(MapPointer(in, e, 10, 10).yValue, -18);
}

TEST_F(ValueMappingTest, ExtremeStateAndPositionsSaturateInsteadOfOverflowing) {
  for (LONG visType : {vtAnalog, vtFFTLinear, vtFFTNormal, vtFFTFire}) {
    Spectrel2PropertyRecord in;
    in.visType = visType;
    in.gridYMin = INT_MIN;
    in.gridYMax = INT_MAX;
    in.arrayFrequency = INT_MAX;
    in.windowArraySize = 16384;
    for (SIZE size : {SIZE{1, 1}, SIZE{-5, -5}, SIZE{32767, 32767}}) {
      PlotLayout e = ComputePlotLayout(in, size.cx, size.cy, label);
      // Every position is mapped without undefined behaviour (the sanitizer build checks that);
      // the values that do not depend on the degenerate plot are still exact.
      for (int x : {-32768, 0, 32767}) {
        PointerValues v = MapPointer(in, e, x, 0);
        if (x == 0 && visType != vtFFTNormal) {
          EXPECT_EQ(v.xValue, 0);
        }
        if (visType != vtAnalog) {
          EXPECT_EQ(v.yValue, 1932735283) << "−trunc(INT_MIN · 90 / 100) at the top row";
        }
      }
    }
  }
  Spectrel2PropertyRecord in;
  in.visType = vtFFTLinear;
  in.arrayFrequency = INT_MAX;  // Ftop 1073741500
  PlotLayout e = ComputePlotLayout(in, 10 + label.cx + 4, 100, label);
  EXPECT_EQ(MapPointer(in, e, 32767, 0).xValue, std::numeric_limits<LONG>::max()) << "beyond the 32-bit range saturates";
}

TEST_F(ValueMappingTest, EqualBandEdgesMapAsTheDefaultHeightBandFromTheirTop) {
  for (LONG visType : {vtAnalog, vtFFTLinear, vtFFTNormal, vtFFTFire, vtFFTGlass, vtFFTKryptonite}) {
    for (LONG top : {30, -250, 0}) {
      Spectrel2PropertyRecord flat;
      flat.visType = visType;
      flat.gridYMin = flat.gridYMax = top;
      Spectrel2PropertyRecord tall = flat;
      tall.gridYMax = top + 100;
      const PlotLayout a = ExtentFor(flat, 200, 100);
      const PlotLayout b = ExtentFor(tall, 200, 100);
      for (int y = 0; y <= 100; y += 5) {
        const PointerValues v = MapPointer(flat, a, 50, y);
        const PointerValues w = MapPointer(tall, b, 50, y);
        EXPECT_EQ(v.xValue, w.xValue);
        EXPECT_EQ(v.yValue, w.yValue) << "VisType " << visType << " top " << top << " y " << y;
      }
      // The band still has a height: its bottom row lies 90 dB below its top on the level scale.
      if (visType != vtAnalog) {
        EXPECT_EQ(MapPointer(flat, a, 0, 100).yValue - MapPointer(flat, a, 0, 0).yValue, -90);
      }
    }
  }
}

// Bands from the ordinary to the extreme, reversed and without height.
constexpr LONG Bands[][2] = {
    {0, 100},        {20, 80},      {80, 20},          {-20, 100},   {0, 70},
    {30, 30},        {50000000, 50000100},             {-300000000, -299999900},
    {1500000000, 1500000100},       {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN},
    {INT_MIN, INT_MIN},             {INT_MAX, INT_MAX}, {INT_MIN, 0}, {0, INT_MAX},
    {-2000000000, 2000000000},
};

// "-00" 14 × 6 pixels and a scale font 8 high on a plot 72 rows high (q = yb = 72): every grid
// line g of the level scale (ninths) is labelled and lies on row 8 g, every line of the
// amplitude scale (eighths) on row 9 g, so the pointer can be put exactly on each line.
constexpr SIZE SmallLabel{14, 6};
constexpr ScaleFontMetrics SmallFont{8, 20, 14, 16};
constexpr int PlotRows = 72;

// The picture's labels and the pointer read the level under a grid line from one band. Labels
// keep their step (GridYMax − GridYMin) / 10 and the pointer its ratio (GridYMax − GridYMin) /
// 100 in single precision, so the two agree to within that precision and the truncation.
TEST(PointerAndPicture, AgreeOnTheLevelAtEveryLabelledGridLineOfEveryBand) {
  for (LONG visType : {vtFFTLinear, vtFFTNormal, vtFFTFire, vtFFTGlass, vtFFTKryptonite}) {
    for (const auto& band : Bands) {
      SCOPED_TRACE(testing::Message() << "VisType " << visType << " band " << band[0] << " … " << band[1]);
      RenderSnapshot in;
      in.visType = visType;
      in.gridYMin = band[0];
      in.gridYMax = band[1];
      const PlotLayout layout = ComputePlotLayout(in, 300, PlotRows + SmallLabel.cy + 4, SmallLabel);
      ASSERT_EQ(layout.pointerHeight, PlotRows);
      const ScaleLabelList labels = VerticalScaleLabels(in, layout, SmallFont);
      ASSERT_EQ(labels.count, 8);
      for (int g = 1; g <= 8; ++g) {
        const double shown = std::atof(labels.items[g - 1].text);
        const double pointed = MapPointer(in, layout, 150, 8 * g).yValue;
        const double precision = (std::fabs(static_cast<double>(layout.band.top)) + g * std::fabs(static_cast<double>(layout.band.labelStep))) / (1 << 22);
        EXPECT_NEAR(pointed, shown, 1.0 + precision) << "grid line " << g;
      }
    }
  }
}

// The waveform's amplitude labels measure against 32000 where the pointer measures against full
// scale (0.2 dB apart) and round past a tenth where the pointer truncates: they agree within
// 1 dB on every line away from silence, which the labels show as −90 and the pointer as 0.
TEST(PointerAndPicture, AgreeOnTheAmplitudeAtEveryLabelledWaveformGridLine) {
  const LONG bands[][2] = {{60, 90},   {90, 60},   {-300, -100},
                           {50000000, 50000100}, {-300000000, -299999900}, {1500000000, 1500000100}};
  for (const auto& band : bands) {
    SCOPED_TRACE(testing::Message() << "band " << band[0] << " … " << band[1]);
    RenderSnapshot in;
    in.visType = vtAnalog;
    in.gridYMin = band[0];
    in.gridYMax = band[1];
    const PlotLayout layout = ComputePlotLayout(in, 300, PlotRows + SmallLabel.cy + 4, SmallLabel);
    const ScaleLabelList labels = VerticalScaleLabels(in, layout, SmallFont);
    ASSERT_EQ(labels.count, 7);
    for (int g = 1; g <= 7; ++g) {
      const int shown = std::atoi(labels.items[g - 1].text);
      const int pointed = MapPointer(in, layout, 150, 9 * g).yValue;
      EXPECT_NEAR(pointed, shown, 1) << "grid line " << g;
    }
  }
}

}  // namespace
