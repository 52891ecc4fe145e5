// Events whose sinks change the control's connections or lifetime while an event is under way.
#include "tests/component/EventsFixture.h"

namespace {

class EventReentrancy : public ActiveControlTest {};

// A sink that a sink before it disconnects is no longer connected when its turn comes, so it is
// not called; the sinks after it still are, and the next event reaches only those still connected.
TEST_F(EventReentrancy, ASinkDisconnectedBeforeItsTurnIsNotCalled) {
  ActivateAt(300, 200);
  ComPtr<RecordingSink> killer = RecordingSink::Make();
  ComPtr<RecordingSink> victim = RecordingSink::Make();
  ComPtr<RecordingSink> last = RecordingSink::Make();
  Connect(killer.Get());
  DWORD victimCookie = Connect(victim.Get());
  Connect(last.Get());
  killer->onInvoke = [&] {
    if (killer->calls.size() == 1) {
      EXPECT_EQ(events->Unadvise(victimCookie), S_OK);
    }
  };

  Send(WM_LBUTTONUP, 10, 10);  // MouseUp, then MouseClick
  const std::vector<DISPID> both{DISPID_SPECTREL2EVENTS_MOUSEUP, DISPID_SPECTREL2EVENTS_MOUSECLICK};
  EXPECT_EQ(killer->Ids(), both);
  EXPECT_EQ(last->Ids(), both);
  EXPECT_TRUE(victim->calls.empty()) << "called " << victim->calls.size()
                                     << " time(s) after it was disconnected";
}

// A host whose click handler closes its container drops the last reference to the control in
// the middle of the button message. The control still finishes that message (MouseClick follows
// MouseUp) and goes away afterwards, never used after it is freed.
TEST_F(EventReentrancy, AHostThatReleasesTheControlDuringMouseUpStillGetsMouseClick) {
  ActivateAt(300, 200);
  ComPtr<RecordingSink> sink = RecordingSink::Make();
  Connect(sink.Get());
  sink->onInvoke = [&] {
    if (sink->calls.size() != 1) return;
    events = nullptr;
    points = nullptr;
    probe = nullptr;
    spectrel = nullptr;
    EXPECT_EQ(container.Close(), S_OK);
  };

  Send(WM_LBUTTONUP, 10, 10);
  EXPECT_EQ(sink->Ids(), (std::vector<DISPID>{DISPID_SPECTREL2EVENTS_MOUSEUP, DISPID_SPECTREL2EVENTS_MOUSECLICK}));
  EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects + 1) << "only the sink is left";
}

}  // namespace
