// Data transfer: an object's renderings in given formats and media.
#pragma once

#include "platform/ole/AdviseSink.h"

// Moves data between an object and its consumers: a FORMATETC names the wanted rendering and a
// STGMEDIUM carries it. Callers can test a format, fetch or set data, or register a sink and keep
// the returned connection number for DUnadvise.
inline constexpr IID IID_IDataObject = MakeOleGuid(0x0000010E);
inline constexpr IID IID_IEnumFORMATETC = MakeOleGuid(0x00000103);

struct IEnumFORMATETC : IUnknown {
  STDMETHOD(Next)(ULONG count, FORMATETC* items, ULONG* fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFORMATETC** enumerator) PURE;
};

struct IDataObject : IUnknown {
  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) PURE;
  // Unlike GetData, this fills a medium the caller has already allocated.
  STDMETHOD(GetDataHere)(FORMATETC* format, STGMEDIUM* medium) PURE;
  STDMETHOD(QueryGetData)(FORMATETC* format) PURE;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* formatIn, FORMATETC* formatOut) PURE;
  // A TRUE release hands the medium to the object on success; otherwise the caller still frees it.
  STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) PURE;
  STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** enumerator) PURE;
  STDMETHOD(DAdvise)(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) PURE;
  STDMETHOD(DUnadvise)(DWORD connection) PURE;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** enumerator) PURE;
};

// Device-independent bitmap header as it leads a CF_DIB block.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// 4 + 4 + 4 + 2 + 2 + 6 · 4 = 40 bytes; a LONG of 8 bytes would break this layout.
static_assert(sizeof(BITMAPINFOHEADER) == 40);
constexpr DWORD BI_RGB = 0;

ONDREL_DECLARE_INTERFACE_ID(IDataObject, IID_IDataObject);
ONDREL_DECLARE_INTERFACE_ID(IEnumFORMATETC, IID_IEnumFORMATETC);
