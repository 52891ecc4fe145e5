// The object model's own status values: unreadable class strings, objects no longer connected,
// apartments of the wrong kind, calls refused.
#pragma once

#include "platform/Status.h"

constexpr HRESULT NOERROR = S_OK;
constexpr HRESULT CO_E_CLSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);
constexpr HRESULT RPC_E_CALL_REJECTED = MakeHResult(0x80010001u);
constexpr HRESULT CO_E_NOT_SUPPORTED = MakeHResult(0x80004021u);
