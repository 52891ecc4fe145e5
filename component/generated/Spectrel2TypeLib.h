// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The binary type library of OndrelSPECTREL2Lib (read it with LoadTypeLibFromMemory).
#pragma once

#include <cstddef>

extern const unsigned char kSpectrel2TypeLib[3800];
extern const std::size_t kSpectrel2TypeLibSize;
