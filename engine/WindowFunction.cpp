#include "engine/WindowFunction.h"

#include <cmath>

#include "OndrelSpectrel2Constants.h"

namespace {

constexpr double TwoPi = 6.283185307179586;
// Hamming's constants are the single-precision values, widened.
constexpr double HammingSlope = static_cast<double>(0.46f);
constexpr double HammingBase = static_cast<double>(0.54f);

// The cosine shared by the Hanning and Hamming windows, rounded to single precision.
float CentredCosine(double i, double nf) {
  return static_cast<float>(std::cos((i - nf / 2.0) * TwoPi / nf));
}

}  // namespace

bool WindowWeights(LONG windowType) {
  return windowType == fftWindowWelch || windowType == fftWindowBartlett || windowType == fftWindowHanning ||
         windowType == fftWindowHamming;
}

double WindowWeight(LONG windowType, LONG n, LONG index) {
  const double nf = static_cast<double>(static_cast<float>(n));
  const double i = static_cast<double>(index);
  switch (windowType) {
    case fftWindowWelch: {
      double r = (2.0 * i - nf) / nf;
      return 1.0 - r * r;
    }
    case fftWindowBartlett:
      // The centre element keeps its value; a weight of 1 does exactly that.
      if (index < n / 2) return (i - nf / 2.0) * 2.0 / nf + 1.0;
      if (index > n / 2) return 1.0 - (i - nf / 2.0) * 2.0 / nf;
      return 1.0;
    case fftWindowHanning:
      return static_cast<double>(CentredCosine(i, nf)) * 0.5 + 0.5;
    case fftWindowHamming:
      return static_cast<double>(CentredCosine(i, nf)) * HammingSlope + HammingBase;
    default:
      return 1.0;
  }
}

bool FillWindowWeights(LONG windowType, LONG n, double* weights) {
  if (!WindowWeights(windowType)) return false;
  for (LONG i = 0; i < n; ++i) weights[i] = WindowWeight(windowType, n, i);
  return true;
}
