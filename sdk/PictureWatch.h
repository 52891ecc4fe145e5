// Which live controls' pictures have changed. Active in place, a control draws itself into its
// own window whenever a tick, a property or a resize asks for it; the display backend hears of
// every such change, so a watching backend stands in front of the one in use and marks the
// control whose window changed, for the C API to tell its host.
#pragma once

#include "platform/user/User.h"

namespace picture_watch {

// Marks *changed (on the window's thread) whenever window's picture changes, until Forget.
// The first call puts the watching backend in front of the backend in use; it stays there, and a
// host that sets another backend afterwards ends the watching.
void Watch(HWND window, bool* changed);
void Forget(HWND window);

}  // namespace picture_watch
