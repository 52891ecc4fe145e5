// Ownership of state by one thread, checked in every build. State that belongs to one thread keeps
// a ThreadOwner beside it, made on that thread, and each function that must run there begins with
// ONDREL_CHECK_THREAD(owner). A call from any other thread ends the process at once, naming the
// function and both threads: it would otherwise race on state that nothing locks, and a check
// compiled out of the builds that run the tests would check nothing.
#pragma once

#include "platform/WinTypes.h"

class ThreadOwner {
 public:
  ThreadOwner();  // owned by the calling thread
  DWORD Thread() const { return m_thread; }
  bool IsCurrent() const;
  // Reports that function ran on the calling thread instead of the owner, and aborts.
  [[noreturn]] void Fail(const char* function) const;

 private:
  DWORD m_thread;
};

#define ONDREL_CHECK_THREAD(owner)               \
  do {                                           \
    if (!(owner).IsCurrent()) (owner).Fail(__func__); \
  } while (false)
