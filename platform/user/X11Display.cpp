// The X11 display: every top-level window is an X window that shows the window composed with its
// child windows, and the server's input comes back as window messages.
//
// Child windows are not X windows of their own. The window system already knows their stacking,
// visibility and clipping, and composition from the backing stores is what the headless
// screenshots show, so one composition gives the same picture on screen and offscreen, a redraw
// of a child reaches the screen in one image put, and pointer input is routed by the same tree
// the picture came from. Nothing about child geometry has to be mirrored to the server and kept
// in step with it.
//
// The thread that opened the display serves it: its message waits poll the connection, read the
// events into messages and present changed areas. Other threads may create, resize and draw into
// windows; they only mark what changed and wake that thread.
#include "platform/user/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"
#include "platform/user/X11Keys.h"

namespace ondrel::user {
namespace {

// Xlib reports protocol errors through one handler for the process, whose default ends the
// process. A request may race with the server (a window it already destroyed), so errors are
// counted instead, and the shared-memory set-up checks the count to learn that the server cannot
// attach its segment (a remote display).
std::atomic<unsigned> g_protocolErrors{0};
int CountProtocolError(Display*, XErrorEvent*) {
  g_protocolErrors.fetch_add(1);
  return 0;
}

// X window sizes are 16-bit.
constexpr int MaxXSide = 32767;
int XSide(int v) { return v < 1 ? 1 : v > MaxXSide ? MaxXSide : v; }

// A serve reads at most this many events before the queue's messages get their turn.
constexpr int EventsPerServe = 512;
// Key presses whose characters TranslateMessage may still ask for.
constexpr std::size_t RememberedKeys = 64;

constexpr long EventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                           ButtonReleaseMask | PointerMotionMask | EnterWindowMask | FocusChangeMask;

struct Presenter {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool shared = false;
  bool inFlight = false;  // a shared put the server has not finished reading
};

// An X window showing a top-level window; guarded by the display's mutex.
struct TopWindow {
  HWND hwnd = nullptr;
  ::Window xid = 0;
  GC gc = nullptr;
  int width = 1, height = 1;  // as last asked for or reported
  bool mapped = false;        // asked to be mapped
  bool viewable = false;      // the server said it is
  bool gone = false;          // destroyed by another client: nothing more is asked of it
  std::string title;
  POINT minTrack{0, 0}, maxTrack{0, 0};  // the size hints given to the window manager
  RECT dirty{};                          // client coordinates still to present
  Presenter presenter;
};

struct RememberedKey {
  DWORD time;
  unsigned scanCode;
  std::vector<WPARAM> characters;
};

void AddArea(RECT& to, const RECT& area) { to = Union(to, area); }

std::vector<WPARAM> Utf16Of(char32_t c) {
  if (c == 0) return {};
  if (c < 0x10000) return {static_cast<WPARAM>(c)};
  if (c > 0x10FFFF) return {};
  c -= 0x10000;
  return {static_cast<WPARAM>(0xD800 + (c >> 10)), static_cast<WPARAM>(0xDC00 + (c & 0x3FF))};
}

bool HostIsLittleEndian() {
  const std::uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// The top-level ancestor of a window and the window's origin in its client coordinates.
Window* TopOfLocked(Window* w, POINT* offset) {
  POINT o{0, 0};
  while (w != nullptr && w->parent != nullptr) {
    o.x += w->rect.left;
    o.y += w->rect.top;
    w = FindWindowLocked(w->parent);
  }
  if (offset) *offset = o;
  return w;
}

bool IsWithinLocked(HWND top, HWND hwnd) { return hwnd != nullptr && (hwnd == top || IsDescendantLocked(top, hwnd)); }

MINMAXINFO DefaultMinMax() {
  MINMAXINFO info{};
  info.ptMaxSize = POINT{MaxXSide, MaxXSide};
  info.ptMinTrackSize = POINT{1, 1};
  info.ptMaxTrackSize = POINT{MaxXSide, MaxXSide};
  return info;
}

class X11Display final : public IDisplayBackend, public IDisplayService {
 public:
  X11Display(::Display* display, DWORD servingThread) : m_display(display), m_servingThread(servingThread) {}

  bool Start(std::string* error) {
    m_screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, m_screen);
    Visual* visual = DefaultVisual(m_display, m_screen);
    m_depth = DefaultDepth(m_display, m_screen);
    if (visual->c_class != TrueColor) {
      XVisualInfo info{};
      if (!XMatchVisualInfo(m_display, m_screen, 24, TrueColor, &info)) {
        *error = "the X display offers no true-colour visual";
        return false;
      }
      visual = info.visual;
      m_depth = info.depth;
      m_colormap = XCreateColormap(m_display, m_root, visual, AllocNone);
      m_ownColormap = true;
    } else {
      m_colormap = DefaultColormap(m_display, m_screen);
    }
    m_visual = visual;
    m_directPixels = visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    // Plain images can be asked for, as a server that cannot reach our memory gets them.
    const char* noShared = std::getenv("ONDREL_X11_NO_SHM");
    m_shmUsable = XShmQueryExtension(m_display) && !(noShared && *noShared && std::strcmp(noShared, "0") != 0);
    if (m_shmUsable) m_shmCompletion = XShmGetEventBase(m_display) + ShmCompletion;
    m_wmProtocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_wmDelete = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    m_netWmPing = XInternAtom(m_display, "_NET_WM_PING", False);
    m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
    m_netWmPid = XInternAtom(m_display, "_NET_WM_PID", False);
    m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    // Held keys then arrive as repeated presses without releases in between.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    return true;
  }

  ~X11Display() {
    std::lock_guard guard(m_mutex);
    for (auto& [hwnd, top] : m_tops) DestroyTopLocked(top);
    m_tops.clear();
    if (m_ownColormap) XFreeColormap(m_display, m_colormap);
    XCloseDisplay(m_display);
  }

  unsigned long XidOf(HWND hwnd) {
    std::lock_guard guard(m_mutex);
    auto it = m_tops.find(hwnd);
    return it == m_tops.end() ? 0 : it->second.xid;
  }

  // ---- IDisplayBackend: any thread, no window-system lock held

  void WindowCreated(HWND hwnd) override {
    RECT rect{};
    std::string title, className;
    {
      std::lock_guard lock(Lock());
      Window* w = FindWindowLocked(hwnd);
      if (w == nullptr || w->parent != nullptr || w->messageOnly) return;
      rect = w->rect;
      title = w->text;
      className = w->windowClass ? w->windowClass->name : "";
    }
    std::lock_guard guard(m_mutex);
    if (m_tops.count(hwnd)) return;
    XSetWindowAttributes attributes{};
    // No background: exposed parts are repainted from the backing store, never cleared first.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = EventMask;
    attributes.colormap = m_colormap;
    TopWindow top;
    top.hwnd = hwnd;
    top.width = XSide(Width(rect));
    top.height = XSide(Height(rect));
    top.xid = XCreateWindow(m_display, m_root, rect.left, rect.top, top.width, top.height, 0, m_depth, InputOutput,
                            m_visual, CWBackPixmap | CWBorderPixel | CWBitGravity | CWEventMask | CWColormap,
                            &attributes);
    top.gc = XCreateGC(m_display, top.xid, 0, nullptr);
    Atom protocols[] = {m_wmDelete, m_netWmPing};
    XSetWMProtocols(m_display, top.xid, protocols, 2);
    XClassHint hint{const_cast<char*>(className.c_str()), const_cast<char*>("OndrelSpectrel2")};
    XSetClassHint(m_display, top.xid, &hint);
    long pid = static_cast<long>(getpid());
    XChangeProperty(m_display, top.xid, m_netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    SetTitleLocked(top, title);
    m_byXid[top.xid] = hwnd;
    m_tops.emplace(hwnd, std::move(top));
    ChangedLocked();
  }

  void WindowDestroyed(HWND hwnd) override {
    std::lock_guard guard(m_mutex);
    auto it = m_tops.find(hwnd);
    if (it == m_tops.end()) return;
    m_byXid.erase(it->second.xid);
    m_lastFocus.erase(hwnd);
    DestroyTopLocked(it->second);
    m_tops.erase(it);
    ChangedLocked();
  }

  void WindowResized(HWND hwnd, int width, int height) override {
    std::lock_guard guard(m_mutex);
    auto it = m_tops.find(hwnd);
    if (it == m_tops.end()) return;
    TopWindow& top = it->second;
    if (top.gone) return;
    if (XSide(width) != top.width || XSide(height) != top.height) {
      top.width = XSide(width);
      top.height = XSide(height);
      XResizeWindow(m_display, top.xid, top.width, top.height);
    }
    top.dirty = RECT{0, 0, width, height};
    ChangedLocked();
  }

  void AreaChanged(HWND hwnd, const RECT& area) override {
    POINT offset{};
    HWND topHandle = nullptr;
    {
      std::lock_guard lock(Lock());
      Window* top = TopOfLocked(FindWindowLocked(hwnd), &offset);
      if (top == nullptr || top->messageOnly) return;
      topHandle = top->handle;
    }
    std::lock_guard guard(m_mutex);
    auto it = m_tops.find(topHandle);
    if (it == m_tops.end()) return;
    AddArea(it->second.dirty, RECT{area.left + offset.x, area.top + offset.y, area.right + offset.x,
                                   area.bottom + offset.y});
    ChangedLocked();
  }

  // ---- IDisplayService

  DWORD ServingThread() override { return m_servingThread; }
  int ConnectionFd() override { return ConnectionNumber(m_display); }
  bool TakeWork() override { return m_work.exchange(false); }

  bool TranslateKey(const MSG& key, std::vector<WPARAM>* characters) override {
    std::lock_guard guard(m_keysMutex);
    const unsigned scanCode = static_cast<unsigned>((key.lParam >> 16) & 0xFF);
    for (auto it = m_rememberedKeys.begin(); it != m_rememberedKeys.end(); ++it) {
      if (it->time != key.time || it->scanCode != scanCode) continue;
      *characters = std::move(it->characters);
      m_rememberedKeys.erase(it);
      return !characters->empty();
    }
    return false;
  }

  void Serve() override {
    m_work.store(false);
    for (int round = 0;; ++round) {
      {
        std::lock_guard guard(m_mutex);
        if (m_actions.empty()) ReconcileLocked();
        int read = 0;
        while (read < EventsPerServe && XPending(m_display) > 0) {
          XEvent event;
          XNextEvent(m_display, &event);
          TranslateLocked(event);
          ++read;
        }
        if (read == EventsPerServe) m_work.store(true);
      }
      RunActions();
      std::lock_guard guard(m_mutex);
      PresentLocked();
      XFlush(m_display);
      if (m_actions.empty() && XEventsQueued(m_display, QueuedAlready) == 0) break;
      // What the actions brought in is served on the next pass of the wait, after the queue.
      if (round == 3) {
        m_work.store(true);
        break;
      }
    }
  }

 private:
  struct Action {
    enum class Kind { Motion, Configure, Other } kind;
    ::Window xid;
    std::function<void()> run;
  };

  // Another thread changed something: wake the serving thread. On the serving thread itself
  // this makes its next wait return at once, so that a change made while serving sent messages
  // is presented before the thread sleeps.
  void ChangedLocked() {
    if (GetCurrentThreadId() != m_servingThread) XFlush(m_display);
    m_work.store(true);
    Changed().notify_all();
  }

  void DestroyTopLocked(TopWindow& top) {
    ReleasePresenterLocked(top.presenter);
    if (top.gc) XFreeGC(m_display, top.gc);
    if (!top.gone) XDestroyWindow(m_display, top.xid);
    XFlush(m_display);
  }

  void SetTitleLocked(TopWindow& top, const std::string& title) {
    top.title = title;
    XStoreName(m_display, top.xid, title.c_str());
    XChangeProperty(m_display, top.xid, m_netWmName, m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  }

  void SetSizeHintsLocked(TopWindow& top, const MINMAXINFO& info) {
    if (info.ptMinTrackSize.x == top.minTrack.x && info.ptMinTrackSize.y == top.minTrack.y &&
        info.ptMaxTrackSize.x == top.maxTrack.x && info.ptMaxTrackSize.y == top.maxTrack.y)
      return;
    top.minTrack = info.ptMinTrackSize;
    top.maxTrack = info.ptMaxTrackSize;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = XSide(top.minTrack.x);
    hints->min_height = XSide(top.minTrack.y);
    hints->max_width = XSide(top.maxTrack.x);
    hints->max_height = XSide(top.maxTrack.y);
    XSetWMNormalHints(m_display, top.xid, hints);
    XFree(hints);
  }

  // What the window asks for as its least and greatest size; run with no lock held.
  static MINMAXINFO AskMinMax(HWND hwnd) {
    MINMAXINFO info = DefaultMinMax();
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    info.ptMinTrackSize.x = std::clamp<LONG>(info.ptMinTrackSize.x, 1, MaxXSide);
    info.ptMinTrackSize.y = std::clamp<LONG>(info.ptMinTrackSize.y, 1, MaxXSide);
    info.ptMaxTrackSize.x = std::clamp<LONG>(info.ptMaxTrackSize.x, info.ptMinTrackSize.x, MaxXSide);
    info.ptMaxTrackSize.y = std::clamp<LONG>(info.ptMaxTrackSize.y, info.ptMinTrackSize.y, MaxXSide);
    return info;
  }

  void Queue(Action::Kind kind, ::Window xid, std::function<void()> run) {
    // Of a run of pointer moves, or of size reports, for one window only the last one matters.
    if (kind != Action::Kind::Other && !m_actions.empty() && m_actions.back().kind == kind &&
        m_actions.back().xid == xid) {
      m_actions.back().run = std::move(run);
      return;
    }
    m_actions.push_back(Action{kind, xid, std::move(run)});
  }

  // Runs the queued actions in order, without the display's lock, so that they may call window
  // procedures; a procedure that pumps messages continues the same queue.
  void RunActions() {
    for (;;) {
      std::function<void()> run;
      {
        std::lock_guard guard(m_mutex);
        if (m_actions.empty()) return;
        run = std::move(m_actions.front().run);
        m_actions.pop_front();
      }
      run();
    }
  }

  // Follows the window system's visibility and titles.
  void ReconcileLocked() {
    struct State {
      HWND hwnd;
      bool visible;
      std::string title;
    };
    std::vector<State> states;
    {
      std::lock_guard lock(Lock());
      for (auto& [hwnd, top] : m_tops) {
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) continue;
        states.push_back(State{hwnd, (w->style & WS_VISIBLE) != 0, w->text});
      }
    }
    for (State& s : states) {
      TopWindow& top = m_tops[s.hwnd];
      if (top.gone) continue;
      if (s.title != top.title) SetTitleLocked(top, s.title);
      if (s.visible && !top.mapped) {
        top.mapped = true;
        // The size hints go to the window manager before the window is mapped.
        HWND hwnd = s.hwnd;
        Queue(Action::Kind::Other, top.xid, [this, hwnd] {
          MINMAXINFO info = AskMinMax(hwnd);
          std::lock_guard guard(m_mutex);
          auto it = m_tops.find(hwnd);
          if (it == m_tops.end() || !it->second.mapped) return;
          SetSizeHintsLocked(it->second, info);
          XMapWindow(m_display, it->second.xid);
        });
      } else if (!s.visible && top.mapped) {
        top.mapped = false;
        XUnmapWindow(m_display, top.xid);
      }
    }
  }

  TopWindow* FindTopLocked(::Window xid) {
    auto it = m_byXid.find(xid);
    if (it == m_byXid.end()) return nullptr;
    auto top = m_tops.find(it->second);
    return top == m_tops.end() ? nullptr : &top->second;
  }

  // The server's millisecond clock, moved onto the window system's, so that message times agree
  // with GetTickCount while their differences stay the server's own.
  DWORD MessageTime(Time serverTime) {
    if (!m_haveTimeOffset) {
      m_timeOffset = GetTickCount() - static_cast<DWORD>(serverTime);
      m_haveTimeOffset = true;
    }
    return static_cast<DWORD>(serverTime) + m_timeOffset;
  }

  static WPARAM KeyState(unsigned state) {
    WPARAM keys = 0;
    if (state & Button1Mask) keys |= MK_LBUTTON;
    if (state & Button2Mask) keys |= MK_MBUTTON;
    if (state & Button3Mask) keys |= MK_RBUTTON;
    if (state & ShiftMask) keys |= MK_SHIFT;
    if (state & ControlMask) keys |= MK_CONTROL;
    return keys;
  }

  void TranslateLocked(XEvent& event) {
    if (m_shmUsable && event.type == m_shmCompletion) {
      auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
      if (TopWindow* top = FindTopLocked(done.drawable)) top->presenter.inFlight = false;
      return;
    }
    TopWindow* top = FindTopLocked(event.xany.window);
    if (top == nullptr) return;
    const HWND hwnd = top->hwnd;
    const ::Window xid = top->xid;
    switch (event.type) {
      case Expose:
        AddArea(top->dirty, RECT{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                 event.xexpose.y + event.xexpose.height});
        break;
      case MapNotify:
        top->viewable = true;
        top->dirty = RECT{0, 0, top->width, top->height};
        break;
      case UnmapNotify:
        top->viewable = false;
        break;
      case DestroyNotify:
        // Another client destroyed the X window (a window manager's kill, a tool): the window
        // cannot be shown any more, so it is asked to close, as the close button would.
        if (event.xdestroywindow.window != xid) break;
        top->gone = true;
        top->viewable = false;
        m_byXid.erase(xid);
        Queue(Action::Kind::Other, xid, [hwnd] { PostMessage(hwnd, WM_CLOSE, 0, 0); });
        break;
      case ConfigureNotify: {
        const XConfigureEvent& c = event.xconfigure;
        top->width = c.width;
        top->height = c.height;
        // A window manager's frame makes the reported place relative to the frame, except in the
        // synthetic notices it sends itself; the place on the root is asked for then.
        int x = c.x, y = c.y;
        if (!c.send_event) {
          ::Window child;
          XTranslateCoordinates(m_display, xid, m_root, 0, 0, &x, &y, &child);
        }
        const int width = c.width, height = c.height;
        Queue(Action::Kind::Configure, xid, [this, hwnd, x, y, width, height] { Configure(hwnd, x, y, width, height); });
        break;
      }
      case MotionNotify:
      case EnterNotify: {
        const int x = event.type == MotionNotify ? event.xmotion.x : event.xcrossing.x;
        const int y = event.type == MotionNotify ? event.xmotion.y : event.xcrossing.y;
        const unsigned state = event.type == MotionNotify ? event.xmotion.state : event.xcrossing.state;
        const DWORD time = MessageTime(event.type == MotionNotify ? event.xmotion.time : event.xcrossing.time);
        Queue(Action::Kind::Motion, xid, [this, hwnd, x, y, state, time] {
          Pointer(hwnd, PointerButton::NoButton, PointerMotion::Move, x, y, time, KeyState(state));
        });
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        const bool press = event.type == ButtonPress;
        const DWORD time = MessageTime(b.time);
        const int x = b.x, y = b.y, rootX = b.x_root, rootY = b.y_root;
        WPARAM keys = KeyState(b.state);
        if (b.button == Button4 || b.button == Button5) {
          if (!press) break;
          const int delta = b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
          Queue(Action::Kind::Other, xid, [this, hwnd, x, y, rootX, rootY, keys, delta, time] {
            Wheel(hwnd, x, y, rootX, rootY, keys, delta, time);
          });
          break;
        }
        PointerButton button = b.button == Button1   ? PointerButton::Left
                               : b.button == Button2 ? PointerButton::Middle
                               : b.button == Button3 ? PointerButton::Right
                                                     : PointerButton::NoButton;
        if (button == PointerButton::NoButton) break;
        // The state is the one before the event: a press adds its button, a release takes it away.
        const WPARAM own = button == PointerButton::Left ? MK_LBUTTON : button == PointerButton::Middle ? MK_MBUTTON : MK_RBUTTON;
        keys = press ? keys | own : keys & ~own;
        Queue(Action::Kind::Other, xid, [this, hwnd, button, press, x, y, time, keys] {
          Pointer(hwnd, button, press ? PointerMotion::Press : PointerMotion::Release, x, y, time, keys);
        });
        break;
      }
      case KeyPress:
      case KeyRelease: {
        XKeyEvent& k = event.xkey;
        const bool press = event.type == KeyPress;
        char text[8];
        KeySym typed = NoSymbol;
        const int n = XLookupString(&k, text, sizeof text, &typed, nullptr);
        char32_t character = n == 1 ? static_cast<unsigned char>(text[0]) : CharacterOfKeysym(typed);
        const KeySym plain = XLookupKeysym(&k, 0);
        const WPARAM key = VirtualKeyOfKeysym(plain);
        if (key == 0 && character == 0) break;
        const unsigned scanCode = k.keycode & 0xFF;
        const bool repeat = press && m_keysDown[scanCode];
        m_keysDown[scanCode] = press;
        const bool alt = (k.state & Mod1Mask) != 0 || key == VK_MENU;
        const DWORD time = MessageTime(k.time);
        if (press && character != 0) {
          std::lock_guard keys(m_keysMutex);
          m_rememberedKeys.push_back(RememberedKey{time, scanCode, Utf16Of(character)});
          if (m_rememberedKeys.size() > RememberedKeys) m_rememberedKeys.pop_front();
        }
        LPARAM lParam = 1 | (static_cast<LPARAM>(scanCode) << 16);
        if (alt) lParam |= LPARAM{1} << 29;
        if (repeat || !press) lParam |= LPARAM{1} << 30;
        if (!press) lParam |= LPARAM{1} << 31;
        const UINT message = alt ? (press ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (press ? WM_KEYDOWN : WM_KEYUP);
        Queue(Action::Kind::Other, xid, [this, hwnd, message, key, lParam, time] { Key(hwnd, message, key, lParam, time); });
        break;
      }
      case FocusIn:
      case FocusOut: {
        const XFocusChangeEvent& f = event.xfocus;
        if (f.detail == NotifyInferior || (f.mode != NotifyNormal && f.mode != NotifyWhileGrabbed)) break;
        const bool in = event.type == FocusIn;
        Queue(Action::Kind::Other, xid, [this, hwnd, in] { Focus(hwnd, in); });
        break;
      }
      case ClientMessage: {
        const XClientMessageEvent& m = event.xclient;
        if (m.message_type != m_wmProtocols || m.format != 32) break;
        const Atom protocol = static_cast<Atom>(m.data.l[0]);
        if (protocol == m_wmDelete) {
          Queue(Action::Kind::Other, xid, [hwnd] { PostMessage(hwnd, WM_CLOSE, 0, 0); });
        } else if (protocol == m_netWmPing) {
          // The window manager asks whether the program still answers: its loop does.
          XEvent reply = event;
          reply.xclient.window = m_root;
          XSendEvent(m_display, m_root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        }
        break;
      }
      default:
        break;
    }
  }

  // ---- actions, on the serving thread with no lock held

  void Configure(HWND hwnd, int x, int y, int width, int height) {
    MINMAXINFO info = AskMinMax(hwnd);
    // A user's resize below the least size (or past the greatest) is held at it; the X window
    // follows the window system's size again below.
    const int heldWidth = std::clamp<int>(width, info.ptMinTrackSize.x, info.ptMaxTrackSize.x);
    const int heldHeight = std::clamp<int>(height, info.ptMinTrackSize.y, info.ptMaxTrackSize.y);
    SetWindowPos(hwnd, nullptr, x, y, heldWidth, heldHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    if (!GetClientRect(hwnd, &client)) return;
    std::lock_guard guard(m_mutex);
    auto it = m_tops.find(hwnd);
    if (it == m_tops.end()) return;
    TopWindow& top = it->second;
    if (top.gone) return;
    SetSizeHintsLocked(top, info);
    if (XSide(Width(client)) != top.width || XSide(Height(client)) != top.height) {
      top.width = XSide(Width(client));
      top.height = XSide(Height(client));
      XResizeWindow(m_display, top.xid, top.width, top.height);
    }
  }

  // Pointer messages go to the window under the pointer; while a button is held, to the window
  // that took the press, wherever the pointer goes (the server keeps sending to our X window
  // then), so that every press is followed by its release.
  void Pointer(HWND topHandle, PointerButton button, PointerMotion motion, int x, int y, DWORD time, WPARAM keys) {
    std::lock_guard lock(Lock());
    Window* top = FindWindowLocked(topHandle);
    if (top == nullptr) return;
    Window* target = nullptr;
    POINT local{x, y};
    if (Window* captured = FindWindowLocked(m_capture); captured && IsWithinLocked(topHandle, m_capture)) {
      POINT offset{};
      TopOfLocked(captured, &offset);
      target = captured;
      local = POINT{x - offset.x, y - offset.y};
    } else {
      target = HitTestLocked(*top, POINT{x, y}, &local);
    }
    if (motion == PointerMotion::Press && target != nullptr) m_capture = target->handle;
    const WPARAM buttons = MK_LBUTTON | MK_MBUTTON | MK_RBUTTON;
    if (motion == PointerMotion::Release && (keys & buttons) == 0) m_capture = nullptr;
    if (target == nullptr) return;
    PostPointerLocked(*target, button, motion, local.x, local.y, time, keys);
  }

  // The wheel turns for the window that has the focus when it lies in this top-level window, as
  // keys do, and otherwise for the window under the pointer.
  void Wheel(HWND topHandle, int x, int y, int rootX, int rootY, WPARAM keys, int delta, DWORD time) {
    std::lock_guard lock(Lock());
    Window* top = FindWindowLocked(topHandle);
    if (top == nullptr) return;
    Window* target = nullptr;
    if (MessageQueue* q = FindQueueLocked(top->threadId); q && IsWithinLocked(topHandle, q->focus))
      target = FindWindowLocked(q->focus);
    if (target == nullptr) target = HitTestLocked(*top, POINT{x, y}, nullptr);
    if (target == nullptr) return;
    POINT screen{rootX, rootY};
    SetCursorLocked(screen);
    PostLocked(target->threadId, MSG{target->handle, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(keys), delta),
                                     MAKELPARAM(rootX, rootY), time, screen});
  }

  void Key(HWND topHandle, UINT message, WPARAM key, LPARAM lParam, DWORD time) {
    std::lock_guard lock(Lock());
    Window* top = FindWindowLocked(topHandle);
    if (top == nullptr) return;
    Window* target = top;
    if (MessageQueue* q = FindQueueLocked(top->threadId); q && IsWithinLocked(topHandle, q->focus)) {
      if (Window* focus = FindWindowLocked(q->focus)) target = focus;
    }
    PostLocked(target->threadId, MSG{target->handle, message, key, lParam, time, CursorLocked()});
  }

  // The server's focus on a top-level window becomes the window system's focus: the window that
  // had it inside that window gets it back, or the top-level window itself. Focus is per thread,
  // so only windows of the serving thread take part.
  void Focus(HWND topHandle, bool in) {
    HWND current = GetFocus();
    HWND restore = topHandle;
    {
      std::lock_guard guard(m_mutex);
      std::lock_guard lock(Lock());
      Window* top = FindWindowLocked(topHandle);
      if (top == nullptr || top->threadId != m_servingThread) return;
      const bool within = IsWithinLocked(topHandle, current);
      if (!in) {
        if (!within) return;
        m_lastFocus[topHandle] = current;
        restore = nullptr;
      } else {
        if (within) return;
        auto last = m_lastFocus.find(topHandle);
        if (last != m_lastFocus.end() && IsWithinLocked(topHandle, last->second)) restore = last->second;
      }
    }
    SetFocus(restore);
  }

  // ---- presenting

  void ReleasePresenterLocked(Presenter& p) {
    if (p.image == nullptr) return;
    if (p.shared) {
      XShmDetach(m_display, &p.segment);
      p.image->data = nullptr;
      XDestroyImage(p.image);
      shmdt(p.segment.shmaddr);
    } else {
      XDestroyImage(p.image);  // frees the pixels too
    }
    p = Presenter{};
  }

  // An image of the window's size: in shared memory where the server can attach it, else a
  // plain one whose pixels travel in the request.
  bool EnsureImageLocked(Presenter& p, int width, int height) {
    if (p.image && p.image->width == width && p.image->height == height) return true;
    if (p.inFlight) return false;
    ReleasePresenterLocked(p);
    if (m_shmUsable) {
      XImage* image = XShmCreateImage(m_display, m_visual, m_depth, ZPixmap, nullptr, &p.segment, width, height);
      if (image != nullptr) {
        const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
        p.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* address = p.segment.shmid >= 0 ? shmat(p.segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (address != reinterpret_cast<void*>(-1)) {
          p.segment.shmaddr = image->data = static_cast<char*>(address);
          p.segment.readOnly = False;
          const unsigned before = g_protocolErrors.load();
          const bool attached = XShmAttach(m_display, &p.segment);
          XSync(m_display, False);
          // Marked for removal now: it goes when both sides have let go, even after a crash.
          shmctl(p.segment.shmid, IPC_RMID, nullptr);
          if (attached && g_protocolErrors.load() == before) {
            p.image = image;
            p.shared = true;
            return true;
          }
          shmdt(address);
        } else if (p.segment.shmid >= 0) {
          shmctl(p.segment.shmid, IPC_RMID, nullptr);
        }
        image->data = nullptr;
        XDestroyImage(image);
      }
      // The server cannot reach our memory (a remote display): plain images from now on.
      m_shmUsable = false;
      p.segment = XShmSegmentInfo{};
    }
    XImage* image = XCreateImage(m_display, m_visual, m_depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (image == nullptr) return false;
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    if (image->data == nullptr) {
      XDestroyImage(image);
      return false;
    }
    p.image = image;
    p.shared = false;
    return true;
  }

  bool DirectFormat(const XImage& image) const {
    return m_directPixels && image.bits_per_pixel == 32 && (image.byte_order == LSBFirst) == HostIsLittleEndian();
  }

  void PresentLocked() {
    for (auto& [hwnd, top] : m_tops) {
      if (IsEmpty(top.dirty) || !top.viewable || top.presenter.inFlight) continue;
      int width, height;
      {
        std::lock_guard lock(Lock());
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) continue;
        width = std::min(Width(w->rect), MaxXSide);
        height = std::min(Height(w->rect), MaxXSide);
      }
      RECT area = Intersect(top.dirty, RECT{0, 0, width, height});
      if (IsEmpty(area) || !EnsureImageLocked(top.presenter, width, height)) {
        if (IsEmpty(area)) top.dirty = RECT{};
        continue;
      }
      XImage& image = *top.presenter.image;
      const bool direct = DirectFormat(image);
      if (!direct) m_scratch.assign(static_cast<std::size_t>(width) * height, 0);
      GdiPixels to{direct ? reinterpret_cast<std::uint32_t*>(image.data) : m_scratch.data(), width, height,
                   direct ? image.bytes_per_line / 4 : width};
      {
        std::lock_guard lock(Lock());
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr) continue;
        ComposeAreaLocked(*w, area, to);
      }
      if (!direct) ConvertPixels(image, to, area);
      top.dirty = RECT{};
      if (top.presenter.shared) {
        XShmPutImage(m_display, top.xid, top.gc, &image, area.left, area.top, area.left, area.top,
                     static_cast<unsigned>(Width(area)), static_cast<unsigned>(Height(area)), True);
        top.presenter.inFlight = true;
      } else {
        XPutImage(m_display, top.xid, top.gc, &image, area.left, area.top, area.left, area.top,
                  static_cast<unsigned>(Width(area)), static_cast<unsigned>(Height(area)));
      }
    }
  }

  // For visuals whose pixels are not 0x00RRGGBB words: each colour scaled into its mask.
  void ConvertPixels(XImage& image, const GdiPixels& from, const RECT& area) const {
    auto place = [](unsigned long mask, unsigned value) -> unsigned long {
      if (mask == 0) return 0;
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      const unsigned long top = mask >> shift;
      return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
    };
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        const std::uint32_t c = from.bits[static_cast<std::ptrdiff_t>(y) * from.stride + x];
        XPutPixel(&image, x, y, place(m_visual->red_mask, (c >> 16) & 0xFF) | place(m_visual->green_mask, (c >> 8) & 0xFF) |
                                    place(m_visual->blue_mask, c & 0xFF));
      }
    }
  }

  ::Display* m_display;
  const DWORD m_servingThread;
  int m_screen = 0;
  ::Window m_root = 0;
  Visual* m_visual = nullptr;
  int m_depth = 24;
  Colormap m_colormap = 0;
  bool m_ownColormap = false;
  bool m_directPixels = false;
  bool m_shmUsable = false;
  int m_shmCompletion = -1;
  Atom m_wmProtocols = 0, m_wmDelete = 0, m_netWmPing = 0, m_netWmName = 0, m_netWmPid = 0, m_utf8 = 0;

  // Guards the X windows, the queued actions and every Xlib call. Taken before the window
  // system's lock, never while holding it.
  std::mutex m_mutex;
  std::map<HWND, TopWindow> m_tops;
  std::map<::Window, HWND> m_byXid;
  std::deque<Action> m_actions;
  std::vector<std::uint32_t> m_scratch;
  bool m_keysDown[256] = {};
  bool m_haveTimeOffset = false;
  DWORD m_timeOffset = 0;
  std::atomic<bool> m_work{false};

  // The focus each top-level window had when it lost it.
  std::map<HWND, HWND> m_lastFocus;
  // The serving thread's own: the window that took the last press while buttons are held.
  HWND m_capture = nullptr;

  // A leaf lock: TranslateMessage asks under the window system's lock.
  std::mutex m_keysMutex;
  std::deque<RememberedKey> m_rememberedKeys;
};

std::mutex g_displayMutex;  // opening and closing
X11Display* g_x11 = nullptr;

}  // namespace

bool OpenX11Display(const char* name, std::string* error) {
  std::lock_guard guard(g_displayMutex);
  if (g_x11 != nullptr) return true;
  XInitThreads();
  const char* shown = name && *name ? name : std::getenv("DISPLAY");
  if (shown == nullptr || *shown == '\0') {
    *error = "no X display is named (DISPLAY is not set)";
    return false;
  }
  ::Display* display = XOpenDisplay(name && *name ? name : nullptr);
  if (display == nullptr) {
    *error = std::string("the X display '") + shown + "' cannot be opened";
    return false;
  }
  XSetErrorHandler(&CountProtocolError);
  auto x11 = std::make_unique<X11Display>(display, GetCurrentThreadId());
  if (!x11->Start(error)) return false;
  g_x11 = x11.release();
  UserSetDisplayBackend(g_x11);
  SetDisplayService(g_x11);
  // Top-level windows made before the display opened are shown from now on too.
  std::vector<HWND> existing;
  {
    std::lock_guard lock(Lock());
    for (auto& [id, w] : WindowsLocked()) {
      if (w->parent == nullptr && !w->messageOnly) existing.push_back(w->handle);
    }
  }
  for (HWND hwnd : existing) g_x11->WindowCreated(hwnd);
  return true;
}

void CloseX11Display() {
  std::lock_guard guard(g_displayMutex);
  if (g_x11 == nullptr) return;
  SetDisplayService(nullptr);
  UserSetDisplayBackend(nullptr);
  delete g_x11;
  g_x11 = nullptr;
}

bool X11DisplayOpen() {
  std::lock_guard guard(g_displayMutex);
  return g_x11 != nullptr;
}

unsigned long X11WindowOf(HWND hwnd) {
  std::lock_guard guard(g_displayMutex);
  return g_x11 ? g_x11->XidOf(hwnd) : 0;
}

}  // namespace ondrel::user
