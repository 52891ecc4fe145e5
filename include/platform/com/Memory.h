// Memory that crosses component boundaries: the task allocator (out-parameter strings and
// structures the callee allocates and the caller frees) and movable global blocks (the memory
// behind memory streams and clipboard-style data transfer).
#pragma once

#include "platform/Resources.h"
#include "platform/WinTypes.h"

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);  // NULL is fine

// Global blocks, at most 4 GiB - 1 bytes each. A handle names a block whose bytes may move when
// it is resized; GlobalLock gives their current address, valid until the block is resized or
// freed. Every block is movable here: even with GMEM_FIXED the handle is not the bytes' address.
// Unknown handles are refused (NULL, 0 or the handle back) rather than dereferenced.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);  // the bytes always start zeroed here
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T size, UINT flags);  // new bytes are zero
SIZE_T GlobalSize(HGLOBAL block);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);  // TRUE while other locks remain
HGLOBAL GlobalFree(HGLOBAL block);  // NULL on success, the handle when it is not a block
