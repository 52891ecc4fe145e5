// The one-pixel frame around the whole image.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "platform/WinTypes.h"

// Frames a w × h image by BorderStyle; styles other than bSingle, bLowered and bRaised draw
// nothing.
void DrawBorder(HDC dc, LONG borderStyle, OLE_COLOR borderColor, int w, int h);
