// Position rectangles come from the container. Whatever their coordinates, the window's message
// handling must not overflow while it derives the control's size from them, and what it maps
// or reports must stay meaningful.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "interaction/ControlMessages.h"
#include "platform/user/User.h"

namespace {

LPARAM Point(int x, int y) {
  return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}

class RecordingHost : public InteractionHost, public PointerEventSink {
 public:
  RenderInputs MappingInputs() const override { return inputs; }
  HWND Window() const override { return nullptr; }
  RECT Position() const override { return position; }
  void ReportPosition(const RECT& r) override { reported.push_back(r); }
  void FitPosition(const RECT&) override {}
  PointerEventSink& Events() override { return *this; }

  void MouseMove(int, int, LONG xValue, LONG yValue) override {
    xValues.push_back(xValue);
    yValues.push_back(yValue);
  }
  void MouseUp(int, int, LONG, LONG) override {}
  void MouseDown(int, int, LONG, LONG) override {}
  void MouseClick(int, int) override {}
  void MouseDblClick() override {}

  RenderInputs inputs;
  RECT position{};
  std::vector<RECT> reported;
  std::vector<LONG> xValues;
  std::vector<LONG> yValues;
};

// A position rectangle wider than 2^31 - 1 pixels: its width saturates instead of wrapping into
// a negative plot, so a pointer inside the control maps into the frequency range.
TEST(ExtremePosition, PointerInsideAVeryWideControlMapsIntoTheFrequencyRange) {
  RecordingHost host;
  host.inputs.visType = 1;  // linear frequency axis
  host.inputs.scaleXVisible = false;
  host.inputs.scaleYVisible = false;
  host.position = RECT{INT_MIN, 0, INT_MAX, 300};
  LRESULT result = 0;
  ASSERT_TRUE(HandleControlMessage(host, WM_MOUSEMOVE, 0, Point(100, 150), &result));
  ASSERT_EQ(host.xValues.size(), 1u);
  const LONG ftop = host.inputs.arrayFrequency / 1000 * 500;
  EXPECT_GE(host.xValues[0], 0);
  EXPECT_LE(host.xValues[0], ftop);
  // Half way down a plot of the default range reads −45 dB.
  EXPECT_EQ(host.yValues[0], -45);
}

// Raising a small control to the minimum size from edges close to the coordinate limit keeps
// the reported rectangle the right way round.
TEST(ExtremePosition, MinimumSizeNearTheCoordinateLimitNeverReportsAnInvertedRectangle) {
  RecordingHost host;
  host.position = RECT{INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX};
  LRESULT result = 0;
  HandleControlMessage(host, WM_SIZE, 0, Point(10, 10), &result);
  ASSERT_EQ(host.reported.size(), 1u);
  const RECT r = host.reported[0];
  EXPECT_GE(r.right, r.left);
  EXPECT_GE(r.bottom, r.top);
}

}  // namespace
