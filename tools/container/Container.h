// A control container for hosts and tests: a client site, an in-place site that owns a parent
// window, and an advise sink that records view changes, with helpers to create a control through
// its class factory, activate it in place, resize it, draw its view into a surface, deactivate and
// close it, and pump the thread's messages. Headless by default: the parent window is never shown
// unless a host asks (a display backend then presents it).
//
// Everything runs on the thread that made the container, which must be the control's thread.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Stream.h"
#include "platform/ole/Control.h"
#include "platform/ole/DataObject.h"
#include "platform/ole/InPlace.h"
#include "platform/ole/OleObject.h"
#include "platform/ole/ViewObject.h"
#include "platform/user/User.h"

// What the container heard from the control.
struct ContainerRecord {
  int viewChanges = 0;          // IAdviseSink::OnViewChange calls
  DWORD lastViewAspect = 0;
  LONG lastViewIndex = 0;
  int dataChanges = 0;
  int closes = 0;
  int saves = 0;
  int inPlaceActivations = 0;   // IOleInPlaceSite::OnInPlaceActivate
  int inPlaceDeactivations = 0;
  int uiActivations = 0;
  int uiDeactivations = 0;
  int showObjects = 0;
  std::vector<RECT> positionChanges;  // IOleInPlaceSite::OnPosRectChange, in order
  IOleInPlaceActiveObject* activeObject = nullptr;  // not counted: only compared
};

class ContainerSiteImpl;

using GetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);

class SpectrelContainer {
 public:
  // The parent window's client area is width × height pixels.
  SpectrelContainer(int width = 640, int height = 480);
  ~SpectrelContainer();
  SpectrelContainer(const SpectrelContainer&) = delete;
  SpectrelContainer& operator=(const SpectrelContainer&) = delete;

  // Creates the control (outer may aggregate it; the container then holds what the factory gave).
  HRESULT Create(IClassFactory* factory, IUnknown* outer = nullptr);
  HRESULT Create(GetClassObjectProc getClassObject, REFCLSID clsid);
  // Takes an existing control.
  HRESULT Attach(IUnknown* control);
  // Gives the control the client site and the view advise sink.
  HRESULT Embed();
  // In-place activation at a rectangle of the parent's client area (pixels).
  HRESULT Activate(const RECT& position, LONG verb = OLEIVERB_INPLACEACTIVATE);
  HRESULT Deactivate();
  // Sets the extent for width × height pixels at the screen's resolution, reads back what the
  // control kept, and moves the control to that size at its current origin.
  HRESULT Resize(int width, int height);
  // Moves the control to a rectangle of the parent's client area (pixels) and sizes the parent
  // to hold it, leaving the extent as it is (as after loading a saved control).
  HRESULT Place(const RECT& position);
  // Asks the control to draw its view into bounds of target.
  HRESULT DrawView(HDC target, const RECT& bounds);
  // A new width × height bitmap (black) with the view drawn into bounds; the caller deletes it.
  HBITMAP DrawViewToBitmap(int width, int height, const RECT& bounds, HRESULT* status = nullptr);
  // Deactivates, closes, takes the site away and releases the control.
  HRESULT Close();
  // Dispatches every message waiting in this thread's queue; returns how many.
  int PumpMessages();
  // Lets the display backend present the parent window.
  void ShowParentWindow();

  // Whether the site applies the positions the control reports by setting them back on it, as a
  // form does; on by default.
  void SetApplyPositionChanges(bool apply);

  IUnknown* Control() const { return m_control.Get(); }
  template <class T>
  ComPtr<T> Query() const {
    ComPtr<T> result;
    if (m_control) m_control->QueryInterface(IidOf<T>(), OutVoid(result));
    return result;
  }
  HWND ParentWindow() const { return m_parent; }
  // The control's own window, or null when it has none.
  HWND ControlWindow() const;
  const RECT& Position() const;
  const ContainerRecord& Record() const;
  ContainerRecord& Record();
  // The site as the control sees it (for identity checks in tests).
  IOleClientSite* ClientSite() const;

 private:
  // The site's rectangle, and the control's window's when it has one.
  HRESULT ApplyPosition(const RECT& position);

  HWND m_parent = nullptr;
  ComPtr<IUnknown> m_control;
  ComObject<ContainerSiteImpl, false>* m_site = nullptr;  // one reference held by the container
};

// Frees what a data medium holds, as the platform's medium release does.
void ReleaseMedium(STGMEDIUM* medium);
