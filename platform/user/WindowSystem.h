// Shared state of the window system: the window table, the per-thread message queues and the
// kernel objects. Internal to the platform library.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user/User.h"

namespace ondrel::user {

// One lock guards every window, queue and kernel object. Contention does not matter at the scale
// of a control and its few helper threads, and a single lock leaves no lock order to get wrong.
// Window procedures, display backends and drawing calls always run with it released.
std::mutex& Lock();
// Notified whenever a queue gains something to deliver or a kernel object becomes signalled;
// every waiter re-checks its own condition.
std::condition_variable& Changed();

// A message sent from another thread, waiting for its owner to serve it.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

struct MessageQueue {
  DWORD threadId = 0;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quitPending = false;
  int quitCode = 0;
  HWND focus = nullptr;
  DWORD lastMessageTime = 0;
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
};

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

DWORD CurrentThreadId();
// Gives a thread started by CreateThread its id and queue before it runs.
void AdoptThreadId(DWORD id);
DWORD AllocateThreadId();
void CreateQueueForThreadLocked(DWORD threadId);
// Ends the calling thread's participation: pending sends to it complete with 0, its windows are
// destroyed without calling their procedures, its queue is dropped.
void ReleaseCurrentThread();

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
