/*
 * Takes the control's properties by value but its four buffers as pointers only, so the samples
 * themselves are not copied.
 */
#include "render/RenderInputs.h"

#include "engine/Spectrel2Engine.h"

RenderInputs ReadRenderInputs(const CSpectrel2Engine& control) {
  RenderInputs in;
  static_cast<ControlProperties&>(in) = control.Properties();
  in.leftSamples = control.LeftSamples();
  in.rightSamples = control.RightSamples();
  in.leftDisplay = control.LeftDisplay();
  in.rightDisplay = control.RightDisplay();
  return in;
}
