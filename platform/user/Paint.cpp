// Update regions and the paint cycle: InvalidateRect, WM_PAINT, BeginPaint and EndPaint.
#include <cstring>

#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {

bool NeedsPaintLocked(const Window& w) {
  return w.created && !w.destroying && w.updatePending && IsVisibleLocked(w);
}

void InvalidateLocked(Window& w, const RECT* rect, bool erase) {
  if (w.messageOnly) return;
  RECT client{0, 0, Width(w.rect), Height(w.rect)};
  RECT r = rect ? Intersect(*rect, client) : client;
  if (IsEmpty(r)) return;
  w.update = w.updatePending ? Union(w.update, r) : r;
  w.updatePending = true;
  w.erasePending = w.erasePending || erase;
  // Rare next to posts, so every waiter looks again (a display among them).
  Changed().notify_all();
  if (MessageQueue* queue = FindQueueLocked(w.threadId)) QueueChangedLocked(*queue);
}

namespace {

// The update region is kept as one rectangle, so validating part of it removes only what leaves
// a rectangle behind: a part covering it whole, or a band across one side of it.
void ValidateLocked(Window& w, const RECT* rect) {
  if (!w.updatePending) return;
  if (rect == nullptr) {
    w.updatePending = false;
    w.erasePending = false;
    w.update = RECT{};
    return;
  }
  RECT& u = w.update;
  const RECT& v = *rect;
  bool coversX = v.left <= u.left && v.right >= u.right;
  bool coversY = v.top <= u.top && v.bottom >= u.bottom;
  if (coversX && coversY) {
    w.updatePending = false;
    w.erasePending = false;
    u = RECT{};
  } else if (coversX && v.top <= u.top && v.bottom > u.top) {
    u.top = v.bottom;
  } else if (coversX && v.bottom >= u.bottom && v.top < u.bottom) {
    u.bottom = v.top;
  } else if (coversY && v.left <= u.left && v.right > u.left) {
    u.left = v.right;
  } else if (coversY && v.right >= u.right && v.left < u.right) {
    u.right = v.left;
  }
}

// Sends WM_ERASEBKGND with a surface onto the store; true when the window erased.
bool EraseBackground(HWND hwnd, HDC dc) {
  if (dc == nullptr) return false;
  return SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
}

}  // namespace
}  // namespace ondrel::user

using namespace ondrel::user;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::lock_guard lock(Lock());
  if (hwnd == nullptr) {
    // No window: every window is redrawn.
    for (auto& [id, w] : WindowsLocked()) InvalidateLocked(*w, nullptr, erase != FALSE);
    return TRUE;
  }
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return FALSE;
  InvalidateLocked(*w, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return FALSE;
  ValidateLocked(*w, rect);
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) return FALSE;
    paint = NeedsPaintLocked(*w);
  }
  if (paint) SendMessage(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  bool pending, doErase;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) return FALSE;
    pending = w->updatePending;
    if (rect) *rect = pending ? w->update : RECT{};
    doErase = erase && pending && w->erasePending;
    if (doErase) w->erasePending = false;
  }
  if (doErase) {
    HDC dc = AcquireSurface(hwnd);
    EraseBackground(hwnd, dc);
    ReleaseSurface(hwnd, dc);
  }
  return pending ? TRUE : FALSE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (ps == nullptr) return nullptr;
  RECT area{};
  bool erase;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || w->messageOnly) return nullptr;
    if (w->updatePending) area = w->update;
    erase = w->erasePending;
    ValidateLocked(*w, nullptr);
  }
  // The surface covers the whole client area; rcPaint says what needs painting.
  HDC dc = AcquireSurface(hwnd);
  std::memset(ps, 0, sizeof *ps);
  ps->hdc = dc;
  ps->rcPaint = area;
  ps->fErase = erase && !EraseBackground(hwnd, dc) ? TRUE : FALSE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps == nullptr) return FALSE;
  if (!ReleaseSurface(hwnd, ps->hdc)) return FALSE;
  if (!IsEmpty(ps->rcPaint)) Backend().AreaChanged(hwnd, ps->rcPaint);
  return TRUE;
}
