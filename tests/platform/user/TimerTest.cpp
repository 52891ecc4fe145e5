// Timers: WM_TIMER made by the thread's own retrievals once the deadline has passed and nothing
// else is there, one at most per timer, the next deadline counted from the delivery; the waits
// that wake for it, the procedures it calls, and what ends a timer.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using usertest::Drain;
using usertest::Recorder;

constexpr DWORD GuardMs = 10000;  // only a guard against hanging; no test waits this long

// Retrieves (and dispatches) messages until a WM_TIMER comes, or the guard runs out.
bool AwaitTimer(MSG* timer, HWND filter = nullptr) {
  const auto end = Clock::now() + milliseconds(GuardMs);
  while (Clock::now() < end) {
    MSG m;
    if (!PeekMessage(&m, filter, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
      continue;
    }
    if (m.message == WM_TIMER) {
      *timer = m;
      return true;
    }
    DispatchMessage(&m);
  }
  return false;
}

bool TimerPending(HWND filter = nullptr) {
  MSG m;
  return PeekMessage(&m, filter, WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE;
}

bool Readable(int fd, int timeoutMs = 0) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// What the timer procedures of these tests were called with.
struct ProcCall {
  HWND hwnd;
  UINT msg;
  UINT_PTR id;
};
thread_local std::vector<ProcCall> t_procCalls;
void RecordingTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD) { t_procCalls.push_back({hwnd, msg, id}); }
void OtherTimerProc(HWND, UINT, UINT_PTR, DWORD) { ADD_FAILURE() << "a procedure no timer holds was called"; }

TEST(Timers, AWindowTimerComesOnceAnIntervalHasPassedAndCountsTheNextFromItsDelivery) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  ASSERT_NE(w, nullptr);
  Drain();
  constexpr UINT Interval = 40;
  const auto set = Clock::now();
  ASSERT_EQ(SetTimer(w, 7, Interval, nullptr), 7u);
  MSG m{};
  ASSERT_TRUE(AwaitTimer(&m));
  const auto first = Clock::now();
  EXPECT_GE(first - set, milliseconds(Interval));
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 0);
  // Dispatched, it reaches the window's procedure like any message.
  DispatchMessage(&m);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.back().message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(r.messages.back().wParam, 7u);

  // Three intervals missed still make a single message, and the next one is an interval after it.
  std::this_thread::sleep_for(milliseconds(3 * Interval));
  ASSERT_TRUE(AwaitTimer(&m));
  const auto late = Clock::now();
  EXPECT_FALSE(TimerPending()) << "a second message for the intervals missed";
  ASSERT_TRUE(AwaitTimer(&m));
  EXPECT_GE(Clock::now() - late, milliseconds(Interval));
  EXPECT_TRUE(KillTimer(w, 7));
  DestroyWindow(w);
}

TEST(Timers, ComeOnlyWhenNothingElseIsThereAndPeekWithoutRemovingLeavesThemDue) {
  Recorder r;
  HWND w = usertest::TopWindow(&r, 10, 10);
  ASSERT_NE(w, nullptr);
  Drain();
  constexpr UINT Interval = 50;
  ASSERT_NE(SetTimer(w, 1, Interval, nullptr), 0u);
  std::this_thread::sleep_for(milliseconds(2 * Interval));
  PostMessage(w, WM_APP, 0, 0);
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_TRUE(HIWORD(GetQueueStatus(QS_TIMER)) & QS_TIMER);
  MSG m;
  std::vector<UINT> order;
  for (int i = 0; i < 3 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    order.push_back(m.message);
    DispatchMessage(&m);  // the default procedure validates the paint
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_APP, WM_PAINT, WM_TIMER}));
  EXPECT_FALSE(HIWORD(GetQueueStatus(QS_TIMER)) & QS_TIMER) << "delivered, it waits an interval again";

  std::this_thread::sleep_for(milliseconds(2 * Interval));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "left due by the peek";
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  KillTimer(w, 1);
  DestroyWindow(w);
}

TEST(Timers, RetrievalFiltersSelectTimersByWindowAndByRange) {
  Recorder ra, rb;
  HWND a = usertest::MessageWindow(&ra);
  HWND b = usertest::MessageWindow(&rb);
  ASSERT_TRUE(a && b);
  Drain();
  constexpr UINT Interval = 50;
  ASSERT_NE(SetTimer(a, 1, Interval, nullptr), 0u);
  ASSERT_NE(SetTimer(b, 2, Interval, nullptr), 0u);
  const UINT_PTR thread = SetTimer(nullptr, 0, Interval, &RecordingTimerProc);
  ASSERT_NE(thread, 0u);
  std::this_thread::sleep_for(milliseconds(2 * Interval));
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_APP, WM_APP, PM_REMOVE)) << "a range without WM_TIMER";
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, b);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_FALSE(PeekMessage(&m, b, 0, 0, PM_REMOVE)) << "b's timer waits an interval again";
  ASSERT_TRUE(PeekMessage(&m, threadOnly, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, thread);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  KillTimer(a, 1);
  KillTimer(b, 2);
  KillTimer(nullptr, thread);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(Timers, ThreadTimersGetTheirOwnIdentifiersAndDispatchCallsTheirProcedure) {
  Drain();
  t_procCalls.clear();
  const UINT_PTR first = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &RecordingTimerProc);
  const UINT_PTR second = SetTimer(nullptr, 12345, 1000, &RecordingTimerProc);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, 12345u) << "an identifier that names no thread timer is not taken";
  EXPECT_NE(first, second);
  // Set again under its identifier, a thread timer keeps it.
  EXPECT_EQ(SetTimer(nullptr, first, USER_TIMER_MINIMUM, &RecordingTimerProc), first);
  MSG m;
  ASSERT_TRUE(AwaitTimer(&m));
  EXPECT_EQ(m.wParam, first);
  EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&RecordingTimerProc));
  DispatchMessage(&m);
  ASSERT_EQ(t_procCalls.size(), 1u);
  EXPECT_EQ(t_procCalls[0].hwnd, nullptr);
  EXPECT_EQ(t_procCalls[0].msg, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(t_procCalls[0].id, first);

  // A window's timer with a procedure calls the procedure, not the window's.
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  ASSERT_NE(SetTimer(w, 3, USER_TIMER_MINIMUM, &RecordingTimerProc), 0u);
  KillTimer(nullptr, first);
  ASSERT_TRUE(AwaitTimer(&m, w));
  r.messages.clear();
  DispatchMessage(&m);
  ASSERT_EQ(t_procCalls.size(), 2u);
  EXPECT_EQ(t_procCalls[1].hwnd, w);
  EXPECT_EQ(t_procCalls[1].id, 3u);
  EXPECT_TRUE(r.Only({WM_TIMER}).empty());
  KillTimer(w, 3);
  KillTimer(nullptr, second);
  DestroyWindow(w);
}

TEST(Timers, APostedTimerMessageCallsNoProcedureTheThreadDoesNotHold) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  Drain();
  const UINT_PTR id = SetTimer(nullptr, 0, 100000, &RecordingTimerProc);
  t_procCalls.clear();
  struct Case {
    const char* what;
    HWND hwnd;
    UINT_PTR id;
    LPARAM proc;
  } cases[] = {
      {"a procedure no timer holds", nullptr, id, reinterpret_cast<LPARAM>(&OtherTimerProc)},
      {"a timer's procedure under another identifier", nullptr, id + 1, reinterpret_cast<LPARAM>(&RecordingTimerProc)},
      {"a thread timer's procedure for a window", w, id, reinterpret_cast<LPARAM>(&RecordingTimerProc)},
      {"an address that is no procedure", w, 1, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.hwnd ? PostMessage(c.hwnd, WM_TIMER, c.id, c.proc) : PostThreadMessage(GetCurrentThreadId(), WM_TIMER, c.id, c.proc));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&m), 0);
  }
  EXPECT_TRUE(t_procCalls.empty());
  EXPECT_TRUE(r.Only({WM_TIMER}).empty()) << "nor does it reach the window";
  // Posted with no procedure, it is an ordinary message to the window.
  PostMessage(w, WM_TIMER, 9, 0);
  Drain();
  EXPECT_EQ(r.Only({WM_TIMER}).size(), 1u);
  KillTimer(nullptr, id);
  DestroyWindow(w);
}

TEST(Timers, KillingDestroyingAndAnotherThreadsWindowEndOrRefuseTimers) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  Drain();
  ASSERT_NE(SetTimer(w, 1, USER_TIMER_MINIMUM, nullptr), 0u);
  ASSERT_NE(SetTimer(w, 2, USER_TIMER_MINIMUM, nullptr), 0u);
  EXPECT_TRUE(KillTimer(w, 1));
  EXPECT_FALSE(KillTimer(w, 1)) << "killed twice";
  EXPECT_FALSE(KillTimer(nullptr, 2)) << "a window's timer is not a thread timer";
  DestroyWindow(w);
  std::this_thread::sleep_for(milliseconds(3 * USER_TIMER_MINIMUM));
  EXPECT_FALSE(TimerPending()) << "a destroyed window's timer came";
  EXPECT_FALSE(KillTimer(w, 2));
  EXPECT_EQ(SetTimer(w, 3, USER_TIMER_MINIMUM, nullptr), 0u) << "a destroyed window";

  // A window of another thread takes no timer from this one, and this one kills none of its.
  HWND other = nullptr;
  HANDLE made = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  Recorder ro;
  std::thread owner([&] {
    other = usertest::MessageWindow(&ro);
    SetTimer(other, 5, 100000, nullptr);
    SetEvent(made);
    WaitForSingleObject(done, GuardMs);
    EXPECT_TRUE(KillTimer(other, 5)) << "the owner's timer survived the other thread's kill";
    DestroyWindow(other);
  });
  ASSERT_EQ(WaitForSingleObject(made, GuardMs), WAIT_OBJECT_0);
  EXPECT_EQ(SetTimer(other, 6, USER_TIMER_MINIMUM, nullptr), 0u);
  EXPECT_FALSE(KillTimer(other, 5));
  SetEvent(done);
  owner.join();
  CloseHandle(made);
  CloseHandle(done);
}

TEST(Timers, IntervalsBelowTheMinimumAreRaisedToItAndSettingAgainStartsTheIntervalAnew) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  Drain();
  const auto set = Clock::now();
  ASSERT_NE(SetTimer(w, 1, 0, nullptr), 0u);
  MSG m;
  ASSERT_TRUE(AwaitTimer(&m));
  EXPECT_GE(Clock::now() - set, milliseconds(USER_TIMER_MINIMUM));

  // Set again before it is due, it is due an interval after that.
  ASSERT_NE(SetTimer(w, 1, 60, nullptr), 0u);
  std::this_thread::sleep_for(milliseconds(40));
  const auto reset = Clock::now();
  ASSERT_NE(SetTimer(w, 1, 60, nullptr), 0u);
  ASSERT_TRUE(AwaitTimer(&m));
  EXPECT_GE(Clock::now() - reset, milliseconds(60));
  KillTimer(w, 1);
  DestroyWindow(w);
}

// The waits that pump: GetMessage and MsgWaitForMultipleObjects sleep until the deadline, and a
// wait whose mask leaves timers out sleeps through it.
TEST(Timers, MessageWaitsWakeAtTheDeadline) {
  Drain();
  constexpr UINT Interval = 30;
  const UINT_PTR id = SetTimer(nullptr, 0, Interval, &RecordingTimerProc);
  auto set = Clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 3 * Interval, QS_POSTMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, GuardMs, QS_TIMER), WAIT_OBJECT_0) << "due already";
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  set = Clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, GuardMs, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_GE(Clock::now() - set, milliseconds(Interval));
  EXPECT_LT(Clock::now() - set, milliseconds(GuardMs));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));

  set = Clock::now();
  ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, id);
  EXPECT_GE(Clock::now() - set, milliseconds(Interval));
  KillTimer(nullptr, id);
}

// A host's own loop asleep in poll() on the queue's descriptor wakes when a timer is due, and the
// descriptor settles once the pump has taken the timer's message.
TEST(Timers, TheQueueDescriptorBecomesReadableAtTheDeadline) {
  const int fd = UserQueueDescriptor();
  ASSERT_GE(fd, 0);
  Drain();
  ASSERT_FALSE(Readable(fd));
  constexpr UINT Interval = 30;
  const UINT_PTR id = SetTimer(nullptr, 0, Interval, &RecordingTimerProc);
  const auto set = Clock::now();
  EXPECT_TRUE(Readable(fd, GuardMs));
  EXPECT_GE(Clock::now() - set, milliseconds(Interval));
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(Readable(fd)) << "readable with nothing due";
  const auto delivered = Clock::now();
  EXPECT_TRUE(Readable(fd, GuardMs)) << "the next deadline";
  EXPECT_GE(Clock::now() - delivered, milliseconds(Interval));
  KillTimer(nullptr, id);
  Drain();
  EXPECT_FALSE(Readable(fd, 3 * Interval)) << "a killed timer still wakes the loop";
}

}  // namespace
