// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The typed firing members of _ISpectrel2Events: each event hands its arguments, in declaration
// order, to Base::Fire with its dispatch identifier. Every argument travels as a 32-bit signed
// VT_I4 value, also those the type library declares as int.
#pragma once

#include "OndrelSpectrel2.h"

template <class Base>
class Spectrel2EventsFirer : public Base {
 public:
  using Base::Base;
  static_assert(4 <= Base::MaxArguments, "an event has more arguments than the source passes");

  HRESULT Fire_MouseMove(LONG X, LONG Y, LONG XValue, LONG YValue) {
    const LONG args[] = {X, Y, XValue, YValue};
    return this->Fire(DISPID_SPECTREL2EVENTS_MOUSEMOVE, args);
  }
  HRESULT Fire_MouseUp(LONG X, LONG Y, LONG XValue, LONG YValue) {
    const LONG args[] = {X, Y, XValue, YValue};
    return this->Fire(DISPID_SPECTREL2EVENTS_MOUSEUP, args);
  }
  HRESULT Fire_MouseDown(LONG X, LONG Y, LONG XValue, LONG YValue) {
    const LONG args[] = {X, Y, XValue, YValue};
    return this->Fire(DISPID_SPECTREL2EVENTS_MOUSEDOWN, args);
  }
  HRESULT Fire_MouseClick(LONG X, LONG Y) {
    const LONG args[] = {X, Y};
    return this->Fire(DISPID_SPECTREL2EVENTS_MOUSECLICK, args);
  }
  HRESULT Fire_MouseDblClick() { return this->Fire(DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK, {}); }
};
