// The container's sink for view, data and object notifications.
#pragma once

#include "platform/ole/OleTypes.h"

inline constexpr IID IID_IAdviseSink = MakeOleGuid(0x0000010F);

struct IAdviseSink : IUnknown {
  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) PURE;
  STDMETHOD_(void, OnViewChange)(DWORD aspect, LONG lindex) PURE;
  STDMETHOD_(void, OnRename)(IMoniker* moniker) PURE;
  STDMETHOD_(void, OnSave)() PURE;
  STDMETHOD_(void, OnClose)() PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IAdviseSink, IID_IAdviseSink);
