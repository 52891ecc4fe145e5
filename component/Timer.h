// The refresh timer: a timer of the control's own thread, whose message that thread's message
// waits make when the interval has passed, so that the tick runs there, between other messages,
// and needs no lock, and no other thread wakes for it.
//
// CTimer is a base of the control class. Derived is the control; TickInterface is its interface
// with the tick (`_OnTimer`), and the control must be convertible to it.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/ThreadCheck.h"
#include "platform/com/ComPtr.h"
#include "platform/user/User.h"

template <class Derived, class TickInterface>
class CTimer {
 public:
  CTimer() = default;
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Stores the interval even when the timer already runs, so that the running timer uses it from
  // its next pause on; sets the timer only when none runs. The first tick comes an interval after
  // the start. A timer the platform cannot give is not reported: there are no ticks then, and
  // Stop has nothing to end.
  void Start(DWORD interval) {
    ONDREL_CHECK_THREAD(m_owner);
    m_interval = interval;
    if (m_running) return;
    m_running = 1;
    m_dueAt = DueFromNow();
    m_timerId = SetTimer(nullptr, 0, m_interval, &CTimer::OnTimerMessage);
    if (!m_timerId) return;
    // While the timer runs it holds the control, which therefore cannot be destroyed before a
    // stop; a host that lets go of an active control leaves it running, as it left it.
    m_tick = static_cast<TickInterface*>(static_cast<Derived*>(this));
    TimerList& running = Running();
    std::lock_guard lock(running.mutex);
    m_next = running.first;
    running.first = this;
  }

  // Ends the ticks: none comes after Stop returns. A tick whose time has come but which this
  // thread has not yet taken from its queue is on its way, and runs first, here.
  void Stop() {
    ONDREL_CHECK_THREAD(m_owner);
    if (!m_running) return;
    if (m_timerId && Clock::now() >= m_dueAt) Tick();
    // The tick may have stopped the timer itself (a host deactivating from its event).
    if (!m_running) return;
    m_running = 0;
    if (!m_timerId) return;
    KillTimer(nullptr, m_timerId);
    {
      TimerList& running = Running();
      std::lock_guard lock(running.mutex);
      for (CTimer** link = &running.first; *link; link = &(*link)->m_next) {
        if (*link == this) {
          *link = m_next;
          break;
        }
      }
    }
    m_next = nullptr;
    m_timerId = 0;
    // The caller of a deactivation holds a reference of its own, so this is never the last.
    m_tick = nullptr;
  }

  bool TimerRunning() const { return m_running != 0; }
  DWORD TimerInterval() const { return m_interval; }
  // The platform timer's identifier while it is set, 0 otherwise.
  UINT_PTR TimerId() const { return m_timerId; }

 protected:
  ~CTimer() = default;

 private:
  using Clock = std::chrono::steady_clock;

  // When the platform will make the timer's next message, if it is set now: the interval, held
  // within the platform's bounds.
  Clock::time_point DueFromNow() const {
    return Clock::now() + std::chrono::milliseconds(std::clamp<DWORD>(m_interval, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  }

  // Every timer that is set, so that a timer's message finds its control: the platform names a
  // thread's timer by an identifier it chooses, unique within that thread. One list for the
  // process rather than one per thread, because the module, which may be unloaded, keeps no
  // thread-local storage. A timer is linked and unlinked on its own thread, under the lock, and
  // its identifier does not change while it is linked.
  struct TimerList {
    std::mutex mutex;
    CTimer* first = nullptr;
  };
  static TimerList& Running() {
    static TimerList list;
    return list;
  }

  // The platform calls this for the timer's message, on the thread that set the timer.
  static void OnTimerMessage(HWND, UINT, UINT_PTR id, DWORD) {
    CTimer* found = nullptr;
    {
      TimerList& running = Running();
      std::lock_guard lock(running.mutex);
      for (CTimer* timer = running.first; timer && !found; timer = timer->m_next) {
        if (timer->m_timerId == id && timer->m_owner.IsCurrent()) found = timer;
      }
    }
    // Only this thread stops its timers, so the one found is still there.
    if (found) found->Tick();
  }

  // One tick, through the control's interface, and then the pause before the next one, counted
  // from now with the interval as it is now: each tick starts an interval after the previous one
  // finished, however long it took. A tick asked for while one runs (a host pumping messages
  // from inside it) is not nested but comes after the pause.
  void Tick() {
    if (!m_running || m_ticking) return;
    // The control stays alive through its tick, whatever the host does meanwhile.
    ComPtr<TickInterface> tick = m_tick;
    m_ticking = true;
    tick->_OnTimer();
    m_ticking = false;
    if (!m_running || !m_timerId) return;
    m_dueAt = DueFromNow();
    SetTimer(nullptr, m_timerId, m_interval, &CTimer::OnTimerMessage);
  }

  // Every member is the control's thread's, but the link, which is the list's.
  DWORD m_interval = 0;  // milliseconds before each tick
  LONG m_running = 0;    // non-zero from Start to Stop
  UINT_PTR m_timerId = 0;
  Clock::time_point m_dueAt;  // when the platform makes the next tick's message
  bool m_ticking = false;
  ComPtr<TickInterface> m_tick;  // the control, held while the timer is set
  CTimer* m_next = nullptr;  // in the list of timers that are set, under its lock
  const ThreadOwner m_owner;  // the control's thread
};
