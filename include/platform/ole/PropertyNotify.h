// Property-change notification: the sink a container connects to hear that a bound property
// changed or is about to, and the connection point that tells every such sink.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ole/ConnectionPoint.h"

inline constexpr IID IID_IPropertyNotifySink = {
    0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IPropertyNotifySink : IUnknown {
  STDMETHOD(OnChanged)(DISPID dispID) PURE;
  // S_OK lets the change go ahead, S_FALSE refuses it.
  STDMETHOD(OnRequestEdit)(DISPID dispID) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IPropertyNotifySink, IID_IPropertyNotifySink);

class PropertyNotifyConnectionPoint : public ConnectionPoint {
 public:
  explicit PropertyNotifyConnectionPoint(IConnectionPointContainer* owner)
      : ConnectionPoint(owner, IID_IPropertyNotifySink) {}

  // Tells every sink, in order of connection; a failing sink does not stop the others.
  void FireOnChanged(DISPID dispID);
  // Asks every sink; false as soon as one refuses (S_FALSE), true when all agree or none is
  // connected. A sink that fails counts as agreeing, as it made no objection.
  bool FireOnRequestEdit(DISPID dispID);
};
