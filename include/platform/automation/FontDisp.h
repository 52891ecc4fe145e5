// The dispatch face of the standard font object. The font object itself lives with the other
// standard objects; automation surfaces only need to name this interface.
#pragma once

#include "platform/automation/Dispatch.h"

inline constexpr IID IID_IFontDisp = {0xBEF6E003, 0xA874, 0x101A, {0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

struct IFontDisp : IDispatch {};
