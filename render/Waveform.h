// The waveform trace: the last sample block as an oscilloscope picture.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"
#include "render/GdiScope.h"
#include "render/PlotLayout.h"
#include "render/RenderInputs.h"

// Sample-to-row mapping of one pass, from the plot bottom edge yb before it becomes H.
struct WaveformMapping {
  float X;  // yb / 2
  float Z;  // ((50 − GridYMin) · yb) / 100
  float K;
  std::int32_t Row(float sample) const;
};
WaveformMapping MakeWaveformMapping(const PlotLayout& layout);

// x of element i of N on a plot W wide: i · W / N + 1.
int WaveformX(int i, int W, int N);

// Draws the left channel with the pen selected, and the right one over it in stereo, replacing
// the pen with one in LineColorRight.
void DrawWaveform(HDC dc, const RenderInputs& in, const PlotLayout& layout, render::ScopedPen& pen);
