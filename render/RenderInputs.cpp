#include "render/RenderInputs.h"

#include "engine/Spectrel2Engine.h"

RenderInputs ReadRenderInputs(const CSpectrel2Engine& control) {
  RenderInputs in;
  in.backColor = control.BackColor();
  in.gridColor = control.GridColor();
  in.scaleColor = control.ScaleColor();
  in.textColor = control.TextColor();
  in.lineColorLeft = control.LineColorLeft();
  in.lineColorRight = control.LineColorRight();
  in.borderColor = control.BorderColor();
  in.visType = control.VisType();
  in.gridVisible = control.GridVisible() != 0;
  in.scaleXVisible = control.ScaleXVisible() != 0;
  in.scaleYVisible = control.ScaleYVisible() != 0;
  in.borderStyle = control.BorderStyle();
  in.analysisSize = control.AnalysisSize();
  in.gridYMin = control.GridYMin();
  in.gridYMax = control.GridYMax();
  in.arrayFrequency = control.ArrayFrequency();
  in.arrayChannels = control.ArrayChannels();
  in.leftSamples = control.LeftSamples();
  in.rightSamples = control.RightSamples();
  in.leftDisplay = control.LeftDisplay();
  in.rightDisplay = control.RightDisplay();
  return in;
}
