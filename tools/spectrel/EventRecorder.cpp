/*
 * Receives the control's events as an IDispatch sink and keeps each as a line of text. Create
 * reads the type description once, Connect subscribes, Invoke formats what arrives and Disconnect
 * ends the subscription. By COM's rules the connection point holds a reference to the recorder
 * from Advise to Unadvise, so call Disconnect rather than count on the destructor.
 */
#include "tools/spectrel/EventRecorder.h"

#include "platform/automation/TypeInfo.h"
#include "platform/automation/Variant.h"
#include "platform/ole/ClassInfo.h"
#include "platform/ole/ConnectionPoint.h"
#include "tools/spectrel/AutomationText.h"

namespace {

// The description of the class's default source interface.
ComPtr<ITypeInfo> EventInterfaceInfo(IUnknown* control) {
  ComPtr<IProvideClassInfo> provider;
  ComPtr<ITypeInfo> coclass, events;
  if (FAILED(control->QueryInterface(IID_IProvideClassInfo, OutVoid(provider))) ||
      FAILED(provider->GetClassInfo(OutPtr(coclass))))
    return events;
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr))) return events;
  // Copied out because attr is released before the loop.
  const WORD impls = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < impls; ++i) {
    INT flags = 0;
    HREFTYPE ref = 0;
    if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || !(flags & IMPLTYPEFLAG_FSOURCE) ||
        !(flags & IMPLTYPEFLAG_FDEFAULT) || FAILED(coclass->GetRefTypeOfImplType(i, &ref)))
      continue;
    coclass->GetRefTypeInfo(ref, OutPtr(events));
    break;
  }
  return events;
}

}  // namespace

HRESULT EventRecorder::Create(IUnknown* control, ComPtr<EventRecorder>* out) {
  ComObject<EventRecorder>* recorder = nullptr;
  HRESULT hr = ComObject<EventRecorder>::CreateInstance(&recorder);
  if (FAILED(hr)) return hr;
  *out = recorder;
  // May be null when the control describes no events; Create still succeeds and Invoke then writes
  // numbers for names.
  recorder->m_events = EventInterfaceInfo(control);
  return S_OK;
}

EventRecorder::~EventRecorder() = default;

HRESULT EventRecorder::Connect(IUnknown* control) {
  ComPtr<IConnectionPointContainer> points;
  HRESULT hr = control->QueryInterface(IID_IConnectionPointContainer, OutVoid(points));
  if (SUCCEEDED(hr)) hr = points->FindConnectionPoint(DIID__ISpectrel2Events, OutPtr(m_point));
  if (SUCCEEDED(hr)) hr = m_point->Advise(static_cast<IDispatch*>(this), &m_cookie);
  // A set m_point stands for a live subscription, which Disconnect relies on.
  if (FAILED(hr)) m_point = nullptr;
  return hr;
}

void EventRecorder::Disconnect() {
  if (!m_point) return;
  // The member is cleared first, so a nested or second call does nothing, while the local
  // reference keeps the point alive through Unadvise.
  ComPtr<IConnectionPoint> point = m_point;
  m_point = nullptr;
  point->Unadvise(m_cookie);
}

HRESULT EventRecorder::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT EventRecorder::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT EventRecorder::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT EventRecorder::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) {
  std::vector<std::string> names;
  // The event's own name comes first, then its parameters in declared order.
  if (m_events) names = MemberNames(m_events.Get(), dispid);
  std::string line = names.empty() ? "event " + std::to_string(dispid) : names[0];
  // With four arguments the first is rgvarg[3] and takes names[1]; an argument without a name
  // becomes arg1, arg2 and so on.
  const UINT count = params ? params->cArgs : 0;
  for (UINT i = 0; i < count; ++i) {
    // Arguments arrive last first.
    const VARIANT& arg = params->rgvarg[count - 1 - i];
    const std::string argName = i + 1 < names.size() ? names[i + 1] : "arg" + std::to_string(i + 1);
    VARIANT text;
    // The conversion needs an initialised target, and VariantClear frees the string it made. A
    // value that has no text form is shown as a question mark.
    VariantInit(&text);
    std::string shown = "?";
    if (arg.vt == VT_I4) shown = std::to_string(arg.lVal);
    else if (SUCCEEDED(VariantChangeType(&text, &arg, 0, VT_BSTR))) shown = Narrow(text.bstrVal);
    VariantClear(&text);
    line += " " + argName + "=" + shown;
  }
  m_lines.push_back(line);
  return S_OK;
}
