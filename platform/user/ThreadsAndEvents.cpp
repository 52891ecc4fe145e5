// Threads and events, the objects a thread can wait on; the waits, and time.
#include <chrono>
#include <thread>

#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

enum class ObjectKind { Event, Thread };

// A waitable object. Handles reference it; a running thread keeps its own object alive, so a
// thread handle may be closed while the thread runs.
struct WaitableObject {
  ObjectKind kind;
  bool signalled = false;
  bool manualReset = true;
  DWORD exitCode = STILL_ACTIVE;
};

struct HandleTable {
  std::map<std::uintptr_t, std::shared_ptr<WaitableObject>> objects;
  // Handle values are never reused, so a stale handle fails instead of naming another object.
  std::uintptr_t next = 0x1000;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // never destroyed: detached threads may outlive main
  return *table;
}

HANDLE InsertLocked(std::shared_ptr<WaitableObject> object) {
  HandleTable& t = Handles();
  std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<WaitableObject> FindLocked(HANDLE handle) {
  auto& objects = Handles().objects;
  auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == objects.end() ? nullptr : it->second;
}

// Tests whether the object satisfies a wait; an auto-reset event is consumed by a satisfied wait.
bool IsSignalled(const WaitableObject& o) { return o.signalled; }
void Consume(WaitableObject& o) {
  if (o.kind == ObjectKind::Event && !o.manualReset) o.signalled = false;
}

// A message wait wakes for what the queue holds of the mask's kinds.
bool QueueMatchesMaskLocked(const MessageQueue& q, DWORD mask) { return (QueueBitsLocked(q) & mask) != 0; }

using Clock = std::chrono::steady_clock;

// The common wait: handles (all or any), optionally the caller's queue for a wake mask.
DWORD WaitCore(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, bool withQueue,
               DWORD wakeMask) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) return WAIT_FAILED;
  if (count == 0 && !withQueue && milliseconds == INFINITE) return WAIT_FAILED;  // would never end
  std::unique_lock lock(Lock());
  std::vector<std::shared_ptr<WaitableObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto o = FindLocked(handles[i]);
    if (!o) return WAIT_FAILED;
    objects.push_back(std::move(o));
  }
  MessageQueue* queue = withQueue ? &CurrentQueueLocked() : nullptr;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  bool timedOut = false;
  for (;;) {
    if (queue) ServeDisplayLocked(lock, *queue);
    // Message waits look at what the queue holds now, not only at what arrived since the last
    // look, so a message posted just before the wait is never missed; a loop that drains the
    // queue after each wake behaves the same either way.
    bool message = queue && QueueMatchesMaskLocked(*queue, wakeMask);
    if (waitAll) {
      // All handles signalled, and with a queue also a message of the mask.
      bool all = true;
      for (auto& o : objects) all = all && IsSignalled(*o);
      if (all && (!queue || message)) {
        for (auto& o : objects) Consume(*o);
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (IsSignalled(*objects[i])) {
          Consume(*objects[i]);
          return WAIT_OBJECT_0 + i;
        }
      }
      if (message) return WAIT_OBJECT_0 + count;
    }
    // The conditions are checked once more after the deadline, so a signal racing it is taken.
    if (timedOut) return WAIT_TIMEOUT;
    if (queue) {
      // A wait that wakes for timers wakes when the next one is due.
      Clock::time_point timerDeadline;
      const bool timer = (wakeMask & QS_TIMER) && NextTimerDeadlineLocked(*queue, nullptr, 0, 0, &timerDeadline);
      timedOut = !WaitForMessagesLocked(lock, *queue, milliseconds == INFINITE ? nullptr : &deadline,
                                        timer ? &timerDeadline : nullptr);
    } else if (milliseconds == INFINITE) {
      Changed().wait(lock);
    } else if (Changed().wait_until(lock, deadline) == std::cv_status::timeout) {
      timedOut = true;
    }
  }
}

struct ThreadStart {
  LPTHREAD_START_ROUTINE start;
  LPVOID param;
  DWORD id;
  std::shared_ptr<WaitableObject> object;
};

void RunThread(ThreadStart s) {
  AdoptThreadId(s.id);
  DWORD code = s.start(s.param);
  ReleaseCurrentThread();
  std::lock_guard lock(Lock());
  s.object->exitCode = code;
  s.object->signalled = true;
  Changed().notify_all();
}

}  // namespace

}  // namespace ondrel::user

using namespace ondrel::user;

HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId) {
  // Threads cannot be created suspended: there is no call to resume them.
  if (start == nullptr || (flags & CREATE_SUSPENDED)) return nullptr;
  auto object = std::make_shared<WaitableObject>();
  object->kind = ObjectKind::Thread;
  object->manualReset = true;
  DWORD id = AllocateThreadId();
  HANDLE handle;
  {
    std::lock_guard lock(Lock());
    handle = InsertLocked(object);
    // The queue exists from the start, so messages posted right after creation are kept.
    CreateQueueForThreadLocked(id);
  }
  // Not through TryAllocate: a thread the system cannot start is an exception of its own
  // (std::system_error), besides running out of memory, and either leaves no thread behind.
  try {
    std::thread(RunThread, ThreadStart{start, param, id, object}).detach();
  } catch (...) {
    std::lock_guard lock(Lock());
    Handles().objects.erase(reinterpret_cast<std::uintptr_t>(handle));
    if (MessageQueue* q = FindQueueLocked(id)) FailSentLocked(*q);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return handle;
}

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, LPCSTR) {
  // Names are not shared between events: every event is private to its creator.
  auto object = std::make_shared<WaitableObject>();
  object->kind = ObjectKind::Event;
  object->manualReset = manualReset != FALSE;
  object->signalled = initialState != FALSE;
  std::lock_guard lock(Lock());
  return InsertLocked(std::move(object));
}

BOOL SetEvent(HANDLE event) {
  std::lock_guard lock(Lock());
  auto o = FindLocked(event);
  if (!o || o->kind != ObjectKind::Event) return FALSE;
  o->signalled = true;
  Changed().notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::lock_guard lock(Lock());
  auto o = FindLocked(event);
  if (!o || o->kind != ObjectKind::Event) return FALSE;
  o->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitCore(1, &handle, false, milliseconds, false, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0) return WAIT_FAILED;
  return WaitCore(count, handles, waitAll != FALSE, milliseconds, false, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  return WaitCore(count, handles, waitAll != FALSE, milliseconds, true, wakeMask);
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<WaitableObject> released;  // destroyed after the lock is dropped
  std::lock_guard lock(Lock());
  auto& objects = Handles().objects;
  auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects.end()) return FALSE;
  released = std::move(it->second);
  objects.erase(it);
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  std::lock_guard lock(Lock());
  auto o = FindLocked(thread);
  if (!o || o->kind != ObjectKind::Thread || exitCode == nullptr) return FALSE;
  *exitCode = o->exitCode;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

DWORD GetCurrentThreadId() { return CurrentThreadId(); }

DWORD GetTickCount() {
  static const Clock::time_point start = Clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Counts from the first call, wrapping after 49.7 days as the platform's counter does.
  return static_cast<DWORD>(static_cast<std::uint64_t>(ms) + 1);
}
