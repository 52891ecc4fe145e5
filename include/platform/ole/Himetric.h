// HIMETRIC (0.01 mm) to pixels and back at a given resolution in pixels per inch.
#pragma once

#include "platform/gdi/Gdi.h"

constexpr int HimetricPerInch = 2540;

inline int HimetricToPixels(int himetric, int dpi) { return MulDiv(dpi, himetric, HimetricPerInch); }
inline int PixelsToHimetric(int pixels, int dpi) { return MulDiv(pixels, HimetricPerInch, dpi); }
