// The part of the control's state one render pass reads, taken once at its start so that every
// drawing step sees the same values and can be exercised without a control.
#pragma once

#include "platform/WinTypes.h"

struct RenderInputs {
  OLE_COLOR backColor = 0x000000;
  OLE_COLOR gridColor = 0x707070;
  OLE_COLOR scaleColor = 0x8000000F;
  OLE_COLOR textColor = 0x80000012;
  OLE_COLOR lineColorLeft = 0x40FF40;
  OLE_COLOR lineColorRight = 0x40FFFF;
  OLE_COLOR borderColor = 0x000000;
  LONG visType = 2;
  bool gridVisible = true;
  bool scaleXVisible = true;
  bool scaleYVisible = true;
  LONG borderStyle = 0;
  LONG analysisSize = 1024;  // N, a power of four
  LONG gridYMin = 0;
  LONG gridYMax = 100;
  LONG arrayFrequency = 44100;
  LONG arrayChannels = 2;
  // N elements each.
  const float* leftSamples = nullptr;
  const float* rightSamples = nullptr;
  const float* leftDisplay = nullptr;
  const float* rightDisplay = nullptr;
};

class CSpectrel2Engine;

// The state a pass reads, taken from the control.
RenderInputs ReadRenderInputs(const CSpectrel2Engine& control);

// Display modes by their VisType numbers.
constexpr LONG VisAnalog = 0;
constexpr LONG VisFFTLinear = 1;
constexpr LONG VisFFTNormal = 2;
constexpr LONG VisFFTFire = 3;
constexpr LONG VisFFTGlass = 4;
constexpr LONG VisFFTKryptonite = 5;

constexpr bool IsLineMode(LONG visType) { return visType == VisFFTLinear || visType == VisFFTNormal; }
constexpr bool IsBarMode(LONG visType) { return visType >= VisFFTFire && visType <= VisFFTKryptonite; }
// Every value that is not one of the five spectrum modes draws the waveform.
constexpr bool IsWaveformMode(LONG visType) { return !IsLineMode(visType) && !IsBarMode(visType); }
