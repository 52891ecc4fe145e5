// Timers of threads and windows, whose WM_TIMER the thread's own retrievals make when it is due.
#include <sys/timerfd.h>

#include <algorithm>
#include <ctime>

#include "platform/Allocation.h"
#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

using Clock = std::chrono::steady_clock;

// Timers per thread, beyond which SetTimer fails instead of letting a runaway caller grow the
// queue without bound.
constexpr std::size_t TimerLimit = 10000;

UINT ClampElapse(UINT elapse) { return std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM); }

QueueTimer* FindTimerLocked(MessageQueue& q, HWND hwnd, UINT_PTR id) {
  auto it = std::find_if(q.timers.begin(), q.timers.end(), [&](const QueueTimer& t) { return t.hwnd == hwnd && t.id == id; });
  return it == q.timers.end() ? nullptr : &*it;
}

// A fresh identifier for a thread timer: the next after the last one given, skipping 0 and those
// in use, so that a killed timer's identifier is not handed out again soon.
UINT_PTR NewThreadTimerIdLocked(MessageQueue& q) {
  for (;;) {
    UINT_PTR id = ++q.lastThreadTimerId;
    if (id != 0 && !FindTimerLocked(q, nullptr, id)) return id;
  }
}

timespec ToTimespec(Clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

}  // namespace

bool TakeDueTimerLocked(MessageQueue& q, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* out) {
  if (q.timers.empty()) return false;
  const auto now = Clock::now();
  QueueTimer* due = nullptr;
  for (QueueTimer& t : q.timers) {
    if (t.due > now || (due && due->due <= t.due)) continue;
    if (MatchesFilterLocked(MSG{t.hwnd, WM_TIMER, t.id, 0, 0, {}}, filter, filterMin, filterMax)) due = &t;
  }
  if (!due) return false;
  *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), GetTickCount(), CursorLocked()};
  if (remove) {
    due->due = now + std::chrono::milliseconds(due->elapse);
    ArmTimerDescriptorLocked(q);
  }
  return true;
}

bool AnyTimerDueLocked(const MessageQueue& q) {
  if (q.timers.empty()) return false;
  const auto now = Clock::now();
  return std::any_of(q.timers.begin(), q.timers.end(), [now](const QueueTimer& t) { return t.due <= now; });
}

bool NextTimerDeadlineLocked(const MessageQueue& q, HWND filter, UINT filterMin, UINT filterMax,
                             Clock::time_point* deadline) {
  bool found = false;
  for (const QueueTimer& t : q.timers) {
    if (found && *deadline <= t.due) continue;
    if (!MatchesFilterLocked(MSG{t.hwnd, WM_TIMER, t.id, 0, 0, {}}, filter, filterMin, filterMax)) continue;
    *deadline = t.due;
    found = true;
  }
  return found;
}

bool HoldsTimerLocked(const MessageQueue& q, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  return std::any_of(q.timers.begin(), q.timers.end(),
                     [&](const QueueTimer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

void KillWindowTimersLocked(const Window& w) {
  MessageQueue* q = FindQueueLocked(w.threadId);
  if (!q) return;
  const auto gone = std::remove_if(q->timers.begin(), q->timers.end(), [&](const QueueTimer& t) { return t.hwnd == w.handle; });
  if (gone == q->timers.end()) return;
  q->timers.erase(gone, q->timers.end());
  ArmTimerDescriptorLocked(*q);
}

void ArmTimerDescriptorLocked(MessageQueue& q) {
  if (q.timerDescriptor < 0) return;
  itimerspec setting{};  // all zero: disarmed
  Clock::time_point deadline;
  if (NextTimerDeadlineLocked(q, nullptr, 0, 0, &deadline)) {
    setting.it_value = ToTimespec(deadline);
    // A zero value would disarm it; a deadline at the clock's origin has passed all the same.
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  }
  // Setting it also clears an expiry not yet read, so it stops being readable until the deadline.
  timerfd_settime(q.timerDescriptor, TFD_TIMER_ABSTIME, &setting, nullptr);
}

}  // namespace ondrel::user

using namespace ondrel::user;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::lock_guard lock(Lock());
  if (hwnd) {
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->threadId != CurrentThreadId()) return 0;
  }
  MessageQueue& q = CurrentQueueLocked();
  const auto due = Clock::now() + std::chrono::milliseconds(ClampElapse(elapse));
  QueueTimer* existing = FindTimerLocked(q, hwnd, id);
  if (!hwnd && !existing) id = NewThreadTimerIdLocked(q);
  if (existing) {
    existing->elapse = ClampElapse(elapse);
    existing->proc = proc;
    existing->due = due;
  } else {
    if (q.timers.size() >= TimerLimit) return 0;
    if (FAILED(TryAllocate([&] { q.timers.push_back(QueueTimer{hwnd, id, ClampElapse(elapse), proc, due}); })))
      return 0;
  }
  ArmTimerDescriptorLocked(q);
  return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(Lock());
  MessageQueue* q = FindQueueLocked(CurrentThreadId());
  if (!q) return FALSE;
  QueueTimer* t = FindTimerLocked(*q, hwnd, id);
  if (!t) return FALSE;
  q->timers.erase(q->timers.begin() + (t - q->timers.data()));
  ArmTimerDescriptorLocked(*q);
  return TRUE;
}
