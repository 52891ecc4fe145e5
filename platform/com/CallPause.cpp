#include "platform/com/CallPause.h"

#include <utility>

#include "platform/com/PendingPause.h"

namespace {

// The pause the calling thread's next outgoing call ends with, and the event that ends it early.
thread_local DWORD t_replyPause = 0;
thread_local PauseInterrupt* t_replyInterrupt = nullptr;

}  // namespace

void PauseInterrupt::Interrupt() {
  {
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
  }
  m_changed.notify_all();
}

void PauseInterrupt::Reset() {
  std::lock_guard lock(m_mutex);
  m_interrupted = false;
}

bool PauseInterrupt::SleepUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_until(lock, deadline, [this] { return m_interrupted; });
}

bool PauseInterrupt::SleepFor(DWORD milliseconds) {
  return SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

ReplyPause::ReplyPause(DWORD milliseconds, PauseInterrupt* interrupt) {
  t_replyPause = milliseconds;
  t_replyInterrupt = interrupt;
}
ReplyPause::~ReplyPause() {
  t_replyPause = 0;
  t_replyInterrupt = nullptr;
}

PendingPause TakePendingPause() {
  return {std::exchange(t_replyPause, 0), std::exchange(t_replyInterrupt, nullptr)};
}
