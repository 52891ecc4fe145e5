// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The automation surface of the control: the OndrelSPECTREL2Lib type library's identifiers and
// interfaces, in the order of their virtual tables; its enumerations, dispatch identifiers and
// property defaults are in OndrelSpectrel2Constants.h.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/FontDisp.h"
#include "platform/automation/SafeArrayTypes.h"
#include "platform/com/Guid.h"

// Declares the identities and binary contract through which clients create and call the control.
// Calls arrive either directly through the ISpectrel2 virtual table or by dispatch identifier
// through the inherited Invoke. Declaration order fixes each method's slot, so inserting, removing
// or reordering one breaks clients already built against the table.
inline constexpr GUID LIBID_OndrelSPECTREL2Lib = {0x0A3B5516, 0x5630, 0x4452, {0xB1, 0x79, 0xD5, 0x9A, 0xE0, 0xE8, 0x75, 0x98}};
inline constexpr CLSID CLSID_Spectrel2 = {0xF9C9C079, 0x500A, 0x4AD5, {0x86, 0xC4, 0x75, 0xDD, 0x4F, 0xC4, 0x88, 0x92}};
inline constexpr IID IID_ISpectrel2 = {0x33FD2D10, 0x39E7, 0x49C7, {0x9F, 0x99, 0x12, 0x2B, 0x1A, 0x28, 0xC4, 0x13}};
inline constexpr IID DIID__ISpectrel2Events = {0x4E56C1C9, 0xAF1C, 0x44BD, {0x97, 0x20, 0x79, 0xF1, 0x82, 0x84, 0x6E, 0x71}};

// ISpectrel2 Interface
struct ISpectrel2 : IDispatch {
  // Slot 7 counting from 0, after three IUnknown and four IDispatch methods. Slots are not
  // dispatch identifiers: put_BackColor is slot 11, while identifier 11 is GridColor.
  STDMETHOD(_OnTimer)() PURE;
  STDMETHOD(SetFormatArray)(FrequencyConstants Frequency, ChannelsConstants nChannels) PURE;
  // The double pointer is automation's form for an array passed by reference.
  STDMETHOD(SendArray)(SAFEARRAY** InpArray) PURE;
  STDMETHOD(get_BackColor)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_BackColor)(OLE_COLOR newVal) PURE;
  STDMETHOD(get_GridColor)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_GridColor)(OLE_COLOR newVal) PURE;
  // An OLE_COLOR can name a system colour instead of holding RGB: the default 0x8000000F is index
  // 15, which needs resolving before it is drawn.
  STDMETHOD(get_ScaleColor)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_ScaleColor)(OLE_COLOR newVal) PURE;
  STDMETHOD(get_TextColor)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_TextColor)(OLE_COLOR newVal) PURE;
  STDMETHOD(get_LineColorLeft)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_LineColorLeft)(OLE_COLOR newVal) PURE;
  STDMETHOD(get_LineColorRight)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_LineColorRight)(OLE_COLOR newVal) PURE;
  STDMETHOD(get_BorderColor)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_BorderColor)(OLE_COLOR newVal) PURE;
  STDMETHOD(get_VisType)(VisTypeConstants* pVal) PURE;
  // The enumeration's type restricts nothing at run time, so a caller can pass a number outside 0
  // to 5.
  STDMETHOD(put_VisType)(VisTypeConstants newVal) PURE;
  STDMETHOD(get_GridVisible)(VARIANT_BOOL* pVal) PURE;
  // VARIANT_TRUE is -1, not 1, so comparing a value with TRUE misses it; compare with
  // VARIANT_FALSE instead.
  STDMETHOD(put_GridVisible)(VARIANT_BOOL newVal) PURE;
  STDMETHOD(get_ScaleXVisible)(VARIANT_BOOL* pVal) PURE;
  STDMETHOD(put_ScaleXVisible)(VARIANT_BOOL newVal) PURE;
  STDMETHOD(get_ScaleYVisible)(VARIANT_BOOL* pVal) PURE;
  STDMETHOD(put_ScaleYVisible)(VARIANT_BOOL newVal) PURE;
  STDMETHOD(get_BorderStyle)(BorderTypeConstants* pVal) PURE;
  STDMETHOD(put_BorderStyle)(BorderTypeConstants newVal) PURE;
  STDMETHOD(get_ScaleFont)(IFontDisp** pVal) PURE;
  // A font is an object, so it is assigned by reference (putref), and the property table
  // accordingly has canPut false and canPutRef true.
  STDMETHOD(putref_ScaleFont)(IFontDisp* newVal) PURE;
  // Read-only, like ArrayChannels; SetFormatArray is the one method here that takes a frequency
  // and a channel count.
  STDMETHOD(get_ArrayFrequency)(LONG* pVal) PURE;
  STDMETHOD(get_WindowArraySize)(LONG* pVal) PURE;
  STDMETHOD(put_WindowArraySize)(LONG newVal) PURE;
  STDMETHOD(get_GridYMin)(LONG* pVal) PURE;
  // The limits are set by separate calls, so a range can be briefly inverted: going from 0–100 to
  // 200–300 minimum first passes through 200–100.
  STDMETHOD(put_GridYMin)(LONG newVal) PURE;
  STDMETHOD(get_GridYMax)(LONG* pVal) PURE;
  STDMETHOD(put_GridYMax)(LONG newVal) PURE;
  STDMETHOD(get_ArrayChannels)(ChannelsConstants* pVal) PURE;
  STDMETHOD(get_WindowFFTType)(FFTWindowEnum* pVal) PURE;
  STDMETHOD(put_WindowFFTType)(FFTWindowEnum newVal) PURE;
};

// _ISpectrel2Events Interface: a pure dispatch interface, reached only through Invoke.
struct _ISpectrel2Events : IDispatch {};
