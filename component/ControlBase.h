// The control framework: everything a container reaches through the standard control interfaces,
// in one base that a control class derives from. The base keeps the client and in-place sites,
// the position rectangle (pixels) and the extent (HIMETRIC), creates and destroys the control's own
// child window on in-place activation and deactivation, routes that window's messages, and runs
// every draw request (paint messages, a container's request to draw the view, data transfer) into
// the control's draw handler.
//
// The control class supplies its identity, its draw handler and its hooks, lists its interfaces in
// its own interface table, and is created through the object wrappers of the object model, which
// give it its IUnknown. All state belongs to the thread that created the object (an apartment
// object); nothing here locks.
//
// Errors in the component layer. Every interface member returns a status code and writes its
// results through out-parameters; no exception crosses an interface. Objects are created through
// the object wrappers: construction does not fail, FinalConstruct's status is the creation's
// result, and running out of memory becomes E_OUTOFMEMORY there (TryAllocate). Hooks that cannot
// fail return nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/ole/PropertyMap.h"
#include "platform/ThreadCheck.h"
#include "platform/com/ComObject.h"
#include "platform/ole/ClassInfo.h"
#include "platform/ole/Control.h"
#include "platform/ole/DataObject.h"
#include "platform/ole/InPlace.h"
#include "platform/ole/ObjectSafety.h"
#include "platform/ole/OleObject.h"
#include "platform/ole/Persist.h"
#include "platform/ole/PropertyPages.h"
#include "platform/ole/QuickActivate.h"
#include "platform/ole/Storage.h"
#include "platform/ole/ViewObject.h"
#include "platform/user/User.h"

// What a control class tells the framework about itself; all pointers refer to static data.
struct ControlClassSettings {
  const CLSID* classId;
  const IID* defaultSourceIid;    // the outgoing event interface, for class information
  const char16_t* userTypeFull;   // the class's user type name
  const char16_t* userTypeApp;    // the application's name
  DWORD miscStatusContent;        // miscellaneous status for the content aspect
  DWORD viewStatus;
  PropertyMap propertyMap;        // what persists, in stream order, and the pages that edit it
  const char* windowClassName;    // prefix of the window class name, registered once per module
  HINSTANCE instance;             // the module's instance handle
  SIZEL initialExtent;            // HIMETRIC
  int minimumWidth;               // pixels; extents set by the container never go below these
  int minimumHeight;
};

// The largest extent, in pixels a side at the screen's resolution, that a container may set or a
// saved control may bring: as large as any picture a host draws the control into. The window's
// store follows the extent, so without it one stored number could claim gigabytes.
constexpr int MaxExtentPixels = 8192;

// Class styles and window style of the control's own window.
constexpr UINT ControlClassStyle = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;                              // 0xB
constexpr DWORD ControlWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x56000000
constexpr DWORD SafetyOptionsSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Window classes are shared by the whole process, so each module's class carries its instance in
// its name: two modules with the control never share (or unload) each other's window procedure.
std::string ControlWindowClassName(const ControlClassSettings& settings);

class ControlBase : public ComObjectRoot,
                    public IOleObject,
                    public IOleInPlaceObjectWindowless,
                    public IOleInPlaceActiveObject,
                    public IOleControl,
                    public IViewObjectEx,
                    public IQuickActivate,
                    public IDataObject,
                    public IObjectSafety,
                    public ISpecifyPropertyPages,
                    public IPersistStreamInit,
                    public IPersistStorage,
                    public IProvideClassInfo2 {
 public:
  // ---- IOleObject
  STDMETHOD(SetClientSite)(IOleClientSite* site) override;
  STDMETHOD(GetClientSite)(IOleClientSite** site) override;
  STDMETHOD(SetHostNames)(LPCOLESTR containerApp, LPCOLESTR containerObject) override;
  STDMETHOD(Close)(DWORD saveOption) override;
  STDMETHOD(SetMoniker)(DWORD whichMoniker, IMoniker* moniker) override;
  STDMETHOD(GetMoniker)(DWORD assign, DWORD whichMoniker, IMoniker** moniker) override;
  STDMETHOD(InitFromData)(IDataObject* data, BOOL creation, DWORD reserved) override;
  STDMETHOD(GetClipboardData)(DWORD reserved, IDataObject** data) override;
  STDMETHOD(DoVerb)(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG lindex, HWND parent,
                    LPCRECT posRect) override;
  STDMETHOD(EnumVerbs)(IEnumOLEVERB** enumerator) override;
  STDMETHOD(Update)() override;
  STDMETHOD(IsUpToDate)() override;
  STDMETHOD(GetUserClassID)(CLSID* clsid) override;
  STDMETHOD(GetUserType)(DWORD formOfType, LPOLESTR* userType) override;
  STDMETHOD(SetExtent)(DWORD drawAspect, SIZEL* size) override;
  STDMETHOD(GetExtent)(DWORD drawAspect, SIZEL* size) override;
  STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) override;
  STDMETHOD(Unadvise)(DWORD connection) override;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** enumerator) override;
  STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) override;
  STDMETHOD(SetColorScheme)(LOGPALETTE* palette) override;

  // ---- IOleWindow (shared by the in-place object and the active object)
  STDMETHOD(GetWindow)(HWND* hwnd) override;
  STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) override;

  // ---- IOleInPlaceObject, IOleInPlaceObjectWindowless
  STDMETHOD(InPlaceDeactivate)() override;
  STDMETHOD(UIDeactivate)() override;
  STDMETHOD(SetObjectRects)(LPCRECT posRect, LPCRECT clipRect) override;
  STDMETHOD(ReactivateAndUndo)() override;
  STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  STDMETHOD(GetDropTarget)(IDropTarget** dropTarget) override;

  // ---- IOleInPlaceActiveObject
  STDMETHOD(TranslateAccelerator)(LPMSG msg) override;
  STDMETHOD(OnFrameWindowActivate)(BOOL activate) override;
  STDMETHOD(OnDocWindowActivate)(BOOL activate) override;
  STDMETHOD(ResizeBorder)(LPCRECT border, IOleInPlaceUIWindow* uiWindow, BOOL frameWindow) override;
  STDMETHOD(EnableModeless)(BOOL enable) override;

  // ---- IOleControl
  STDMETHOD(GetControlInfo)(CONTROLINFO* info) override;
  STDMETHOD(OnMnemonic)(LPMSG msg) override;
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispid) override;
  STDMETHOD(FreezeEvents)(BOOL freeze) override;

  // ---- IViewObject, IViewObject2, IViewObjectEx
  STDMETHOD(Draw)(DWORD drawAspect, LONG lindex, void* aspect, DVTARGETDEVICE* targetDevice,
                  HDC targetInfo, HDC drawTarget, LPCRECTL bounds, LPCRECTL windowBounds,
                  ContinueDrawingProc continueProc, ULONG_PTR continueArg) override;
  STDMETHOD(GetColorSet)(DWORD drawAspect, LONG lindex, void* aspect, DVTARGETDEVICE* targetDevice,
                         HDC targetInfo, LOGPALETTE** colorSet) override;
  STDMETHOD(Freeze)(DWORD drawAspect, LONG lindex, void* aspect, DWORD* freeze) override;
  STDMETHOD(Unfreeze)(DWORD freeze) override;
  STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* sink) override;
  STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override;
  STDMETHOD(GetExtent)(DWORD drawAspect, LONG lindex, DVTARGETDEVICE* targetDevice, LPSIZEL size) override;
  STDMETHOD(GetRect)(DWORD aspect, LPRECTL rect) override;
  STDMETHOD(GetViewStatus)(DWORD* status) override;
  STDMETHOD(QueryHitPoint)(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint,
                           DWORD* hitResult) override;
  STDMETHOD(QueryHitRect)(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint,
                          DWORD* hitResult) override;
  STDMETHOD(GetNaturalExtent)(DWORD aspect, LONG lindex, DVTARGETDEVICE* targetDevice, HDC targetInfo,
                              DVEXTENTINFO* extentInfo, LPSIZEL size) override;

  // ---- IQuickActivate
  STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL* control) override;
  STDMETHOD(SetContentExtent)(LPSIZEL size) override;
  STDMETHOD(GetContentExtent)(LPSIZEL size) override;

  // ---- IDataObject
  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHOD(GetDataHere)(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHOD(QueryGetData)(FORMATETC* format) override;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* formatIn, FORMATETC* formatOut) override;
  STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** enumerator) override;
  STDMETHOD(DAdvise)(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override;
  STDMETHOD(DUnadvise)(DWORD connection) override;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** enumerator) override;

  // ---- IObjectSafety
  STDMETHOD(GetInterfaceSafetyOptions)(REFIID riid, DWORD* supported, DWORD* enabled) override;
  STDMETHOD(SetInterfaceSafetyOptions)(REFIID riid, DWORD optionSetMask, DWORD enabledOptions) override;

  // ---- ISpecifyPropertyPages
  STDMETHOD(GetPages)(CAUUID* pages) override;

  // ---- IPersist, IPersistStreamInit, IPersistStorage
  STDMETHOD(GetClassID)(CLSID* clsid) override;
  STDMETHOD(IsDirty)() override;
  STDMETHOD(Load)(IStream* stream) override;
  STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;
  STDMETHOD(InitNew)() override;
  STDMETHOD(InitNew)(IStorage* storage) override;
  STDMETHOD(Load)(IStorage* storage) override;
  STDMETHOD(Save)(IStorage* storage, BOOL sameAsLoad) override;
  STDMETHOD(SaveCompleted)(IStorage* storage) override;
  STDMETHOD(HandsOffStorage)() override;

  // ---- IProvideClassInfo, IProvideClassInfo2
  STDMETHOD(GetClassInfo)(ITypeInfo** typeInfo) override;
  STDMETHOD(GetGUID)(DWORD guidKind, GUID* guid) override;

 protected:
  explicit ControlBase(const ControlClassSettings& settings);
  ~ControlBase();

  // ---- the control's part
  // Draws the whole control into bounds of target; every draw path ends here.
  virtual HRESULT OnDraw(HDC target, const RECT& bounds) = 0;
  // The control's own window messages, after the framework's (paint, focus, pointer activation).
  // Returns true when it handled the message and set *result.
  virtual bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Runs after every in-place activation attempt, with the framework's status (which stays the
  // result the container sees).
  virtual void AfterInPlaceActivate(HRESULT frameworkStatus);
  // Runs at the start of every in-place deactivation, also when the control is not active, so a
  // hook that stops something it started always gets the chance.
  virtual void BeforeInPlaceDeactivate();
  // Property persistence through a stream: by default the class's property map, every dispatch
  // entry got and put through the object's own IDispatch.
  virtual HRESULT LoadProperties(IStream* stream);
  virtual HRESULT SaveProperties(IStream* stream, BOOL clearDirty);
  virtual HRESULT PropertiesSizeMax(ULARGE_INTEGER* size);
  // The class's type description; E_NOTIMPL until the control provides it.
  virtual HRESULT GetClassTypeInfo(ITypeInfo** typeInfo);
  // Connects a quickly activating container's event and property-notification sinks; the
  // default connects nothing and leaves both cookies 0.
  virtual HRESULT AdviseQuickActivateSinks(IUnknown* eventSink, IPropertyNotifySink* notifySink,
                                           DWORD* eventCookie, DWORD* notifyCookie);

  // ---- what the framework offers the control
  // In-place activation and its UI part; the in-place verbs end here.
  HRESULT InPlaceActivate(LONG verb);
  bool IsInPlaceActive() const { return m_inPlaceActive; }
  bool IsUIActive() const { return m_uiActive; }
  HWND ControlWindow() const { return m_window; }
  const RECT& PositionRect() const { return m_posRect; }
  const SIZEL& ExtentHimetric() const { return m_extent; }
  // Stores an extent as it is, without the minimum size: for restoring a saved extent.
  void SetExtentHimetric(const SIZEL& extent) { m_extent = extent; }
  IOleClientSite* ClientSite() const { return m_clientSite.Get(); }
  IOleInPlaceSite* InPlaceSite() const { return m_inPlaceSite.Get(); }
  bool RequiresSave() const { return m_requiresSave; }
  void SetRequiresSave(bool dirty) { m_requiresSave = dirty; }
  LONG EventsFrozenCount() const { return m_freezeEvents; }
  HINSTANCE ModuleInstance() const { return m_settings.instance; }

  // Position fit: sizes the rectangle (from its top left) to the extent in screen pixels; when that
  // changes it, applies it to the window (SetObjectRects) and reports it to the in-place site.
  HRESULT FitPositionToExtent(RECT position);
  // Tells the in-place site of a new position, when there is one and the control is active.
  void ReportPositionToSite(const RECT& position);
  // The view changed: while active in place, the window is invalidated (painted later); otherwise
  // the container's view sink hears of it.
  void FireViewChange();
  // Tells the view sink (and data sinks) that the given aspect changed.
  void SendOnViewChange(DWORD aspect);
  // The screen's resolution in pixels per inch.
  static int ScreenDpiX();
  static int ScreenDpiY();

 private:
  struct ObjectAdvise {
    DWORD cookie;
    ComPtr<IAdviseSink> sink;
  };
  struct DataAdvise {
    DWORD cookie;
    FORMATETC format;
    DWORD advf;
    ComPtr<IAdviseSink> sink;
  };

  static LRESULT ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool RegisterWindowClass();
  bool HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void OnPaint(WPARAM wParam);
  HRESULT UIActivate();
  void DestroyControlWindow();
  void ApplyMinimumSize(SIZEL* size) const;
  void ApplyMaximumSize(SIZEL* size) const;
  HRESULT RenderDib(STGMEDIUM* medium);
  // All data sinks, or only the one with the given connection.
  void SendOnDataChange(DWORD onlyConnection = 0);
  void SendToObjectSinks(void (IAdviseSink::*notify)());
  static bool IsDibFormat(const FORMATETC& format);

  const ControlClassSettings& m_settings;
  const std::string m_windowClass;
  // The thread that created the object: every entry point that changes its state, and its
  // window's messages, run there.
  const ThreadOwner m_owner;

  ComPtr<IOleClientSite> m_clientSite;
  ComPtr<IOleInPlaceSite> m_inPlaceSite;
  ComPtr<IOleInPlaceFrame> m_frame;
  ComPtr<IOleInPlaceUIWindow> m_document;
  bool m_inPlaceActive = false;
  bool m_uiActive = false;
  HWND m_window = nullptr;
  RECT m_posRect{0, 0, 0, 0};
  SIZEL m_extent;
  bool m_requiresSave = false;

  // Storage persistence follows the platform's states: uninitialized until InitNew or Load; then
  // normal, holding its storage; no-scribble from a Save until SaveCompleted; hands-off, holding
  // no storage, from HandsOffStorage until SaveCompleted gives it one.
  enum class StorageState { Uninitialized, Normal, NoScribble, HandsOffAfterSave, HandsOffFromNormal };
  StorageState m_storageState = StorageState::Uninitialized;
  ComPtr<IStorage> m_storage;
  LONG m_freezeEvents = 0;
  DWORD m_safetyEnabled = 0;  // what the container enabled; nothing until it asks

  ComPtr<IAdviseSink> m_viewSink;
  DWORD m_viewAspects = 0;
  DWORD m_viewAdvf = 0;
  std::vector<ObjectAdvise> m_objectSinks;
  std::vector<DataAdvise> m_dataSinks;
  DWORD m_nextCookie = 1;
};
