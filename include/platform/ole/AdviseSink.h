// The container's sink for view, data and object notifications.
#pragma once

#include "platform/ole/OleTypes.h"

inline constexpr IID IID_IAdviseSink = MakeOleGuid(0x0000010F);
inline constexpr IID IID_IEnumSTATDATA = MakeOleGuid(0x00000105);

struct IAdviseSink : IUnknown {
  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) PURE;
  STDMETHOD_(void, OnViewChange)(DWORD aspect, LONG lindex) PURE;
  STDMETHOD_(void, OnRename)(IMoniker* moniker) PURE;
  STDMETHOD_(void, OnSave)() PURE;
  STDMETHOD_(void, OnClose)() PURE;
};

// One advise connection: what it watches, how, who hears of it, and its cookie. An enumerator
// hands out counted references to the sinks; the caller releases them.
struct STATDATA {
  FORMATETC formatetc;
  DWORD advf;
  IAdviseSink* pAdvSink;
  DWORD dwConnection;
};

struct IEnumSTATDATA : IUnknown {
  STDMETHOD(Next)(ULONG count, STATDATA* items, ULONG* fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATDATA** enumerator) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IAdviseSink, IID_IAdviseSink);
ONDREL_DECLARE_INTERFACE_ID(IEnumSTATDATA, IID_IEnumSTATDATA);
