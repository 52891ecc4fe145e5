// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// Calls one _ISpectrel2Events event on one connected sink. Sinks are reached only through Invoke:
// the arguments travel reversed, every integer as a 32-bit signed VT_I4 value, also those the
// type library declares as int.
#pragma once

#include "OndrelSpectrel2.h"

HRESULT Fire_MouseMove(IDispatch* sink, LONG X, LONG Y, LONG XValue, LONG YValue);
HRESULT Fire_MouseUp(IDispatch* sink, LONG X, LONG Y, LONG XValue, LONG YValue);
HRESULT Fire_MouseDown(IDispatch* sink, LONG X, LONG Y, LONG XValue, LONG YValue);
HRESULT Fire_MouseClick(IDispatch* sink, LONG X, LONG Y);
HRESULT Fire_MouseDblClick(IDispatch* sink);
