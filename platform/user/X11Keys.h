// The window system's key codes for X key symbols.
#pragma once

#include "platform/WinTypes.h"

namespace ondrel::user {

// The virtual key of an unshifted key symbol; 0 for keys the platform has no code for.
WPARAM VirtualKeyOfKeysym(unsigned long keysym);
// The Unicode character a key symbol types, or 0 when it types none.
char32_t CharacterOfKeysym(unsigned long keysym);

}  // namespace ondrel::user
