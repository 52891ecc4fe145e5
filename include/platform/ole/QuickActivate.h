// Activation in one call: the container hands over its site and sinks, the control answers with
// its status.
#pragma once

#include "platform/ole/OleTypes.h"

// Declares a one-call handshake between container and control: QuickActivate takes the site, sinks
// and ambient values in QACONTAINER and returns status and cookies in QACONTROL. Content extents
// travel through two separate calls.
inline constexpr IID IID_IQuickActivate = {
    0xCF51ED10, 0x62FE, 0x11CF, {0xBF, 0x86, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0x36}};

struct IOleClientSite;
struct IAdviseSink;
struct IOleControlSite;

// The interface pointers are lent for the call, so a control that keeps one must AddRef it.
struct QACONTAINER {
  ULONG cbSize;
  IOleClientSite* pClientSite;
  IAdviseSink* pAdviseSink;
  IPropertyNotifySink* pPropertyNotifySink;
  IUnknown* pUnkEventSink;
  DWORD dwAmbientFlags;
  OLE_COLOR colorFore;
  OLE_COLOR colorBack;
  IFont* pFont;
  IOleUndoManager* pUndoMgr;
  DWORD dwAppearance;
  LONG lcid;
  HPALETTE hpal;
  IBindHost* pBindHost;
  IOleControlSite* pOleControlSite;
  IServiceProvider* pServiceProvider;
};

struct QACONTROL {
  ULONG cbSize;
  DWORD dwMiscStatus;
  DWORD dwViewStatus;
  // This cookie and the next identify the connections made for pUnkEventSink and
  // pPropertyNotifySink; the container needs them to disconnect.
  DWORD dwEventCookie;
  DWORD dwPropNotifyCookie;
  DWORD dwPointerActivationPolicy;
};

struct IQuickActivate : IUnknown {
  STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL* control) PURE;
  STDMETHOD(SetContentExtent)(LPSIZEL size) PURE;
  STDMETHOD(GetContentExtent)(LPSIZEL size) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IQuickActivate, IID_IQuickActivate);
