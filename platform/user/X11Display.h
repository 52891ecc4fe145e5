// The X11 display backend, internal to the window system; hosts choose it through
// UserOpenDisplay.
#pragma once

#include <string>

#include "platform/WinTypes.h"

namespace ondrel::user {

// Connects to the X server named by name (null or empty: $DISPLAY), makes it the display backend
// and the calling thread the one that serves it. False with a reason when it cannot.
bool OpenX11Display(const char* name, std::string* error);
// Back to headless; the connection and every X window close.
void CloseX11Display();
bool X11DisplayOpen();
unsigned long X11WindowOf(HWND hwnd);

}  // namespace ondrel::user
