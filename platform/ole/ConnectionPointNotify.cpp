#include "platform/ole/PropertyNotify.h"

void PropertyNotifyConnectionPoint::FireOnChanged(DISPID dispID) {
  for (const ComPtr<IUnknown>& sink : Snapshot()) static_cast<IPropertyNotifySink*>(sink.Get())->OnChanged(dispID);
}

bool PropertyNotifyConnectionPoint::FireOnRequestEdit(DISPID dispID) {
  for (const ComPtr<IUnknown>& sink : Snapshot()) {
    if (static_cast<IPropertyNotifySink*>(sink.Get())->OnRequestEdit(dispID) == S_FALSE) return false;
  }
  return true;
}
