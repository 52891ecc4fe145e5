// In-place activation: the object's window, its in-place and active-object interfaces, and the
// container's in-place site, frame and document window.
#pragma once

#include "platform/ole/OleTypes.h"

// Defines the two sides of in-place activation. An object asks its site with CanInPlaceActivate,
// announces OnInPlaceActivate, and gets the frame, document window and rectangles from
// GetWindowContext. Taking over the user interface adds OnUIActivate and SetActiveObject, and
// leaving undoes the steps in reverse, user interface first. Calls run both ways, so either side
// may be re-entered while its own call is still pending.
inline constexpr IID IID_IOleWindow = MakeOleGuid(0x00000114);
inline constexpr IID IID_IOleInPlaceObject = MakeOleGuid(0x00000113);
inline constexpr IID IID_IOleInPlaceUIWindow = MakeOleGuid(0x00000115);
inline constexpr IID IID_IOleInPlaceFrame = MakeOleGuid(0x00000116);
inline constexpr IID IID_IOleInPlaceActiveObject = MakeOleGuid(0x00000117);
inline constexpr IID IID_IOleInPlaceSite = MakeOleGuid(0x00000119);
inline constexpr IID IID_IOleInPlaceObjectWindowless = {
    0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};

using BORDERWIDTHS = RECT;
using LPCBORDERWIDTHS = const RECT*;

// Counts of menus per group, in menu-bar order. The container fills elements 0, 2 and 4 and the
// object 1, 3 and 5, so the two sets interleave in the shared menu.
struct OLEMENUGROUPWIDTHS {
  LONG width[6];
};
using LPOLEMENUGROUPWIDTHS = OLEMENUGROUPWIDTHS*;

struct OLEINPLACEFRAMEINFO {
  // The caller sets this to the structure's size before GetWindowContext fills in the rest.
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};
using LPOLEINPLACEFRAMEINFO = OLEINPLACEFRAMEINFO*;

struct IOleWindow : IUnknown {
  STDMETHOD(GetWindow)(HWND* hwnd) PURE;
  STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) PURE;
};

struct IOleInPlaceObject : IOleWindow {
  STDMETHOD(InPlaceDeactivate)() PURE;
  // Gives up menus, toolbars and focus only; the object stays in-place active until
  // InPlaceDeactivate.
  STDMETHOD(UIDeactivate)() PURE;
  // posRect places the whole object and clipRect bounds its visible part, both in the parent
  // window's client coordinates.
  STDMETHOD(SetObjectRects)(LPCRECT posRect, LPCRECT clipRect) PURE;
  STDMETHOD(ReactivateAndUndo)() PURE;
};

struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
  // Without a window of its own, the object gets messages from its container here. S_FALSE means
  // not handled, leaving default processing to the container.
  STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) PURE;
  STDMETHOD(GetDropTarget)(IDropTarget** dropTarget) PURE;
};

// Declared ahead because ResizeBorder takes a pointer to it before its definition below.
struct IOleInPlaceUIWindow;

struct IOleInPlaceActiveObject : IOleWindow {
  STDMETHOD(TranslateAccelerator)(LPMSG msg) PURE;
  STDMETHOD(OnFrameWindowActivate)(BOOL activate) PURE;
  STDMETHOD(OnDocWindowActivate)(BOOL activate) PURE;
  STDMETHOD(ResizeBorder)(LPCRECT border, IOleInPlaceUIWindow* uiWindow, BOOL frameWindow) PURE;
  STDMETHOD(EnableModeless)(BOOL enable) PURE;
};

struct IOleInPlaceUIWindow : IOleWindow {
  STDMETHOD(GetBorder)(LPRECT border) PURE;
  // Asks only whether the space is available; SetBorderSpace is the call that claims it.
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS widths) PURE;
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS widths) PURE;
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* activeObject, LPCOLESTR objectName) PURE;
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  // The container adds its menus first, then the object inserts its own using the counts in
  // widths.
  STDMETHOD(InsertMenus)(HMENU shared, LPOLEMENUGROUPWIDTHS widths) PURE;
  STDMETHOD(SetMenu)(HMENU shared, HOLEMENU descriptor, HWND activeObject) PURE;
  // The object takes its own menus out before this call, so the container removes only what it
  // added.
  STDMETHOD(RemoveMenus)(HMENU shared) PURE;
  STDMETHOD(SetStatusText)(LPCOLESTR text) PURE;
  STDMETHOD(EnableModeless)(BOOL enable) PURE;
  STDMETHOD(TranslateAccelerator)(LPMSG msg, WORD id) PURE;
};

struct IOleInPlaceSite : IOleWindow {
  // S_FALSE is a refusal although SUCCEEDED accepts it, so compare with S_OK.
  STDMETHOD(CanInPlaceActivate)() PURE;
  STDMETHOD(OnInPlaceActivate)() PURE;
  STDMETHOD(OnUIActivate)() PURE;
  // Both interface pointers come back as counted references for the caller to release. The
  // document pointer is null when the document window is the frame itself.
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                              LPRECT posRect, LPRECT clipRect, LPOLEINPLACEFRAMEINFO frameInfo) PURE;
  STDMETHOD(Scroll)(SIZE scrollExtent) PURE;
  STDMETHOD(OnUIDeactivate)(BOOL undoable) PURE;
  STDMETHOD(OnInPlaceDeactivate)() PURE;
  STDMETHOD(DiscardUndoState)() PURE;
  STDMETHOD(DeactivateAndUndo)() PURE;
  // The object asks for a new rectangle here; the container answers through SetObjectRects.
  STDMETHOD(OnPosRectChange)(LPCRECT posRect) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IOleWindow, IID_IOleWindow);
ONDREL_DECLARE_INTERFACE_ID(IOleInPlaceObject, IID_IOleInPlaceObject);
ONDREL_DECLARE_INTERFACE_ID(IOleInPlaceObjectWindowless, IID_IOleInPlaceObjectWindowless);
ONDREL_DECLARE_INTERFACE_ID(IOleInPlaceActiveObject, IID_IOleInPlaceActiveObject);
ONDREL_DECLARE_INTERFACE_ID(IOleInPlaceUIWindow, IID_IOleInPlaceUIWindow);
ONDREL_DECLARE_INTERFACE_ID(IOleInPlaceFrame, IID_IOleInPlaceFrame);
ONDREL_DECLARE_INTERFACE_ID(IOleInPlaceSite, IID_IOleInPlaceSite);
