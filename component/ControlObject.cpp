// The control as an embedded object: its sites, verbs, extent, object advise, keyboard and ambient
// hooks, quick activation, safety and class information.
#include "component/ControlBase.h"

#include <cstring>

#include "component/Enumerators.h"
#include "platform/com/Memory.h"

// ---- IOleObject: sites and names

HRESULT ControlBase::SetClientSite(IOleClientSite* site) {
  ONDREL_CHECK_THREAD(m_owner);
  m_clientSite = site;
  if (!site) m_inPlaceSite = nullptr;
  return S_OK;
}

HRESULT ControlBase::GetClientSite(IOleClientSite** site) { return m_clientSite.CopyTo(site); }

HRESULT ControlBase::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT ControlBase::Close(DWORD saveOption) {
  ONDREL_CHECK_THREAD(m_owner);
  // Always through deactivation, so the control's deactivation hook runs even if an activation
  // never completed.
  InPlaceDeactivate();
  if ((saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE) && m_requiresSave) {
    if (m_clientSite) m_clientSite->SaveObject();
    SendToObjectSinks(&IAdviseSink::OnSave);
  }
  m_inPlaceSite = nullptr;
  SendToObjectSinks(&IAdviseSink::OnClose);
  return S_OK;
}

// Monikers and clipboard data are left unimplemented for controls, as the platform does.
HRESULT ControlBase::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
HRESULT ControlBase::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT ControlBase::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT ControlBase::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

// ---- IOleObject: verbs

HRESULT ControlBase::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) {
  ONDREL_CHECK_THREAD(m_owner);
  HRESULT hr = S_OK;
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_INPLACEACTIVATE:
      hr = InPlaceActivate(verb);
      AfterInPlaceActivate(hr);
      if (SUCCEEDED(hr)) FireViewChange();
      return hr;
    case OLEIVERB_HIDE:
      UIDeactivate();
      if (m_window) ShowWindow(m_window, SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;  // no undo state is kept
    case OLEIVERB_OPEN:
    case OLEIVERB_PROPERTIES:
      // No open editing window and no property frame in this platform.
      return E_NOTIMPL;
    default:
      // An unknown positive verb runs the primary verb, as containers expect; unknown negative
      // verbs are not ours.
      if (verb > 0) {
        hr = DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, -1, nullptr, nullptr);
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
      }
      return E_NOTIMPL;
  }
}

// The class registers no verbs, so the registry-based enumeration has none to offer.
HRESULT ControlBase::EnumVerbs(IEnumOLEVERB** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  return OLEOBJ_E_NOVERBS;
}

HRESULT ControlBase::Update() { return S_OK; }
HRESULT ControlBase::IsUpToDate() { return S_OK; }

HRESULT ControlBase::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = *m_settings.classId;
  return S_OK;
}

static LPOLESTR TaskString(const char16_t* text) {
  size_t length = 0;
  while (text[length]) ++length;
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(OLECHAR)));
  if (copy) std::memcpy(copy, text, (length + 1) * sizeof(OLECHAR));
  return copy;
}

// The registry gives the class one user type name; the short form falls back to it, and the
// application name is the module's project name.
HRESULT ControlBase::GetUserType(DWORD formOfType, LPOLESTR* userType) {
  if (!userType) return E_POINTER;
  *userType = nullptr;
  const char16_t* text = nullptr;
  switch (formOfType) {
    case USERCLASSTYPE_FULL:
    case USERCLASSTYPE_SHORT:
      text = m_settings.userTypeFull;
      break;
    case USERCLASSTYPE_APPNAME:
      text = m_settings.userTypeApp;
      break;
    default:
      return E_INVALIDARG;
  }
  *userType = TaskString(text);
  return *userType ? S_OK : E_OUTOFMEMORY;
}

// ---- IOleObject: extent

HRESULT ControlBase::SetExtent(DWORD drawAspect, SIZEL* size) {
  ONDREL_CHECK_THREAD(m_owner);
  if (drawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  SIZEL extent = *size;
  ApplyMinimumSize(&extent);
  ApplyMaximumSize(&extent);
  if (extent.cx != m_extent.cx || extent.cy != m_extent.cy) m_requiresSave = true;
  m_extent = extent;
  return S_OK;
}

HRESULT ControlBase::GetExtent(DWORD drawAspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (drawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = m_extent;
  return S_OK;
}

// ---- IOleObject: advise

HRESULT ControlBase::Advise(IAdviseSink* sink, DWORD* connection) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!connection) return E_POINTER;
  *connection = 0;
  if (!sink) return E_INVALIDARG;
  DWORD cookie = m_nextCookie++;
  m_objectSinks.push_back({cookie, ComPtr<IAdviseSink>(sink)});
  *connection = cookie;
  return S_OK;
}

HRESULT ControlBase::Unadvise(DWORD connection) {
  ONDREL_CHECK_THREAD(m_owner);
  for (auto it = m_objectSinks.begin(); it != m_objectSinks.end(); ++it) {
    if (it->cookie == connection) {
      m_objectSinks.erase(it);
      return S_OK;
    }
  }
  return OLE_E_NOCONNECTION;
}

HRESULT ControlBase::EnumAdvise(IEnumSTATDATA** enumerator) {
  if (!enumerator) return E_POINTER;
  std::vector<AdviseEntry> entries;
  for (const auto& entry : m_objectSinks) entries.push_back({FORMATETC{0, nullptr, 0, -1, TYMED_NULL}, 0, entry.sink, entry.cookie});
  return CreateAdviseEnumerator(std::move(entries), enumerator);
}

// The registry holds the class's status for the content aspect; other aspects fall back to the
// class's default of 0.
HRESULT ControlBase::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (!status) return E_POINTER;
  *status = aspect == DVASPECT_CONTENT ? m_settings.miscStatusContent : 0;
  return S_OK;
}

// Colour schemes are left unimplemented for controls, as the platform does.
HRESULT ControlBase::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- IOleControl

HRESULT ControlBase::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  // The control has no mnemonics and lets Return and Escape go to the container.
  info->cb = sizeof(CONTROLINFO);
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT ControlBase::OnMnemonic(LPMSG) { return S_OK; }
// The control reads no ambient properties.
HRESULT ControlBase::OnAmbientPropertyChange(DISPID) { return S_OK; }

HRESULT ControlBase::FreezeEvents(BOOL freeze) {
  ONDREL_CHECK_THREAD(m_owner);
  if (freeze)
    ++m_freezeEvents;
  else if (m_freezeEvents > 0)
    --m_freezeEvents;
  return S_OK;
}

// ---- IQuickActivate

HRESULT ControlBase::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!container || !control) return E_POINTER;
  if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
  ULONG size = control->cbSize;
  std::memset(control, 0, sizeof(QACONTROL));
  control->cbSize = size;

  HRESULT hr = SetClientSite(container->pClientSite);
  if (FAILED(hr)) return hr;
  if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  hr = AdviseQuickActivateSinks(container->pUnkEventSink, container->pPropertyNotifySink,
                                &control->dwEventCookie, &control->dwPropNotifyCookie);
  if (FAILED(hr)) return hr;
  GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
  GetViewStatus(&control->dwViewStatus);
  control->dwPointerActivationPolicy = 0;
  return S_OK;
}

HRESULT ControlBase::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }
HRESULT ControlBase::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

// ---- IObjectSafety

// Options are asked for per interface; the object answers for every interface it has.
HRESULT ControlBase::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  ComPtr<IUnknown> probe;
  if (FAILED(static_cast<IOleObject*>(this)->QueryInterface(riid, OutVoid(probe)))) return E_NOINTERFACE;
  *supported = SafetyOptionsSupported;
  *enabled = m_safetyEnabled;
  return S_OK;
}

HRESULT ControlBase::SetInterfaceSafetyOptions(REFIID riid, DWORD optionSetMask, DWORD enabledOptions) {
  ComPtr<IUnknown> probe;
  if (FAILED(static_cast<IOleObject*>(this)->QueryInterface(riid, OutVoid(probe)))) return E_NOINTERFACE;
  if (optionSetMask & ~SafetyOptionsSupported) return E_FAIL;
  m_safetyEnabled = (m_safetyEnabled & ~optionSetMask) | (enabledOptions & optionSetMask);
  return S_OK;
}

// ---- IProvideClassInfo, IProvideClassInfo2

HRESULT ControlBase::GetClassInfo(ITypeInfo** typeInfo) {
  if (!typeInfo) return E_POINTER;
  *typeInfo = nullptr;
  return GetClassTypeInfo(typeInfo);
}

HRESULT ControlBase::GetGUID(DWORD guidKind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (guidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || !m_settings.defaultSourceIid) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = *m_settings.defaultSourceIid;
  return S_OK;
}
