// The refresh tick's walk over one channel: every shown level moves toward its target.
#pragma once

#include "platform/WinTypes.h"

// A rising level closes half the gap, a falling one a quarter, each step computed in double
// precision and stored in single precision; with a NaN on either side neither step changes it.
// Returns whether every level of the channel now agrees with its target in its integer part.
// Runs on the widest kernel path the processor has; every path gives the same bits.
bool SmoothLevels(const float* targets, float* shown, LONG count);
bool SmoothLevelsScalar(const float* targets, float* shown, LONG count);
bool SmoothLevelsAvx2(const float* targets, float* shown, LONG count);

// Truncation toward zero to 32 bits; values with no such integer (NaN, out of range) give the
// processor's "integer indefinite", INT_MIN, as the conversion instruction does.
LONG TruncToLong(float x);
