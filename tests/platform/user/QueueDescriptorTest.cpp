// The queue's descriptor for a host's own main loop: readable exactly while the thread has
// something to retrieve, whoever put it there, so a loop that sleeps in poll() misses nothing.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"

namespace {

using usertest::Recorder;

bool Readable(int fd, int timeoutMs = 0) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

int Pump() {
  int count = 0;
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessage(&m);
    ++count;
  }
  return count;
}

TEST(QueueDescriptor, ReadableWhileThereIsSomethingToRetrieveAndNotAfterThePumpEmptiedIt) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  ASSERT_NE(w, nullptr);
  PostMessage(w, WM_APP, 0, 0);  // before the descriptor exists: counts all the same
  const int fd = UserQueueDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(UserQueueDescriptor(), fd) << "one descriptor per thread";
  EXPECT_TRUE(Readable(fd));
  // A retrieval that leaves something behind keeps it readable.
  PostMessage(w, WM_APP + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(Pump(), 1);
  EXPECT_FALSE(Readable(fd));

  struct Arrival {
    const char* what;
    void (*make)(HWND);
  } arrivals[] = {
      {"a post", [](HWND window) { PostMessage(window, WM_APP + 2, 0, 0); }},
      {"a thread message", [](HWND) { PostThreadMessage(GetCurrentThreadId(), WM_APP + 3, 0, 0); }},
      {"a quit", [](HWND) { PostQuitMessage(0); }},
  };
  for (const Arrival& a : arrivals) {
    a.make(w);
    EXPECT_TRUE(Readable(fd)) << a.what;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    EXPECT_FALSE(Readable(fd)) << a.what << " taken";
  }
  DestroyWindow(w);
}

TEST(QueueDescriptor, APaintDueMakesItReadableUntilThePaintIsDone) {
  Recorder r;
  HWND w = usertest::TopWindow(&r, 40, 30);
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  const int fd = UserQueueDescriptor();
  Pump();
  ASSERT_FALSE(Readable(fd));
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_TRUE(Readable(fd));
  Pump();  // the default procedure validates the window in its paint
  EXPECT_FALSE(Readable(fd));
  DestroyWindow(w);
  Pump();
}

TEST(QueueDescriptor, PostsAndSendsFromAnotherThreadWakeALoopAsleepInPoll) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  const int fd = UserQueueDescriptor();
  Pump();
  ASSERT_FALSE(Readable(fd));
  std::thread poster([w] { PostMessage(w, WM_APP, 7, 0); });
  EXPECT_TRUE(Readable(fd, 10000)) << "a post from another thread";
  poster.join();
  EXPECT_EQ(Pump(), 1);
  ASSERT_FALSE(Readable(fd));

  LRESULT answer = 0;
  r.replyTo = WM_APP + 5;
  r.reply = 42;
  std::thread sender([w, &answer] { answer = SendMessage(w, WM_APP + 5, 0, 0); });
  EXPECT_TRUE(Readable(fd, 10000)) << "a send from another thread";
  Pump();  // serves the send
  sender.join();
  EXPECT_EQ(answer, 42);
  EXPECT_FALSE(Readable(fd));
  DestroyWindow(w);
}

}  // namespace
