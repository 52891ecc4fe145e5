// The pauses of a thread that calls into another apartment again and again, as a refresh timer's
// thread does: a pause another thread can cut short, and the pause that begins inside the call
// so that the thread wakes once per call. Apart from the apartment's own API: only such a caller
// needs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/WinTypes.h"

// What ends a pause early, from another thread: a timer's stop. Once interrupted, every pause
// that waits on it ends at once, until it is reset.
class PauseInterrupt {
 public:
  void Interrupt();
  void Reset();
  // Sleeps until the deadline or the interrupt; true when interrupted.
  bool SleepUntil(std::chrono::steady_clock::time_point deadline);
  bool SleepFor(DWORD milliseconds);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_interrupted = false;
};

// A thread that calls another apartment and then pauses, as a timer's thread does between ticks,
// can have the pause begin inside the call: while a ReplyPause is in scope, the thread's next
// call to another apartment (through ApartmentCall, so through any proxy) returns `milliseconds`
// after the call finished there, or failed, instead of at once. The thread then sleeps through the
// reply and the pause in one wait and is woken once per call instead of twice. While it pauses it
// sleeps, as a timer's thread does, and nothing else in the process wakes it; only while a reply is
// later than expected does it wait as any apartment does, serving its own queue. The pause never
// ends early, unless interrupt (when given) is interrupted: then the call returns as soon as it
// has finished.
class ReplyPause {
 public:
  explicit ReplyPause(DWORD milliseconds, PauseInterrupt* interrupt = nullptr);
  ~ReplyPause();
  ReplyPause(const ReplyPause&) = delete;
  ReplyPause& operator=(const ReplyPause&) = delete;
};
