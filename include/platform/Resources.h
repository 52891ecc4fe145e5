// Module resources: each module registers its embedded resources under its own instance handle,
// and the platform finds them by type and number as the original platform's resource calls do.
#pragma once

#include "platform/WinTypes.h"

struct ResourceInfo;
using HRSRC = const ResourceInfo*;
using HGLOBAL = void*;

// Integer resource names and types are small numbers passed in the pointer, as on the platform.
// A pointer made from an integer is never a constant expression, so these are inline, not constexpr.
inline LPCSTR MakeIntResource(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(id)); }
inline bool IsIntResource(LPCSTR name) { return (reinterpret_cast<UINT_PTR>(name) >> 16) == 0; }
inline const LPCSTR RT_BITMAP = MakeIntResource(2);
inline const LPCSTR RT_STRING = MakeIntResource(6);

// Registers (module, type, name) → bytes; the bytes must outlive the registration. A second
// registration of the same key replaces the first.
void RegisterModuleResource(HINSTANCE module, LPCSTR type, LPCSTR name, const void* data, DWORD size);
void UnregisterModuleResources(HINSTANCE module);

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
