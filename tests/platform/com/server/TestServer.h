// A small in-process server for the creation tests: one class, reachable under two class
// identifiers (so that a test can register it with two threading models), whose objects say on
// which thread they live.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

struct ITestServerObject : IUnknown {
  STDMETHOD(ThreadOf)(DWORD* id) PURE;
  // How many of the module's objects are alive, as the module itself counts them.
  STDMETHOD(ObjectsAlive)(LONG* count) PURE;
};

inline constexpr IID IID_ITestServerObject = {0x5E7A0001, 0x3333, 0x4000, {0xA0, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr CLSID CLSID_TestServerA = {0x5E7A0101, 0x3333, 0x4000, {0xA0, 0, 0, 0, 0, 0, 0, 0x11}};
inline constexpr CLSID CLSID_TestServerB = {0x5E7A0102, 0x3333, 0x4000, {0xA0, 0, 0, 0, 0, 0, 0, 0x12}};

ONDREL_DECLARE_INTERFACE_ID(ITestServerObject, IID_ITestServerObject);
