// The control module's embedded resources.
#pragma once

#include "platform/WinTypes.h"

// The registry script (type "REGISTRY"), the toolbox bitmap and the project name string (in
// string block 7, the build's "strings.bin"). The type library is where the platform looks for a
// module's library: TypeLibResourceId of type RT_TYPELIB.
constexpr WORD RegistryScriptId = 102;
constexpr WORD ToolboxBitmapId = 101;
constexpr WORD ProjectNameStringId = 100;

// Bitmap resources of the gradient strips, one per bar display.
constexpr WORD GradientStripFireId = 202;
constexpr WORD GradientStripGlassId = 203;
constexpr WORD GradientStripKryptoniteId = 204;

// Registers every embedded resource of the module under the given instance handle.
void RegisterSpectrelResources(HINSTANCE module);
