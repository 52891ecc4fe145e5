// Loaded modules by handle. A module's handle is the address it was loaded at: the same value
// the module's own code finds for itself (ModuleHandleFromAddress on any address inside it) and a
// host gets from LoadLibrary, so the resources a module registers under its handle are found by
// either, as on the original platform.
#pragma once

#include <string>

#include "platform/WinTypes.h"

// The handle of the module (shared library or program) holding address; null for an address
// no module holds.
HMODULE ModuleHandleFromAddress(const void* address);

// Loads a module by path (its initialisation runs) and gives its handle; null on failure, with
// the loader's message in ModuleErrorText. Each LoadLibrary is matched by one FreeLibrary.
HMODULE LoadLibrary(LPCSTR path);
BOOL FreeLibrary(HMODULE module);
std::string ModuleErrorText();

// The module's absolute path, from the loader's record of it (not the possibly relative name
// it was loaded by); empty when the handle names no module.
std::string ModuleFileName(HMODULE module);
// The same into a buffer: the length without the null, or 0 when unknown or too long for it.
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
// Whether path can be stored in the registry and read back exactly as it is: UTF-8 without
// control characters. Registration refuses a module whose path is not.
bool ModulePathStorable(const std::string& path);
