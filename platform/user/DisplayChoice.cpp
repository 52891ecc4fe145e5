// Which display the process's windows are shown on: an explicit choice, the environment, or what
// can be reached.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/user/User.h"
#include "platform/user/X11Display.h"

namespace {

// Text longer than the buffer is cut to size - 1 characters and still terminated, so a size of 8
// keeps 7. Passing it through "%s" keeps percent signs in a caller's choice from being read as
// formats.
void Tell(char* message, int size, const std::string& text) {
  if (message == nullptr || size <= 0) return;
  std::snprintf(message, static_cast<std::size_t>(size), "%s", text.c_str());
}

// The match is exact and case-sensitive: "X11" is refused.
bool Known(const std::string& choice) { return choice == "auto" || choice == "x11" || choice == "headless"; }

}  // namespace

HRESULT UserOpenDisplay(LPCSTR choice, LPCSTR displayName, DisplayKind* kind, char* message, int messageSize) {
  using namespace ondrel::user;
  DisplayKind chosen = DisplayKind::Headless;
  std::string wanted = choice ? choice : "auto";
  std::string from = "the display choice";
  // A choice that names no display leaves the display as it is.
  if (!Known(wanted)) {
    Tell(message, messageSize, from + " '" + wanted + "' is not x11, headless or auto");
    if (kind) *kind = UserDisplayKind();
    return E_INVALIDARG;
  }
  // A null choice has become "auto" by now, so both defer to the environment, while an explicit
  // x11 or headless never reads it. An empty variable counts as unset.
  if (wanted == "auto") {
    const char* environment = std::getenv(DisplayEnvironmentVariable);
    if (environment != nullptr && *environment != '\0') {
      wanted = environment;
      from = DisplayEnvironmentVariable;
      if (!Known(wanted)) {
        Tell(message, messageSize, from + "='" + wanted + "' is not x11, headless or auto");
        if (kind) *kind = UserDisplayKind();
        return E_INVALIDARG;
      }
    }
  }
  // Closing waits until the choice has been validated, because the early returns above must leave
  // an open display untouched.
  CloseX11Display();
  HRESULT result = S_OK;
  if (wanted == "headless") {
    Tell(message, messageSize, "windows are not shown (headless, by " + from + ")");
  } else {
    std::string error;
    if (OpenX11Display(displayName, &error)) {
      chosen = DisplayKind::X11;
      Tell(message, messageSize, "windows are shown on the X display");
    } else if (wanted == "x11") {
      Tell(message, messageSize, error);
      // The earlier display is already closed here, so the caller gets E_FAIL together with
      // Headless.
      result = E_FAIL;
    } else {
      // Under auto a failed connection still returns S_OK; only kind and the message reveal the
      // fallback.
      Tell(message, messageSize, "windows are not shown: " + error);
    }
  }
  if (kind) *kind = chosen;
  return result;
}

void UserCloseDisplay() { ondrel::user::CloseX11Display(); }

DisplayKind UserDisplayKind() { return ondrel::user::X11DisplayOpen() ? DisplayKind::X11 : DisplayKind::Headless; }

unsigned long UserX11Window(HWND hwnd) { return ondrel::user::X11WindowOf(hwnd); }
