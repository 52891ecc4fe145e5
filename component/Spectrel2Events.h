// The control's event source: the connection point for _ISpectrel2Events and the firing of each
// event to every connected sink.
#pragma once

#include <span>

#include "OndrelSpectrel2.h"
#include "component/generated/Spectrel2EventsFirer.h"
#include "platform/ole/ConnectionPoint.h"

// A connection point whose events are dispatch calls with 32-bit integer arguments. Firing calls
// each sink's Invoke in order of connection with the event's dispatch identifier, no named
// arguments, the arguments in reverse order and all as VT_I4, and a result that is discarded. A
// sink that fails does not stop the others; one that disconnects itself or another sink
// meanwhile is never freed under the walk, and a sink disconnected before its turn is not
// called. Firing answers S_OK when every sink did, else the first failure (all sinks are still
// called).
class EventConnectionPoint : public ConnectionPoint {
 public:
  static constexpr std::size_t MaxArguments = 8;
  using ConnectionPoint::ConnectionPoint;

 protected:
  // args in declaration order; they travel reversed.
  HRESULT Fire(DISPID event, std::span<const LONG> args);
};

// The event-firing class: Fire_MouseMove and the others, one per event of the interface.
class CProxy_ISpectrel2Events : public Spectrel2EventsFirer<EventConnectionPoint> {
 public:
  explicit CProxy_ISpectrel2Events(IConnectionPointContainer* owner)
      : Spectrel2EventsFirer(owner, DIID__ISpectrel2Events) {}
};
