// The control's stored properties, one record shared by the engine that keeps them and the render
// pass that reads them.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "platform/WinTypes.h"

// The properties as a host put them, and as a render pass reads them: every value is kept as it
// was put, booleans as their 32-bit values (sign-extended; any non-zero value means true).
// Unless set, those of a new control.
struct ControlProperties {
  OLE_COLOR backColor = Spectrel2Defaults::BackColor;
  OLE_COLOR gridColor = Spectrel2Defaults::GridColor;
  OLE_COLOR scaleColor = Spectrel2Defaults::ScaleColor;
  OLE_COLOR textColor = Spectrel2Defaults::TextColor;
  OLE_COLOR lineColorLeft = Spectrel2Defaults::LineColorLeft;
  OLE_COLOR lineColorRight = Spectrel2Defaults::LineColorRight;
  OLE_COLOR borderColor = Spectrel2Defaults::BorderColor;
  LONG visType = Spectrel2Defaults::VisType;
  LONG gridVisible = Spectrel2Defaults::GridVisible;
  LONG scaleXVisible = Spectrel2Defaults::ScaleXVisible;
  LONG scaleYVisible = Spectrel2Defaults::ScaleYVisible;
  LONG borderStyle = Spectrel2Defaults::BorderStyle;
  LONG analysisSize = Spectrel2Defaults::WindowArraySize;  // N, a power of four
  LONG gridYMin = Spectrel2Defaults::GridYMin;
  LONG gridYMax = Spectrel2Defaults::GridYMax;
  LONG windowFFTType = Spectrel2Defaults::WindowFFTType;
  LONG arrayFrequency = Spectrel2Defaults::ArrayFrequency;
  LONG arrayChannels = Spectrel2Defaults::ArrayChannels;
};
