// The twiddles of one stage of the Hartley transform, as the transform keeps them and the kernel
// paths read them.
#pragma once

namespace hartley {

// Twiddles of one stage for i = 0 … L/8 − 1 (entry 0 unused, and eight zero entries after the
// last so that a block of eight indices may read past it), structure of arrays so that
// consecutive i load as one vector.
struct StageTwiddles {
  int length;  // L
  const float* c1;
  const float* s1;
  const float* c2;
  const float* s2;
  // The same values widened, for the paths that multiply in double precision lane by lane.
  const double* c1d;
  const double* s1d;
  const double* c2d;
  const double* s2d;
};

}  // namespace hartley
