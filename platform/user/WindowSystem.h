// Shared state of the window system: the window table, the per-thread message queues and the
// threads and events waited on. Internal to the platform library.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ThreadIdentity.h"
#include "platform/user/User.h"

struct GdiPixels;

namespace ondrel::user {

// One lock guards every window, queue and waitable object. Contention does not matter at the scale
// of a control and its few helper threads, and a single lock leaves no lock order to get wrong.
// Window procedures, display backends and drawing calls always run with it released.
std::mutex& Lock();

struct IDisplayService;

// Notified whenever a queue gains something to deliver or a waitable object becomes signalled;
// every waiter re-checks its own condition. A change to one thread's queue wakes only the
// threads waiting on that queue (NotifyQueue); anything else wakes every waiter (notify_all).
// Each waiting thread sleeps on a condition variable of its own, so a post to one queue does
// not wake every thread that waits in the process. A thread that serves a display connection
// waits in WaitWithConnection instead, and a notification meant for it wakes it there too.
// Waits are made with Lock() held; notifications may come from threads that do not hold it (a
// display's own lock guards its changes), so the list of waiters has a lock of its own, taken
// after Lock() and never the other way round.
class ChangeSignal {
 public:
  void notify_all();
  // What the queue of the thread threadId holds has changed.
  void NotifyQueue(DWORD threadId);
  // Sleeps until a notification for everyone or, when queueThread is not 0, for that thread's
  // queue (or a spurious wake-up).
  void wait(std::unique_lock<std::mutex>& lock, DWORD queueThread = 0);
  std::cv_status wait_until(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                            DWORD queueThread = 0);
  // Releases the lock and sleeps until a notification, until the service's connection is
  // readable or it has work of its own, or for at most timeoutMs (−1: no limit); the lock is held
  // again on return. False when the time ran out.
  bool WaitWithConnection(std::unique_lock<std::mutex>& lock, IDisplayService& service, int timeoutMs);

 private:
  struct Waiter {
    std::condition_variable wake;
    DWORD queue = 0;  // 0: woken by notify_all only
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
  };
  class Registration;
  void WakePoller();

  std::mutex m_listLock;
  Waiter* m_waiters = nullptr;  // every thread asleep in wait or wait_until; under m_listLock
  std::atomic<int> m_pollers{0};
  std::atomic<DWORD> m_pollingThread{0};  // the thread in poll(), while m_pollers is not 0
  int m_wakeFd = -1;  // an eventfd, made by the first poller under Lock()
};
ChangeSignal& Changed();

// A message sent from another thread, waiting for its owner to serve it.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

// A timer of a thread (hwnd null) or of one of its windows. Its message is never queued: the
// thread's retrievals make it when the deadline has passed and nothing else is there to deliver.
struct QueueTimer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;  // milliseconds, within USER_TIMER_MINIMUM … USER_TIMER_MAXIMUM
  TIMERPROC proc = nullptr;
  std::chrono::steady_clock::time_point due;
};

struct MessageQueue {
  MessageQueue() = default;
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  DWORD threadId = 0;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quitPending = false;
  int quitCode = 0;
  HWND focus = nullptr;
  DWORD lastMessageTime = 0;
  std::vector<QueueTimer> timers;
  UINT_PTR lastThreadTimerId = 0;  // the identifier the last new thread timer was given
  // The queue's descriptor for a host's own main loop (UserQueueDescriptor), -1 until asked for:
  // an epoll descriptor over two of its own, an eventfd with a count while the queue may hold
  // something (arrivals) and a timerfd that expires at the earliest timer deadline.
  int descriptor = -1;
  int arrivals = -1;
  int timerDescriptor = -1;
};

struct WindowClass {
  WNDCLASS info;  // lpszClassName and lpszMenuName point into the strings below
  std::string name;
  std::string menuName;
  ATOM atom;
  std::vector<unsigned char> extra;
  int windowCount = 0;
};

// A drawing surface handed out by GetDC or BeginPaint, and the store it draws into (which may
// already have been replaced by a resize).
struct WindowSurface {
  HDC dc;
  HBITMAP store;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  std::vector<unsigned char> extra;
  HWND parent = nullptr;
  std::vector<HWND> children;  // bottom of the z-order first
  bool messageOnly = false;
  DWORD threadId = 0;
  RECT rect{};  // in the parent's client coordinates (screen for top level); no non-client area
  bool destroying = false;
  bool created = false;  // WM_CREATE has returned successfully
  // The update region is kept as its bounding rectangle.
  bool updatePending = false;
  bool erasePending = false;
  RECT update{};
  HBITMAP store = nullptr;                 // client-sized backing store, null for message-only
  std::vector<WindowSurface> surfaces;     // outstanding GetDC and BeginPaint surfaces
  std::vector<HBITMAP> retiredStores;      // replaced stores still used by an outstanding surface
  std::string text;                        // the window's title
};

// Whether a queued message passes the filter of a retrieval: a window (the messages of it and of
// its descendants), the thread-message marker (hwnd −1: messages for no window), or none; and a
// range of message numbers (0, 0: every one).
bool MatchesFilterLocked(const MSG& m, HWND filter, UINT filterMin, UINT filterMax);

// Timers; the caller holds Lock().
// The WM_TIMER of the due timer with the earliest deadline among those the filter lets through,
// in *out; false when none is due. With remove, that timer's next deadline is counted from now.
bool TakeDueTimerLocked(MessageQueue& queue, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* out);
bool AnyTimerDueLocked(const MessageQueue& queue);
// The earliest deadline of the queue's timers that the filter lets through; false when there is
// none.
bool NextTimerDeadlineLocked(const MessageQueue& queue, HWND filter, UINT filterMin, UINT filterMax,
                             std::chrono::steady_clock::time_point* deadline);
// Whether the queue holds a timer of that window (null: of the thread), identifier and procedure.
bool HoldsTimerLocked(const MessageQueue& queue, HWND hwnd, UINT_PTR id, TIMERPROC proc);
// A window that goes takes its timers with it.
void KillWindowTimersLocked(const Window& w);
// Sets the descriptor's timerfd to expire at the earliest deadline (at once when that has passed),
// or never; after every change of the queue's timers, and when the descriptor settles.
void ArmTimerDescriptorLocked(MessageQueue& queue);

// Lookups; the caller holds Lock().
Window* FindWindowLocked(HWND hwnd);
MessageQueue* FindQueueLocked(DWORD threadId);
// The calling thread's queue, created on first use.
MessageQueue& CurrentQueueLocked();
std::map<std::uintptr_t, std::unique_ptr<Window>>& WindowsLocked();
bool IsVisibleLocked(const Window& w);
bool IsDescendantLocked(HWND ancestor, HWND hwnd);
POINT ScreenOriginLocked(const Window& w);
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR className);

// Windows and queues belong to threads by these numbers.
using ondrel::AdoptThreadId;
using ondrel::AllocateThreadId;
using ondrel::CurrentThreadId;
// Gives a thread about to be started by CreateThread its queue.
void CreateQueueForThreadLocked(DWORD threadId);
// Ends the calling thread's participation: pending sends to it complete with 0, its windows are
// destroyed without calling their procedures, its queue is dropped.
void ReleaseCurrentThread();

// Something arrived in the queue: its waiters wake and its descriptor becomes readable. The caller
// holds Lock().
void QueueChangedLocked(MessageQueue& queue);

// Appends a message to a thread's queue; the caller holds Lock(). Returns false without a queue.
bool PostLocked(DWORD threadId, const MSG& msg);
// Calls the window's procedure on the calling thread (which must own the window).
LRESULT CallProcedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Serves the messages other threads sent to the calling thread; Lock() is held on entry and exit
// and released around each call. Returns whether any was served.
bool ServeSentLocked(std::unique_lock<std::mutex>& lock, MessageQueue& queue);
// The QS_ kinds of message the queue holds now (paint included).
DWORD QueueBitsLocked(const MessageQueue& queue);
// Completes every pending send queued for a thread that goes away.
void FailSentLocked(MessageQueue& queue);

// Whether the window has a paint pending that GetMessage should generate.
bool NeedsPaintLocked(const Window& w);
// Marks the whole client area (or the given part) for painting.
void InvalidateLocked(Window& w, const RECT* rect, bool erase);

// The display backend (never null: the headless one by default).
IDisplayBackend& Backend();

// A display connection whose input one thread serves from its message waits, so that a single
// loop serves the queue, the calls of other threads and the display, with no busy waiting.
struct IDisplayService {
  virtual DWORD ServingThread() = 0;
  virtual int ConnectionFd() = 0;
  // Reads what the connection has, turns it into messages and presents what changed. Called
  // with no lock held, on the serving thread; it may run window procedures.
  virtual void Serve() = 0;
  // Whether Serve has work that waiting on the connection would not show (an area another thread
  // changed, input already read off the connection); taken, so it answers true once per cause.
  virtual bool TakeWork() = 0;
  // The characters a key press stands for, as WM_CHAR (or WM_SYSCHAR) code units; false when it
  // stands for none.
  virtual bool TranslateKey(const MSG& key, std::vector<WPARAM>* characters) = 0;

 protected:
  ~IDisplayService() = default;
};
// Installs or removes (null) the service; at most one at a time.
void SetDisplayService(IDisplayService* service);
// For message waits: when the calling thread serves the display, serve it (the lock is released
// meanwhile). Does nothing otherwise, and nothing when called again from inside Serve.
void ServeDisplayLocked(std::unique_lock<std::mutex>& lock, const MessageQueue& queue);
// The wait of a message wait: a notification, or (on the serving thread) the connection or the
// service's own work, or the deadline (null: none), or the deadline of the timer the caller
// waits for (null: none). False when the deadline has passed.
bool WaitForMessagesLocked(std::unique_lock<std::mutex>& lock, const MessageQueue& queue,
                           const std::chrono::steady_clock::time_point* deadline,
                           const std::chrono::steady_clock::time_point* timerDeadline);
// The same wait, for the deadline alone.
bool WaitUntilLocked(std::unique_lock<std::mutex>& lock, const MessageQueue& queue,
                     const std::chrono::steady_clock::time_point* deadline);
// Posts in front of everything the queue holds, so it is the next message retrieved.
bool PostFrontLocked(DWORD threadId, const MSG& msg);
// Characters of a key message, from the display service; false without one.
bool TranslateKeyLocked(const MSG& key, std::vector<WPARAM>* characters);

// Backing stores; they call into the drawing layer and so run with Lock() released.
void ReleaseWindowResources(HBITMAP store, const std::vector<WindowSurface>& surfaces,
                            const std::vector<HBITMAP>& retired);
HBITMAP CreateStore(int width, int height);
// Replaces the store with one of the new size keeping the overlapping pixels; the old one is
// deleted, or retired while surfaces still draw into it.
void ResizeStore(HWND hwnd, int width, int height);

// A drawing surface onto the window's store (null for message-only windows), and its release;
// ReleaseSurface returns false for a surface the window did not hand out.
HDC AcquireSurface(HWND hwnd);
bool ReleaseSurface(HWND hwnd, HDC dc);

// Composes the part area (client coordinates of w) of w and its visible descendants into to,
// whose origin is w's client origin; parts outside to are left out.
void ComposeAreaLocked(const Window& w, const RECT& area, const GdiPixels& to);
// The deepest visible window under point p (client coordinates of w) among w and its
// descendants, the topmost child first, as composition stacks them; *local receives p in that
// window's client coordinates. Null when p lies outside w.
Window* HitTestLocked(Window& w, POINT p, POINT* local);

// Pointer input, from injection and from a display: the message for a move, press or release at
// client (x, y) of w, with a second press of the same button made a double click where the class
// asks for them (the time stamps against the double-click time, the distance against half the
// double-click rectangle). keys are the MK_ flags to report. Posted to w's thread.
enum class PointerButton { NoButton, Left, Right, Middle };
enum class PointerMotion { Move, Press, Release };
bool PostPointerLocked(Window& w, PointerButton button, PointerMotion motion, int x, int y, DWORD time,
                       WPARAM keys);

// The last pointer position, in screen coordinates, stamped on posted messages.
void SetCursorLocked(POINT screen);
POINT CursorLocked();

// Positions and sizes are held within ±2^28 pixels, so that no sum of a position and a size, or
// of a few nested origins, overflows.
constexpr int CoordinateLimit = 1 << 28;
inline int ClampCoordinate(long long v) {
  return static_cast<int>(v < -CoordinateLimit ? -CoordinateLimit : v > CoordinateLimit ? CoordinateLimit : v);
}
inline int ClampSize(int v) { return v < 0 ? 0 : v > CoordinateLimit ? CoordinateLimit : v; }

inline int Width(const RECT& r) { return r.right - r.left; }
inline int Height(const RECT& r) { return r.bottom - r.top; }
inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT Intersect(const RECT& a, const RECT& b);
RECT Union(const RECT& a, const RECT& b);

}  // namespace ondrel::user
