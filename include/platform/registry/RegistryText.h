// The registry's text export format, as its editor writes it: a header line, then each key as
// "[HKEY_CLASSES_ROOT\\Full\\Path]" followed by its values, parents before their children and
// children in name order, a blank line after each key.
#pragma once

#include <string>

#include "platform/registry/Registry.h"

// Writes subKey of key (key itself when subKey is null or empty) with everything below it.
// Values: @="…" for the default value, "Name"="…" for strings (backslash and double quote
// escaped), dword:0000000a, hex:01,02 for binary, hex(7):… for multi-strings and hex(2):… for
// expandable strings as UTF-16 bytes, hex(b):… for 64-bit numbers. A string holding a control
// character (a line break, say) is written as hex(1):… so that every value stays on its line.
LSTATUS RegExportText(HKEY key, LPCSTR subKey, std::string* text);
