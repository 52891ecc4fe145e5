// The control class: the analysis engine's state and behaviour behind the automation interface,
// hosted by the control framework, drawn by the render pass.
#pragma once

#include <memory>

#include "OndrelSpectrel2.h"
#include "OndrelSpectrel2Levels.h"
#include "component/ControlBase.h"
#include "component/Spectrel2Events.h"
#include "component/generated/Spectrel2Forwarder.h"
#include "engine/Spectrel2Engine.h"
#include "engine/Timer.h"
#include "interaction/ControlMessages.h"
#include "platform/automation/Font.h"
#include "platform/ole/PropertyNotify.h"
#include "platform/automation/TypeDispatch.h"
#include "render/GradientTables.h"
#include "render/RenderPass.h"

// Miscellaneous status for the content aspect: set client site first, activate when visible,
// inside-out, can't link inside, recompose on resize.
constexpr DWORD Spectrel2MiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
                                      OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(Spectrel2MiscStatus == 131473);

// The pause before each refresh tick while the control is active in place.
constexpr DWORD RefreshIntervalMs = 30;

// The module's instance handle; the first call registers the module's resources under it.
HINSTANCE Spectrel2ModuleInstance();

// All members run on the thread that created the object (its single-threaded apartment).
class CSpectrel2 : public ISpectrel2Forwarder<CSpectrel2Engine>,
                   public ControlBase,
                   public ConnectionPointContainerImpl,
                   public ISpectrel2Levels,
                   public CTimer<CSpectrel2, ISpectrel2, &IID_ISpectrel2>,
                   private InteractionHost,
                   private PointerEventSink {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CSpectrel2)
  ONDREL_INTERFACE_ENTRY_IID(IID_ISpectrel2, ISpectrel2)
  ONDREL_INTERFACE_ENTRY_IID(IID_IDispatch, ISpectrel2)
  ONDREL_INTERFACE_ENTRY(ISpectrel2Levels)
  ONDREL_INTERFACE_ENTRY(IViewObjectEx)
  ONDREL_INTERFACE_ENTRY_VIA(IViewObject2, IViewObjectEx)
  ONDREL_INTERFACE_ENTRY_VIA(IViewObject, IViewObjectEx)
  ONDREL_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  ONDREL_INTERFACE_ENTRY_VIA(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  ONDREL_INTERFACE_ENTRY_VIA(IOleWindow, IOleInPlaceObjectWindowless)
  ONDREL_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  ONDREL_INTERFACE_ENTRY(IOleControl)
  ONDREL_INTERFACE_ENTRY(IOleObject)
  ONDREL_INTERFACE_ENTRY(IPersistStreamInit)
  ONDREL_INTERFACE_ENTRY_VIA(IPersist, IPersistStreamInit)
  ONDREL_INTERFACE_ENTRY(IPersistStorage)
  ONDREL_INTERFACE_ENTRY(ISpecifyPropertyPages)
  ONDREL_INTERFACE_ENTRY(IQuickActivate)
  ONDREL_INTERFACE_ENTRY(IDataObject)
  ONDREL_INTERFACE_ENTRY(IProvideClassInfo2)
  ONDREL_INTERFACE_ENTRY_VIA(IProvideClassInfo, IProvideClassInfo2)
  ONDREL_INTERFACE_ENTRY(IObjectSafety)
  ONDREL_INTERFACE_ENTRY(IConnectionPointContainer)
  ONDREL_END_INTERFACE_TABLE()

  // A control whose engine could not get its first buffers is refused with that status.
  HRESULT FinalConstruct() { return ConstructionStatus(); }

  // ---- IDispatch, served from the type library's description of ISpectrel2
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // ---- ISpectrel2: everything but the scale font is forwarded to the engine
  STDMETHOD(get_ScaleFont)(IFontDisp** pVal) override;
  STDMETHOD(putref_ScaleFont)(IFontDisp* newVal) override;

  // ---- ISpectrel2Levels
  STDMETHOD(GetAnalysisSize)(LONG* size) override;
  STDMETHOD(GetSampleRate)(LONG* rate) override;
  STDMETHOD(GetChannelCount)(LONG* channels) override;
  STDMETHOD(GetLatestLevels)(LONG channel, LONG first, LONG count, float* levels) override;
  STDMETHOD(GetShownLevels)(LONG channel, LONG first, LONG count, float* levels) override;

  // The class's settings as containers see them.
  static const ControlClassSettings& ClassSettings();

 protected:
  CSpectrel2();
  ~CSpectrel2();

  // A change becomes visible at once: drawn straight into the window when active in place,
  // otherwise announced to the container as a view change.
  HRESULT RequestRedraw() override;
  HRESULT OnDraw(HDC target, const RECT& bounds) override;
  void AfterInPlaceActivate(HRESULT frameworkStatus) override;
  void BeforeInPlaceDeactivate() override;
  HRESULT GetClassTypeInfo(ITypeInfo** typeInfo) override;
  bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT AdviseQuickActivateSinks(IUnknown* eventSink, IPropertyNotifySink* notifySink, DWORD* eventCookie,
                                   DWORD* notifyCookie) override;

  const GradientTables& Tables() const { return m_tables; }
  bool OwnsScaleFont() const { return m_ownsScaleFont; }
  CProxy_ISpectrel2Events& EventSource() { return m_events; }
  PropertyNotifyConnectionPoint& PropertyNotifySource() { return m_propertyNotify; }

 private:
  HRESULT Render(HDC target, const RECT& bounds);
  // Lets go of the font object the scale font came from, and of the lock on its handle.
  void ReleaseScaleFontObject();

  // ---- the window's own messages (InteractionHost, PointerEventSink)
  RenderInputs MappingInputs() const override;
  HWND Window() const override { return ControlWindow(); }
  RECT Position() const override { return PositionRect(); }
  void ReportPosition(const RECT& position) override { ReportPositionToSite(position); }
  void FitPosition(const RECT& position) override { FitPositionToExtent(position); }
  PointerEventSink& Events() override { return *this; }
  InteractionState& Interaction() override { return m_interaction; }
  void MouseMove(int x, int y, LONG xValue, LONG yValue) override { m_events.Fire_MouseMove(x, y, xValue, yValue); }
  void MouseUp(int x, int y, LONG xValue, LONG yValue) override { m_events.Fire_MouseUp(x, y, xValue, yValue); }
  void MouseDown(int x, int y, LONG xValue, LONG yValue) override { m_events.Fire_MouseDown(x, y, xValue, yValue); }
  void MouseClick(int x, int y) override { m_events.Fire_MouseClick(x, y); }
  void MouseDblClick() override { m_events.Fire_MouseDblClick(); }

  GradientTables m_tables;
  InteractionState m_interaction;
  RenderPassCache m_renderCache;  // what a render pass keeps for the next one at the same size
  bool m_ownsScaleFont = false;  // the scale font is the default one the render pass created
  ComPtr<IFont> m_scaleFontObject;  // the font object whose handle is the scale font, if any
  bool m_scaleFontLocked = false;   // that handle is locked in its object (AddRefHfont)
  CProxy_ISpectrel2Events m_events{this};
  PropertyNotifyConnectionPoint m_propertyNotify{this};
};
