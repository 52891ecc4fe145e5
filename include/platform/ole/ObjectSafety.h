// What an object promises about being driven by untrusted callers and fed untrusted data.
#pragma once

#include "platform/com/ComPtr.h"

inline constexpr IID IID_IObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : IUnknown {
  STDMETHOD(GetInterfaceSafetyOptions)(REFIID riid, DWORD* supported, DWORD* enabled) PURE;
  STDMETHOD(SetInterfaceSafetyOptions)(REFIID riid, DWORD optionSetMask, DWORD enabledOptions) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IObjectSafety, IID_IObjectSafety);
