// String resources: a module's strings, found by number. They are stored as the original
// platform stores them, sixteen to a block of type RT_STRING named (id / 16) + 1, each a 16-bit
// length followed by that many UTF-16 code units.
#pragma once

#include <string>

#include "platform/Resources.h"

// Copies string id of module into buffer (size code units with the null) and returns its length
// without the null, cut to fit; 0 when the module has no such string or the buffer has no room.
int LoadStringW(HINSTANCE module, UINT id, LPOLESTR buffer, int size);
// The same string as UTF-8; empty when the module has none.
std::string LoadStringUtf8(HINSTANCE module, UINT id);
