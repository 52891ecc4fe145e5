// Per-thread message queues: posting, sending across threads, retrieval and dispatch.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

struct QueueTable {
  std::map<DWORD, std::unique_ptr<MessageQueue>> queues;
};

QueueTable& Queues() {
  static QueueTable* table = new QueueTable;  // never destroyed: detached threads may outlive main
  return *table;
}

// Limit of posted messages per queue, as on the platform: posting beyond it fails instead of
// letting a stuck consumer grow the queue without bound.
constexpr std::size_t PostedLimit = 10000;

// Drops the calling thread's queue when the thread ends, for threads that were not started by
// CreateThread (which releases explicitly before signalling its handle).
struct QueueOwner {
  bool active = false;
  ~QueueOwner() {
    if (active) ReleaseCurrentThread();
  }
};
thread_local QueueOwner t_queueOwner;

bool InFilterRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

const HWND ThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

POINT g_cursor{};  // guarded by Lock(); the last injected pointer position, in screen coordinates

// Nothing is left that a retrieval would deliver: the host's descriptor stops being readable.
// Under Lock(), like every arrival, so an arrival after this makes it readable again.
// Its timerfd is set again for the next deadline, which also clears an expiry already read.
void SettleDescriptorLocked(MessageQueue& q) {
  if (q.descriptor < 0 || !q.posted.empty() || !q.sent.empty() || q.quitPending ||
      (QueueBitsLocked(q) & (QS_PAINT | QS_TIMER)))
    return;
  std::uint64_t count = 0;
  ssize_t got = read(q.arrivals, &count, sizeof count);
  (void)got;  // already unreadable
  ArmTimerDescriptorLocked(q);
}

// The descriptor of UserQueueDescriptor: an epoll set, readable while the eventfd of arrivals has
// a count or the timerfd has expired. False (nothing made) when the descriptors cannot be had.
bool MakeDescriptorLocked(MessageQueue& q) {
  const int set = epoll_create1(EPOLL_CLOEXEC);
  const int arrivals = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  epoll_event in{};
  in.events = EPOLLIN;
  bool ok = set >= 0 && arrivals >= 0 && timer >= 0;
  ok = ok && epoll_ctl(set, EPOLL_CTL_ADD, arrivals, &in) == 0 && epoll_ctl(set, EPOLL_CTL_ADD, timer, &in) == 0;
  if (!ok) {
    for (int fd : {set, arrivals, timer}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  q.descriptor = set;
  q.arrivals = arrivals;
  q.timerDescriptor = timer;
  return true;
}

// The retrieval shared by GetMessage and PeekMessage. Order: messages sent from other threads
// are served first (inside the call), then posted and input messages in arrival order, then
// WM_QUIT, then WM_PAINT for a window with a pending update, generated only when nothing else is
// there, then WM_TIMER for a timer that is due. Returns 1 with a message, 0 for WM_QUIT, -1 when
// nothing is there and wait is false.
int Retrieve(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait) {
  std::unique_lock lock(Lock());
  MessageQueue& q = CurrentQueueLocked();
  for (;;) {
    ServeDisplayLocked(lock, q);
    ServeSentLocked(lock, q);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!MatchesFilterLocked(*it, filter, filterMin, filterMax)) continue;
      *out = *it;
      if (remove) q.posted.erase(it);
      q.lastMessageTime = out->time;
      return out->message == WM_QUIT ? 0 : 1;
    }
    if (q.quitPending && InFilterRange(WM_QUIT, filterMin, filterMax)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), g_cursor};
      if (remove) q.quitPending = false;
      q.lastMessageTime = out->time;
      return 0;
    }
    if (InFilterRange(WM_PAINT, filterMin, filterMax) && filter != ThreadMessagesOnly) {
      // Windows come in creation order, so a parent is painted before its children.
      for (auto& [id, w] : WindowsLocked()) {
        if (w->threadId != q.threadId || !NeedsPaintLocked(*w)) continue;
        if (filter && w->handle != filter && !IsDescendantLocked(filter, w->handle)) continue;
        // WM_PAINT stays due until the window validates its update region.
        *out = MSG{w->handle, WM_PAINT, 0, 0, GetTickCount(), g_cursor};
        q.lastMessageTime = out->time;
        return 1;
      }
    }
    if (TakeDueTimerLocked(q, filter, filterMin, filterMax, remove, out)) {
      q.lastMessageTime = out->time;
      return 1;
    }
    SettleDescriptorLocked(q);
    if (!wait) return -1;
    std::chrono::steady_clock::time_point timerDeadline;
    const bool timer = NextTimerDeadlineLocked(q, filter, filterMin, filterMax, &timerDeadline);
    WaitForMessagesLocked(lock, q, nullptr, timer ? &timerDeadline : nullptr);
  }
}

}  // namespace

std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

ChangeSignal& Changed() {
  static ChangeSignal* changed = new ChangeSignal;
  return *changed;
}

MessageQueue::~MessageQueue() {
  for (int fd : {descriptor, arrivals, timerDescriptor}) {
    if (fd >= 0) close(fd);
  }
}

bool MatchesFilterLocked(const MSG& m, HWND filter, UINT filterMin, UINT filterMax) {
  if (filter == ThreadMessagesOnly) {
    if (m.hwnd != nullptr) return false;
  } else if (filter != nullptr) {
    if (m.hwnd != filter && !IsDescendantLocked(filter, m.hwnd)) return false;
  }
  return InFilterRange(m.message, filterMin, filterMax);
}

void QueueChangedLocked(MessageQueue& queue) {
  Changed().NotifyQueue(queue.threadId);
  if (queue.arrivals >= 0) {
    const std::uint64_t one = 1;
    ssize_t written = write(queue.arrivals, &one, sizeof one);
    (void)written;  // a full count is readable already
  }
}

MessageQueue* FindQueueLocked(DWORD threadId) {
  auto& queues = Queues().queues;
  auto it = queues.find(threadId);
  return it == queues.end() ? nullptr : it->second.get();
}

void CreateQueueForThreadLocked(DWORD threadId) {
  auto& slot = Queues().queues[threadId];
  if (!slot) {
    slot = std::make_unique<MessageQueue>();
    slot->threadId = threadId;
  }
}

MessageQueue& CurrentQueueLocked() {
  DWORD id = CurrentThreadId();
  CreateQueueForThreadLocked(id);
  t_queueOwner.active = true;
  return *Queues().queues[id];
}

void FailSentLocked(MessageQueue& queue) {
  for (auto& s : queue.sent) {
    s->result = 0;
    s->done = true;
  }
  queue.sent.clear();
  Changed().notify_all();
}

bool PostFrontLocked(DWORD threadId, const MSG& msg) {
  MessageQueue* q = FindQueueLocked(threadId);
  if (q == nullptr || q->posted.size() >= PostedLimit) return false;
  q->posted.push_front(msg);
  QueueChangedLocked(*q);
  return true;
}

bool PostLocked(DWORD threadId, const MSG& msg) {
  MessageQueue* q = FindQueueLocked(threadId);
  if (q == nullptr || q->posted.size() >= PostedLimit) return false;
  q->posted.push_back(msg);
  QueueChangedLocked(*q);
  return true;
}

LRESULT CallProcedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || w->threadId != CurrentThreadId()) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

bool ServeSentLocked(std::unique_lock<std::mutex>& lock, MessageQueue& queue) {
  bool served = false;
  while (!queue.sent.empty()) {
    std::shared_ptr<SentMessage> s = queue.sent.front();
    queue.sent.pop_front();
    lock.unlock();
    LRESULT result = CallProcedure(s->hwnd, s->message, s->wParam, s->lParam);
    lock.lock();
    s->result = result;
    s->done = true;
    Changed().notify_all();
    served = true;
  }
  return served;
}

void ReleaseCurrentThread() {
  DWORD tid = CurrentThreadId();
  struct Released {
    HWND handle;
    bool shown;
    HBITMAP store;
    std::vector<WindowSurface> surfaces;
    std::vector<HBITMAP> retired;
  };
  std::vector<Released> released;
  {
    std::lock_guard lock(Lock());
    t_queueOwner.active = false;
    MessageQueue* q = FindQueueLocked(tid);
    if (q == nullptr) return;
    FailSentLocked(*q);
    // The thread's windows (and any descendants) go without their procedures being called: the
    // thread that would run them has ended.
    auto& windows = WindowsLocked();
    std::vector<HWND> doomed;
    for (auto& [id, w] : windows) {
      if (w->threadId == tid) doomed.push_back(w->handle);
    }
    std::vector<HWND> descendants;
    for (auto& [id, w] : windows) {
      if (w->threadId == tid) continue;
      HWND h = w->handle;
      if (std::any_of(doomed.begin(), doomed.end(), [h](HWND d) { return IsDescendantLocked(d, h); }))
        descendants.push_back(h);
    }
    doomed.insert(doomed.end(), descendants.begin(), descendants.end());
    for (HWND h : doomed) {
      Window* w = FindWindowLocked(h);
      if (w == nullptr) continue;
      if (Window* parent = FindWindowLocked(w->parent)) {
        auto& c = parent->children;
        c.erase(std::remove(c.begin(), c.end(), h), c.end());
      }
      if (w->windowClass) --w->windowClass->windowCount;
      KillWindowTimersLocked(*w);
      released.push_back({h, !w->messageOnly, w->store, std::move(w->surfaces),
                          std::move(w->retiredStores)});
      if (MessageQueue* owner = FindQueueLocked(w->threadId)) {
        auto& p = owner->posted;
        p.erase(std::remove_if(p.begin(), p.end(), [h](const MSG& m) { return m.hwnd == h; }),
                p.end());
      }
      windows.erase(reinterpret_cast<std::uintptr_t>(h));
    }
    Queues().queues.erase(tid);
    Changed().notify_all();
  }
  for (auto& r : released) {
    if (r.shown) Backend().WindowDestroyed(r.handle);
    ReleaseWindowResources(r.store, r.surfaces, r.retired);
  }
}

DWORD QueueBitsLocked(const MessageQueue& q) {
  DWORD bits = 0;
  if (!q.sent.empty()) bits |= QS_SENDMESSAGE;
  if (q.quitPending) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const MSG& m : q.posted) {
    if (m.message == WM_MOUSEMOVE) {
      bits |= QS_MOUSEMOVE;
    } else if (m.message > WM_MOUSEMOVE && m.message <= WM_MOUSELAST) {
      bits |= QS_MOUSEBUTTON;
    } else if (m.message >= WM_KEYDOWN && m.message <= WM_KEYLAST) {
      bits |= QS_KEY;
    } else {
      bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
  }
  for (auto& [id, w] : WindowsLocked()) {
    if (w->threadId == q.threadId && NeedsPaintLocked(*w)) {
      bits |= QS_PAINT;
      break;
    }
  }
  if (AnyTimerDueLocked(q)) bits |= QS_TIMER;
  return bits;
}

void SetCursorLocked(POINT screen) { g_cursor = screen; }
POINT CursorLocked() { return g_cursor; }

}  // namespace ondrel::user

using namespace ondrel::user;

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd == nullptr) return PostThreadMessage(GetCurrentThreadId(), msg, wp, lp);
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return FALSE;
  return PostLocked(w->threadId, MSG{hwnd, msg, wp, lp, GetTickCount(), g_cursor}) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp) {
  std::lock_guard lock(Lock());
  return PostLocked(threadId, MSG{nullptr, msg, wp, lp, GetTickCount(), g_cursor}) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::unique_lock lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return 0;
  if (w->threadId == CurrentThreadId()) {
    lock.unlock();
    return CallProcedure(hwnd, msg, wp, lp);
  }
  MessageQueue* target = FindQueueLocked(w->threadId);
  if (target == nullptr) return 0;
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, msg, wp, lp});
  target->sent.push_back(sent);
  QueueChangedLocked(*target);
  // While waiting, serve what other threads send to this one, so that two threads sending to
  // each other do not deadlock.
  MessageQueue& own = CurrentQueueLocked();
  while (!sent->done) {
    if (!ServeSentLocked(lock, own) && !sent->done) Changed().wait(lock, own.threadId);
  }
  return sent->result;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) return -1;
  if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !IsWindow(hwnd))
    return -1;
  return Retrieve(msg, hwnd, filterMin, filterMax, true, true);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (msg == nullptr) return FALSE;
  int r = Retrieve(msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, false);
  return r >= 0 ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // The procedure is called only when it is one this thread's timers hold: a WM_TIMER anyone
    // may post, and its lParam must not become a call to wherever it points.
    const auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    {
      std::lock_guard lock(Lock());
      MessageQueue* q = FindQueueLocked(CurrentThreadId());
      if (!q || !HoldsTimerLocked(*q, msg->hwnd, msg->wParam, proc)) return 0;
    }
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  // Key messages come only from a display, which knows the characters its keys stand for; they
  // are posted ahead of everything else, so they follow their key message directly.
  if (msg == nullptr || msg->hwnd == nullptr) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  std::lock_guard lock(Lock());
  std::vector<WPARAM> characters;
  Window* w = FindWindowLocked(msg->hwnd);
  if (w == nullptr || !TranslateKeyLocked(*msg, &characters)) return FALSE;
  const UINT kind = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  for (auto c = characters.rbegin(); c != characters.rend(); ++c) {
    PostFrontLocked(w->threadId, MSG{msg->hwnd, kind, *c, msg->lParam, msg->time, msg->pt});
  }
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lock(Lock());
  MessageQueue& q = CurrentQueueLocked();
  q.quitPending = true;
  q.quitCode = exitCode;
  QueueChangedLocked(q);
}

DWORD GetMessageTime() {
  std::lock_guard lock(Lock());
  return CurrentQueueLocked().lastMessageTime;
}

int UserQueueDescriptor() {
  std::lock_guard lock(Lock());
  MessageQueue& q = CurrentQueueLocked();
  if (q.descriptor < 0 && MakeDescriptorLocked(q)) {
    // What the queue already holds counts as an arrival, and its timers are due as they are.
    QueueChangedLocked(q);
    ArmTimerDescriptorLocked(q);
  }
  return q.descriptor;
}

DWORD GetQueueStatus(UINT flags) {
  std::lock_guard lock(Lock());
  DWORD bits = QueueBitsLocked(CurrentQueueLocked()) & flags;
  return (bits << 16) | bits;
}
