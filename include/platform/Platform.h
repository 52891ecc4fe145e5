// Identity of the platform stand-in library.
#pragma once

// Version of the platform library's binary interface; hosts and modules built against another
// version must not be mixed with this one.
extern "C" int OndrelPlatformVersion();
