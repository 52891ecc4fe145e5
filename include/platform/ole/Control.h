// Control-specific interfaces: the control's keyboard and ambient hooks, and its site's services.
#pragma once

#include "platform/ole/OleTypes.h"

// Pairs a control with its site: the container calls the control about mnemonics, ambient
// properties and event freezing, and the control calls back through the site. CONTROLINFO carries
// the accelerator table between them.
inline constexpr IID IID_IOleControl = {
    0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IOleControlSite = {
    0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct CONTROLINFO {
  // Size of the structure in bytes, set before the structure is passed.
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};
constexpr DWORD CTRLINFO_EATS_RETURN = 1;
constexpr DWORD CTRLINFO_EATS_ESCAPE = 2;

struct IOleControl : IUnknown {
  STDMETHOD(GetControlInfo)(CONTROLINFO* info) PURE;
  STDMETHOD(OnMnemonic)(LPMSG msg) PURE;
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispid) PURE;
  STDMETHOD(FreezeEvents)(BOOL freeze) PURE;
};

// A call combines what the values are with a direction: 0x1 | 0x4 = 0x5 converts a position from
// HIMETRIC to container units.
constexpr DWORD XFORMCOORDS_POSITION = 0x1;
constexpr DWORD XFORMCOORDS_SIZE = 0x2;
constexpr DWORD XFORMCOORDS_HIMETRICTOCONTAINER = 0x4;
constexpr DWORD XFORMCOORDS_CONTAINERTOHIMETRIC = 0x8;

struct IOleControlSite : IUnknown {
  STDMETHOD(OnControlInfoChanged)() PURE;
  STDMETHOD(LockInPlaceActive)(BOOL lock) PURE;
  STDMETHOD(GetExtendedControl)(IDispatch** control) PURE;
  // The direction flag decides which pointer is read and which is written.
  STDMETHOD(TransformCoords)(POINTL* himetric, POINTF* container, DWORD flags) PURE;
  STDMETHOD(TranslateAccelerator)(LPMSG msg, DWORD modifiers) PURE;
  STDMETHOD(OnFocus)(BOOL gotFocus) PURE;
  STDMETHOD(ShowPropertyFrame)() PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IOleControl, IID_IOleControl);
ONDREL_DECLARE_INTERFACE_ID(IOleControlSite, IID_IOleControlSite);
