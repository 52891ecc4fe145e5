// Pointer input injected by hosts, turned into mouse messages with the platform's double clicks.
#include <cstdlib>

#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

// One pointer for the whole window system; guarded by Lock().
struct PointerState {
  bool leftDown = false;
  // The press a second one may pair with into a double click.
  bool havePress = false;
  HWND pressWindow = nullptr;
  DWORD pressTime = 0;
  POINT pressPoint{};  // client coordinates of pressWindow
};
PointerState g_pointer;

}  // namespace
}  // namespace ondrel::user

using namespace ondrel::user;

BOOL UserInjectPointer(HWND hwnd, PointerAction action, int x, int y, DWORD timeMs) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  if (w == nullptr || w->messageOnly) return FALSE;
  PointerState& p = g_pointer;
  UINT message;
  WPARAM keys = 0;
  switch (action) {
    case PointerAction::Move:
      message = WM_MOUSEMOVE;
      keys = p.leftDown ? MK_LBUTTON : 0;
      break;
    case PointerAction::LeftDown: {
      p.leftDown = true;
      keys = MK_LBUTTON;
      // A second press on the same window within the double-click time, no further from the
      // first than half the double-click rectangle, is a double click when the class asks for
      // them; the pair is then used up, so a third press starts over.
      bool wantsDouble = (w->windowClass->info.style & CS_DBLCLKS) != 0;
      bool paired = p.havePress && p.pressWindow == hwnd &&
                    static_cast<DWORD>(timeMs - p.pressTime) <= GetDoubleClickTime() &&
                    std::llabs(static_cast<long long>(x) - p.pressPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                    std::llabs(static_cast<long long>(y) - p.pressPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      if (wantsDouble && paired) {
        message = WM_LBUTTONDBLCLK;
        p.havePress = false;
      } else {
        message = WM_LBUTTONDOWN;
        p.havePress = true;
        p.pressWindow = hwnd;
        p.pressTime = timeMs;
        p.pressPoint = POINT{x, y};
      }
      break;
    }
    case PointerAction::LeftUp:
      p.leftDown = false;
      message = WM_LBUTTONUP;
      break;
    default:
      return FALSE;
  }
  POINT origin = ScreenOriginLocked(*w);
  POINT screen{ClampCoordinate(static_cast<long long>(origin.x) + x),
               ClampCoordinate(static_cast<long long>(origin.y) + y)};
  SetCursorLocked(screen);
  return PostLocked(w->threadId, MSG{hwnd, message, keys, MAKELPARAM(x, y), timeMs, screen}) ? TRUE
                                                                                             : FALSE;
}
