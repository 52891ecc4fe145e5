// The control module's embedded resources.
#pragma once

#include "platform/WinTypes.h"

// Bitmap resources of the gradient strips, one per bar display.
constexpr WORD GradientStripFireId = 202;
constexpr WORD GradientStripGlassId = 203;
constexpr WORD GradientStripKryptoniteId = 204;

// Registers every embedded resource of the module under the given instance handle.
void RegisterSpectrelResources(HINSTANCE module);
