// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The automation surface of the OndrelSPECTREL2Lib library as plain constants, for code that stays
// apart from the object model (the engine, the render pass) and for readers of the property table
// (persistence, hosts): enumerations, dispatch identifiers, the defaults of a new object and its
// properties.
#pragma once

#include <span>

#include "platform/WinTypes.h"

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

// A font property's default: face, size in 1/10000 point, weight and character set; never
// italic, underlined or struck out.
struct FontPropertyDefault {
  const char* face;
  LONGLONG size;
  SHORT weight;
  SHORT charset;
};

// An enumerator by name, for hosts that read and write values as text.
struct EnumeratorName {
  const char* name;
  LONG value;
};

// An event of an outgoing interface: its name, dispatch identifier and how many arguments it
// passes, each a 32-bit signed integer, in declaration order.
struct EventDescription {
  const char* name;
  DISPID dispid;
  UINT argumentCount;
};

// The event of that identifier among events, or null.
constexpr const EventDescription* FindEvent(std::span<const EventDescription> events, DISPID dispid) {
  for (const EventDescription& e : events)
    if (e.dispid == dispid) return &e;
  return nullptr;
}

// The events of _ISpectrel2Events, in identifier order.
inline constexpr EventDescription Spectrel2Events[] = {
    {"MouseMove", DISPID_SPECTREL2EVENTS_MOUSEMOVE, 4},
    {"MouseUp", DISPID_SPECTREL2EVENTS_MOUSEUP, 4},
    {"MouseDown", DISPID_SPECTREL2EVENTS_MOUSEDOWN, 4},
    {"MouseClick", DISPID_SPECTREL2EVENTS_MOUSECLICK, 2},
    {"MouseDblClick", DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK, 0},
};

// How a property's value is written and travels through dispatch.
enum class PropertyKind { Colour, Boolean, Integer, Enumeration, Font };

// What a put of a property does besides storing its value.
enum class PropertyChange {
  // Nothing shown changes; the next block is analysed with the value.
  None,
  // The control is drawn again.
  Redraw,
  // A switch between the waveform and a spectrum mode resets the four level buffers; then the
  // control is drawn again.
  ResetBuffers,
  // The value is snapped to an analysis size, the four level buffers are made anew at that size and
  // reset; then the control is drawn again.
  Reallocate,
};

inline constexpr EnumeratorName FrequencyConstantsNames[] = {
    {"FQ_96_KHZ", FQ_96_KHZ},
    {"FQ_88_KHZ", FQ_88_KHZ},
    {"FQ_48_KHZ", FQ_48_KHZ},
    {"FQ_44_KHZ", FQ_44_KHZ},
    {"FQ_32_KHZ", FQ_32_KHZ},
    {"FQ_24_KHZ", FQ_24_KHZ},
    {"FQ_22_KHZ", FQ_22_KHZ},
    {"FQ_16_KHZ", FQ_16_KHZ},
    {"FQ_12_KHZ", FQ_12_KHZ},
    {"FQ_11_KHZ", FQ_11_KHZ},
    {"FQ_8_KHZ", FQ_8_KHZ},
    {"FQ_6_KHZ", FQ_6_KHZ},
};

inline constexpr EnumeratorName ChannelsConstantsNames[] = {
    {"MONO", MONO},
    {"STEREO", STEREO},
};

inline constexpr EnumeratorName VisTypeConstantsNames[] = {
    {"vtAnalog", vtAnalog},
    {"vtFFTLinear", vtFFTLinear},
    {"vtFFTNormal", vtFFTNormal},
    {"vtFFTFire", vtFFTFire},
    {"vtFFTGlass", vtFFTGlass},
    {"vtFFTKryptonite", vtFFTKryptonite},
};

inline constexpr EnumeratorName BorderTypeConstantsNames[] = {
    {"bNone", bNone},
    {"bSingle", bSingle},
    {"bLowered", bLowered},
    {"bRaised", bRaised},
};

inline constexpr EnumeratorName FFTWindowEnumNames[] = {
    {"fftWindowNone", fftWindowNone},
    {"fftWindowWelch", fftWindowWelch},
    {"fftWindowBartlett", fftWindowBartlett},
    {"fftWindowHanning", fftWindowHanning},
    {"fftWindowHamming", fftWindowHamming},
};

// Whether a VisTypeConstants value names a spectrum mode (vtFFTLinear … vtFFTKryptonite); every other
// value, inside the enumeration or not, shows the waveform.
constexpr bool IsSpectrumMode(LONG value) { return value >= vtFFTLinear && value <= vtFFTKryptonite; }

// The least size of a Spectrel2 control in pixels: smaller extents are raised to it.
inline constexpr int Spectrel2MinimumWidth = 80;
inline constexpr int Spectrel2MinimumHeight = 50;

// The property values of a new ISpectrel2 object.
namespace Spectrel2Defaults {
inline constexpr OLE_COLOR BackColor = 0x000000;
inline constexpr OLE_COLOR GridColor = 0x707070;
inline constexpr OLE_COLOR ScaleColor = 0x8000000F;
inline constexpr OLE_COLOR TextColor = 0x80000012;
inline constexpr OLE_COLOR LineColorLeft = 0x40FF40;
inline constexpr OLE_COLOR LineColorRight = 0x40FFFF;
inline constexpr OLE_COLOR BorderColor = 0x000000;
inline constexpr VisTypeConstants VisType = vtFFTNormal;
inline constexpr VARIANT_BOOL GridVisible = 1;
inline constexpr VARIANT_BOOL ScaleXVisible = 1;
inline constexpr VARIANT_BOOL ScaleYVisible = 1;
inline constexpr BorderTypeConstants BorderStyle = bNone;
inline constexpr FontPropertyDefault ScaleFont = {"Small Fonts", 70000, 400, 0};
inline constexpr LONG ArrayFrequency = 44100;
inline constexpr LONG WindowArraySize = 1024;
inline constexpr LONG GridYMin = 0;
inline constexpr LONG GridYMax = 100;
inline constexpr ChannelsConstants ArrayChannels = STEREO;
inline constexpr FFTWindowEnum WindowFFTType = fftWindowNone;
}  // namespace Spectrel2Defaults

// The ranges a put of these ISpectrel2 properties limits a value to.
namespace Spectrel2Ranges {
inline constexpr LONG WindowArraySizeLowest = 64;
inline constexpr LONG WindowArraySizeHighest = 16384;
}  // namespace Spectrel2Ranges

// The properties of an ISpectrel2 object as it keeps them, every value as it was put: colours as
// they are, booleans as 32-bit values sign-extended (any non-zero value means true), enumerations
// and integers as 32-bit values. The font object is kept apart. Unless set, those of a new object.
struct Spectrel2PropertyRecord {
  OLE_COLOR backColor = Spectrel2Defaults::BackColor;
  OLE_COLOR gridColor = Spectrel2Defaults::GridColor;
  OLE_COLOR scaleColor = Spectrel2Defaults::ScaleColor;
  OLE_COLOR textColor = Spectrel2Defaults::TextColor;
  OLE_COLOR lineColorLeft = Spectrel2Defaults::LineColorLeft;
  OLE_COLOR lineColorRight = Spectrel2Defaults::LineColorRight;
  OLE_COLOR borderColor = Spectrel2Defaults::BorderColor;
  LONG visType = Spectrel2Defaults::VisType;
  LONG gridVisible = Spectrel2Defaults::GridVisible;
  LONG scaleXVisible = Spectrel2Defaults::ScaleXVisible;
  LONG scaleYVisible = Spectrel2Defaults::ScaleYVisible;
  LONG borderStyle = Spectrel2Defaults::BorderStyle;
  LONG arrayFrequency = Spectrel2Defaults::ArrayFrequency;
  LONG windowArraySize = Spectrel2Defaults::WindowArraySize;
  LONG gridYMin = Spectrel2Defaults::GridYMin;
  LONG gridYMax = Spectrel2Defaults::GridYMax;
  LONG arrayChannels = Spectrel2Defaults::ArrayChannels;
  LONG windowFFTType = Spectrel2Defaults::WindowFFTType;
};

// A property of ISpectrel2: how it travels, what a put does and where the value is kept.
struct PropertyDescription {
  const char* name;
  DISPID dispid;
  bool canGet;
  bool canPut;
  bool canPutRef;  // takes an object by reference
  PropertyKind kind;
  VARTYPE variantType;  // the variant type code a get answers with through dispatch
  std::span<const EnumeratorName> enumerators;  // an enumeration's members, in declaration order
  PropertyChange change;  // what a put does besides storing; None for a read-only property
  // Where the value is kept: a colour in colour, every other value but the font in value.
  OLE_COLOR Spectrel2PropertyRecord::*colour;
  LONG Spectrel2PropertyRecord::*value;
};

// The properties of ISpectrel2, in identifier order.
inline constexpr PropertyDescription Spectrel2Properties[] = {
    {"BackColor", DISPID_SPECTREL2_BACKCOLOR, true, true, false, PropertyKind::Colour, 19 /* VT_UI4 */, {}, PropertyChange::Redraw, &Spectrel2PropertyRecord::backColor, nullptr},
    {"GridColor", DISPID_SPECTREL2_GRIDCOLOR, true, true, false, PropertyKind::Colour, 19 /* VT_UI4 */, {}, PropertyChange::Redraw, &Spectrel2PropertyRecord::gridColor, nullptr},
    {"ScaleColor", DISPID_SPECTREL2_SCALECOLOR, true, true, false, PropertyKind::Colour, 19 /* VT_UI4 */, {}, PropertyChange::Redraw, &Spectrel2PropertyRecord::scaleColor, nullptr},
    {"TextColor", DISPID_SPECTREL2_TEXTCOLOR, true, true, false, PropertyKind::Colour, 19 /* VT_UI4 */, {}, PropertyChange::Redraw, &Spectrel2PropertyRecord::textColor, nullptr},
    {"LineColorLeft", DISPID_SPECTREL2_LINECOLORLEFT, true, true, false, PropertyKind::Colour, 19 /* VT_UI4 */, {}, PropertyChange::Redraw, &Spectrel2PropertyRecord::lineColorLeft, nullptr},
    {"LineColorRight", DISPID_SPECTREL2_LINECOLORRIGHT, true, true, false, PropertyKind::Colour, 19 /* VT_UI4 */, {}, PropertyChange::Redraw, &Spectrel2PropertyRecord::lineColorRight, nullptr},
    {"BorderColor", DISPID_SPECTREL2_BORDERCOLOR, true, true, false, PropertyKind::Colour, 19 /* VT_UI4 */, {}, PropertyChange::Redraw, &Spectrel2PropertyRecord::borderColor, nullptr},
    {"VisType", DISPID_SPECTREL2_VISTYPE, true, true, false, PropertyKind::Enumeration, 3 /* VT_I4 */, VisTypeConstantsNames, PropertyChange::ResetBuffers, nullptr, &Spectrel2PropertyRecord::visType},
    {"GridVisible", DISPID_SPECTREL2_GRIDVISIBLE, true, true, false, PropertyKind::Boolean, 11 /* VT_BOOL */, {}, PropertyChange::Redraw, nullptr, &Spectrel2PropertyRecord::gridVisible},
    {"ScaleXVisible", DISPID_SPECTREL2_SCALEXVISIBLE, true, true, false, PropertyKind::Boolean, 11 /* VT_BOOL */, {}, PropertyChange::Redraw, nullptr, &Spectrel2PropertyRecord::scaleXVisible},
    {"ScaleYVisible", DISPID_SPECTREL2_SCALEYVISIBLE, true, true, false, PropertyKind::Boolean, 11 /* VT_BOOL */, {}, PropertyChange::Redraw, nullptr, &Spectrel2PropertyRecord::scaleYVisible},
    {"BorderStyle", DISPID_SPECTREL2_BORDERSTYLE, true, true, false, PropertyKind::Enumeration, 3 /* VT_I4 */, BorderTypeConstantsNames, PropertyChange::Redraw, nullptr, &Spectrel2PropertyRecord::borderStyle},
    {"ScaleFont", DISPID_SPECTREL2_SCALEFONT, true, false, true, PropertyKind::Font, 9 /* VT_DISPATCH */, {}, PropertyChange::Redraw, nullptr, nullptr},
    {"ArrayFrequency", DISPID_SPECTREL2_ARRAYFREQUENCY, true, false, false, PropertyKind::Integer, 3 /* VT_I4 */, {}, PropertyChange::None, nullptr, &Spectrel2PropertyRecord::arrayFrequency},
    {"WindowArraySize", DISPID_SPECTREL2_WINDOWARRAYSIZE, true, true, false, PropertyKind::Integer, 3 /* VT_I4 */, {}, PropertyChange::Reallocate, nullptr, &Spectrel2PropertyRecord::windowArraySize},
    {"GridYMin", DISPID_SPECTREL2_GRIDYMIN, true, true, false, PropertyKind::Integer, 3 /* VT_I4 */, {}, PropertyChange::Redraw, nullptr, &Spectrel2PropertyRecord::gridYMin},
    {"GridYMax", DISPID_SPECTREL2_GRIDYMAX, true, true, false, PropertyKind::Integer, 3 /* VT_I4 */, {}, PropertyChange::Redraw, nullptr, &Spectrel2PropertyRecord::gridYMax},
    {"ArrayChannels", DISPID_SPECTREL2_ARRAYCHANNELS, true, false, false, PropertyKind::Enumeration, 3 /* VT_I4 */, ChannelsConstantsNames, PropertyChange::None, nullptr, &Spectrel2PropertyRecord::arrayChannels},
    {"WindowFFTType", DISPID_SPECTREL2_WINDOWFFTTYPE, true, true, false, PropertyKind::Enumeration, 3 /* VT_I4 */, FFTWindowEnumNames, PropertyChange::None, nullptr, &Spectrel2PropertyRecord::windowFFTType},
};

// The property of that identifier, or null.
constexpr const PropertyDescription* Spectrel2Property(DISPID dispid) {
  for (const PropertyDescription& p : Spectrel2Properties)
    if (p.dispid == dispid) return &p;
  return nullptr;
}
