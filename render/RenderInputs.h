// The part of the control's state one render pass reads, taken once at its start so that every
// drawing step sees the same values and can be exercised without a control.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "engine/ControlProperties.h"
#include "platform/WinTypes.h"

// The properties as the control holds them (unless set, those of a new control), and its buffers.
struct RenderInputs : ControlProperties {
  // N elements each.
  const float* leftSamples = nullptr;
  const float* rightSamples = nullptr;
  const float* leftDisplay = nullptr;
  const float* rightDisplay = nullptr;
};

class CSpectrel2Engine;

// The state a pass reads, taken from the control.
RenderInputs ReadRenderInputs(const CSpectrel2Engine& control);

// Display modes by their VisType numbers; the engine keeps any 32-bit value a host puts.
constexpr bool IsLineMode(LONG visType) { return visType == vtFFTLinear || visType == vtFFTNormal; }
constexpr bool IsBarMode(LONG visType) { return visType >= vtFFTFire && visType <= vtFFTKryptonite; }
// Every value that is not one of the five spectrum modes draws the waveform.
constexpr bool IsWaveformMode(LONG visType) { return !IsLineMode(visType) && !IsBarMode(visType); }
