// Shared types of the compound-document and control interfaces: data formats and media, drawing
// aspects, verbs, miscellaneous status bits, and the interfaces they mention only by pointer.
#pragma once

#include "platform/Resources.h"
#include "platform/WinTypes.h"
#include "platform/com/ComPtr.h"

// Handles only these interfaces pass along; opaque here.
struct HACCEL__;
using HACCEL = HACCEL__*;
// The incomplete tag gives the handle a pointer type of its own, so an HACCEL passed as an
// HOLEMENU does not compile. The two void* handles below get no such check.
struct HOLEMENU__;
using HOLEMENU = HOLEMENU__*;
using HMETAFILEPICT = void*;
using HENHMETAFILE = void*;

// Interfaces that appear only by pointer in the declarations of this family.
struct IStream;
struct IStorage;
struct IMoniker;
struct IBindCtx;
struct IOleContainer;
struct IEnumFORMATETC;
struct IEnumSTATDATA;
struct IEnumOLEVERB;
struct IDropTarget;
struct IDispatch;
struct ITypeInfo;
struct IFont;
struct IPropertyNotifySink;
struct IOleUndoManager;
struct IBindHost;
struct IServiceProvider;
// A plain structure rather than an interface, also needed only by pointer.
struct LOGPALETTE;

using POINTL = POINT;
using LPSIZEL = SIZEL*;
using LPRECTL = RECTL*;
using LPCRECTL = const RECTL*;
// Floating point, since container units such as points or twips may not come out whole after
// conversion from HIMETRIC.
struct POINTF {
  float x;
  float y;
};
using LPMSG = struct MSG*;

// ---- data transfer
using CLIPFORMAT = WORD;
constexpr CLIPFORMAT CF_BITMAP = 2;
constexpr CLIPFORMAT CF_METAFILEPICT = 3;
constexpr CLIPFORMAT CF_DIB = 8;
constexpr CLIPFORMAT CF_ENHMETAFILE = 14;

// A variable-length block: tdSize covers the header and everything behind it, so sizeof is not its
// real size. The offsets count bytes from the start of the structure, 0 meaning absent; tdData
// begins at 4 + 4 · 2 = 12.
struct DVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  BYTE tdData[1];
};

// The values are single bits, so a request can accept several media: TYMED_HGLOBAL | TYMED_ISTREAM
// is 5. A filled STGMEDIUM names exactly one.
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;
constexpr DWORD TYMED_GDI = 16;
constexpr DWORD TYMED_MFPICT = 32;
constexpr DWORD TYMED_ENHMF = 64;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  // Null when the rendering does not depend on a particular device.
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  // −1 stands for the whole content.
  LONG lindex;
  DWORD tymed;
};

// tymed tells which union member is valid, so read it first: 1 goes with hGlobal, 4 with pstm, 16
// with hBitmap. Reading another member would reinterpret the same bytes as a different handle.
struct STGMEDIUM {
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HMETAFILEPICT hMetaFilePict;
    HENHMETAFILE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  // When set, releasing the medium releases this object instead of freeing the medium's contents.
  IUnknown* pUnkForRelease;
};

// The direction for EnumFormatEtc: formats the object can supply, or formats it accepts.
constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

// Advise flags.
constexpr DWORD ADVF_NODATA = 1;
// Sends a first notification at once instead of waiting for a change. Together with ADVF_ONLYONCE
// (2 | 4 = 6) it yields one notification, after which the connection ends.
constexpr DWORD ADVF_PRIMEFIRST = 2;
constexpr DWORD ADVF_ONLYONCE = 4;
constexpr DWORD ADVF_DATAONSTOP = 64;

// ---- drawing aspects
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

// ---- verbs
constexpr LONG OLEIVERB_PRIMARY = 0;
// Predefined verbs are zero or negative, leaving positive numbers to the object's own verbs. LONG
// must stay signed for these to compare correctly.
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr LONG OLEIVERB_PROPERTIES = -7;

struct OLEVERB {
  LONG lVerb;
  LPOLESTR lpszVerbName;
  DWORD fuFlags;
  DWORD grfAttribs;
};
constexpr DWORD OLEVERBATTRIB_NEVERDIRTIES = 1;
constexpr DWORD OLEVERBATTRIB_ONCONTAINERMENU = 2;

// ---- closing, monikers, user types
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
// Discards unsaved changes, whereas OLECLOSE_SAVEIFDIRTY, being 0, is what a zeroed option means.
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

// These are alternatives, not bits: OLEGETMONIKER_UNASSIGN is 3 but does not mean 1 and 2
// together. Compare with ==, not with &. The OLEWHICHMK and USERCLASSTYPE values work the same
// way.
constexpr DWORD OLEGETMONIKER_ONLYIFTHERE = 1;
constexpr DWORD OLEGETMONIKER_FORCEASSIGN = 2;
constexpr DWORD OLEGETMONIKER_UNASSIGN = 3;
constexpr DWORD OLEGETMONIKER_TEMPFORUSER = 4;
constexpr DWORD OLEWHICHMK_CONTAINER = 1;
constexpr DWORD OLEWHICHMK_OBJREL = 2;
constexpr DWORD OLEWHICHMK_OBJFULL = 3;

constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;

// ---- miscellaneous status
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
// From here on each status is one bit, so an object reports several at once and a container tests
// with &: 0x80 | 0x100 gives 0x180, inside-out and active when visible.
constexpr DWORD OLEMISC_ONLYICONIC = 0x2;
constexpr DWORD OLEMISC_INSERTNOTREPLACE = 0x4;
constexpr DWORD OLEMISC_STATIC = 0x8;
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_CANLINKBYOLE1 = 0x20;
constexpr DWORD OLEMISC_ISLINKOBJECT = 0x40;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_RENDERINGISDEVICEINDEPENDENT = 0x200;
constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;
constexpr DWORD OLEMISC_ALWAYSRUN = 0x800;
constexpr DWORD OLEMISC_ACTSLIKEBUTTON = 0x1000;
constexpr DWORD OLEMISC_ACTSLIKELABEL = 0x2000;
constexpr DWORD OLEMISC_NOUIACTIVATE = 0x4000;
constexpr DWORD OLEMISC_ALIGNABLE = 0x8000;
constexpr DWORD OLEMISC_SIMPLEFRAME = 0x10000;
// Asks the container to call SetClientSite before loading the object's state, so that ambient
// properties are available during the load.
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
constexpr DWORD OLEMISC_IMEMODE = 0x40000;
// Tells containers that know this bit to disregard OLEMISC_ACTIVATEWHENVISIBLE; others still see
// that bit and activate the object.
constexpr DWORD OLEMISC_IGNOREACTIVATEWHENVISIBLE = 0x80000;
constexpr DWORD OLEMISC_WANTSTOMENUMERGE = 0x100000;
constexpr DWORD OLEMISC_SUPPORTSMULTILEVELUNDO = 0x200000;
