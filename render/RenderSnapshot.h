// What one render pass draws from: the control at one moment, taken as a value. A pass reads the
// snapshot and nothing else of the control, and writes nothing back, so a snapshot can be drawn
// later, or on another thread, while the control goes on.
#pragma once

#include <vector>

#include "OndrelSpectrel2Constants.h"
#include "platform/WinTypes.h"

// The control's properties (unless set, those of a new control) and what the display mode draws.
struct RenderSnapshot : Spectrel2PropertyRecord {
  // Per channel: in the spectrum modes the shown levels of bins 0 … N/2 − 1, in waveform mode the
  // N samples of the last block. The right channel is drawn only for stereo blocks (ArrayChannels
  // 2), and may be empty otherwise. A channel shorter than the mode needs draws nothing.
  std::vector<float> left;
  std::vector<float> right;
  // "-00" measured in a surface's default font: the measure of the label margins.
  SIZE labelSize{0, 0};
  // The font of the scale labels, needed when a scale is visible (a pass without one draws the
  // labels in the surface's default font). It belongs to whoever made the snapshot, who keeps it
  // until every pass drawing the snapshot has ended.
  HFONT scaleFont = nullptr;
};

// The display modes by their VisType numbers; the control keeps any 32-bit value a host puts,
// and every value that is not one of the five spectrum modes draws the waveform.
constexpr bool IsLineMode(LONG visType) { return visType == vtFFTLinear || visType == vtFFTNormal; }
constexpr bool IsBarMode(LONG visType) { return IsSpectrumMode(visType) && !IsLineMode(visType); }
