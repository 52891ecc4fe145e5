#include "engine/HartleyTransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/WindowFunction.h"
#include "platform/KernelPath.h"
#include "tests/engine/ReferenceAnalysis.h"
#include "tests/engine/TestSupport.h"

namespace {

using testing_support::FirstBitDifference;
using testing_support::Noise;

constexpr int AllSizes[] = {4, 16, 64, 256, 1024, 4096, 16384};

std::vector<float> Transformed(std::vector<float> v) {
  auto t = HartleyTransform::Create(static_cast<int>(v.size()));
  t->TransformScalar(v.data());
  return v;
}

TEST(HartleyTransform, SmallInputsGiveTheTextbookValues) {
  EXPECT_EQ(Transformed({1, 2, 3, 4}), (std::vector<float>{10, -4, -2, 0}));

  std::vector<float> impulse(16, 0.0f);
  impulse[0] = 1.0f;
  EXPECT_EQ(Transformed(impulse), std::vector<float>(16, 1.0f));

  std::vector<float> expected(16, 0.0f);
  expected[0] = 16.0f;
  EXPECT_EQ(Transformed(std::vector<float>(16, 1.0f)), expected);
}

TEST(HartleyTransform, MatchesTheDirectSumOnRandomInput) {
  for (int n : {64, 256, 1024}) {
    Noise noise(static_cast<std::uint32_t>(n));
    std::vector<float> x(n);
    for (float& e : x) e = noise.Unit();
    std::vector<float> h = Transformed(x);
    double largest = 0;
    std::vector<double> direct(n);
    for (int k = 0; k < n; ++k) {
      double sum = 0;
      for (int j = 0; j < n; ++j) {
        double a = 6.283185307179586 * static_cast<double>((static_cast<long>(j) * k) % n) / n;
        sum += x[j] * (std::cos(a) + std::sin(a));
      }
      direct[k] = sum;
      largest = std::max(largest, std::fabs(sum));
    }
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(h[k], direct[k], 1e-6 * largest * 4) << "N " << n << " bin " << k;
    }
  }
}

TEST(HartleyTransform, FullScaleSineOnABinHasFullScaleMagnitude) {
  const int n = 1024;
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(32767.0 * std::sin(6.283185307179586 * 64 * i / n));
  std::vector<float> h = Transformed(x);
  double re = (static_cast<double>(h[64]) + h[n - 64]) / n;
  double im = (static_cast<double>(h[64]) - h[n - 64]) / n;
  EXPECT_NEAR(std::sqrt(re * re + im * im), 32767.0, 0.05);
}

// Inputs that reach the corners of each path: varied noise with some tiny values, a single
// impulse at the last element (its value travels through every stage's last lanes), the largest
// sample everywhere (the largest sums), alternating signs (everything cancels but one bin) and
// subnormal values.
std::vector<float> TestInput(int n, int kind) {
  Noise noise(7u + static_cast<std::uint32_t>(n));
  std::vector<float> x(n, 0.0f);
  switch (kind) {
    case 0:
      for (float& e : x) e = static_cast<float>(noise.Sample()) * (noise.Next() % 3 == 0 ? 0.001f : 1.0f);
      break;
    case 1:
      x[n - 1] = -32768.0f;
      break;
    case 2:
      x.assign(n, 32767.0f);
      break;
    case 3:
      for (int i = 0; i < n; ++i) x[i] = i % 2 ? -12345.0f : 12345.0f;
      break;
    default:
      for (float& e : x) e = std::ldexp(static_cast<float>(noise.Sample()), -140);
      break;
  }
  return x;
}
constexpr int InputKinds = 5;

// Window weights as the analysis uses them, or none.
std::vector<double> TestWeights(int n, bool weighted) {
  std::vector<double> w;
  if (weighted) {
    w.resize(n);
    FillWindowWeights(3, n, w.data());
  }
  return w;
}

// The tables and the wide kernels must reproduce the step-by-step algorithm exactly, with and
// without the weighting folded into the first pass.
void ExpectStepByStepBits(KernelPath path) {
  for (int n : AllSizes) {
    for (int kind = 0; kind < InputKinds; ++kind) {
      for (bool weighted : {false, true}) {
        std::vector<float> x = TestInput(n, kind);
        const std::vector<double> w = TestWeights(n, weighted);
        std::vector<float> expected = x;
        for (std::size_t i = 0; i < w.size(); ++i) expected[i] = static_cast<float>(static_cast<double>(expected[i]) * w[i]);
        reference::Hartley(expected);
        auto t = HartleyTransform::Create(n);
        ASSERT_NE(t, nullptr);
        const double* weights = weighted ? w.data() : nullptr;
        if (path == KernelPath::Avx2) {
          t->TransformAvx2(x.data(), weights);
        } else {
          t->TransformScalar(x.data(), weights);
        }
        EXPECT_EQ(FirstBitDifference(x.data(), expected.data(), n), -1) << "N " << n << " input " << kind << " weighted " << weighted;
      }
    }
  }
}

TEST(HartleyTransform, ScalarPathGivesTheStepByStepBitsAtEverySize) { ExpectStepByStepBits(KernelPath::Scalar); }

TEST(HartleyTransform, Avx2PathGivesTheStepByStepBitsAtEverySize) {
  if (!KernelPathSupported(KernelPath::Avx2)) GTEST_SKIP() << "this processor lacks AVX2";
  ExpectStepByStepBits(KernelPath::Avx2);
}

// The wide path's first pass writes to an array held by the object: a second block must not
// see anything of the first.
TEST(HartleyTransform, Avx2PathKeepsNothingBetweenBlocks) {
  if (!KernelPathSupported(KernelPath::Avx2)) GTEST_SKIP() << "this processor lacks AVX2";
  for (int n : {1024, 16384}) {
    auto t = HartleyTransform::Create(n);
    std::vector<float> first = TestInput(n, 0), second = TestInput(n, 3), expected = second;
    t->TransformAvx2(first.data());
    t->TransformAvx2(second.data());
    t->TransformScalar(expected.data());
    EXPECT_EQ(FirstBitDifference(second.data(), expected.data(), n), -1) << "N " << n;
  }
}

}  // namespace
