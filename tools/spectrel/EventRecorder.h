// An event sink for the control that writes each event it receives as one line: the event's name,
// then its arguments as Name=Value in the event interface's order, both named by the control's
// own type description ("MouseDown X=300 Y=150 XValue=799 YValue=-48").
#pragma once

#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/ole/ConnectionPoint.h"

class EventRecorder : public ComObjectRoot, public IDispatch {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(EventRecorder)
  ONDREL_INTERFACE_ENTRY_IID(DIID__ISpectrel2Events, IDispatch)
  ONDREL_INTERFACE_ENTRY_IID(IID_IDispatch, IDispatch)
  ONDREL_END_INTERFACE_TABLE()

  // A recorder that names the events of control's default source interface.
  static HRESULT Create(IUnknown* control, ComPtr<EventRecorder>* out);

  // Connects to the control's event connection point and disconnects again.
  HRESULT Connect(IUnknown* control);
  void Disconnect();

  // The lines so far, in the order the events arrived.
  const std::vector<std::string>& Lines() const { return m_lines; }

  STDMETHOD(GetTypeInfoCount)(UINT* count) override;
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** info) override;
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

 protected:
  EventRecorder() = default;
  ~EventRecorder();

 private:
  ComPtr<ITypeInfo> m_events;
  ComPtr<IConnectionPoint> m_point;
  DWORD m_cookie = 0;
  std::vector<std::string> m_lines;
};
