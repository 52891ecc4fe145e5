// The two line spectrum displays: linear and logarithmic (octave) frequency axes.
#pragma once

#include "platform/WinTypes.h"
#include "render/GdiScope.h"
#include "render/PlotLayout.h"
#include "render/RenderInputs.h"

// x of level element k (1 … V) on the linear axis: trunc((k − 1) · W / V) + 1.
int LinearSpectrumX(int k, int W, int V);

// Octave width S = (W + 2) / (D + 1) in single precision.
float OctaveWidth(int W, int D);
// x of bin g of octave i (2^i ≤ g < 2^(i+1)) on the logarithmic axis: trunc(S · g / 2^i + S · i).
int OctaveSpectrumX(int g, int octave, float S);

// Draws one polyline per channel from the display buffers, the right one over the left in
// stereo with a pen in LineColorRight.
void DrawSpectrumLines(HDC dc, const RenderInputs& in, const PlotLayout& layout, render::ScopedPen& pen);
