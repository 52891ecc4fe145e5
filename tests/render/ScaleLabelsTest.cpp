#include "tests/render/LevelBands.h"
#include "render//ScaleLabels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Scale font metrics of the examples: fh = 11, "-00" 15, "22000" 20, "1024" 16 pixels wide.
ScaleFontMetrics ExampleFont() {
  ScaleFontMetrics f;
  f.height = 11;
  f.widthMinus00 = 15;
  f.width22000 = 20;
  f.widthAnalysisSize = 16;
  return f;
}

// A layout with the given plot size and label height th = 16.
PlotLayout Plot(const RenderSnapshot& in, int W, int H) {
  PlotLayout l = ComputePlotLayout(in, W + 21 + 3, H + 16 + 3, SIZE{21, 16});
  EXPECT_EQ(l.plotWidth, W);
  EXPECT_EQ(l.plotHeight, H);
  return l;
}

struct Expected {
  std::vector<std::string> texts;
  std::vector<int> positions;
};

void ExpectLabels(const ScaleLabelList& labels, const Expected& e, bool horizontal) {
  // A wrong count ends this helper before the expected vectors are indexed out of range; the
  // calling test still goes on.
  ASSERT_EQ(labels.count, static_cast<int>(e.texts.size()));
  for (int i = 0; i < labels.count; ++i) {
    EXPECT_EQ(labels.items[i].text, e.texts[i]) << i;
    EXPECT_EQ(horizontal ? labels.items[i].x : labels.items[i].y, e.positions[i]) << i;
  }
}

TEST(HorizontalScaleLabels, OctaveLabelsNameEachOctavesLowestFrequency) {
  RenderSnapshot in;
  in.visType = vtFFTNormal;
  const Expected at276{{"42", "85", "171", "343", "687", "1375", "2750", "5500", "11000"},
                       {27, 55, 82, 110, 138, 165, 193, 220, 248}};
  ScaleLabelList labels = HorizontalScaleLabels(in, Plot(in, 276, 181), ExampleFont());
  ExpectLabels(labels, at276, true);
  EXPECT_EQ(labels.items[0].y, 181 + 3);

  labels = HorizontalScaleLabels(in, Plot(in, 300, 181), ExampleFont());
  ASSERT_EQ(labels.count, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(labels.items[i].x, 30 * (i + 1)) << i;
}

TEST(HorizontalScaleLabels, EveryOctaveOfTheLargestAnalysisSizeIsLabelled) {
  RenderSnapshot in;
  in.visType = vtFFTNormal;
  in.windowArraySize = 16384;  // D = 13
  const ScaleLabelList labels = HorizontalScaleLabels(in, Plot(in, 1400, 181), ExampleFont());
  ASSERT_EQ(labels.count, 13);
  EXPECT_STREQ(labels.items[0].text, "2");      // 22000 / 8192
  EXPECT_STREQ(labels.items[12].text, "11000");
  EXPECT_EQ(labels.items[12].x, 1300);
}

TEST(HorizontalScaleLabels, LinearFrequencyLabelsThinOutOnNarrowPlots) {
  RenderSnapshot in;
  in.visType = vtFFTLinear;
  ExpectLabels(HorizontalScaleLabels(in, Plot(in, 276, 181), ExampleFont()),
               {{"2000", "4000", "6000", "8000", "10000", "12000", "14000", "16000", "18000", "20000"},
                {25, 50, 75, 100, 125, 150, 175, 200, 225, 250}},
               true);
  ExpectLabels(HorizontalScaleLabels(in, Plot(in, 100, 181), ExampleFont()),
               {{"6000", "12000", "18000"}, {27, 54, 81}}, true);
  for (LONG mode : {vtFFTFire, vtFFTGlass, vtFFTKryptonite}) {
    in.visType = mode;
    EXPECT_EQ(HorizontalScaleLabels(in, Plot(in, 276, 181), ExampleFont()).count, 10) << mode;
  }
}

TEST(HorizontalScaleLabels, WaveformLabelsShowTheSampleIndexUnderEachGridLine) {
  RenderSnapshot in;
  in.visType = vtAnalog;
  ExpectLabels(HorizontalScaleLabels(in, Plot(in, 276, 181), ExampleFont()),
               {{"93", "186", "279", "372", "465", "558", "651", "744", "837", "930"},
                {25, 50, 75, 100, 125, 150, 175, 200, 225, 250}},
               true);
  EXPECT_STREQ(HorizontalCaption(vtAnalog), "smpl");
  EXPECT_STREQ(HorizontalCaption(7), "smpl");
  EXPECT_STREQ(HorizontalCaption(vtFFTNormal), "Hz");
  EXPECT_STREQ(HorizontalCaption(vtFFTFire), "Hz");
}

TEST(VerticalScaleLabels, LevelLabelsAtNinthsWithTheDefaultBand) {
  RenderSnapshot in;
  const ScaleLabelList labels = VerticalScaleLabels(in, Plot(in, 276, 181), ExampleFont());
  ExpectLabels(labels, {{"-10", "-20", "-30", "-40", "-50", "-60", "-70", "-80"},
                        {12, 32, 52, 72, 92, 112, 132, 152}},
               false);
  EXPECT_EQ(labels.items[0].x, 276 + 3);
}

TEST(VerticalScaleLabels, LevelLabelsFollowTheBandAndThinOnShortPlots) {
  RenderSnapshot in;
  in.gridYMin = 20;
  in.gridYMax = 80;
  ExpectLabels(VerticalScaleLabels(in, Plot(in, 276, 181), ExampleFont()),
               {{"-24", "-30", "-36", "-42", "-48", "-54", "-60", "-66"},
                {12, 32, 52, 72, 92, 112, 132, 152}},
               false);
  in = RenderSnapshot{};
  ExpectLabels(VerticalScaleLabels(in, Plot(in, 276, 40), ExampleFont()), {{"-40", "-70"}, {9, 23}},
               false);
  // Values outside the six modes get level labels too.
  in.visType = 7;
  EXPECT_EQ(VerticalScaleLabels(in, Plot(in, 276, 181), ExampleFont()).items[0].text,
            std::string("-10"));
}

TEST(VerticalScaleLabels, AmplitudeLabelsOfTheWaveform) {
  RenderSnapshot in;
  in.visType = vtAnalog;
  ExpectLabels(VerticalScaleLabels(in, Plot(in, 276, 181), ExampleFont()),
               {{"-2", "-6", "-12", "-90", "-12", "-6", "-2"}, {14, 37, 59, 82, 105, 127, 150}},
               false);
  in.gridYMin = 25;
  in.gridYMax = 75;
  ExpectLabels(VerticalScaleLabels(in, Plot(in, 276, 181), ExampleFont()),
               {{"-8", "-12", "-18", "-90", "-18", "-12", "-8"}, {14, 37, 59, 82, 105, 127, 150}},
               false);
}

TEST(AmplitudeLabel, RoundsTowardZeroPastATenth) {
  // Positive levels appear with a band reaching beyond full scale.
  EXPECT_EQ(AmplitudeLabel(1, AmplitudeBand(0.0f, 1.0f)), -2);
  EXPECT_EQ(AmplitudeLabel(4, AmplitudeBand(0.0f, 1.0f)), -90);
  EXPECT_GT(AmplitudeLabel(0, AmplitudeBand(-32.0f, 1.0f)), 0);  // GridYMin −400
  EXPECT_EQ(AmplitudeLabel(0, AmplitudeBand(0.0f, 1.0f)), 0);  // −0.2 dB truncates to 0
}

TEST(ScaleLabels, TooSmallPlotsShowOnlyTheCaptions) {
  RenderSnapshot in;
  in.visType = vtFFTLinear;
  // A plot 20 pixels wide with "22000" 20 pixels wide: step 12.
  EXPECT_EQ(HorizontalScaleLabels(in, Plot(in, 20, 181), ExampleFont()).count, 0);
  // A short plot whose first index reaches 9; then plots without height or width at all.
  EXPECT_EQ(VerticalScaleLabels(in, Plot(in, 276, 12), ExampleFont()).count, 0);
  for (LONG mode : {vtAnalog, vtFFTLinear, vtFFTNormal, vtFFTFire}) {
    in.visType = mode;
    for (SIZE bounds : {SIZE{10, 8}, SIZE{24, 19}, SIZE{25, 20}, SIZE{26, 21}, SIZE{0, 0}}) {
      const PlotLayout l = ComputePlotLayout(in, bounds.cx, bounds.cy, SIZE{21, 16});
      EXPECT_EQ(HorizontalScaleLabels(in, l, ExampleFont()).count, 0) << mode << " " << bounds.cx;
      EXPECT_EQ(VerticalScaleLabels(in, l, ExampleFont()).count, 0) << mode << " " << bounds.cy;
    }
  }
}

}  // namespace
