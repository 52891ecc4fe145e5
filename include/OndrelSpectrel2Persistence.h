// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The persisted property stream of the control as its property map: the extent, then every property
// the IDL marks persist, in identifier order, each with the page that edits it (the standard colour
// page for colours, the standard font page for the font). Documents already saved bind this order
// and this set: a property joins the stream only with a new stream version.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "platform/ole/PropertyMap.h"
#include "platform/ole/PropertyPages.h"

inline constexpr PropertyMapEntry Spectrel2PropertyMapEntries[] = {
    {"_cx", PropertyMapKind::ExtentWidth, 0, nullptr},
    {"_cy", PropertyMapKind::ExtentHeight, 0, nullptr},
    {"BackColor", PropertyMapKind::Dispatch, DISPID_SPECTREL2_BACKCOLOR, &CLSID_StockColorPage},
    {"GridColor", PropertyMapKind::Dispatch, DISPID_SPECTREL2_GRIDCOLOR, &CLSID_StockColorPage},
    {"ScaleColor", PropertyMapKind::Dispatch, DISPID_SPECTREL2_SCALECOLOR, &CLSID_StockColorPage},
    {"TextColor", PropertyMapKind::Dispatch, DISPID_SPECTREL2_TEXTCOLOR, &CLSID_StockColorPage},
    {"LineColorLeft", PropertyMapKind::Dispatch, DISPID_SPECTREL2_LINECOLORLEFT, &CLSID_StockColorPage},
    {"LineColorRight", PropertyMapKind::Dispatch, DISPID_SPECTREL2_LINECOLORRIGHT, &CLSID_StockColorPage},
    {"BorderColor", PropertyMapKind::Dispatch, DISPID_SPECTREL2_BORDERCOLOR, &CLSID_StockColorPage},
    {"VisType", PropertyMapKind::Dispatch, DISPID_SPECTREL2_VISTYPE, nullptr},
    {"GridVisible", PropertyMapKind::Dispatch, DISPID_SPECTREL2_GRIDVISIBLE, nullptr},
    {"ScaleXVisible", PropertyMapKind::Dispatch, DISPID_SPECTREL2_SCALEXVISIBLE, nullptr},
    {"ScaleYVisible", PropertyMapKind::Dispatch, DISPID_SPECTREL2_SCALEYVISIBLE, nullptr},
    {"BorderStyle", PropertyMapKind::Dispatch, DISPID_SPECTREL2_BORDERSTYLE, nullptr},
    {"ScaleFont", PropertyMapKind::Dispatch, DISPID_SPECTREL2_SCALEFONT, &CLSID_StockFontPage},
    {"WindowArraySize", PropertyMapKind::Dispatch, DISPID_SPECTREL2_WINDOWARRAYSIZE, nullptr},
    {"GridYMin", PropertyMapKind::Dispatch, DISPID_SPECTREL2_GRIDYMIN, nullptr},
    {"GridYMax", PropertyMapKind::Dispatch, DISPID_SPECTREL2_GRIDYMAX, nullptr},
    {"WindowFFTType", PropertyMapKind::Dispatch, DISPID_SPECTREL2_WINDOWFFTTYPE, nullptr},
};

inline PropertyMap Spectrel2PropertyMap() { return Spectrel2PropertyMapEntries; }
