// Message queues: posting, sending across threads, retrieval order, filters and dispatch.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"

namespace {

using usertest::Recorder;

TEST(Queue, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  ASSERT_NE(w, nullptr);
  for (UINT i = 0; i < 5; ++i) ASSERT_TRUE(PostMessage(w, WM_APP + i, i, -static_cast<LPARAM>(i)));
  PostQuitMessage(3);
  MSG m;
  std::vector<UINT> got;
  BOOL r0;
  while ((r0 = GetMessage(&m, nullptr, 0, 0)) > 0) {
    got.push_back(m.message);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.lParam, -static_cast<LPARAM>(m.wParam));
    DispatchMessage(&m);
  }
  EXPECT_EQ(r0, 0);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(got, (std::vector<UINT>{WM_APP, WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_APP + 4}));
  EXPECT_EQ(r.Only({WM_APP, WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_APP + 4}), got);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // the quit was taken once
  DestroyWindow(w);
}

TEST(Queue, ThreadMessagesComeInOrderAndAreNotDispatched) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_APP, 1, 0));
  ASSERT_TRUE(PostMessage(nullptr, WM_APP, 2, 0));  // no window: the calling thread
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 9, 0));
  MSG m;
  ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(DispatchMessage(&m), 0);
  ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);  // a posted WM_QUIT ends the loop too
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_TRUE(r.Only({WM_APP}).empty());
  EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_APP, 0, 0));  // no such thread
  DestroyWindow(w);
}

TEST(Queue, PeekFiltersByWindowAndRangeAndNoRemoveLeavesTheMessage) {
  Recorder ra, rb;
  HWND a = usertest::MessageWindow(&ra);
  HWND b = usertest::MessageWindow(&rb);
  PostMessage(a, WM_APP + 1, 0, 0);
  PostMessage(b, WM_APP + 2, 0, 0);
  PostMessage(a, WM_APP + 3, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_APP + 2u);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_APP + 3, WM_APP + 3, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 3u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_APP + 3, WM_APP + 10, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 1u);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 2u);  // still there after the look without removal
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // Filters that cannot match are an error for GetMessage, not a wait for ever.
  HWND gone = b;
  DestroyWindow(b);
  EXPECT_EQ(GetMessage(&m, gone, 0, 0), -1);
  EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
  DestroyWindow(a);
}

TEST(Queue, MessagesToADestroyedWindowAreDropped) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  PostMessage(w, WM_APP, 0, 0);
  PostThreadMessage(GetCurrentThreadId(), WM_APP + 1, 0, 0);
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostMessage(w, WM_APP, 0, 0));
  EXPECT_EQ(SendMessage(w, WM_APP, 0, 0), 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 1u);  // only the thread message is left
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(r.Only({WM_APP}).empty());
  // A new window never takes over the destroyed one's handle.
  Recorder r2;
  HWND w2 = usertest::MessageWindow(&r2);
  EXPECT_NE(w2, w);
  DestroyWindow(w2);
}

TEST(Queue, MessageOnlyWindowsAreNeverShownOrPainted) {
  Recorder r;
  HWND w = CreateWindowEx(0, usertest::RecordingClass("UserTestMessageOnly"), "", WS_VISIBLE, 0, 0,
                          50, 50, HWND_MESSAGE, nullptr, nullptr, &r);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetParent(w), nullptr);
  EXPECT_EQ(UserGetWindowBitmap(w), nullptr);
  EXPECT_EQ(GetDC(w), nullptr);
  InvalidateRect(w, nullptr, TRUE);
  usertest::Drain();
  EXPECT_TRUE(r.Only({WM_PAINT, WM_ERASEBKGND}).empty());
  EXPECT_EQ(GetWindowThreadProcessId(w, nullptr), GetCurrentThreadId());
  DestroyWindow(w);
}

TEST(Queue, PostingStopsAtTheQueueLimitInsteadOfGrowingWithoutBound) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  int accepted = 0;
  while (accepted < 20000 && PostMessage(w, WM_APP, 0, 0)) ++accepted;
  EXPECT_EQ(accepted, 10000);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PostMessage(w, WM_APP, 0, 0));  // room again after one is taken
  DestroyWindow(w);  // drops the rest
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

// A window owned by a helper thread that pumps until told to quit.
struct OwnerThread {
  Recorder recorder;
  HWND window = nullptr;
  DWORD id = 0;
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;

  void Start() {
    thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          auto* self = static_cast<OwnerThread*>(p);
          self->window = usertest::MessageWindow(&self->recorder);
          SetEvent(self->ready);
          MSG m;
          while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
          DestroyWindow(self->window);
          return 0;
        },
        this, 0, &id);
    EXPECT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  }
  void Stop() {
    PostThreadMessage(id, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(ready);
  }
};

TEST(Queue, SendFromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
  OwnerThread owner;
  owner.recorder.replyTo = WM_APP;
  owner.recorder.reply = 1234;
  owner.Start();
  EXPECT_EQ(SendMessage(owner.window, WM_APP, 5, 6), 1234);
  owner.Stop();
  auto& got = owner.recorder.messages;
  auto it = std::find_if(got.begin(), got.end(), [](auto& m) { return m.message == WM_APP; });
  ASSERT_NE(it, got.end());
  EXPECT_EQ(it->threadId, owner.id);
  EXPECT_EQ(it->wParam, 5u);
  EXPECT_EQ(it->lParam, 6);
}

TEST(Queue, SentMessagesAreServedBeforePostedOnes) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  PostMessage(w, WM_APP + 1, 0, 0);
  std::thread sender([w] { SendMessage(w, WM_APP + 2, 0, 0); });
  // Wait until the sent message is queued, then retrieve once.
  while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) Sleep(1);
  MSG m;
  ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, WM_APP + 1u);
  DispatchMessage(&m);
  sender.join();
  EXPECT_EQ(r.Only({WM_APP + 1, WM_APP + 2}), (std::vector<UINT>{WM_APP + 2, WM_APP + 1}));
  DestroyWindow(w);
}

TEST(Queue, AWaitingSenderKeepsServingMessagesSentToIt) {
  // The main thread sends to the owner's window; while handling it, the owner sends back to a
  // window of the main thread, which must be served by the main thread's waiting SendMessage.
  Recorder mine;
  mine.replyTo = WM_APP + 9;
  mine.reply = 99;
  HWND back = usertest::MessageWindow(&mine);
  OwnerThread owner;
  struct Ctx {
    HWND back;
    LRESULT inner = 0;
  } ctx{back};
  owner.recorder.context = &ctx;
  owner.recorder.hook = [](Recorder& r, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg != WM_APP) return DefWindowProc(hwnd, msg, wp, lp);
    auto* c = static_cast<Ctx*>(r.context);
    c->inner = SendMessage(c->back, WM_APP + 9, 0, 0);
    return c->inner + 1;
  };
  owner.Start();
  EXPECT_EQ(SendMessage(owner.window, WM_APP, 0, 0), 100);
  owner.Stop();
  EXPECT_EQ(ctx.inner, 99);
  ASSERT_EQ(mine.Only({WM_APP + 9}).size(), 1u);
  DestroyWindow(back);
}

TEST(Queue, ASendToAThreadThatEndsReturnsInsteadOfHanging) {
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE finish = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  Recorder r;
  struct Ctx {
    HANDLE ready, finish;
    Recorder* r;
    HWND w;
  } ctx{ready, finish, &r, nullptr};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        c->w = usertest::MessageWindow(c->r);
        SetEvent(c->ready);
        // Ends without ever pumping its queue.
        WaitForSingleObject(c->finish, INFINITE);
        return 0;
      },
      &ctx, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  std::thread ender([finish] {
    Sleep(20);
    SetEvent(finish);
  });
  EXPECT_EQ(SendMessage(ctx.w, WM_APP, 0, 0), 0);
  ender.join();
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(IsWindow(ctx.w));  // a thread's windows go with it
  for (HANDLE h : {ready, finish, t}) CloseHandle(h);
}

TEST(Queue, PostingFromManyThreadsLosesNothing) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  constexpr int Threads = 4, PerThread = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < Threads; ++t) {
    posters.emplace_back([w, t] {
      for (int i = 0; i < PerThread; ++i) PostMessage(w, WM_APP, static_cast<WPARAM>(t), i);
    });
  }
  int last[Threads] = {-1, -1, -1, -1};
  int count = 0;
  MSG m;
  while (count < Threads * PerThread && GetMessage(&m, nullptr, 0, 0) > 0) {
    // Each poster's messages keep their order.
    EXPECT_EQ(m.lParam, last[m.wParam] + 1);
    last[m.wParam] = static_cast<int>(m.lParam);
    ++count;
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(count, Threads * PerThread);
  DestroyWindow(w);
}

// A thread's voluntary context switches so far: each time it went to sleep.
long SleepsOfThisThread() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// A thread that waits for one message on its own queue and reports how often it went to sleep
// meanwhile.
struct QueueWaiter {
  std::atomic<DWORD> id{0};
  std::atomic<long> sleeps{-1};
  std::atomic<int> received{0};
  std::thread thread;
  explicit QueueWaiter(bool untilQuit) {
    thread = std::thread([this, untilQuit] {
      MSG m;
      PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts
      id = GetCurrentThreadId();
      const long before = SleepsOfThisThread();
      while (GetMessage(&m, nullptr, 0, 0) > 0) {
        ++received;
        if (!untilQuit) break;
      }
      sleeps = SleepsOfThisThread() - before;
    });
    while (id == 0) std::this_thread::yield();
  }
};

TEST(Queue, APostWakesOnlyTheThreadWhoseQueueItIs) {
  QueueWaiter bystander(false), target(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both asleep in GetMessage
  // Posts spaced out so that each one finds the target asleep again: every one of them wakes
  // it, and none may wake the bystander.
  constexpr int Posts = 40;
  for (int i = 0; i < Posts; ++i) {
    ASSERT_TRUE(PostThreadMessage(target.id, WM_APP, i, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(PostThreadMessage(target.id, WM_QUIT, 0, 0));
  target.thread.join();
  ASSERT_TRUE(PostThreadMessage(bystander.id, WM_APP, 0, 0));
  bystander.thread.join();
  EXPECT_EQ(target.received, Posts);
  EXPECT_EQ(bystander.received, 1);
  // The target slept between posts; the bystander slept once, until its own message (a few more
  // allow for the scheduler's own reasons).
  EXPECT_GE(target.sleeps, Posts / 2);
  EXPECT_LT(bystander.sleeps, 8);
}

}  // namespace
