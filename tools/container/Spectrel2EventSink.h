// An event sink for hosts: a _ISpectrel2Events dispatch object that calls one function per event,
// with the arguments taken out of the dispatch call as 32-bit integers, and the connection to a
// control's event source.
//
//   ComPtr<Spectrel2EventSink> sink;
//   Spectrel2EventSink::Create(&sink);
//   sink->onMouseMove = [](LONG x, LONG y, LONG frequency, LONG level) { ... };
//   DWORD cookie = 0;
//   sink->Connect(control, &cookie);   // ... sink->Disconnect(control, cookie);
//
// Runs on the control's thread, as the events are fired there.
#pragma once

#include <functional>
#include <span>

#include "OndrelSpectrel2.h"
#include "platform/automation/Variant.h"
#include "platform/com/ComObject.h"
#include "platform/ole/ConnectionPoint.h"

namespace event_sink {

// How many arguments a callback takes.
template <class F>
struct Arity;
template <class... A>
struct Arity<std::function<void(A...)>> {
  static constexpr UINT value = sizeof...(A);
};

// How many arguments the type library gives an event, and the most any event has.
constexpr UINT ArgumentsOf(DISPID event) { return FindEvent(Spectrel2Events, event)->argumentCount; }
constexpr UINT MostArguments() {
  UINT most = 1;
  for (const EventDescription& e : Spectrel2Events) most = e.argumentCount > most ? e.argumentCount : most;
  return most;
}

}  // namespace event_sink

class Spectrel2EventSink : public ComObjectRoot, public _ISpectrel2Events {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(Spectrel2EventSink)
  {&DIID__ISpectrel2Events, InterfaceOffset<Spectrel2EventSink, _ISpectrel2Events>()},
  {&IID_IDispatch, InterfaceOffset<Spectrel2EventSink, _ISpectrel2Events>()},
  ONDREL_END_INTERFACE_TABLE()

  std::function<void(LONG x, LONG y, LONG xValue, LONG yValue)> onMouseMove;
  std::function<void(LONG x, LONG y, LONG xValue, LONG yValue)> onMouseUp;
  std::function<void(LONG x, LONG y, LONG xValue, LONG yValue)> onMouseDown;
  std::function<void(LONG x, LONG y)> onMouseClick;
  std::function<void()> onMouseDblClick;

  // Each callback takes the arguments its event has in the type library.
  static_assert(event_sink::Arity<decltype(onMouseMove)>::value == event_sink::ArgumentsOf(DISPID_SPECTREL2EVENTS_MOUSEMOVE));
  static_assert(event_sink::Arity<decltype(onMouseUp)>::value == event_sink::ArgumentsOf(DISPID_SPECTREL2EVENTS_MOUSEUP));
  static_assert(event_sink::Arity<decltype(onMouseDown)>::value == event_sink::ArgumentsOf(DISPID_SPECTREL2EVENTS_MOUSEDOWN));
  static_assert(event_sink::Arity<decltype(onMouseClick)>::value == event_sink::ArgumentsOf(DISPID_SPECTREL2EVENTS_MOUSECLICK));
  static_assert(event_sink::Arity<decltype(onMouseDblClick)>::value == event_sink::ArgumentsOf(DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK));

  static HRESULT Create(ComPtr<Spectrel2EventSink>* out) {
    if (!out) return E_POINTER;
    ComObject<Spectrel2EventSink>* sink = nullptr;
    HRESULT hr = ComObject<Spectrel2EventSink>::CreateInstance(&sink);
    if (FAILED(hr)) return hr;
    *out = sink;
    return S_OK;
  }

  // Connects to the event source of control (any of its interfaces).
  HRESULT Connect(IUnknown* control, DWORD* cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindEventPoint(control, &point);
    if (FAILED(hr)) return hr;
    return point->Advise(static_cast<_ISpectrel2Events*>(this), cookie);
  }
  HRESULT Disconnect(IUnknown* control, DWORD cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT hr = FindEventPoint(control, &point);
    if (FAILED(hr)) return hr;
    return point->Unadvise(cookie);
  }

  // ---- IDispatch: only Invoke carries events; the sink has no type description.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                    UINT* puArgErr) override {
    if (!params) return E_POINTER;
    UINT expected = 0;
    switch (dispIdMember) {
      case DISPID_SPECTREL2EVENTS_MOUSEMOVE: expected = event_sink::Arity<decltype(onMouseMove)>::value; break;
      case DISPID_SPECTREL2EVENTS_MOUSEUP: expected = event_sink::Arity<decltype(onMouseUp)>::value; break;
      case DISPID_SPECTREL2EVENTS_MOUSEDOWN: expected = event_sink::Arity<decltype(onMouseDown)>::value; break;
      case DISPID_SPECTREL2EVENTS_MOUSECLICK: expected = event_sink::Arity<decltype(onMouseClick)>::value; break;
      case DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK: expected = event_sink::Arity<decltype(onMouseDblClick)>::value; break;
      default: return DISP_E_MEMBERNOTFOUND;
    }
    if (params->cArgs != expected || params->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (expected > 0 && !params->rgvarg) return E_POINTER;
    // Arguments arrive last first.
    LONG a[event_sink::MostArguments()] = {};
    for (UINT i = 0; i < expected; ++i) {
      const VARIANTARG& arg = params->rgvarg[expected - 1 - i];
      if (arg.vt == VT_I4) {
        a[i] = arg.lVal;
        continue;
      }
      Variant converted;
      if (FAILED(VariantChangeType(&converted, &arg, 0, VT_I4))) {
        if (puArgErr) *puArgErr = expected - 1 - i;
        return DISP_E_TYPEMISMATCH;
      }
      a[i] = converted.lVal;
    }
    switch (dispIdMember) {
      case DISPID_SPECTREL2EVENTS_MOUSEMOVE: if (onMouseMove) onMouseMove(a[0], a[1], a[2], a[3]); break;
      case DISPID_SPECTREL2EVENTS_MOUSEUP: if (onMouseUp) onMouseUp(a[0], a[1], a[2], a[3]); break;
      case DISPID_SPECTREL2EVENTS_MOUSEDOWN: if (onMouseDown) onMouseDown(a[0], a[1], a[2], a[3]); break;
      case DISPID_SPECTREL2EVENTS_MOUSECLICK: if (onMouseClick) onMouseClick(a[0], a[1]); break;
      case DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK: if (onMouseDblClick) onMouseDblClick(); break;
    }
    return S_OK;
  }

 protected:
  ~Spectrel2EventSink() = default;

 private:
  static HRESULT FindEventPoint(IUnknown* control, ComPtr<IConnectionPoint>* point) {
    if (!control) return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = control->QueryInterface(IID_IConnectionPointContainer, OutVoid(container));
    if (FAILED(hr)) return hr;
    return container->FindConnectionPoint(DIID__ISpectrel2Events, point->ReleaseAndGetAddressOf());
  }
};
