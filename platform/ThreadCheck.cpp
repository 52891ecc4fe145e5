#include "platform/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ThreadIdentity.h"

ThreadOwner::ThreadOwner() : m_thread(ondrel::CurrentThreadId()) {}

bool ThreadOwner::IsCurrent() const { return ondrel::CurrentThreadId() == m_thread; }

void ThreadOwner::Fail(const char* function) const {
  std::fprintf(stderr, "thread check failed: %s ran on thread %u; its state belongs to thread %u\n", function,
               static_cast<unsigned>(ondrel::CurrentThreadId()), static_cast<unsigned>(m_thread));
  std::fflush(stderr);
  std::abort();
}
