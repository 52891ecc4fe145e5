// The part of the control's state one render pass reads, taken once at its start so that every
// drawing step sees the same values and can be exercised without a control.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "platform/WinTypes.h"

// Unless set, the state of a new control.
struct RenderInputs {
  OLE_COLOR backColor = Spectrel2Defaults::BackColor;
  OLE_COLOR gridColor = Spectrel2Defaults::GridColor;
  OLE_COLOR scaleColor = Spectrel2Defaults::ScaleColor;
  OLE_COLOR textColor = Spectrel2Defaults::TextColor;
  OLE_COLOR lineColorLeft = Spectrel2Defaults::LineColorLeft;
  OLE_COLOR lineColorRight = Spectrel2Defaults::LineColorRight;
  OLE_COLOR borderColor = Spectrel2Defaults::BorderColor;
  LONG visType = Spectrel2Defaults::VisType;
  bool gridVisible = Spectrel2Defaults::GridVisible != 0;
  bool scaleXVisible = Spectrel2Defaults::ScaleXVisible != 0;
  bool scaleYVisible = Spectrel2Defaults::ScaleYVisible != 0;
  LONG borderStyle = Spectrel2Defaults::BorderStyle;
  LONG analysisSize = Spectrel2Defaults::WindowArraySize;  // N, a power of four
  LONG gridYMin = Spectrel2Defaults::GridYMin;
  LONG gridYMax = Spectrel2Defaults::GridYMax;
  LONG arrayFrequency = Spectrel2Defaults::ArrayFrequency;
  LONG arrayChannels = Spectrel2Defaults::ArrayChannels;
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
