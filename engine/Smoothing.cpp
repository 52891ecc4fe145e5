/*
 * Steps shown levels toward their targets and reports when they agree; the scalar loop also
 * finishes the AVX2 path's last count % 8 levels.
 */
#include "engine/Smoothing.h"

#include <climits>

#include "platform/KernelPath.h"

LONG TruncToLong(float x) {
  // Negated so that NaN lands here too; casting it would be undefined.
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return INT_MIN;
  return static_cast<LONG>(x);
}

bool SmoothLevelsScalar(const float* targets, float* shown, LONG count) {
  bool done = true;
  for (LONG i = 0; i < count; ++i) {
    const float t = targets[i];
    float d = shown[i];
    if (d < t) d = static_cast<float>(d + (static_cast<double>(t) - d) / 2.0);
    // A level at −60 with target −80 falls to −65.
    if (d > t) d = static_cast<float>(d - (static_cast<double>(d) - t) / 4.0);
    shown[i] = d;
    // −0.5 and 0.5 agree, both truncating to 0.
    done = done && TruncToLong(d) == TruncToLong(t);
  }
  return done;
}

bool SmoothLevels(const float* targets, float* shown, LONG count) {
  if (ActiveKernelPath() == KernelPath::Avx2) return SmoothLevelsAvx2(targets, shown, count);
  return SmoothLevelsScalar(targets, shown, count);
}
