// The waveform trace: the last sample block as an oscilloscope picture.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"
#include "render/GdiScope.h"
#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"

// Sample-to-row mapping of one pass, from the plot's last row before it becomes its height.
struct WaveformMapping {
  float halfHeight;  // half the last row: full scale's distance from the centre line
  float centre;      // the centre line's row before the band's scale, from the band's top
  float scale;       // the level band's scale
  std::int32_t Row(float sample) const;
};
WaveformMapping MakeWaveformMapping(const PlotLayout& layout);

// The column of sample i of count on a plot plotWidth wide: i · plotWidth / count + 1.
int WaveformX(int i, int plotWidth, int count);

// Draws the left channel with the pen selected, and the right one over it in stereo, replacing
// the pen with one in LineColorRight.
void DrawWaveform(HDC dc, const RenderSnapshot& in, const PlotLayout& layout, render::ScopedPen& pen);
