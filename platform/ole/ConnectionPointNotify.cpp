/*
 * Passes property changes to the connected sinks and asks them before an edit, where the first
 * refusal ends the asking.
 */
#include "platform/ole/PropertyNotify.h"

void PropertyNotifyConnectionPoint::FireOnChanged(DISPID dispID) {
  ForEachConnected([&](IUnknown* sink) {
    static_cast<IPropertyNotifySink*>(sink)->OnChanged(dispID);
    return true;
  });
}

bool PropertyNotifyConnectionPoint::FireOnRequestEdit(DISPID dispID) {
  bool allowed = true;
  ForEachConnected([&](IUnknown* sink) {
    // Only S_FALSE refuses; an error code counts as consent.
    allowed = static_cast<IPropertyNotifySink*>(sink)->OnRequestEdit(dispID) != S_FALSE;
    return allowed;
  });
  return allowed;
}
