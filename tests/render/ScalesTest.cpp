// Scale labels and captions as a whole pass draws them, against a reference drawn from label
// positions worked out here from the fonts' measured sizes.
#include <cstring>
#include <string>
#include <vector>

#include "Canvas.h"
#include "render/RenderPass.h"
#include "tests/render/ControlState.h"

namespace {

struct Text {
  std::string text;
  int x, y;
  bool centred;
};

SIZE Measure(HDC dc, const char* text) {
  SIZE s{0, 0};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s);
  return s;
}

// Renders the control at 300 × 200 and compares the two scale strips with a reference: strips
// in the scale colour and the given texts in the scale font.
void ExpectScales(ControlState& control, const std::vector<Text>& texts, const PlotLayout& layout) {
  Canvas actual(300, 200);
  control.Draw(actual.Dc(), RECT{0, 0, 300, 200});
  Canvas reference(300, 200);
  const COLORREF face = SysColor(COLOR_BTNFACE);
  SetBkColor(reference.Dc(), face);
  RECT all{0, 0, 300, 200};
  ExtTextOutA(reference.Dc(), 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  HGDIOBJ previous = SelectObject(reference.Dc(), control.ScaleFontHandle());
  SetBkMode(reference.Dc(), TRANSPARENT);
  SetTextColor(reference.Dc(), SysColor(COLOR_BTNTEXT));
  for (const Text& t : texts) {
    SetTextAlign(reference.Dc(), t.centred ? TA_CENTER : TA_LEFT);
    TextOutA(reference.Dc(), t.x, t.y, t.text.c_str(), static_cast<int>(t.text.size()));
  }
  SelectObject(reference.Dc(), previous);
  EXPECT_TRUE(actual.Matches([&](int x, int y) {
    const bool strip = x >= layout.plotWidth || y >= layout.plotHeight;
    return strip ? reference.At(x, y) : actual.At(x, y);
  }));
}

class Scales : public ::testing::Test {
 protected:
  void SetUp() override {
    // One pass to create the default scale font and learn the layout.
    Canvas c(300, 200);
    m_info = m_control.Draw(c.Dc(), RECT{0, 0, 300, 200});
    ASSERT_NE(m_control.ScaleFontHandle(), nullptr);
    m_dc = CreateCompatibleDC(nullptr);
    m_previous = SelectObject(m_dc, m_control.ScaleFontHandle());
    m_fh = Measure(m_dc, "-00").cy;
  }
  void TearDown() override {
    SelectObject(m_dc, m_previous);
    DeleteDC(m_dc);
  }
  // Vertical labels need the step 1 and the first line 1 to be those of this size.
  void AssumeRoomyPlot(int divisions) {
    const int H = m_info.layout.plotHeight, th = m_info.layout.labelMargin.cy;
    ASSERT_LT(m_fh * divisions, H);
    ASSERT_EQ(th / ((H - 2) / divisions - th / divisions), 0);
  }

  ControlState m_control;
  RenderPassInfo m_info;
  HDC m_dc = nullptr;
  HGDIOBJ m_previous = nullptr;
  int m_fh = 0;
};

TEST_F(Scales, OctaveLabelsLevelLabelsAndCaptions) {
  const PlotLayout& l = m_info.layout;
  ASSERT_LT(9 * Measure(m_dc, "-00").cx, l.plotWidth);  // step 1: every octave labelled
  AssumeRoomyPlot(9);
  std::vector<Text> texts;
  const float slot = static_cast<float>(l.plotWidth / 10.0);
  for (int i = 0; i < 9; ++i) {
    texts.push_back({std::to_string(22000 >> (9 - i)), static_cast<int>((i + 1) * static_cast<double>(slot)),
                     l.plotHeight + 3, true});
  }
  texts.push_back({"Hz", 3, l.plotHeight + 3, false});
  for (int g = 1; g < 9; ++g) texts.push_back({std::to_string(-10 * g), l.plotWidth + 3, g * l.plotHeight / 9 - l.labelMargin.cy / 2, false});
  texts.push_back({"dB", l.plotWidth + 3, 2, false});
  ExpectScales(m_control, texts, l);
}

TEST_F(Scales, LinearFrequencyLabels) {
  m_control.properties.visType = 1;
  const PlotLayout& l = m_info.layout;
  ASSERT_LT(11 * Measure(m_dc, "22000").cx, l.plotWidth);
  AssumeRoomyPlot(9);
  std::vector<Text> texts;
  for (int g = 1; g < 11; ++g) texts.push_back({std::to_string(2000 * g), g * l.plotWidth / 11, l.plotHeight + 3, true});
  texts.push_back({"Hz", 3, l.plotHeight + 3, false});
  for (int g = 1; g < 9; ++g) texts.push_back({std::to_string(-10 * g), l.plotWidth + 3, g * l.plotHeight / 9 - l.labelMargin.cy / 2, false});
  texts.push_back({"dB", l.plotWidth + 3, 2, false});
  ExpectScales(m_control, texts, l);
}

TEST_F(Scales, WaveformSampleAndAmplitudeLabels) {
  m_control.properties.visType = 0;
  const PlotLayout& l = m_info.layout;
  ASSERT_LT(11 * Measure(m_dc, "1024").cx, l.plotWidth);
  AssumeRoomyPlot(8);
  std::vector<Text> texts;
  for (int g = 1; g < 11; ++g) texts.push_back({std::to_string(g * 1024 / 11), g * l.plotWidth / 11, l.plotHeight + 3, true});
  texts.push_back({"smpl", 3, l.plotHeight + 3, false});
  const char* amplitudes[] = {"-2", "-6", "-12", "-90", "-12", "-6", "-2"};
  for (int g = 1; g < 8; ++g) texts.push_back({amplitudes[g - 1], l.plotWidth + 3, g * l.plotHeight / 8 - l.labelMargin.cy / 2, false});
  texts.push_back({"dB", l.plotWidth + 3, 2, false});
  ExpectScales(m_control, texts, l);
}

TEST_F(Scales, HiddenHorizontalScaleLeavesOnlyTheVerticalStrip) {
  m_control.properties.scaleXVisible = VARIANT_FALSE;
  m_control.properties.gridVisible = VARIANT_FALSE;
  Canvas c(300, 200);
  RenderPassInfo info;
  info = m_control.Draw(c.Dc(), RECT{0, 0, 300, 200});
  EXPECT_EQ(info.layout.plotHeight, 200);
  const COLORREF face = SysColor(COLOR_BTNFACE);
  // Below the plot there is no strip: the bottom row left of the vertical strip is background.
  for (int x = 0; x < info.layout.plotWidth; ++x) EXPECT_NE(c.At(x, 199), face) << x;
  EXPECT_EQ(c.At(info.layout.plotWidth, 199), face);
  EXPECT_EQ(c.At(299, 0), face);
}

}  // namespace
