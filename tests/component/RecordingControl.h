// A small control on the framework for tests: it fills whatever it is asked to draw with one
// colour, records its draws, hooks and window messages, and exposes the framework's helpers.
#pragma once

#include <vector>

#include "component/ControlBase.h"
#include "platform/gdi/Gdi.h"

// Feeds RecordingControlSettings to the ControlBase constructor, builds the object through
// ComObject, and lets the overridden hooks append to public members that a test reads through the
// raw object pointer. Nothing here clears those records, so they add up over the object's life.
// Two members steer instead of recording: fill sets the colour of the next draw, and
// handledMessage picks the message to claim.
inline constexpr CLSID CLSID_RecordingControl = {0x1D2C3B4A, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr IID DIID_RecordingControlEvents = {0x1D2C3B4A, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

inline const ControlClassSettings& RecordingControlSettings() {
  // Only the address matters: it gives the settings a distinct non-null instance handle, and being
  // static it stays valid.
  static char token;
  // The extent, and two pages named twice over: each is listed once.
  static const PropertyMapEntry map[] = {
      {"_cx", PropertyMapKind::ExtentWidth, 0, nullptr},
      {"_cy", PropertyMapKind::ExtentHeight, 0, nullptr},
      {"colour", PropertyMapKind::PageOnly, 0, &CLSID_StockColorPage},
      {"font", PropertyMapKind::PageOnly, 0, &CLSID_StockFontPage},
      {"colour again", PropertyMapKind::PageOnly, 0, &CLSID_StockColorPage},
  };
  // Static like the map it refers to, because callers receive a reference. The extent is in
  // HIMETRIC, 2540 to the inch: 5080 × 3810 is 2 × 1.5 inches, or 192 × 144 pixels at 96 dpi.
  static const ControlClassSettings settings{
      &CLSID_RecordingControl,
      &DIID_RecordingControlEvents,
      u"Recording Control Class",
      u"TestModule",
      0x20191,
      VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND,
      map,
      "RecordingControlWindow",
      reinterpret_cast<HINSTANCE>(&token),
      SIZEL{5080, 3810},
      80,
      50,
  };
  return settings;
}

struct DrawCall {
  HDC target;
  RECT bounds;
};

class RecordingControl : public ControlBase {
 public:
  // The VIA entries name the derived interface through which a base is reached. IPersist, for one,
  // is a base of both IPersistStreamInit and IPersistStorage, so a direct cast would be ambiguous.
  ONDREL_BEGIN_INTERFACE_TABLE(RecordingControl)
  ONDREL_INTERFACE_ENTRY(IOleObject)
  ONDREL_INTERFACE_ENTRY(IViewObjectEx)
  ONDREL_INTERFACE_ENTRY_VIA(IViewObject2, IViewObjectEx)
  ONDREL_INTERFACE_ENTRY_VIA(IViewObject, IViewObjectEx)
  ONDREL_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  ONDREL_INTERFACE_ENTRY_VIA(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  ONDREL_INTERFACE_ENTRY_VIA(IOleWindow, IOleInPlaceObjectWindowless)
  ONDREL_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  ONDREL_INTERFACE_ENTRY(IOleControl)
  ONDREL_INTERFACE_ENTRY(IQuickActivate)
  ONDREL_INTERFACE_ENTRY(IDataObject)
  ONDREL_INTERFACE_ENTRY(IObjectSafety)
  ONDREL_INTERFACE_ENTRY(ISpecifyPropertyPages)
  ONDREL_INTERFACE_ENTRY(IPersistStreamInit)
  ONDREL_INTERFACE_ENTRY_VIA(IPersist, IPersistStreamInit)
  ONDREL_INTERFACE_ENTRY(IPersistStorage)
  ONDREL_INTERFACE_ENTRY(IProvideClassInfo2)
  ONDREL_INTERFACE_ENTRY_VIA(IProvideClassInfo, IProvideClassInfo2)
  ONDREL_END_INTERFACE_TABLE()

  COLORREF fill = RGB(255, 0, 0);
  std::vector<DrawCall> draws;
  std::vector<UINT> messages;
  UINT handledMessage = WM_LBUTTONDOWN;  // the one message the control claims
  std::vector<HRESULT> activations;
  int deactivations = 0;
  bool windowAtDeactivation = false;

  using ControlBase::ExtentHimetric;
  using ControlBase::FireViewChange;
  using ControlBase::FitPositionToExtent;
  using ControlBase::IsInPlaceActive;
  using ControlBase::IsUIActive;
  using ControlBase::PositionRect;
  using ControlBase::ReportPositionToSite;
  using ControlBase::RequiresSave;
  using ControlBase::SetRequiresSave;
  using ControlBase::EventsFrozenCount;

 protected:
  RecordingControl() : ControlBase(RecordingControlSettings()) {}
  ~RecordingControl() = default;

  HRESULT OnDraw(HDC target, const RECT& bounds) override {
    draws.push_back({target, bounds});
    SetBkColor(target, fill);
    // With ETO_OPAQUE and no characters, this fills the rectangle with the background colour just
    // set.
    ExtTextOutA(target, 0, 0, ETO_OPAQUE, &bounds, nullptr, 0, nullptr);
    return S_OK;
  }
  // Messages are recorded before the filter, so unclaimed ones appear too; for those, result stays
  // untouched.
  bool ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) override {
    messages.push_back(msg);
    if (msg != handledMessage) return false;
    *result = 0;
    return true;
  }
  void AfterInPlaceActivate(HRESULT status) override { activations.push_back(status); }
  void BeforeInPlaceDeactivate() override {
    ++deactivations;
    // Sampled inside the hook, since afterwards the window may be gone.
    windowAtDeactivation = ControlWindow() != nullptr;
  }
};

// Creates a stand-alone test control and hands back both its object and its IUnknown.
inline HRESULT CreateRecordingControl(ComPtr<IUnknown>* unknown, RecordingControl** object) {
  // The object pointer carries no reference: it is valid only while a reference such as the one in
  // unknown is held. On failure neither output is written.
  ComObject<RecordingControl>* created = nullptr;
  HRESULT hr = ComObject<RecordingControl>::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  *object = created;
  *unknown = static_cast<IOleObject*>(created);
  return S_OK;
}
