// The control window's messages through a recording host: which events each pointer message
// fires with which values, the minimum size and the kept extent, and what stays unhandled.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "interaction/ControlMessages.h"
#include "interaction/ValueMapping.h"
#include "platform/user/User.h"

namespace {

LPARAM Point(int x, int y) {
  return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}

class RecordingHost : public InteractionHost, public PointerEventSink {
 public:
  const Spectrel2PropertyRecord& MappingProperties() const override { return inputs; }
  HWND Window() const override { return nullptr; }
  RECT Position() const override { return position; }
  void ReportPosition(const RECT& r) override {
    reported.push_back(r);
    if (onReport) onReport();
  }
  void FitPosition(const RECT& r) override {
    fitted.push_back(r);
    if (onFit) onFit();
  }
  PointerEventSink& Events() override { return *this; }
  InteractionState& Interaction() override { return interaction; }

  void MouseMove(int x, int y, LONG xv, LONG yv) override { Log("Move", x, y, xv, yv); }
  void MouseUp(int x, int y, LONG xv, LONG yv) override { Log("Up", x, y, xv, yv); }
  void MouseDown(int x, int y, LONG xv, LONG yv) override { Log("Down", x, y, xv, yv); }
  void MouseClick(int x, int y) override { events.push_back("Click " + std::to_string(x) + "," + std::to_string(y)); }
  void MouseDblClick() override { events.push_back("DblClick"); }

  void Log(const char* name, int x, int y, LONG xv, LONG yv) {
    events.push_back(std::string(name) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::to_string(xv) + "," + std::to_string(yv));
  }

  std::function<void()> onReport;
  std::function<void()> onFit;
  Spectrel2PropertyRecord inputs;
  InteractionState interaction;
  RECT position{10, 20, 410, 320};
  std::vector<RECT> reported;
  std::vector<RECT> fitted;
  std::vector<std::string> events;
};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ControlMessages, PointerMessagesFireTheirEventsWithMappedValues) {
  RecordingHost host;
  host.inputs.visType = vtFFTLinear;
  const SIZE label = MeasureLabelSize(nullptr);
  const PlotLayout extent = ComputePlotLayout(host.inputs, 400, 300, label);
  const PointerValues at = MapPointer(host.inputs, extent, 100, 50);
  const std::string values = std::to_string(at.xValue) + "," + std::to_string(at.yValue);

  LRESULT result = 99;
  for (UINT msg : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}) {
    EXPECT_TRUE(HandleControlMessage(host, msg, 0, Point(100, 50), &result));
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(host.events, (std::vector<std::string>{"Move 100,50 " + values, "Down 100,50 " + values,
                                                   "Up 100,50 " + values, "Click 100,50", "DblClick"}));
  EXPECT_NE(at.xValue, 0);
}

TEST(ControlMessages, PointerCoordinatesAreSignExtendedHalves) {
  RecordingHost host;
  LRESULT result = 0;
  ASSERT_TRUE(HandleControlMessage(host, WM_LBUTTONUP, 0, Point(-3, -40), &result));
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[1], "Click -3,-40");
}

TEST(ControlMessages, SizeBelowTheMinimumIsReportedRaisedThenDefaultProcessingFollows) {
  struct Case {
    int width, height;
    bool reported;
    RECT expected;
  };
  const Case cases[] = {
      {50, 20, true, {10, 20, 90, 70}},
      {100, 20, true, {10, 20, 110, 70}},  // a dimension already large enough keeps its size
      {50, 300, true, {10, 20, 90, 320}},
      {80, 50, false, {}},
      {640, 480, false, {}},
      {0, 0, true, {10, 20, 90, 70}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    LRESULT result = 0;
    EXPECT_FALSE(HandleControlMessage(host, WM_SIZE, 0, Point(c.width, c.height), &result));
    ASSERT_EQ(host.reported.size(), c.reported ? 1u : 0u) << c.width << "x" << c.height;
    if (c.reported) {
      EXPECT_TRUE(Same(host.reported[0], c.expected)) << c.width << "x" << c.height;
    }
    EXPECT_TRUE(host.fitted.empty());
  }
}

// A site that answers every report by applying a size below the minimum again, or moving the
// window again, gets each report once per outer message instead of an endless recursion.
TEST(ControlMessages, SitesThatAnswerReportsWithNewChangesDoNotRecurse) {
  RecordingHost host;
  LRESULT result = 0;
  host.onReport = [&] { HandleControlMessage(host, WM_SIZE, 0, Point(50, 20), &result); };
  EXPECT_FALSE(HandleControlMessage(host, WM_SIZE, 0, Point(50, 20), &result));
  EXPECT_EQ(host.reported.size(), 1u);
  host.onFit = [&] { HandleControlMessage(host, WM_MOVE, 0, Point(5, 6), &result); };
  EXPECT_FALSE(HandleControlMessage(host, WM_MOVE, 0, Point(5, 6), &result));
  EXPECT_EQ(host.fitted.size(), 1u);
  // The next outer message is handled again.
  host.onReport = nullptr;
  HandleControlMessage(host, WM_SIZE, 0, Point(50, 20), &result);
  EXPECT_EQ(host.reported.size(), 2u);
}

TEST(ControlMessages, MoveFitsAnEmptyRectangleAtTheNewOriginThenDefaultProcessingFollows) {
  RecordingHost host;
  LRESULT result = 0;
  EXPECT_FALSE(HandleControlMessage(host, WM_MOVE, 0, Point(30, -7), &result));
  ASSERT_EQ(host.fitted.size(), 1u);
  EXPECT_TRUE(Same(host.fitted[0], RECT{30, -7, 30, -7}));
}

TEST(ControlMessages, BackgroundIsNeverErasedAndOtherMessagesAreLeftAlone) {
  RecordingHost host;
  LRESULT result = 0;
  EXPECT_TRUE(HandleControlMessage(host, WM_ERASEBKGND, 0, 0, &result));
  EXPECT_NE(result, 0) << "reported as erased";
  for (UINT msg : {WM_PAINT, WM_RBUTTONDOWN, WM_KEYDOWN, WM_TIMER}) EXPECT_FALSE(HandleControlMessage(host, msg, 0, 0, &result));
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(host.reported.empty());
  EXPECT_TRUE(host.fitted.empty());
}

// Position rectangles come from the container. A rectangle wider than 2^31 - 1 pixels has a
// width that saturates instead of wrapping into a negative plot, so a pointer inside the control
// maps into the frequency range; raising a small control to the minimum size from edges close
// to the coordinate limit keeps the reported rectangle the right way round.
TEST(ControlMessages, ExtremePositionRectanglesNeitherOverflowNorInvert) {
  RecordingHost wide;
  wide.inputs.visType = vtFFTLinear;
  wide.inputs.scaleXVisible = false;
  wide.inputs.scaleYVisible = false;
  wide.position = RECT{INT_MIN, 0, INT_MAX, 300};
  LRESULT result = 0;
  ASSERT_TRUE(HandleControlMessage(wide, WM_MOUSEMOVE, 0, Point(100, 150), &result));
  const PointerValues expected =
      MapPointer(wide.inputs, ComputePlotLayout(wide.inputs, INT_MAX, 300, MeasureLabelSize(nullptr)), 100, 150);
  ASSERT_EQ(wide.events.size(), 1u);
  EXPECT_EQ(wide.events[0], "Move 100,150 " + std::to_string(expected.xValue) + "," + std::to_string(expected.yValue));
  EXPECT_GE(expected.xValue, 0);
  EXPECT_LE(expected.xValue, wide.inputs.arrayFrequency / 1000 * 500);
  EXPECT_EQ(expected.yValue, -45);  // half way down the default band

  RecordingHost corner;
  corner.position = RECT{INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX};
  HandleControlMessage(corner, WM_SIZE, 0, Point(10, 10), &result);
  ASSERT_EQ(corner.reported.size(), 1u);
  EXPECT_TRUE(Same(corner.reported[0], RECT{INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}));
}

}  // namespace
