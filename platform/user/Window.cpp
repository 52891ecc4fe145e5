// Window classes and windows: creation, destruction, geometry, visibility, window data, focus and
// the default window procedure.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

// Searched from front to back by FindClassLocked. Entries are shared because windows hold their
// class too.
struct ClassTable {
  std::vector<std::shared_ptr<WindowClass>> classes;
  // Atoms count up from 0xC000 and are not handed back when a class is unregistered. RegisterClass
  // refuses once the counter reaches 0xFFFF, so 0xFFFE is the last one given out.
  ATOM nextAtom = 0xC000;
};

// Allocated on first use and not deleted, so code running during static destruction can still
// reach the table.
ClassTable& Classes() {
  static ClassTable* table = new ClassTable;
  return *table;
}

// Owns the windows, keyed by the numeric value of their handles.
struct WindowTable {
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  // Handle values are never reused, so a message or call aimed at a destroyed window cannot reach
  // a newer one.
  std::uintptr_t next = 0x10010;
};

WindowTable& Table() {
  static WindowTable* table = new WindowTable;
  return *table;
}

// A class name may be an atom in the low word, as the platform allows.
bool IsAtomName(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// Default geometry for CW_USEDEFAULT; the platform leaves it to the window system.
constexpr int DefaultWidth = 640;
constexpr int DefaultHeight = 480;

// Windows have no frame here: the client area is the window rectangle moved to the origin, so {10,
// 20, 110, 70} gives {0, 0, 100, 50}.
RECT ClientRectOf(const Window& w) { return RECT{0, 0, Width(w.rect), Height(w.rect)}; }

// What a geometry or visibility change did, for the messages and notifications that follow.
struct GeometryChange {
  // moved and sized come from comparing rectangles, not from the caller's flags, so a call naming
  // the current place and size sends neither WM_MOVE nor WM_SIZE.
  bool moved = false;
  bool sized = false;
  bool shownChanged = false;
  // Set whenever the window was taken out of its parent's list and put back, even at the same
  // position.
  bool restacked = false;
  RECT oldRect{};
  RECT newRect{};
  // Null when no parent needs to hear of the change: a top-level window, or a parent that is being
  // destroyed as well.
  HWND parent = nullptr;
  bool wasVisible = false;
  bool isVisible = false;
  bool messageOnly = false;
};

// A window that becomes visible is painted whole, with its visible descendants.
void InvalidateTreeLocked(Window& w) {
  // The walk stops at a child without WS_VISIBLE and skips everything below it, since a hidden
  // ancestor hides the whole branch.
  InvalidateLocked(w, nullptr, true);
  for (HWND c : w.children) {
    Window* child = FindWindowLocked(c);
    if (child && (child->style & WS_VISIBLE)) InvalidateTreeLocked(*child);
  }
}

// Tells the backend which part of the parent now looks different. Its callers have let go of the
// lock by then.
void NotifyParentArea(const GeometryChange& c) {
  if (c.parent == nullptr || c.messageOnly) return;
  if (!c.wasVisible && !c.isVisible) return;
  // A visible window that moved uncovers its old place and covers its new one, so one rectangle
  // spans both: {0, 0, 10, 10} moved to {20, 0, 30, 10} reports {0, 0, 30, 10}.
  RECT area = c.wasVisible && c.isVisible ? Union(c.oldRect, c.newRect)
              : c.isVisible              ? c.newRect
                                         : c.oldRect;
  if (!IsEmpty(area)) Backend().AreaChanged(c.parent, area);
}

// Removes a destroyed window from every table; its resources are released by the caller.
void UnlinkLocked(Window& w) {
  if (Window* parent = FindWindowLocked(w.parent)) {
    auto& c = parent->children;
    c.erase(std::remove(c.begin(), c.end(), w.handle), c.end());
  }
  // Balances the increment in CreateWindowEx; UnregisterClass refuses while the count is above
  // zero.
  if (w.windowClass) --w.windowClass->windowCount;
  HWND h = w.handle;
  if (MessageQueue* q = FindQueueLocked(w.threadId)) {
    auto& p = q->posted;
    // Messages still waiting for this handle are dropped and the focus is cleared, so the owning
    // thread's queue no longer names the window.
    p.erase(std::remove_if(p.begin(), p.end(), [h](const MSG& m) { return m.hwnd == h; }), p.end());
    if (q->focus == h) q->focus = nullptr;
  }
}

// Destroys a window and its descendants: WM_DESTROY goes to the window first (its children
// still exist while it runs), then each child is destroyed whole, then WM_NCDESTROY goes to the
// window, so every child has had its WM_NCDESTROY before its parent.
void DestroyTree(HWND hwnd, bool sendDestroy) {
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || w->destroying) return;
    w->destroying = true;
  }
  if (sendDestroy) SendMessage(hwnd, WM_DESTROY, 0, 0);
  for (;;) {
    HWND child = nullptr;
    {
      std::lock_guard lock(Lock());
      Window* w = FindWindowLocked(hwnd);
      if (w == nullptr) return;
      for (HWND c : w->children) {
        Window* cw = FindWindowLocked(c);
        if (cw && !cw->destroying) {
          child = c;
          break;
        }
      }
    }
    if (child == nullptr) break;
    DestroyTree(child, true);
  }
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);

  std::unique_ptr<Window> gone;
  GeometryChange change;
  {
    std::lock_guard lock(Lock());
    auto& windows = Table().windows;
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it == windows.end()) return;
    // A parent that goes too needs no word about the area its child leaves.
    Window* parent = FindWindowLocked(it->second->parent);
    change.parent = parent && !parent->destroying ? parent->handle : nullptr;
    change.oldRect = it->second->rect;
    change.wasVisible = IsVisibleLocked(*it->second);
    change.messageOnly = it->second->messageOnly;
    // Children created while the window was being destroyed are orphaned rather than kept
    // pointing at a handle that no longer exists.
    for (HWND c : it->second->children) {
      if (Window* cw = FindWindowLocked(c)) cw->parent = nullptr;
    }
    KillWindowTimersLocked(*it->second);
    UnlinkLocked(*it->second);
    gone = std::move(it->second);
    windows.erase(it);
    Changed().notify_all();
  }
  if (!gone->messageOnly) Backend().WindowDestroyed(hwnd);
  NotifyParentArea(change);
  ReleaseWindowResources(gone->store, gone->surfaces, gone->retiredStores);
}

}  // namespace

std::map<std::uintptr_t, std::unique_ptr<Window>>& WindowsLocked() { return Table().windows; }

// Gives null for a null, unknown or destroyed handle, so callers can pass a parent without testing
// it first. The caller holds the lock, and the pointer is good only until that lock is released,
// after which another thread may destroy the window.
Window* FindWindowLocked(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  auto& windows = Table().windows;
  auto it = windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

// Walks up to the top-level ancestor; one ancestor without WS_VISIBLE hides the window. A
// message-only window is not visible whatever its style says.
bool IsVisibleLocked(const Window& w) {
  if (w.messageOnly) return false;
  for (const Window* p = &w; p != nullptr; p = FindWindowLocked(p->parent)) {
    if (!(p->style & WS_VISIBLE)) return false;
  }
  return true;
}

// The test starts at the parent, so a window is not its own descendant. A null ancestor gives
// false, as the walk ends at a window without a parent.
bool IsDescendantLocked(HWND ancestor, HWND hwnd) {
  Window* w = FindWindowLocked(hwnd);
  while (w != nullptr && w->parent != nullptr) {
    if (w->parent == ancestor) return true;
    w = FindWindowLocked(w->parent);
  }
  return false;
}

// Rectangles are relative to the parent, so the offsets are summed up the chain: a child at 10, 5
// inside a child at 100, 50 of a top-level window at 200, 300 is at 310, 355. The sums are wide
// and clamped once at the end, so deep nesting does not overflow on the way.
POINT ScreenOriginLocked(const Window& w) {
  long long x = 0, y = 0;
  for (const Window* q = &w; q != nullptr; q = FindWindowLocked(q->parent)) {
    x += q->rect.left;
    y += q->rect.top;
  }
  return POINT{ClampCoordinate(x), ClampCoordinate(y)};
}

// Matches an atom by number and a string without regard to case. Null is refused first, since as a
// number it would pass for an atom. The shared pointer lets a caller keep the class after
// releasing the lock.
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR className) {
  if (className == nullptr) return nullptr;
  for (auto& c : Classes().classes) {
    if (IsAtomName(className)) {
      if (c->atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className))) return c;
    } else if (strcasecmp(c->name.c_str(), className) == 0) {
      return c;
    }
  }
  return nullptr;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet give crossed edges, such as left 20 and right 10 for {0, 0, 10,
  // 10} and {20, 0, 30, 10}; these become one plain empty form.
  if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

// The result is the bounding rectangle, so it can cover ground that neither input does: {0, 0, 10,
// 10} and {20, 20, 30, 30} give {0, 0, 30, 30}. An empty input is left out, as its corners would
// stretch the result.
RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace ondrel::user

using namespace ondrel::user;

// Classes are process wide: the instance is recorded but not part of the class's identity.
ATOM RegisterClass(const WNDCLASS* wc) {
  if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr) return 0;
  // A new class needs a real string; an atom can refer to a class but not name one.
  if (IsAtomName(wc->lpszClassName) || wc->lpszClassName[0] == '\0') return 0;
  // Extra bytes are bounded as on the platform (at most 40 per class and per window).
  if (wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 40 || wc->cbWndExtra > 40) return 0;
  std::lock_guard lock(Lock());
  // The lookup ignores case, so "PANEL" is refused once "Panel" is registered.
  if (FindClassLocked(wc->lpszClassName)) return 0;
  auto c = std::make_shared<WindowClass>();
  c->info = *wc;
  c->name = wc->lpszClassName;
  bool namedMenu = wc->lpszMenuName != nullptr && !IsAtomName(wc->lpszMenuName);
  if (namedMenu) c->menuName = wc->lpszMenuName;
  // The copied info still holds the caller's pointers. They are turned to the class's own strings,
  // so the caller may free its buffers; those strings must then stay unchanged. A menu given as an
  // atom is kept as it is.
  c->info.lpszClassName = c->name.c_str();
  if (namedMenu) c->info.lpszMenuName = c->menuName.c_str();
  c->extra.assign(static_cast<std::size_t>(wc->cbClsExtra), 0);
  ClassTable& t = Classes();
  if (t.nextAtom == 0xFFFF) return 0;
  c->atom = t.nextAtom++;
  t.classes.push_back(c);
  return c->atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  std::lock_guard lock(Lock());
  auto c = FindClassLocked(className);
  if (!c || c->windowCount > 0) return FALSE;  // a class in use stays
  auto& v = Classes().classes;
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
  return TRUE;
}

// The string pointers in the result lead into the class's own storage, so they are good only as
// long as the class exists.
BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASS* out) {
  if (out == nullptr) return FALSE;
  std::lock_guard lock(Lock());
  auto c = FindClassLocked(className);
  if (!c) return FALSE;
  *out = c->info;
  return TRUE;
}

// Checks class and parent under the lock, makes the store without it, then enters the window in
// the tables and sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE in that order. Handlers run
// unlocked and may destroy the window, so it is looked up again by handle before further use.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly) parent = nullptr;
  // A default x also decides y, and a default width also decides the height, whatever was passed
  // for them.
  if (x == CW_USEDEFAULT) {
    x = 0;
    y = 0;
  }
  if (width == CW_USEDEFAULT) {
    width = (style & WS_CHILD) ? 0 : DefaultWidth;
    height = (style & WS_CHILD) ? 0 : DefaultHeight;
  }
  // Clamping has to follow the CW_USEDEFAULT tests, which compare the raw arguments.
  width = ClampSize(width);
  height = ClampSize(height);
  x = ClampCoordinate(x);
  y = ClampCoordinate(y);

  HWND hwnd;
  std::shared_ptr<WindowClass> windowClass;
  {
    std::lock_guard lock(Lock());
    windowClass = FindClassLocked(className);
    if (!windowClass) return nullptr;
    if (parent != nullptr) {
      Window* p = FindWindowLocked(parent);
      if (p == nullptr) return nullptr;
      // Children of message-only windows are message-only too.
      messageOnly = messageOnly || p->messageOnly;
    }
    // HWND_MESSAGE was turned into null above, so a child placed directly under it arrives with no
    // parent but with messageOnly set, and passes.
    if ((style & WS_CHILD) && parent == nullptr && !messageOnly) return nullptr;
  }
  // Only children have a parent; an owner given for a top-level window is not kept.
  if (!(style & WS_CHILD)) parent = nullptr;

  HBITMAP store = messageOnly ? nullptr : CreateStore(width, height);
  {
    std::unique_lock lock(Lock());
    // The parent may have gone while the store was made.
    if (parent != nullptr && FindWindowLocked(parent) == nullptr) {
      lock.unlock();
      ReleaseWindowResources(store, {}, {});
      return nullptr;
    }
    WindowTable& t = Table();
    auto w = std::make_unique<Window>();
    hwnd = reinterpret_cast<HWND>(t.next);
    t.next += 0x10;
    w->handle = hwnd;
    w->windowClass = windowClass;
    // The window gets its own copy of the procedure, so replacing it through SetWindowLongPtr
    // leaves other windows of the class alone.
    w->proc = windowClass->info.lpfnWndProc;
    w->style = style;
    w->exStyle = exStyle;
    // For a child the menu argument carries its id.
    w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w->extra.assign(static_cast<std::size_t>(windowClass->info.cbWndExtra), 0);
    w->parent = parent;
    w->messageOnly = messageOnly;
    // The creating thread owns the window: DestroyWindow and SetFocus refuse calls from other
    // threads.
    w->threadId = CurrentThreadId();
    w->rect = RECT{x, y, x + width, y + height};
    w->store = store;
    w->text = windowName ? windowName : "";
    ++windowClass->windowCount;
    CurrentQueueLocked();
    // Appending puts the new child at the top of the z-order.
    if (Window* p = FindWindowLocked(parent)) p->children.push_back(hwnd);
    t.windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(w));
  }
  // Comes before the first message, so a resize or destruction done by a handler reaches the
  // backend after the creation.
  if (!messageOnly) Backend().WindowCreated(hwnd);

  // Holds the adjusted geometry and the parent as kept, not the raw arguments. Height stands
  // before width and y before x, as the platform lays out this structure.
  CREATESTRUCT cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                  windowName, className, exStyle};
  // Zero refuses the window. WM_CREATE has not been sent yet, so WM_DESTROY is left out too.
  if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyTree(hwnd, false);
    return nullptr;
  }
  if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyTree(hwnd, true);
    return nullptr;
  }
  RECT r{};
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) return nullptr;  // destroyed by its own WM_CREATE handler
    // NeedsPaintLocked holds back until this is set, so UpdateWindow called from a WM_CREATE
    // handler sends no WM_PAINT.
    w->created = true;
    // Read after WM_CREATE, so a move or resize made by its handler is what the messages below
    // report.
    r = w->rect;
    // Due for painting from the start; painted once it and its ancestors are visible.
    InvalidateLocked(*w, nullptr, true);
  }
  SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(r), Height(r)));
  SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  // A visible child changes what its parent shows.
  GeometryChange c;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) return nullptr;
    c.parent = w->parent;
    c.newRect = w->rect;
    // wasVisible stays false, so the parent hears of the new rectangle alone, and only when the
    // window can be seen.
    c.isVisible = IsVisibleLocked(*w);
    c.messageOnly = w->messageOnly;
  }
  NotifyParentArea(c);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    // Only the window's own thread may destroy it.
    if (w == nullptr || w->threadId != CurrentThreadId()) return FALSE;
    if (w->destroying) return TRUE;
  }
  // The thread test covers the window named in the call; descendants are destroyed with it
  // whichever thread made them.
  DestroyTree(hwnd, true);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lock(Lock());
  return FindWindowLocked(hwnd) != nullptr ? TRUE : FALSE;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_NCCREATE:
      // Creation goes on only for a nonzero answer here, while WM_CREATE passes with the default
      // 0, as it fails on -1.
      return TRUE;
    case WM_PAINT: {
      // Painting nothing still validates, so WM_PAINT is not generated again.
      PAINTSTRUCT ps;
      // BeginPaint sends WM_ERASEBKGND when an erase is due, so a window that leaves painting to
      // this procedure still gets its background.
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      RECT client{};
      {
        std::lock_guard lock(Lock());
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) return 0;
        brush = w->windowClass->info.hbrBackground;
        client = ClientRectOf(*w);
      }
      // Returning 0 says nothing was erased, which BeginPaint passes on to the painter in fErase.
      if (brush == nullptr || wp == 0) return 0;
      FillRect(reinterpret_cast<HDC>(wp), &client, brush);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(hwnd, msg, wp, lp) : 0;
}

// Null stands both for a top-level window and for an unknown handle.
HWND GetParent(HWND hwnd) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  return w ? w->parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return 0;
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w->threadId;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    default: break;
  }
  // Other indexes are byte offsets into the window's extra bytes, and a whole value must fit: with
  // 16 extra bytes and 8-byte values, 8 is the last offset accepted.
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return 0;
  LONG_PTR v;
  // Copied bytewise because the offset need not be aligned for a LONG_PTR.
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

// Just stores the value and returns the old one. ShowWindow and SetWindowPos are the calls that
// also invalidate and send messages when visibility or geometry changes.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_WNDPROC:
      if (value == 0) return 0;  // a window always has a procedure
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    default:
      break;
  }
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return 0;
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

DWORD GetClassLong(HWND hwnd, int index) {
  ULONG_PTR v = GetClassLongPtr(hwnd, index);
  // A value that does not fit (a brush handle) is not cut short into a wrong one.
  return v > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(v);
}

ULONG_PTR GetClassLongPtr(HWND hwnd, int index) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return 0;
  const WNDCLASS& c = w->windowClass->info;
  switch (index) {
    case GCL_STYLE: return c.style;
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.hbrBackground);
    // The class's procedure, which can differ from the window's own once that was replaced.
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.lpfnWndProc);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.cbWndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.cbClsExtra);
    case GCW_ATOM: return w->windowClass->atom;
    default: return 0;
  }
}

// Changes geometry, visibility and z-order in one locked step, then acts on the recorded change
// unlocked: store and backend first, then invalidation, WM_MOVE, WM_SIZE and finally the parent's
// area. ShowWindow and MoveWindow both work through it.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  GeometryChange c;
  UINT classStyle = 0;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) return FALSE;
    c.parent = w->parent;
    c.messageOnly = w->messageOnly;
    c.oldRect = w->rect;
    c.wasVisible = IsVisibleLocked(*w);
    classStyle = w->windowClass->info.style;
    RECT r = w->rect;
    x = ClampCoordinate(x);
    y = ClampCoordinate(y);
    if (!(flags & SWP_NOMOVE)) {
      // The far edges are set first, since Width and Height still need the old near ones: a window
      // from 10 to 110 moved to x 50 gets right 150, then left 50.
      r.right = x + Width(r);
      r.bottom = y + Height(r);
      r.left = x;
      r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Measured from the near edges as they stand after the move, so this step has to come
      // second.
      r.right = r.left + ClampSize(cx);
      r.bottom = r.top + ClampSize(cy);
    }
    c.moved = r.left != w->rect.left || r.top != w->rect.top;
    c.sized = Width(r) != Width(w->rect) || Height(r) != Height(w->rect);
    w->rect = r;
    c.newRect = r;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    c.isVisible = IsVisibleLocked(*w);
    // Effective visibility counts: setting WS_VISIBLE under a hidden parent is no change yet. The
    // child is invalidated with the tree when that parent is shown.
    c.shownChanged = c.isVisible != c.wasVisible;
    if (!(flags & SWP_NOZORDER)) {
      if (Window* p = FindWindowLocked(w->parent)) {
        auto& ch = p->children;
        auto self = std::find(ch.begin(), ch.end(), hwnd);
        if (self != ch.end()) {
          // Taken out before insertAfter is looked up, so the position found is valid for the
          // shortened list and a window named as its own insertAfter is not found.
          ch.erase(self);
          // The end of the list is the top of the z-order; a sibling given as insertAfter ends up
          // just above this window.
          if (insertAfter == HWND_BOTTOM) {
            ch.insert(ch.begin(), hwnd);
          } else if (auto s = std::find(ch.begin(), ch.end(), insertAfter); s != ch.end()) {
            // With children A, B, C from bottom to top, placing A after C first leaves B, C and
            // then gives B, A, C.
            ch.insert(s, hwnd);
          } else {
            // HWND_TOP, like a handle that is no sibling, ends up here and puts the window on top.
            ch.push_back(hwnd);
          }
          c.restacked = true;
        }
      }
    }
  }
  if (c.sized && !c.messageOnly) {
    // Done before the invalidation below, so painting that follows finds a store of the new size.
    // ResizeStore takes the lock itself.
    ResizeStore(hwnd, Width(c.newRect), Height(c.newRect));
    Backend().WindowResized(hwnd, Width(c.newRect), Height(c.newRect));
  }
  if (!(flags & SWP_NOREDRAW)) {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w != nullptr && !w->messageOnly) {
      bool widthChanged = Width(c.newRect) != Width(c.oldRect);
      bool heightChanged = Height(c.newRect) != Height(c.oldRect);
      if (c.shownChanged && c.isVisible) {
        InvalidateTreeLocked(*w);
      } else if (((classStyle & CS_HREDRAW) && widthChanged) ||
                 ((classStyle & CS_VREDRAW) && heightChanged)) {
        InvalidateLocked(*w, nullptr, true);
      } else if (c.sized) {
        // Without the redraw styles only the newly exposed strips need painting.
        if (widthChanged && Width(c.newRect) > Width(c.oldRect)) {
          // Growing from 100 by 50 to 120 by 70 marks {100, 0, 120, 70} here and {0, 50, 120, 70}
          // below. As the update region is a single rectangle, growing both ways ends in the whole
          // client area. Shrinking marks nothing.
          RECT strip{Width(c.oldRect), 0, Width(c.newRect), Height(c.newRect)};
          InvalidateLocked(*w, &strip, true);
        }
        if (heightChanged && Height(c.newRect) > Height(c.oldRect)) {
          RECT strip{0, Height(c.oldRect), Width(c.newRect), Height(c.newRect)};
          InvalidateLocked(*w, &strip, true);
        }
      }
    }
  }
  // A change of place is reported before a change of size; creation reports size first.
  if (c.moved) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(c.newRect.left, c.newRect.top));
  if (c.sized) {
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(c.newRect), Height(c.newRect)));
  }
  if (c.moved || c.sized || c.shownChanged || c.restacked) NotifyParentArea(c);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // Without repaint only the invalidation is left out; the store, the messages and the parent's
  // area are still handled.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW);
  return SetWindowPos(hwnd, nullptr, x, y, width, height, flags);
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return FALSE;
  *rect = ClientRectOf(*w);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return FALSE;
  *rect = w->rect;
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  bool show = cmd != SW_HIDE;
  bool was;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) return FALSE;
    // Looks at the window's own style bit, not at its ancestors, and the return value reports this
    // earlier state.
    was = (w->style & WS_VISIBLE) != 0;
  }
  if (was == show) return was ? TRUE : FALSE;
  // Sent before the style changes, so the handler still sees the old visibility.
  SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                   (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  return w && IsVisibleLocked(*w) ? TRUE : FALSE;
}

// Focus is kept per thread: each thread's windows have their own focus.
HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lock(Lock());
    MessageQueue& q = CurrentQueueLocked();
    if (hwnd != nullptr) {
      Window* w = FindWindowLocked(hwnd);
      if (w == nullptr || w->threadId != q.threadId) return nullptr;
    }
    // A remembered window that no longer exists counts as no focus and gets no WM_KILLFOCUS.
    old = FindWindowLocked(q.focus) ? q.focus : nullptr;
    if (old == hwnd) return old;
    // Stored before either message is sent, so GetFocus in a WM_KILLFOCUS handler already gives
    // the new window.
    q.focus = hwnd;
  }
  if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(Lock());
  MessageQueue& q = CurrentQueueLocked();
  return FindWindowLocked(q.focus) ? q.focus : nullptr;
}

int GetWindowText(HWND hwnd, LPSTR text, int size) {
  if (text == nullptr || size <= 0) return 0;
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) {
    text[0] = '\0';
    return 0;
  }
  // One byte is kept for the terminator: a size of 4 with the text "Hello" yields "Hel" and
  // returns 3.
  std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(text, w->text.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr) return FALSE;
  w->text = text ? text : "";
  // A display shows the new title the next time it serves its connection.
  Changed().notify_all();
  return TRUE;
}
