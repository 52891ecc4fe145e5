// The embedded object and its client site in the container.
#pragma once

#include "platform/ole/AdviseSink.h"

// Connects an embedded object with the container that holds it. The container gives the object a
// site, negotiates its extent, runs verbs and finally closes it, while the object uses the site to
// request saving, showing or layout. Separate advise connections report changes to sinks.
inline constexpr IID IID_IOleObject = MakeOleGuid(0x00000112);
inline constexpr IID IID_IOleClientSite = MakeOleGuid(0x00000118);

// A forward declaration is enough for the pointers below and spares including DataObject.h.
struct IDataObject;

struct IOleClientSite : IUnknown {
  STDMETHOD(SaveObject)() PURE;
  STDMETHOD(GetMoniker)(DWORD assign, DWORD whichMoniker, IMoniker** moniker) PURE;
  STDMETHOD(GetContainer)(IOleContainer** container) PURE;
  STDMETHOD(ShowObject)() PURE;
  STDMETHOD(OnShowWindow)(BOOL show) PURE;
  STDMETHOD(RequestNewObjectLayout)() PURE;
};

struct IOleObject : IUnknown {
  // A null site detaches the object, which then drops its reference to the old one.
  STDMETHOD(SetClientSite)(IOleClientSite* site) PURE;
  STDMETHOD(GetClientSite)(IOleClientSite** site) PURE;
  STDMETHOD(SetHostNames)(LPCOLESTR containerApp, LPCOLESTR containerObject) PURE;
  STDMETHOD(Close)(DWORD saveOption) PURE;
  STDMETHOD(SetMoniker)(DWORD whichMoniker, IMoniker* moniker) PURE;
  STDMETHOD(GetMoniker)(DWORD assign, DWORD whichMoniker, IMoniker** moniker) PURE;
  STDMETHOD(InitFromData)(IDataObject* data, BOOL creation, DWORD reserved) PURE;
  STDMETHOD(GetClipboardData)(DWORD reserved, IDataObject** data) PURE;
  // Negative verbs are the predefined OLEIVERB values. posRect is in the client coordinates of
  // parent.
  STDMETHOD(DoVerb)(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG lindex, HWND parent,
                    LPCRECT posRect) PURE;
  STDMETHOD(EnumVerbs)(IEnumOLEVERB** enumerator) PURE;
  STDMETHOD(Update)() PURE;
  STDMETHOD(IsUpToDate)() PURE;
  STDMETHOD(GetUserClassID)(CLSID* clsid) PURE;
  // The string is allocated with the task allocator and the caller frees it.
  STDMETHOD(GetUserType)(DWORD formOfType, LPOLESTR* userType) PURE;
  // Extents are in HIMETRIC, not pixels: one inch is 2540.
  STDMETHOD(SetExtent)(DWORD drawAspect, SIZEL* size) PURE;
  STDMETHOD(GetExtent)(DWORD drawAspect, SIZEL* size) PURE;
  STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) PURE;
  STDMETHOD(Unadvise)(DWORD connection) PURE;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** enumerator) PURE;
  // The result is a combination of OLEMISC bits, reported for the given aspect.
  STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) PURE;
  STDMETHOD(SetColorScheme)(LOGPALETTE* palette) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IOleClientSite, IID_IOleClientSite);
ONDREL_DECLARE_INTERFACE_ID(IOleObject, IID_IOleObject);
