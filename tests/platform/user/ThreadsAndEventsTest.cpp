// Threads, events and waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"

namespace {

struct Gate {
  HANDLE release;
  std::atomic<int> ran{0};
};

DWORD WaitThenReturn42(LPVOID p) {
  auto* g = static_cast<Gate*>(p);
  WaitForSingleObject(g->release, INFINITE);
  g->ran = 1;
  return 42;
}

TEST(Threads, HandleIsSignalledWhenTheThreadEndsAndKeepsItsExitCode) {
  Gate g{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitThenReturn42, &g, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(g.release);
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(g.ran.load(), 1);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  // A thread handle stays signalled: it is not consumed by a wait.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_TRUE(CloseHandle(g.release));
}

TEST(Threads, ClosingTheHandleOfARunningThreadLetsItFinish) {
  Gate g{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  struct Args {
    Gate* g;
    HANDLE done;
  } args{&g, done};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        WaitForSingleObject(a->g->release, INFINITE);
        SetEvent(a->done);
        return 0;
      },
      &args, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_FALSE(CloseHandle(t));  // a handle closes once
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
  SetEvent(g.release);
  EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  CloseHandle(done);
  CloseHandle(g.release);
}

TEST(Threads, IdsAreSmallUniqueAndNonZeroAndMatchWhatCreateThreadReports) {
  constexpr int Count = 8;
  struct Slot {
    std::atomic<DWORD> seen{0};
  } slots[Count];
  HANDLE handles[Count];
  DWORD reported[Count];
  for (int i = 0; i < Count; ++i) {
    handles[i] = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          static_cast<Slot*>(p)->seen = GetCurrentThreadId();
          return 0;
        },
        &slots[i], 0, &reported[i]);
    ASSERT_NE(handles[i], nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(Count, handles, TRUE, 10000), WAIT_OBJECT_0);
  std::set<DWORD> ids{GetCurrentThreadId()};
  for (int i = 0; i < Count; ++i) {
    EXPECT_EQ(slots[i].seen.load(), reported[i]);
    EXPECT_NE(reported[i], 0u);
    EXPECT_LT(reported[i], 100000u);
    ids.insert(reported[i]);
    CloseHandle(handles[i]);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(Count + 1));
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(Threads, ThreadsNotStartedByCreateThreadHaveTheirOwnIds) {
  std::atomic<DWORD> other{0};
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other.load(), 0u);
  EXPECT_NE(other.load(), GetCurrentThreadId());
}

TEST(Events, AutoResetIsConsumedByOneWaitManualResetStaysUntilReset) {
  struct Case {
    BOOL manual;
    DWORD secondWait;
  } cases[] = {{FALSE, WAIT_TIMEOUT}, {TRUE, WAIT_OBJECT_0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manual ? "manual reset" : "auto reset");
    HANDLE e = CreateEvent(nullptr, c.manual, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
  }
  HANDLE initiallySet = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
  CloseHandle(initiallySet);
}

TEST(Events, BadHandlesFailInsteadOfWaiting) {
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(e);
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7777));
  for (HANDLE h : {e, bogus, static_cast<HANDLE>(nullptr)}) {
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_FALSE(CloseHandle(h));
  }
  HANDLE live = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE mixed[] = {live, bogus};
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, mixed, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, mixed, FALSE, 0), WAIT_FAILED);
  CloseHandle(live);
}

TEST(Events, SetFromAnotherThreadWakesAWaiterAndTimeoutsExpire) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);
  std::thread setter([e] {
    Sleep(20);
    SetEvent(e);
  });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(e);
}

TEST(Waits, AnyReturnsTheLowestSignalledIndexAllWaitsForEvery) {
  HANDLE e[3];
  for (HANDLE& h : e) h = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  SetEvent(e[2]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);
  std::thread setter([&] {
    Sleep(10);
    SetEvent(e[0]);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 10000), WAIT_OBJECT_0);
  setter.join();
  for (HANDLE h : e) CloseHandle(h);
}

TEST(Waits, MsgWaitSeesAMessagePostedBeforeTheWait) {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_APP, 1, 2));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  // A mask without posted messages does not wake for it.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_SENDMESSAGE), WAIT_TIMEOUT);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Waits, MsgWaitWakesOnAMessageFromAnotherThreadAndOnAHandle) {
  HANDLE e[2] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  DWORD self = GetCurrentThreadId();
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  std::thread poster([self] {
    Sleep(10);
    PostThreadMessage(self, WM_APP + 1, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(2, e, FALSE, 10000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 2);
  poster.join();
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 1u);

  std::thread setter([&] {
    Sleep(10);
    SetEvent(e[1]);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(2, e, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  setter.join();
  // With no handles at all it is a pure message wait.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
  for (HANDLE h : e) CloseHandle(h);
}

TEST(Waits, MsgWaitWakesForAMessageSentFromAnotherThread) {
  usertest::Recorder r;
  HWND w = usertest::MessageWindow(&r);
  ASSERT_NE(w, nullptr);
  std::atomic<LRESULT> result{0};
  r.replyTo = WM_APP;
  r.reply = 7;
  std::thread sender([&] { result = SendMessage(w, WM_APP, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  usertest::Drain();  // serves the sent message
  sender.join();
  EXPECT_EQ(result.load(), 7);
  DestroyWindow(w);
}

TEST(Waits, TheWakeMaskSelectsWhichKindsOfMessageWake) {
  enum class Put { Posted, PointerMove, PointerPress, Paint };
  struct Case {
    const char* name;
    Put put;
    DWORD mask;
    bool wakes;
  } cases[] = {
      {"posted, post mask", Put::Posted, QS_POSTMESSAGE, true},
      {"posted, mouse mask", Put::Posted, QS_MOUSE, false},
      {"move, move mask", Put::PointerMove, QS_MOUSEMOVE, true},
      {"move, button mask", Put::PointerMove, QS_MOUSEBUTTON, false},
      {"press, button mask", Put::PointerPress, QS_MOUSEBUTTON, true},
      {"press, post mask", Put::PointerPress, QS_POSTMESSAGE, false},
      {"paint, paint mask", Put::Paint, QS_PAINT, true},
      {"paint, post mask", Put::Paint, QS_POSTMESSAGE, false},
      {"paint, everything", Put::Paint, QS_ALLINPUT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    usertest::Recorder r;
    HWND w = usertest::TopWindow(&r, 10, 10);
    usertest::Drain();
    switch (c.put) {
      case Put::Posted: PostMessage(w, WM_APP, 0, 0); break;
      case Put::PointerMove: UserInjectPointer(w, PointerAction::Move, 1, 1, 1); break;
      case Put::PointerPress: UserInjectPointer(w, PointerAction::LeftDown, 1, 1, 1); break;
      case Put::Paint: InvalidateRect(w, nullptr, FALSE); break;
    }
    DWORD got = MsgWaitForMultipleObjects(0, nullptr, FALSE, c.wakes ? 10000 : 10, c.mask);
    EXPECT_EQ(got, c.wakes ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    EXPECT_EQ((HIWORD(GetQueueStatus(c.mask)) & c.mask) != 0, c.wakes);
    if (c.put == Put::PointerPress) UserInjectPointer(w, PointerAction::LeftUp, 1, 1, 2);
    usertest::Drain();
    DestroyWindow(w);
  }
}

TEST(Time, TickCountAdvancesWithSleep) {
  DWORD before = GetTickCount();
  Sleep(30);
  DWORD elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 10000u);
}

}  // namespace
