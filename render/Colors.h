// Colour values translated for drawing.
#pragma once

#include "platform/WinTypes.h"

namespace render {

constexpr OLE_COLOR ButtonHighlightColor = 0x80000014;
constexpr OLE_COLOR ButtonShadowColor = 0x80000010;

// The RGB value of a colour property. A value that does not translate (a system colour index
// the platform does not know, or a palette form with a high byte from 0x01 to 0x7F) draws black: the control
// stays usable and the fault is visible at a glance.
COLORREF ToColorRef(OLE_COLOR color);

}  // namespace render
