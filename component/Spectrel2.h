// The control class: its properties, analysis, scale font and tables behind the automation and
// levels interfaces, hosted by the control framework, drawn by the render pass.
#pragma once

#include <cstdint>
#include <utility>

#include "OndrelSpectrel2.h"
#include "OndrelSpectrel2Levels.h"
#include "OndrelSpectrel2Pictures.h"
#include "component/ControlBase.h"
#include "component/ScaleFont.h"
#include "component/Spectrel2Picture.h"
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
                   public ISpectrel2Pictures,
                   public ControlBase,
                   public ConnectionPointContainerImpl,
                   public CTimer<CSpectrel2, ISpectrel2>,
                   private InteractionHost,
                   private PointerEventSink {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CSpectrel2)
  ONDREL_INTERFACE_ENTRY_IID(IID_ISpectrel2, ISpectrel2)
  ONDREL_INTERFACE_ENTRY_IID(IID_IDispatch, ISpectrel2)
  ONDREL_INTERFACE_ENTRY(ISpectrel2Levels)
  ONDREL_INTERFACE_ENTRY(ISpectrel2Pictures)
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

  // The table-driven get and put of the property with that identifier: its table entry says
  // where the record keeps the value and what a put does, all known when the member is compiled.
  // A getter given a null result pointer answers E_POINTER and changes nothing; every put stores
  // the value as it is and succeeds, except a WindowArraySize put whose buffers cannot be
  // allocated (E_OUTOFMEMORY, the old size and buffers kept, nothing redrawn). Booleans are
  // stored sign-extended, so true (−1) reads back as −1 and a stored 1 as 1; a getter gives the
  // low 16 bits of what is stored.
  template <DISPID Id, class T>
  HRESULT GetProperty(T* value) const {
    static constexpr const PropertyDescription& property = *Spectrel2Property(Id);
    if (!m_owner.IsCurrent()) FailOffThread("get_", property);
    if (!value) return E_POINTER;
    if constexpr (property.kind == PropertyKind::Colour) {
      *value = m_properties.*(property.colour);
    } else if constexpr (property.kind == PropertyKind::Boolean) {
      *value = static_cast<VARIANT_BOOL>(static_cast<std::uint16_t>(m_properties.*(property.value) & 0xFFFF));
    } else {
      *value = static_cast<T>(m_properties.*(property.value));
    }
    return S_OK;
  }
  template <DISPID Id, class T>
  HRESULT PutProperty(T value) {
    static constexpr const PropertyDescription& property = *Spectrel2Property(Id);
    if (!m_owner.IsCurrent()) FailOffThread("put_", property);
    if constexpr (property.kind == PropertyKind::Colour) {
      m_properties.*(property.colour) = value;
    } else if constexpr (property.change == PropertyChange::Reallocate) {
      return PutAnalysisSize(property, static_cast<LONG>(value));
    } else if constexpr (property.change == PropertyChange::ResetBuffers) {
      const LONG old = std::exchange(m_properties.*(property.value), static_cast<LONG>(value));
      m_analysis.SwitchMode(old, static_cast<LONG>(value));
    } else {
      m_properties.*(property.value) = static_cast<LONG>(value);
    }
    // A put that changes nothing shown (the window function, used from the next block on) is
    // not drawn; every other is, at once.
    if constexpr (property.change != PropertyChange::None) RequestRedraw();
    return S_OK;
  }

  // ---- ISpectrel2Levels
  STDMETHOD(GetAnalysisSize)(LONG* size) override;
  STDMETHOD(GetSampleRate)(LONG* rate) override;
  STDMETHOD(GetChannelCount)(LONG* channels) override;
  STDMETHOD(GetLatestLevels)(LONG channel, LONG first, LONG count, float* levels) override;
  STDMETHOD(GetShownLevels)(LONG channel, LONG first, LONG count, float* levels) override;

  // ---- ISpectrel2Pictures
  STDMETHOD(TakePicture)(LONG width, LONG height, ISpectrel2Picture** picture) override;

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
  const GradientTables& Tables() const { return *m_tables; }
  HFONT ScaleFontHandle() const { return m_scaleFont.Handle(); }
  bool OwnsScaleFont() const { return m_scaleFont.IsDefault(); }
  AnalysisEngine& Analysis() { return m_analysis; }
  CProxy_ISpectrel2Events& EventSource() { return m_events; }
  PropertyNotifyConnectionPoint& PropertyNotifySource() { return m_propertyNotify; }

 private:
  // A new analysis size: the size kept is the one the engine snapped the value to.
  HRESULT PutAnalysisSize(const PropertyDescription& property, LONG value);
  // A property member called on another thread than the control's: ends the process naming it.
  [[noreturn]] void FailOffThread(const char* member, const PropertyDescription& property) const;

  // Makes what a pass of bounds into target needs (the snapshot, the scale font, a gradient table
  // tall enough) and runs it.
  void Render(HDC target, const RECT& bounds);
  void TakeSnapshot(HDC target);
  // Makes the gradient table of the snapshot's bar mode tall enough for a pass at width × height.
  // Tables that pictures still hold are never changed: the control takes new ones, and the
  // pictures keep theirs.
  void CoverTables(int width, int height, HDC reference);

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
  // Shared with the pictures taken of the control (see CoverTables).
  std::shared_ptr<GradientTables> m_tables = std::make_shared<GradientTables>();
  std::shared_ptr<PictureCaches> m_pictureCaches;  // made with the first picture
  InteractionState m_interaction;
  RenderSnapshot m_snapshot;      // the last pass's, its buffers kept for the next
  // "-00" in the default font of a fresh surface at the resolution it was measured at.
  SIZE m_labelSize{0, 0};
  SIZE m_labelDpi{0, 0};
  bool m_labelMeasured = false;
  RenderPassCache m_renderCache;  // what a render pass keeps for the next one at the same size
  CProxy_ISpectrel2Events m_events{this};
  PropertyNotifyConnectionPoint m_propertyNotify{this};
  const ThreadOwner m_owner;
};
