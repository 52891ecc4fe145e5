// The message waits' side of a display connection: the thread that serves the connection sleeps
// in poll() on the connection and on an eventfd that every notification of the window system
// writes while someone polls, so the queue, the calls of other threads and the display wake one
// loop, and nothing spins.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

IDisplayService* g_service = nullptr;  // guarded by Lock()
// Set while the serving thread is inside Serve, so that a window procedure that pumps messages
// from there does not start a second round of the same input.
thread_local bool t_serving = false;

IDisplayService* ServiceForLocked(const MessageQueue& queue) {
  return g_service != nullptr && g_service->ServingThread() == queue.threadId ? g_service : nullptr;
}

}  // namespace

// A waiter is in the list from before it sleeps until after it wakes, both under Lock(), so a
// notification made under Lock() cannot fall between its check and its sleep. Its condition
// variable leaves the list before it is destroyed, so a notifier never reaches a dead one.
class ChangeSignal::Registration {
 public:
  Registration(ChangeSignal& signal, DWORD queue) : m_signal(signal) {
    m_waiter.queue = queue;
    std::lock_guard list(signal.m_listLock);
    m_waiter.next = signal.m_waiters;
    if (signal.m_waiters) signal.m_waiters->prev = &m_waiter;
    signal.m_waiters = &m_waiter;
  }
  ~Registration() {
    std::lock_guard list(m_signal.m_listLock);
    if (m_waiter.prev) m_waiter.prev->next = m_waiter.next;
    else m_signal.m_waiters = m_waiter.next;
    if (m_waiter.next) m_waiter.next->prev = m_waiter.prev;
  }
  std::condition_variable& Wake() { return m_waiter.wake; }

 private:
  ChangeSignal& m_signal;
  Waiter m_waiter;
};

void ChangeSignal::wait(std::unique_lock<std::mutex>& lock, DWORD queueThread) {
  Registration registration(*this, queueThread);
  registration.Wake().wait(lock);
}

std::cv_status ChangeSignal::wait_until(std::unique_lock<std::mutex>& lock,
                                        std::chrono::steady_clock::time_point deadline, DWORD queueThread) {
  Registration registration(*this, queueThread);
  return registration.Wake().wait_until(lock, deadline);
}

void ChangeSignal::WakePoller() {
  // A poller counts itself in before it looks at what it waits for, so either it sees the change
  // or this sees it and leaves a count in the eventfd that its poll() returns for.
  if (m_pollers.load() > 0) {
    const std::uint64_t one = 1;
    ssize_t written = write(m_wakeFd, &one, sizeof one);
    (void)written;  // a full counter already wakes the poller
  }
}

void ChangeSignal::notify_all() {
  {
    std::lock_guard list(m_listLock);
    for (Waiter* w = m_waiters; w; w = w->next) w->wake.notify_one();
  }
  WakePoller();
}

void ChangeSignal::NotifyQueue(DWORD threadId) {
  {
    std::lock_guard list(m_listLock);
    for (Waiter* w = m_waiters; w; w = w->next) {
      if (w->queue == threadId) w->wake.notify_one();
    }
  }
  if (m_pollers.load() > 0 && m_pollingThread.load() == threadId) WakePoller();
}

bool ChangeSignal::WaitWithConnection(std::unique_lock<std::mutex>& lock, IDisplayService& service,
                                      int timeoutMs) {
  if (m_wakeFd < 0) m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wakeFd < 0) {
    // Without an eventfd (out of descriptors) notifications still wake the condition variable,
    // and the connection is looked at every few milliseconds.
    if (service.TakeWork()) return true;
    constexpr auto Glance = std::chrono::milliseconds(5);
    auto wait = timeoutMs < 0 ? Glance : std::min<std::chrono::milliseconds>(Glance, std::chrono::milliseconds(timeoutMs));
    wait_until(lock, std::chrono::steady_clock::now() + wait, service.ServingThread());
    return timeoutMs < 0 || wait.count() < timeoutMs;
  }
  m_pollingThread.store(service.ServingThread());
  m_pollers.fetch_add(1);
  if (service.TakeWork()) {
    m_pollers.fetch_sub(1);
    return true;
  }
  pollfd fds[2] = {{service.ConnectionFd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  lock.unlock();
  int r;
  do {
    r = poll(fds, 2, timeoutMs);
  } while (r < 0 && errno == EINTR);
  m_pollers.fetch_sub(1);
  if (fds[1].revents & POLLIN) {
    std::uint64_t count;
    ssize_t got = read(m_wakeFd, &count, sizeof count);
    (void)got;
  }
  lock.lock();
  return r != 0;
}

void SetDisplayService(IDisplayService* service) {
  std::lock_guard lock(Lock());
  g_service = service;
  Changed().notify_all();
}

void ServeDisplayLocked(std::unique_lock<std::mutex>& lock, const MessageQueue& queue) {
  IDisplayService* service = ServiceForLocked(queue);
  if (service == nullptr || t_serving) return;
  t_serving = true;
  lock.unlock();
  service->Serve();
  lock.lock();
  t_serving = false;
}

bool WaitForMessagesLocked(std::unique_lock<std::mutex>& lock, const MessageQueue& queue,
                           const std::chrono::steady_clock::time_point* deadline,
                           const std::chrono::steady_clock::time_point* timerDeadline) {
  // A timer's deadline ends the wait too: its message is made by the retrieval, not posted by
  // anyone, so nothing else would wake the thread for it. That wake is not the caller's timeout.
  if (timerDeadline && (!deadline || *timerDeadline < *deadline)) {
    WaitUntilLocked(lock, queue, timerDeadline);
    return true;
  }
  return WaitUntilLocked(lock, queue, deadline);
}

bool WaitUntilLocked(std::unique_lock<std::mutex>& lock, const MessageQueue& queue,
                     const std::chrono::steady_clock::time_point* deadline) {
  IDisplayService* service = ServiceForLocked(queue);
  if (service == nullptr || t_serving) {
    if (deadline == nullptr) {
      Changed().wait(lock, queue.threadId);
      return true;
    }
    return Changed().wait_until(lock, *deadline, queue.threadId) != std::cv_status::timeout;
  }
  int timeoutMs = -1;
  if (deadline != nullptr) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
    timeoutMs = left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
  }
  if (timeoutMs == 0) return service->TakeWork();
  return Changed().WaitWithConnection(lock, *service, timeoutMs);
}

bool TranslateKeyLocked(const MSG& key, std::vector<WPARAM>* characters) {
  return g_service != nullptr && g_service->TranslateKey(key, characters);
}

}  // namespace ondrel::user
