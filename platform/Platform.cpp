/*
 * Exports the platform's version number, 1, under an unmangled C name.
 */
#include "platform/Platform.h"

extern "C" int OndrelPlatformVersion() { return 1; }
