// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The automation surface of the control: the OndrelSPECTREL2Lib type library's enumerations,
// identifiers, dispatch identifiers and interfaces, in the order of their virtual tables.
#pragma once

#include "platform/automation/Dispatch.h"
#include "platform/automation/FontDisp.h"
#include "platform/automation/SafeArrayTypes.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_OndrelSPECTREL2Lib = {0x0A3B5516, 0x5630, 0x4452, {0xB1, 0x79, 0xD5, 0x9A, 0xE0, 0xE8, 0x75, 0x98}};
inline constexpr CLSID CLSID_Spectrel2 = {0xF9C9C079, 0x500A, 0x4AD5, {0x86, 0xC4, 0x75, 0xDD, 0x4F, 0xC4, 0x88, 0x92}};
inline constexpr IID IID_ISpectrel2 = {0x33FD2D10, 0x39E7, 0x49C7, {0x9F, 0x99, 0x12, 0x2B, 0x1A, 0x28, 0xC4, 0x13}};
inline constexpr IID DIID__ISpectrel2Events = {0x4E56C1C9, 0xAF1C, 0x44BD, {0x97, 0x20, 0x79, 0xF1, 0x82, 0x84, 0x6E, 0x71}};

// Enumerations keep a 32-bit underlying type so that any value a host passes is representable.
enum FrequencyConstants : LONG {
  FQ_96_KHZ = 96000,
  FQ_88_KHZ = 88200,
  FQ_48_KHZ = 48000,
  FQ_44_KHZ = 44100,
  FQ_32_KHZ = 32000,
  FQ_24_KHZ = 24000,
  FQ_22_KHZ = 22050,
  FQ_16_KHZ = 16000,
  FQ_12_KHZ = 12000,
  FQ_11_KHZ = 11025,
  FQ_8_KHZ = 8000,
  FQ_6_KHZ = 6000,
};
enum ChannelsConstants : LONG {
  MONO = 1,
  STEREO = 2,
};
enum VisTypeConstants : LONG {
  vtAnalog = 0,
  vtFFTLinear = 1,
  vtFFTNormal = 2,
  vtFFTFire = 3,
  vtFFTGlass = 4,
  vtFFTKryptonite = 5,
};
enum BorderTypeConstants : LONG {
  bNone = 0,
  bSingle = 1,
  bLowered = 2,
  bRaised = 3,
};
enum FFTWindowEnum : LONG {
  fftWindowNone = 0,
  fftWindowWelch = 1,
  fftWindowBartlett = 2,
  fftWindowHanning = 3,
  fftWindowHamming = 4,
};

// Dispatch identifiers of ISpectrel2.
constexpr DISPID DISPID_SPECTREL2_ONTIMER = 1;
constexpr DISPID DISPID_SPECTREL2_SETFORMATARRAY = 2;
constexpr DISPID DISPID_SPECTREL2_SENDARRAY = 3;
constexpr DISPID DISPID_SPECTREL2_BACKCOLOR = 10;
constexpr DISPID DISPID_SPECTREL2_GRIDCOLOR = 11;
constexpr DISPID DISPID_SPECTREL2_SCALECOLOR = 12;
constexpr DISPID DISPID_SPECTREL2_TEXTCOLOR = 13;
constexpr DISPID DISPID_SPECTREL2_LINECOLORLEFT = 14;
constexpr DISPID DISPID_SPECTREL2_LINECOLORRIGHT = 15;
constexpr DISPID DISPID_SPECTREL2_BORDERCOLOR = 16;
constexpr DISPID DISPID_SPECTREL2_VISTYPE = 17;
constexpr DISPID DISPID_SPECTREL2_GRIDVISIBLE = 18;
constexpr DISPID DISPID_SPECTREL2_SCALEXVISIBLE = 19;
constexpr DISPID DISPID_SPECTREL2_SCALEYVISIBLE = 20;
constexpr DISPID DISPID_SPECTREL2_BORDERSTYLE = 21;
constexpr DISPID DISPID_SPECTREL2_SCALEFONT = 22;
constexpr DISPID DISPID_SPECTREL2_ARRAYFREQUENCY = 23;
constexpr DISPID DISPID_SPECTREL2_WINDOWARRAYSIZE = 24;
constexpr DISPID DISPID_SPECTREL2_GRIDYMIN = 25;
constexpr DISPID DISPID_SPECTREL2_GRIDYMAX = 26;
constexpr DISPID DISPID_SPECTREL2_ARRAYCHANNELS = 27;
constexpr DISPID DISPID_SPECTREL2_WINDOWFFTTYPE = 28;

// Dispatch identifiers of _ISpectrel2Events.
constexpr DISPID DISPID_SPECTREL2EVENTS_MOUSEMOVE = 1;
constexpr DISPID DISPID_SPECTREL2EVENTS_MOUSEUP = 2;
constexpr DISPID DISPID_SPECTREL2EVENTS_MOUSEDOWN = 3;
constexpr DISPID DISPID_SPECTREL2EVENTS_MOUSECLICK = 4;
constexpr DISPID DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK = 5;

// ISpectrel2 Interface
struct ISpectrel2 : IDispatch {
  STDMETHOD(_OnTimer)() PURE;
  STDMETHOD(SetFormatArray)(FrequencyConstants Frequency, ChannelsConstants nChannels) PURE;
  STDMETHOD(SendArray)(SAFEARRAY** InpArray) PURE;
  STDMETHOD(get_BackColor)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_BackColor)(OLE_COLOR newVal) PURE;
  STDMETHOD(get_GridColor)(OLE_COLOR* pVal) PURE;
  STDMETHOD(put_GridColor)(OLE_COLOR newVal) PURE;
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
  STDMETHOD(put_VisType)(VisTypeConstants newVal) PURE;
  STDMETHOD(get_GridVisible)(VARIANT_BOOL* pVal) PURE;
  STDMETHOD(put_GridVisible)(VARIANT_BOOL newVal) PURE;
  STDMETHOD(get_ScaleXVisible)(VARIANT_BOOL* pVal) PURE;
  STDMETHOD(put_ScaleXVisible)(VARIANT_BOOL newVal) PURE;
  STDMETHOD(get_ScaleYVisible)(VARIANT_BOOL* pVal) PURE;
  STDMETHOD(put_ScaleYVisible)(VARIANT_BOOL newVal) PURE;
  STDMETHOD(get_BorderStyle)(BorderTypeConstants* pVal) PURE;
  STDMETHOD(put_BorderStyle)(BorderTypeConstants newVal) PURE;
  STDMETHOD(get_ScaleFont)(IFontDisp** pVal) PURE;
  STDMETHOD(putref_ScaleFont)(IFontDisp* newVal) PURE;
  STDMETHOD(get_ArrayFrequency)(LONG* pVal) PURE;
  STDMETHOD(get_WindowArraySize)(LONG* pVal) PURE;
  STDMETHOD(put_WindowArraySize)(LONG newVal) PURE;
  STDMETHOD(get_GridYMin)(LONG* pVal) PURE;
  STDMETHOD(put_GridYMin)(LONG newVal) PURE;
  STDMETHOD(get_GridYMax)(LONG* pVal) PURE;
  STDMETHOD(put_GridYMax)(LONG newVal) PURE;
  STDMETHOD(get_ArrayChannels)(ChannelsConstants* pVal) PURE;
  STDMETHOD(get_WindowFFTType)(FFTWindowEnum* pVal) PURE;
  STDMETHOD(put_WindowFFTType)(FFTWindowEnum newVal) PURE;
};

// _ISpectrel2Events Interface: a pure dispatch interface, reached only through Invoke.
struct _ISpectrel2Events : IDispatch {};
