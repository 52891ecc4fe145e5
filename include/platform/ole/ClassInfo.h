// An object's own type description and its outgoing interface's identifier.
#pragma once

#include "platform/ole/OleTypes.h"

// Lets a caller read an object's type description and ask for an identifier by kind. The second
// interface derives from the first, so its GetGUID slot follows GetClassInfo and one pointer
// serves both.
inline constexpr IID IID_IProvideClassInfo = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IProvideClassInfo2 = {
    0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Selects the default outgoing dispatch interface, whose identifier a container can then look up
// as a connection point.
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo : IUnknown {
  STDMETHOD(GetClassInfo)(ITypeInfo** typeInfo) PURE;
};

struct IProvideClassInfo2 : IProvideClassInfo {
  STDMETHOD(GetGUID)(DWORD guidKind, GUID* guid) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IProvideClassInfo, IID_IProvideClassInfo);
ONDREL_DECLARE_INTERFACE_ID(IProvideClassInfo2, IID_IProvideClassInfo2);
