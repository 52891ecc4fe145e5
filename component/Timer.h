// The refresh timer: a thread of its own that, every interval, calls the control's tick through a
// marshalled reference, so that the tick itself always runs on the control's thread, between
// other calls, and needs no lock.
//
// CTimer is a base of the control class. Derived is the control; TickInterface is its interface
// with the tick (`_OnTimer`), identified by *TickIid, and the control must be convertible to it.
#pragma once

#include <atomic>
#include <utility>

#include "platform/ThreadCheck.h"
#include "platform/com/Apartment.h"
#include "platform/com/CallPause.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"
#include "platform/user/User.h"

template <class Derived, class TickInterface, const IID* TickIid>
class CTimer {
 public:
  CTimer() = default;
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Runs on the control's thread. Stores the interval even when the thread already runs, so that
  // the running thread uses it from its next pause on; starts the thread only when none runs.
  void Start(DWORD interval) {
    ONDREL_CHECK_THREAD(m_owner);
    m_interval.store(interval, std::memory_order_relaxed);
    if (m_running.load(std::memory_order_relaxed) != 0) return;
    m_running.store(1, std::memory_order_relaxed);
    ReleaseStream();
    TickInterface* self = static_cast<TickInterface*>(static_cast<Derived*>(this));
    // A reference that cannot be marshalled leaves no stream, and then no thread is made: it
    // would only sleep without ever calling, and it would hold nothing that keeps the control
    // alive while it reads the flag.
    if (FAILED(CoMarshalInterThreadInterfaceInStream(*TickIid, self, &m_stream)) || !m_stream) {
      m_stream = nullptr;
      return;
    }
    // Stop wakes the thread from its pause, so that a deactivation never waits the pause out.
    m_wake.Reset();
    m_thread = CreateThread(nullptr, 0, &CTimer::ThreadProc, this, 0, &m_threadId);
    // Without a thread nothing will consume the stream; taking the reference back here keeps the
    // control from being held alive by a packet nobody reads.
    if (!m_thread) ReleaseStream();
  }

  // Runs on the control's thread. Waits for the thread to end while still dispatching this
  // thread's messages: a tick call on its way needs this thread to run it before the refresh
  // thread can see the cleared flag and end.
  void Stop() {
    ONDREL_CHECK_THREAD(m_owner);
    if (m_running.load(std::memory_order_relaxed) == 0) return;
    m_running.store(0, std::memory_order_relaxed);
    if (!m_thread) return;
    m_wake.Interrupt();
    WaitWithMessageLoop(m_thread);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }

  bool TimerRunning() const { return m_running.load(std::memory_order_relaxed) != 0; }
  DWORD TimerInterval() const { return m_interval.load(std::memory_order_relaxed); }
  // The refresh thread's id while it exists, 0 otherwise (control's thread only).
  DWORD TimerThreadId() const { return m_threadId; }

 protected:
  // Destruction does not stop the thread and need not: while it runs, its tick reference keeps
  // the control alive, so a control can only be destroyed after a deactivation stopped it.
  ~CTimer() { ReleaseStream(); }

 private:
  static DWORD ThreadProc(LPVOID parameter) {
    static_cast<CTimer*>(parameter)->Run();
    return 0;
  }

  // The refresh thread. It reads the flag and the interval, owns the tick reference and the
  // stream it is handed, and touches nothing else of the control.
  void Run() {
    CoInitialize(nullptr);
    m_tick = nullptr;
    // Until the stream is consumed its packet holds a reference to the control, and from then on
    // the tick reference does; once neither exists the control may go at any moment, so past
    // that point the thread touches none of its members.
    IStream* stream = m_stream;
    m_stream = nullptr;
    ComPtr<TickInterface> tick;
    if (FAILED(CoGetInterfaceAndReleaseStream(stream, *TickIid, OutVoid(tick))) || !tick) {
      CoUninitialize();
      return;
    }
    m_tick = std::move(tick);
    // The pause before the first tick; Stop cuts it short.
    m_wake.SleepFor(m_interval.load(std::memory_order_relaxed));
    while (m_running.load(std::memory_order_relaxed) != 0) {
      // Waits for the tick to have run on the control's thread, and then for the pause before the
      // next one, in one wait: the thread is woken once per tick. Its status is of no interest.
      ReplyPause pause(m_interval.load(std::memory_order_relaxed), &m_wake);
      m_tick->_OnTimer();
    }
    ComPtr<TickInterface> last = std::move(m_tick);
    last = nullptr;
    CoUninitialize();
  }

  // Takes back a marshalled reference no thread has consumed: unmarshalled at home it is the
  // control itself, released at once.
  void ReleaseStream() {
    if (!m_stream) return;
    IStream* stream = m_stream;
    m_stream = nullptr;
    ComPtr<TickInterface> self;
    CoGetInterfaceAndReleaseStream(stream, *TickIid, OutVoid(self));
  }

  std::atomic<DWORD> m_interval{0};  // milliseconds before each tick
  // Written only by the control's thread, read by the refresh thread before and after each tick.
  // Atomic so that this cross-thread read is well defined; relaxed order is enough, because the
  // flag carries no other data with it: the thread only decides whether to go on.
  std::atomic<LONG> m_running{0};
  HANDLE m_thread = nullptr;  // control's thread
  // Interrupted by Stop, reset by Start before the thread exists; the thread pauses on it.
  PauseInterrupt m_wake;
  DWORD m_threadId = 0;       // control's thread
  // Written by Start before the thread exists, taken by the thread (or by Start back when no
  // thread could be made); thread creation orders the two.
  IStream* m_stream = nullptr;
  ComPtr<TickInterface> m_tick;  // refresh thread only
  const ThreadOwner m_owner;     // the control's thread
};
