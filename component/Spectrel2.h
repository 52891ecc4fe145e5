// The control class: its properties, analysis, scale font and tables behind the automation and
// levels interfaces, hosted by the control framework, drawn by the render pass.
#pragma once

#include <type_traits>

#include "OndrelSpectrel2.h"
#include "OndrelSpectrel2Levels.h"
#include "component/ControlBase.h"
#include "component/ScaleFont.h"
#include "component/Spectrel2Events.h"
#include "component/Timer.h"
#include "component/generated/Spectrel2PropertyMembers.h"
#include "engine/AnalysisEngine.h"
#include "interaction/ControlMessages.h"
#include "platform/ThreadCheck.h"
#include "platform/automation/TypeDispatch.h"
#include "platform/ole/PropertyNotify.h"
#include "render/GradientTables.h"
#include "render/RenderPass.h"
#include "render/RenderSnapshot.h"

// Miscellaneous status for the content aspect: set client site first, activate when visible,
// inside-out, can't link inside, recompose on resize.
constexpr DWORD Spectrel2MiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
                                      OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(Spectrel2MiscStatus == 131473);

// The pause before each refresh tick while the control is active in place.
constexpr DWORD RefreshIntervalMs = 30;

// The module's instance handle; the first call registers the module's resources under it.
HINSTANCE Spectrel2ModuleInstance();

// The control: its properties in one record, run over the property table generated from the IDL;
// its analysis in the engine; its scale font and gradient tables; the render pass drawing a
// snapshot of all that. All members run on the thread that created the object (its
// single-threaded apartment).
class CSpectrel2 : public ISpectrel2PropertyMembers<CSpectrel2>,
                   public ISpectrel2Levels,
                   public ControlBase,
                   public ConnectionPointContainerImpl,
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
  HRESULT FinalConstruct() { return m_analysis.ConstructionStatus(); }

  // ---- IDispatch, served from the type library's description of ISpectrel2
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // ---- ISpectrel2: the methods and the scale font; every other property runs over the table
  STDMETHOD(_OnTimer)() override;
  STDMETHOD(SetFormatArray)(FrequencyConstants Frequency, ChannelsConstants nChannels) override;
  STDMETHOD(SendArray)(SAFEARRAY** InpArray) override;
  STDMETHOD(get_ScaleFont)(IFontDisp** pVal) override;
  STDMETHOD(putref_ScaleFont)(IFontDisp* newVal) override;

  // The table-driven get and put of the property with that identifier. A getter given a null
  // result pointer answers E_POINTER and changes nothing; every put stores the value as it is
  // and succeeds, except a WindowArraySize put whose buffers cannot be allocated (E_OUTOFMEMORY,
  // the old size and buffers kept, nothing redrawn).
  template <DISPID Id, class T>
  HRESULT GetProperty(T* value) {
    static constexpr const PropertyDescription& property = *Spectrel2Property(Id);
    if constexpr (std::is_enum_v<T>) {
      if (!value) return E_POINTER;
      LONG stored = 0;
      const HRESULT hr = ReadProperty(property, &stored);
      *value = static_cast<T>(stored);
      return hr;
    } else {
      return ReadProperty(property, value);
    }
  }
  template <DISPID Id, class T>
  HRESULT PutProperty(T value) {
    static constexpr const PropertyDescription& property = *Spectrel2Property(Id);
    if constexpr (std::is_enum_v<T>) {
      return WriteProperty(property, static_cast<LONG>(value));
    } else {
      return WriteProperty(property, value);
    }
  }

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
  // otherwise announced to the container as a view change. Virtual so that probes can count.
  virtual HRESULT RequestRedraw();
  HRESULT OnDraw(HDC target, const RECT& bounds) override;
  void AfterInPlaceActivate(HRESULT frameworkStatus) override;
  void BeforeInPlaceDeactivate() override;
  HRESULT GetClassTypeInfo(ITypeInfo** typeInfo) override;
  bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT AdviseQuickActivateSinks(IUnknown* eventSink, IPropertyNotifySink* notifySink, DWORD* eventCookie,
                                   DWORD* notifyCookie) override;

  // What the control holds, for the classes that derive from it.
  const Spectrel2PropertyRecord& Properties() const { return m_properties; }
  const GradientTables& Tables() const { return m_tables; }
  HFONT ScaleFontHandle() const { return m_scaleFont.Handle(); }
  bool OwnsScaleFont() const { return m_scaleFont.IsDefault(); }
  AnalysisEngine& Analysis() { return m_analysis; }
  CProxy_ISpectrel2Events& EventSource() { return m_events; }
  PropertyNotifyConnectionPoint& PropertyNotifySource() { return m_propertyNotify; }

 private:
  HRESULT ReadProperty(const PropertyDescription& property, OLE_COLOR* value) const;
  HRESULT ReadProperty(const PropertyDescription& property, VARIANT_BOOL* value) const;
  HRESULT ReadProperty(const PropertyDescription& property, LONG* value) const;
  HRESULT WriteProperty(const PropertyDescription& property, OLE_COLOR value);
  HRESULT WriteProperty(const PropertyDescription& property, VARIANT_BOOL value);
  HRESULT WriteProperty(const PropertyDescription& property, LONG value);
  // What a put does once the value is stored (or, for a new analysis size, before).
  void PropertyChanged(PropertyChange change);
  void CheckPropertyThread(const char* member, const PropertyDescription& property) const;

  // Makes what a pass of bounds into target needs (the snapshot, the scale font, a gradient table
  // tall enough) and runs it.
  void Render(HDC target, const RECT& bounds);
  void TakeSnapshot(HDC target);

  // ---- the window's own messages (InteractionHost, PointerEventSink)
  const Spectrel2PropertyRecord& MappingProperties() const override { return Properties(); }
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

  Spectrel2PropertyRecord m_properties;
  // A block or a tick that changes what is shown asks for a redraw.
  AnalysisEngine m_analysis{[this] { RequestRedraw(); }};
  ScaleFont m_scaleFont;
  GradientTables m_tables;
  InteractionState m_interaction;
  RenderSnapshot m_snapshot;      // the last pass's, its buffers kept for the next
  RenderPassCache m_renderCache;  // what a render pass keeps for the next one at the same size
  CProxy_ISpectrel2Events m_events{this};
  PropertyNotifyConnectionPoint m_propertyNotify{this};
  const ThreadOwner m_owner;
};
