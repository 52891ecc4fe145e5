// Window functions applied to a block before the transform, centred on element N/2.
#pragma once

#include "platform/WinTypes.h"

// Whether the window type weights the block at all (types other than 1 … 4 leave it alone).
bool WindowWeights(LONG windowType);

// The weight of element i for an analysis size n, in double precision, exactly as the block's
// weighting computes it; the weighted element is the weight times the element, rounded to single
// precision. Only for types that weight.
double WindowWeight(LONG windowType, LONG n, LONG i);

// Fills weights[0 … n − 1] for the type; returns false (and writes nothing) for types that do
// not weight.
bool FillWindowWeights(LONG windowType, LONG n, double* weights);
