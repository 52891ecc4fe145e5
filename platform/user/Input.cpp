// Pointer input, injected by hosts or read from a display, turned into mouse messages with the
// platform's double clicks.
#include <cstdlib>

#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

// One pointer for the whole window system; guarded by Lock().
struct PointerState {
  bool leftDown = false;  // for injected moves, which carry no button state of their own
  // The press a second one may pair with into a double click.
  bool havePress = false;
  PointerButton pressButton = PointerButton::NoButton;
  HWND pressWindow = nullptr;
  DWORD pressTime = 0;
  POINT pressPoint{};  // client coordinates of pressWindow
};
PointerState g_pointer;

struct ButtonMessages {
  UINT down, up, doubleClick;
};

ButtonMessages MessagesOf(PointerButton button) {
  switch (button) {
    case PointerButton::Right: return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    case PointerButton::Middle: return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    default: return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
  }
}

}  // namespace

bool PostPointerLocked(Window& w, PointerButton button, PointerMotion motion, int x, int y, DWORD time,
                       WPARAM keys) {
  if (w.messageOnly) return false;
  PointerState& p = g_pointer;
  UINT message = WM_MOUSEMOVE;
  if (motion == PointerMotion::Press) {
    // A second press of the same button on the same window within the double-click time, no
    // further from the first than half the double-click rectangle, is a double click when the
    // class asks for them; the pair is then used up, so a third press starts over.
    bool wantsDouble = (w.windowClass->info.style & CS_DBLCLKS) != 0;
    bool paired = p.havePress && p.pressWindow == w.handle && p.pressButton == button &&
                  static_cast<DWORD>(time - p.pressTime) <= GetDoubleClickTime() &&
                  std::llabs(static_cast<long long>(x) - p.pressPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  std::llabs(static_cast<long long>(y) - p.pressPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (wantsDouble && paired) {
      message = MessagesOf(button).doubleClick;
      p.havePress = false;
    } else {
      message = MessagesOf(button).down;
      p.havePress = true;
      p.pressButton = button;
      p.pressWindow = w.handle;
      p.pressTime = time;
      p.pressPoint = POINT{x, y};
    }
  } else if (motion == PointerMotion::Release) {
    message = MessagesOf(button).up;
  }
  POINT origin = ScreenOriginLocked(w);
  POINT screen{ClampCoordinate(static_cast<long long>(origin.x) + x),
               ClampCoordinate(static_cast<long long>(origin.y) + y)};
  SetCursorLocked(screen);
  return PostLocked(w.threadId, MSG{w.handle, message, keys, MAKELPARAM(x, y), time, screen});
}

}  // namespace ondrel::user

using namespace ondrel::user;

BOOL UserInjectPointer(HWND hwnd, PointerAction action, int x, int y, DWORD timeMs) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr || w->messageOnly) return FALSE;
  PointerState& p = g_pointer;
  switch (action) {
    case PointerAction::Move:
      return PostPointerLocked(*w, PointerButton::NoButton, PointerMotion::Move, x, y, timeMs,
                               p.leftDown ? MK_LBUTTON : 0);
    case PointerAction::LeftDown:
      p.leftDown = true;
      return PostPointerLocked(*w, PointerButton::Left, PointerMotion::Press, x, y, timeMs, MK_LBUTTON);
    case PointerAction::LeftUp:
      p.leftDown = false;
      return PostPointerLocked(*w, PointerButton::Left, PointerMotion::Release, x, y, timeMs, 0);
    default:
      return FALSE;
  }
}
