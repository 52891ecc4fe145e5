// Drawing an object's view into a container's surface, with its extent and change advise.
#pragma once

#include "platform/ole/AdviseSink.h"

// Declares three generations of one drawing interface, each extending the last: drawing and
// advise, then extent, then hit testing and view status. Because the chain is single inheritance,
// the older methods keep their vtable slots: Draw is slot 3 counting from 0, GetExtent 9 and
// GetRect 10. New methods can therefore go only into a further derived interface.
inline constexpr IID IID_IViewObject = MakeOleGuid(0x0000010D);
inline constexpr IID IID_IViewObject2 = MakeOleGuid(0x00000127);
inline constexpr IID IID_IViewObjectEx = {
    0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};

// Drawing may be interrupted by the caller between steps; returning FALSE asks to stop.
using ContinueDrawingProc = BOOL (*)(ULONG_PTR);

// Separate bits that combine: an opaque view with a solid background reports 1 | 2 = 3, so test
// them with a mask.
constexpr DWORD VIEWSTATUS_OPAQUE = 1;
constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;
constexpr DWORD VIEWSTATUS_DVASPECTOPAQUE = 4;
constexpr DWORD VIEWSTATUS_DVASPECTTRANSPARENT = 8;

// Alternatives, not bits: HITRESULT_HIT is 3, which a mask test would also take for TRANSPARENT
// (1) and CLOSE (2). Compare for equality.
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_TRANSPARENT = 1;
constexpr DWORD HITRESULT_CLOSE = 2;
constexpr DWORD HITRESULT_HIT = 3;

constexpr DWORD DVEXTENT_CONTENT = 0;
constexpr DWORD DVEXTENT_INTEGRAL = 1;
struct DVEXTENTINFO {
  ULONG cb;
  DWORD dwExtentMode;
  SIZEL sizelProposed;
};

struct IViewObject : IUnknown {
  STDMETHOD(Draw)(DWORD drawAspect, LONG lindex, void* aspect, DVTARGETDEVICE* targetDevice,
                  HDC targetInfo, HDC drawTarget, LPCRECTL bounds, LPCRECTL windowBounds,
                  ContinueDrawingProc continueProc, ULONG_PTR continueArg) PURE;
  STDMETHOD(GetColorSet)(DWORD drawAspect, LONG lindex, void* aspect, DVTARGETDEVICE* targetDevice,
                         HDC targetInfo, LOGPALETTE** colorSet) PURE;
  // Hands back a key in freeze that the matching Unfreeze needs; until then Draw keeps showing the
  // frozen view.
  STDMETHOD(Freeze)(DWORD drawAspect, LONG lindex, void* aspect, DWORD* freeze) PURE;
  STDMETHOD(Unfreeze)(DWORD freeze) PURE;
  // Holds one sink at a time: a new one replaces the old, and null ends the notifications.
  STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* sink) PURE;
  STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* advf, IAdviseSink** sink) PURE;
};

struct IViewObject2 : IViewObject {
  STDMETHOD(GetExtent)(DWORD drawAspect, LONG lindex, DVTARGETDEVICE* targetDevice, LPSIZEL size) PURE;
};

struct IViewObjectEx : IViewObject2 {
  STDMETHOD(GetRect)(DWORD aspect, LPRECTL rect) PURE;
  STDMETHOD(GetViewStatus)(DWORD* status) PURE;
  STDMETHOD(QueryHitPoint)(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint,
                           DWORD* hitResult) PURE;
  STDMETHOD(QueryHitRect)(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint,
                          DWORD* hitResult) PURE;
  STDMETHOD(GetNaturalExtent)(DWORD aspect, LONG lindex, DVTARGETDEVICE* targetDevice,
                              HDC targetInfo, DVEXTENTINFO* extentInfo, LPSIZEL size) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IViewObject, IID_IViewObject);
ONDREL_DECLARE_INTERFACE_ID(IViewObject2, IID_IViewObject2);
ONDREL_DECLARE_INTERFACE_ID(IViewObjectEx, IID_IViewObjectEx);
