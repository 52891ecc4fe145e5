#include "engine/HartleyTransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/KernelPath.h"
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

std::vector<float> TestInput(int n) {
  Noise noise(7u + static_cast<std::uint32_t>(n));
  std::vector<float> x(n);
  for (float& e : x) e = static_cast<float>(noise.Sample()) * (noise.Next() % 3 == 0 ? 0.001f : 1.0f);
  return x;
}

// The tables must reproduce the step-by-step algorithm exactly.
TEST(HartleyTransform, ScalarPathGivesTheStepByStepBitsAtEverySize) {
  for (int n : AllSizes) {
    std::vector<float> x = TestInput(n), expected = x;
    reference::Hartley(expected);
    auto t = HartleyTransform::Create(n);
    ASSERT_NE(t, nullptr);
    t->TransformScalar(x.data());
    EXPECT_EQ(FirstBitDifference(x.data(), expected.data(), n), -1) << "N " << n;
  }
}

TEST(HartleyTransform, Avx2PathGivesTheStepByStepBitsAtEverySize) {
  if (!KernelPathSupported(KernelPath::Avx2)) GTEST_SKIP() << "this processor lacks AVX2";
  for (int n : AllSizes) {
    std::vector<float> x = TestInput(n), expected = x;
    reference::Hartley(expected);
    auto t = HartleyTransform::Create(n);
    t->TransformAvx2(x.data());
    EXPECT_EQ(FirstBitDifference(x.data(), expected.data(), n), -1) << "N " << n;
  }
}

}  // namespace
