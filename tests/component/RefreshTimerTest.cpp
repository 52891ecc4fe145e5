// The refresh timer inside the control: its ticks made by the control's own thread's message
// waits, with no other thread, starting and stopping with in-place activation, and the smoothed
// levels reaching the window through real ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "component/Spectrel2.h"
#include "component/Spectrel2Proxy.h"
#include "platform/com/Apartment.h"
#include "platform/com/Memory.h"
#include "component/OtherApartment.h"
#include "component/WindowChecksum.h"
#include "platform/user/UserTestSupport.h"
#include "tests/engine/AnalysisEngineTestAccess.h"
#include "tools/container/Container.h"

namespace {

constexpr DWORD DeadlineMs = 10000;  // only a guard against hanging; no test waits this long

struct TickRecord {
  DWORD thread;
  bool duringStop;
  float shownLeft;   // left display element 5 after the tick
  float shownRight;  // right display element 5 after the tick
  LONG pendingAfter;
  bool windowChanged;  // the window's pixels changed inside the tick
  int redraws;         // redraws the tick requested
};

// Records every tick that reaches the control, and the redraws it asks for.
class TimerProbe : public CSpectrel2 {
 public:
  using CSpectrel2::Analysis;
  using CSpectrel2::ScaleFontHandle;

  std::vector<TickRecord> ticks;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> tickTimes;
  DWORD tickWorkMs = 0;  // how long each tick keeps the thread busy
  int redraws = 0;
  bool stopping = false;

  STDMETHOD(_OnTimer)() override {
    const auto started = std::chrono::steady_clock::now();
    if (tickWorkMs) Sleep(tickWorkMs);
    HWND window = ControlWindow();
    const std::uint64_t before = WindowChecksum(window);
    const int redrawsBefore = redraws;
    HRESULT hr = CSpectrel2::_OnTimer();
    const AnalysisEngine& analysis = Analysis();
    ticks.push_back({GetCurrentThreadId(), stopping, analysis.LeftDisplay()[5], analysis.RightDisplay()[5],
                     analysis.PendingUpdate(), WindowChecksum(window) != before, redraws - redrawsBefore});
    tickTimes.emplace_back(started, std::chrono::steady_clock::now());
    return hr;
  }

 protected:
  ~TimerProbe() = default;
  HRESULT RequestRedraw() override {
    ++redraws;
    return CSpectrel2::RequestRedraw();
  }
  void BeforeInPlaceDeactivate() override {
    stopping = true;
    CSpectrel2::BeforeInPlaceDeactivate();
    stopping = false;
  }
};

class RefreshTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    GdiSetScreenResolution(96, 96);
    baselineObjects = CurrentComModule().ObjectCount();
    ComObject<TimerProbe>* created = nullptr;
    ASSERT_EQ(ComObject<TimerProbe>::CreateInstance(&created), S_OK);
    probe = created;
    spectrel = static_cast<ISpectrel2*>(created);
    ASSERT_EQ(container.Attach(spectrel.Get()), S_OK);
    ASSERT_EQ(container.Embed(), S_OK);
  }
  void TearDown() override {
    container.Close();
    probe = nullptr;
    spectrel = nullptr;
    container.PumpMessages();
    // Nothing holds the control any more: the timer gave its reference back.
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "the control was kept alive";
    CoUninitialize();
  }

  void Activate() { ASSERT_EQ(container.Activate({0, 0, 300, 200}), S_OK); }

  // Serves this thread's messages (and so the tick calls) until count ticks have arrived.
  bool PumpUntilTicks(std::size_t count) {
    const DWORD start = GetTickCount();
    while (probe->ticks.size() < count) {
      if (GetTickCount() - start > DeadlineMs) return false;
      container.PumpMessages();
      Sleep(1);
    }
    return true;
  }
  // Serves messages for a while: long enough for several intervals to pass.
  void PumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
      container.PumpMessages();
      Sleep(1);
    }
  }
  // Fills both channels: every display element d, every target t, flag set.
  void SetLevels(float d, float t) {
    AnalysisEngine& analysis = probe->Analysis();
    const LONG n = analysis.AnalysisSize();
    for (LONG i = 0; i < n / 2; ++i) {
      AnalysisEngineTestAccess::LeftDisplay(analysis)[i] = d;
      AnalysisEngineTestAccess::RightDisplay(analysis)[i] = d;
      AnalysisEngineTestAccess::LeftSamples(analysis)[i] = t;
      AnalysisEngineTestAccess::RightSamples(analysis)[i] = t;
    }
    AnalysisEngineTestAccess::SetPendingUpdate(analysis, 1);
  }

  SpectrelContainer container{640, 480};
  TimerProbe* probe = nullptr;  // kept alive by spectrel
  ComPtr<ISpectrel2> spectrel;
  LONG baselineObjects = 0;
};

TEST_F(RefreshTimer, TicksRunOnTheControlsThreadFromATimerOfItsOwnQueue) {
  EXPECT_FALSE(probe->TimerRunning());
  const int threads = usertest::ProcessThreadCount();
  Activate();
  ASSERT_TRUE(probe->TimerRunning());
  EXPECT_EQ(probe->TimerInterval(), RefreshIntervalMs);
  EXPECT_NE(probe->TimerId(), 0u);
  ASSERT_TRUE(PumpUntilTicks(4));
  EXPECT_EQ(usertest::ProcessThreadCount(), threads) << "a thread was made for the ticks";
  for (const TickRecord& tick : probe->ticks) EXPECT_EQ(tick.thread, GetCurrentThreadId());
  ASSERT_EQ(container.Deactivate(), S_OK);
  EXPECT_FALSE(probe->TimerRunning());
  EXPECT_EQ(probe->TimerId(), 0u);
  const std::size_t ticks = probe->ticks.size();
  PumpFor(4 * RefreshIntervalMs);
  EXPECT_EQ(probe->ticks.size(), ticks) << "a tick arrived after deactivation";
}

TEST_F(RefreshTimer, StopReturnsAfterTheTickOnItsWayHasRunHere) {
  Activate();
  ASSERT_TRUE(PumpUntilTicks(1));
  // Stop serving messages until the next tick call has been posted to this thread and waits.
  container.PumpMessages();
  const DWORD start = GetTickCount();
  MSG msg{};
  while (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    ASSERT_LT(GetTickCount() - start, DeadlineMs);
    Sleep(1);
  }
  const std::size_t before = probe->ticks.size();
  ASSERT_EQ(container.Deactivate(), S_OK);
  // The waiting call was served inside the stop, and nothing came after it.
  ASSERT_EQ(probe->ticks.size(), before + 1);
  EXPECT_TRUE(probe->ticks.back().duringStop);
  EXPECT_EQ(probe->ticks.back().thread, GetCurrentThreadId());
  PumpFor(4 * RefreshIntervalMs);
  EXPECT_EQ(probe->ticks.size(), before + 1);
}

// However long a tick takes, the next one starts no sooner than the interval after it finished.
TEST_F(RefreshTimer, EachTickStartsAnIntervalAfterThePreviousOneFinished) {
  for (DWORD work : {0u, 15u}) {
    probe->tickWorkMs = work;
    probe->tickTimes.clear();
    Activate();
    ASSERT_TRUE(PumpUntilTicks(probe->ticks.size() + 6));
    ASSERT_EQ(container.Deactivate(), S_OK);
    const auto& t = probe->tickTimes;
    for (std::size_t i = 1; i < t.size(); ++i) {
      EXPECT_GE(t[i].first - t[i - 1].second, std::chrono::milliseconds(RefreshIntervalMs))
          << "tick " << i << " of ticks working " << work << " ms";
    }
  }
}

// Deactivation stops the thread in the middle of its pause; it does not wait the pause out.
TEST_F(RefreshTimer, DeactivationDoesNotWaitOutThePause) {
  Activate();
  ASSERT_TRUE(PumpUntilTicks(1));
  probe->Start(600000);  // ten minutes before the tick after next
  ASSERT_TRUE(PumpUntilTicks(2));
  const DWORD start = GetTickCount();
  ASSERT_EQ(container.Deactivate(), S_OK);
  EXPECT_LT(GetTickCount() - start, DeadlineMs) << "the stop waited for the pause";
  EXPECT_FALSE(probe->TimerRunning());
  EXPECT_EQ(probe->ticks.size(), 2u);
}

TEST_F(RefreshTimer, SecondActivationStartsNoSecondTimer) {
  Activate();
  const UINT_PTR timer = probe->TimerId();
  ASSERT_NE(timer, 0u);
  Activate();
  ASSERT_EQ(container.Activate({0, 0, 300, 200}, OLEIVERB_UIACTIVATE), S_OK);
  EXPECT_EQ(probe->TimerId(), timer);
  // A start while running only takes the new interval, for the running timer's next pause.
  probe->Start(45);
  EXPECT_EQ(probe->TimerInterval(), 45u);
  EXPECT_EQ(probe->TimerId(), timer);
  ASSERT_TRUE(PumpUntilTicks(2));
  // One deactivation ends every tick: a second timer would have gone on ticking.
  ASSERT_EQ(container.Deactivate(), S_OK);
  const std::size_t ticks = probe->ticks.size();
  PumpFor(5 * RefreshIntervalMs);
  EXPECT_EQ(probe->ticks.size(), ticks);
}

TEST_F(RefreshTimer, HundredsOfActivationCyclesLeaveNoTimerOrReference) {
  constexpr int Cycles = 200;
  std::vector<UINT_PTR> timers;
  for (int i = 0; i < Cycles; ++i) {
    Activate();
    ASSERT_TRUE(probe->TimerRunning()) << "cycle " << i;
    timers.push_back(probe->TimerId());
    // Now and then a tick gets on its way before the stop.
    if (i % 25 == 0) {
      ASSERT_TRUE(PumpUntilTicks(probe->ticks.size() + 1));
    }
    ASSERT_EQ(container.Deactivate(), S_OK);
    ASSERT_FALSE(probe->TimerRunning()) << "cycle " << i;
    ASSERT_EQ(probe->TimerId(), 0u);
  }
  for (UINT_PTR timer : timers) EXPECT_NE(timer, 0u);
  // Every stop killed its platform timer: no message of one comes any more.
  PumpFor(3 * RefreshIntervalMs);
  MSG msg{};
  EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  for (const TickRecord& tick : probe->ticks) EXPECT_EQ(tick.thread, GetCurrentThreadId());
}

TEST_F(RefreshTimer, RealTicksAnimateTheShownLevelsIntoTheWindow) {
  ASSERT_EQ(spectrel->put_VisType(vtFFTLinear), S_OK);
  // Left and right both climb from −400 toward −20.
  SetLevels(-400.0f, -20.0f);
  ASSERT_EQ(container.Activate({0, 0, 300, 200}), S_OK);
  ASSERT_EQ(container.Resize(300, 200), S_OK);
  ASSERT_TRUE(PumpUntilTicks(12));
  ASSERT_EQ(container.Deactivate(), S_OK);

  const float expected[] = {-210.0f, -115.0f, -67.5f, -43.75f, -31.875f, -25.9375f, -22.96875f, -21.484375f,
                            -20.7421875f};
  const std::vector<TickRecord>& ticks = probe->ticks;
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(ticks[k].shownLeft, expected[k]) << "tick " << k + 1;
    EXPECT_EQ(ticks[k].shownRight, expected[k]) << "tick " << k + 1;
    EXPECT_EQ(ticks[k].redraws, 1) << "tick " << k + 1;
    EXPECT_EQ(ticks[k].pendingAfter, k + 1 < std::size(expected) ? 1 : 0) << "tick " << k + 1;
  }
  // Ticks 3 to 7 move the trace inside the visible band by 3 dB or more, several rows of the
  // plot: drawn into the window inside the tick, with no paint message in between.
  for (std::size_t k = 2; k < 7; ++k) EXPECT_TRUE(ticks[k].windowChanged) << "tick " << k + 1;
  // The ninth tick settled every level: later ticks change and draw nothing.
  for (std::size_t k = std::size(expected); k < ticks.size(); ++k) {
    EXPECT_EQ(ticks[k].shownLeft, -20.7421875f);
    EXPECT_EQ(ticks[k].redraws, 0);
    EXPECT_FALSE(ticks[k].windowChanged);
  }
}

TEST_F(RefreshTimer, FallingLevelOnWholeTargetKeepsTicksRedrawing) {
  ASSERT_EQ(spectrel->put_VisType(vtFFTNormal), S_OK);
  SetLevels(-20.0f, -60.0f);
  Activate();
  const int redraws = probe->redraws;
  ASSERT_TRUE(PumpUntilTicks(40));
  ASSERT_EQ(container.Deactivate(), S_OK);
  // It creeps toward −60 from above and never agrees with it in its integer part.
  EXPECT_GT(probe->ticks.back().shownLeft, -60.0f);
  EXPECT_EQ(probe->ticks.back().pendingAfter, 1);
  EXPECT_GE(probe->redraws - redraws, 40);
}

TEST_F(RefreshTimer, HostTickWhileNotActiveAnnouncesAViewChangeAndDrawsNothing) {
  const int before = container.Record().viewChanges;
  SetLevels(-30.0f, -10.0f);
  ASSERT_EQ(spectrel->_OnTimer(), S_OK);
  EXPECT_EQ(container.Record().viewChanges, before + 1);
  EXPECT_EQ(probe->Analysis().LeftDisplay()[5], -20.0f);
  // No render pass ran: it would have made the default scale font.
  EXPECT_EQ(probe->ScaleFontHandle(), nullptr);
  // Settled levels leave the flag clear; then a tick does nothing at all.
  SetLevels(-10.0f, -10.0f);
  ASSERT_EQ(spectrel->_OnTimer(), S_OK);
  EXPECT_EQ(probe->Analysis().PendingUpdate(), 0);
  EXPECT_EQ(container.Record().viewChanges, before + 2);
  ASSERT_EQ(spectrel->_OnTimer(), S_OK);
  EXPECT_EQ(container.Record().viewChanges, before + 2);
}

TEST_F(RefreshTimer, ProxyCallsFromAnotherThreadRunOnTheControlsThread) {
  IStream* stream = nullptr;
  RegisterSpectrel2Proxy();
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ISpectrel2, spectrel.Get(), &stream), S_OK);
  HRESULT unmarshal = E_FAIL, put = E_FAIL, get = E_FAIL, tick = E_FAIL;
  OLE_COLOR colour = 0;
  ASSERT_TRUE(RunInOtherApartment([&] {
    ComPtr<ISpectrel2> remote;
    unmarshal = CoGetInterfaceAndReleaseStream(stream, IID_ISpectrel2, OutVoid(remote));
    if (!remote) return;
    put = remote->put_GridColor(0x123456);
    get = remote->get_GridColor(&colour);
    tick = remote->_OnTimer();
  }));
  EXPECT_EQ(unmarshal, S_OK);
  EXPECT_EQ(put, S_OK);
  EXPECT_EQ(get, S_OK);
  EXPECT_EQ(colour, 0x123456u);
  EXPECT_EQ(tick, S_OK);
  ASSERT_EQ(probe->ticks.size(), 1u);
  EXPECT_EQ(probe->ticks[0].thread, GetCurrentThreadId());
}

// The ticks need no apartment: nothing crosses a thread, so a control whose thread is none is
// ticked all the same, and its deactivation ends the ticks.
TEST(RefreshTimerOutsideApartment, TicksComeAndDeactivationEndsThem) {
  SpectrelContainer container{320, 240};
  ComObject<TimerProbe>* created = nullptr;
  ASSERT_EQ(ComObject<TimerProbe>::CreateInstance(&created), S_OK);
  TimerProbe* probe = created;
  ComPtr<ISpectrel2> spectrel = static_cast<ISpectrel2*>(created);
  ASSERT_EQ(container.Attach(spectrel.Get()), S_OK);
  ASSERT_EQ(container.Embed(), S_OK);
  ASSERT_EQ(container.Activate({0, 0, 200, 100}), S_OK);
  EXPECT_NE(probe->TimerId(), 0u);
  const DWORD start = GetTickCount();
  while (probe->ticks.size() < 2 && GetTickCount() - start < DeadlineMs) {
    container.PumpMessages();
    Sleep(1);
  }
  ASSERT_GE(probe->ticks.size(), 2u);
  for (const TickRecord& tick : probe->ticks) EXPECT_EQ(tick.thread, GetCurrentThreadId());
  ASSERT_EQ(container.Deactivate(), S_OK);
  EXPECT_FALSE(probe->TimerRunning());
  const std::size_t ticks = probe->ticks.size();
  Sleep(3 * RefreshIntervalMs);
  container.PumpMessages();
  EXPECT_EQ(probe->ticks.size(), ticks);
  container.Close();
}

}  // namespace
