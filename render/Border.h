// The one-pixel frame around the whole image.
#pragma once

#include "platform/WinTypes.h"

constexpr LONG BorderNone = 0;
constexpr LONG BorderSingle = 1;
constexpr LONG BorderLowered = 2;
constexpr LONG BorderRaised = 3;

// Frames a w × h image by BorderStyle; styles other than 1, 2 and 3 draw nothing.
void DrawBorder(HDC dc, LONG borderStyle, OLE_COLOR borderColor, int w, int h);
