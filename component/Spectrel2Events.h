// The control's event source: the connection point for _ISpectrel2Events and the firing of each
// event to every connected sink.
#pragma once

#include "OndrelSpectrel2.h"
#include "platform/ole/ConnectionPoint.h"

// Firing calls each sink's Invoke in order of connection with the event's dispatch identifier,
// no named arguments, the arguments in reverse order and all as VT_I4, and a result that is
// discarded. A sink that fails does not stop the others; one that disconnects itself or another
// sink meanwhile is never freed under the walk, and a sink disconnected before its turn is not
// called. Each Fire_
// member answers S_OK when every sink did, else the first failure (all sinks are still called).
class CProxy_ISpectrel2Events : public ConnectionPoint {
 public:
  explicit CProxy_ISpectrel2Events(IConnectionPointContainer* owner) : ConnectionPoint(owner, DIID__ISpectrel2Events) {}

  HRESULT Fire_MouseMove(LONG X, LONG Y, LONG XValue, LONG YValue);
  HRESULT Fire_MouseUp(LONG X, LONG Y, LONG XValue, LONG YValue);
  HRESULT Fire_MouseDown(LONG X, LONG Y, LONG XValue, LONG YValue);
  HRESULT Fire_MouseClick(LONG X, LONG Y);
  HRESULT Fire_MouseDblClick();

 private:
  // args in declaration order; they travel reversed.
  HRESULT Fire(DISPID event, const LONG* args, UINT count);
};
