// Where the C API finds the control's module without any registration: in the folder
// ondrelspectrel2/ beside the library itself, where the install step puts it (the build tree
// keeps the same layout), so that a program linked against the library needs nothing else.
#pragma once

#include <string>

// ControlModuleFolder/ControlModuleName (tools/spectrel/ControlSource.h) beside the library that
// holds this code; empty when the library's own path cannot be told.
std::string InstalledModulePath();
