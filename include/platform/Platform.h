// Identity of the platform stand-in library.
//
// Errors in the platform layer. Every function of its API is a boundary: it reports failure as
// the original platform's function does (a status code, a null handle, FALSE) and writes its
// results through out-parameters; nothing throws across it. Objects come from creation functions
// that may fail (a status, or null); constructors do not fail. A function that cannot fail
// returns nothing. Running out of memory is reported through one helper, TryAllocate, or by
// new (std::nothrow) and a check for null.
#pragma once

// Version of the platform library's binary interface; hosts and modules built against another
// version must not be mixed with this one.
extern "C" int OndrelPlatformVersion();
