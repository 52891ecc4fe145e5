// Level bands given by the values a test states, for the mapping rules that read them.
#pragma once

#include <cstdint>

#include "render/PlotLayout.h"

// The band of a level mapping: its offset in rows and its scale.
inline LevelBand Band(std::int64_t offset, float scale) {
  LevelBand band;
  band.offset = offset;
  band.scale = scale;
  return band;
}

// The band of the waveform's amplitude labels: its top in eighths of the amplitude range and its
// scale.
inline LevelBand AmplitudeBand(float top, float scale) {
  LevelBand band;
  band.amplitudeTop = top;
  band.scale = scale;
  return band;
}
