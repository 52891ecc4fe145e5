#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/SampleIntake.h"
#include "engine/WindowFunction.h"
#include "tests/engine/InspectableEngine.h"
#include "tests/engine/ReferenceAnalysis.h"
#include "tests/engine/TestSupport.h"
#include "tests/platform/KernelPathScope.h"

namespace {

using testing_support::Block;
using testing_support::FirstBitDifference;
using testing_support::Interleave;
using testing_support::Noise;
using testing_support::Sine;

TEST(SampleIntake, FullScaleSineOnABinReadsZeroDecibels) {
  InspectableEngine c;
  c.format.channels = 1;
  Block block(Sine(1024, 64.0 / 1024, 32767));
  EXPECT_EQ(c.Send(block.Ref()), S_OK);
  EXPECT_NEAR(c.LeftSamples()[64], 0.0f, 0.01f);
  for (int k : {32, 60, 63 - 10, 80, 200, 511}) EXPECT_LT(c.LeftSamples()[k], -60.0f) << "bin " << k;
  EXPECT_EQ(c.PendingUpdate(), 1);
}

TEST(SampleIntake, SilenceReadsTheSilenceLevelAndSetsThePendingFlag) {
  InspectableEngine c;
  c.format.channels = 2;
  Block block(std::vector<std::int16_t>(2048, 0));
  const int redraws = c.ShownChanges();
  c.Send(block.Ref());
  for (LONG k = 1; k < 512; ++k) {
    ASSERT_EQ(c.LeftSamples()[k], -200.0f);
    ASSERT_EQ(c.RightSamples()[k], -200.0f);
  }
  EXPECT_EQ(c.PendingUpdate(), 1);
  EXPECT_EQ(c.ShownChanges(), redraws) << "spectrum blocks leave drawing to the tick";
}

TEST(SampleIntake, NoUsableBlockResetsEverythingAndRedraws) {
  InspectableEngine c;
  SAFEARRAY* none = nullptr;
  Block oneStereoFrame({5, 6});
  Block empty(std::vector<std::int16_t>{});
  struct Case {
    const char* name;
    SAFEARRAY** ref;
  } cases[] = {{"null reference", nullptr}, {"null array", &none}, {"one frame", oneStereoFrame.Ref()}, {"no values", empty.Ref()}};
  for (const Case& k : cases) {
    c.MarkBuffers();
    c.SetPendingUpdate(7);
    const int redraws = c.ShownChanges();
    EXPECT_EQ(c.Send(k.ref), S_OK) << k.name;
    EXPECT_EQ(c.ShownChanges(), redraws + 1) << k.name;
    EXPECT_EQ(c.PendingUpdate(), 7) << k.name;
    for (int b = 0; b < 4; ++b) ASSERT_EQ(c.Buffer(b)[0], -400.0f) << k.name;
  }
}

TEST(SampleIntake, ShortStereoBlockResetsTheTailAndRampsTheSamples) {
  for (LONG mode : {0, 2}) {
    InspectableEngine c;
    c.SetMode(mode);
    c.MarkBuffers();
    Block block({1, 2, 3, 4, 5, 6, 7});  // three frames and a stray value
    c.Send(block.Ref());
    const float fill = mode == 0 ? 0.0f : -400.0f;
    for (LONG i = 3; i < 1024; ++i) {
      ASSERT_EQ(c.LeftDisplay()[i], fill);
      ASSERT_EQ(c.RightDisplay()[i], fill);
    }
    if (mode == 0) {
      EXPECT_EQ(c.LeftSamples()[0], 1.0f);
      EXPECT_EQ(c.RightSamples()[2], 6.0f);
      EXPECT_EQ(c.LeftSamples()[3], 0.0f);
      EXPECT_EQ(c.PendingUpdate(), 0);
    } else {
      EXPECT_EQ(c.LeftDisplay()[1], InspectableEngine::Mark(2, 1)) << "shown levels below the block length stay";
      EXPECT_EQ(c.PendingUpdate(), 1);
    }
  }
}

TEST(SampleIntake, WaveformTakesTheFirstNFramesAndLeavesTheDisplayAlone) {
  InspectableEngine c;
  c.SetMode(0);
  c.format.channels = 1;
  c.MarkBuffers();
  std::vector<std::int16_t> samples(5000);
  for (int i = 0; i < 5000; ++i) samples[i] = static_cast<std::int16_t>(i - 2500);
  Block block(samples);
  const int redraws = c.ShownChanges();
  c.Send(block.Ref());
  for (LONG i = 0; i < 1024; ++i) {
    ASSERT_EQ(c.LeftSamples()[i], static_cast<float>(i - 2500));
    ASSERT_EQ(c.LeftDisplay()[i], InspectableEngine::Mark(2, i));
    ASSERT_EQ(c.RightSamples()[i], InspectableEngine::Mark(1, i)) << "mono blocks do not touch the right channel";
  }
  EXPECT_EQ(c.ShownChanges(), redraws + 1);
}

TEST(SampleIntake, ModesOutsideTheSpectrumRangeAreWaveforms) {
  InspectableEngine c;
  c.SetMode(6);
  Block block({100, 200, 300, 400});
  c.Send(block.Ref());
  EXPECT_EQ(c.LeftSamples()[1], 300.0f);
  EXPECT_EQ(c.LeftSamples()[2], -1200.0f);
  EXPECT_EQ(c.RightDisplay()[1023], -1200.0f);
  EXPECT_EQ(c.PendingUpdate(), 0);
}

// The whole spectrum path, tables and wide kernels included, against the plain step-by-step
// analysis: every size, every window, short and full blocks (an odd frame count among them),
// mono and stereo.
void ExpectAnalysisMatchesReference(KernelPath path) {
  KernelPathScope scope(path);
  if (!scope.Ok()) GTEST_SKIP() << "this processor cannot run the path";
  for (LONG n : {64, 256, 1024, 4096, 16384}) {
    for (LONG window : {0, 1, 2, 3, 4}) {
      for (LONG frames : {n, n / 2 + 3}) {
        for (LONG channels : {1, 2}) {
          Noise noise(static_cast<std::uint32_t>(n * 7 + window * 3 + frames));
          std::vector<std::int16_t> l(frames), r(frames);
          for (LONG i = 0; i < frames; ++i) {
            l[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(0.05 * i)) + noise.Sample() / 8);
            r[i] = noise.Sample();
          }
          InspectableEngine c;
          c.format.channels = channels;
          c.SetSize(n);
          c.format.windowType = window;
          Block block(channels == 1 ? l : Interleave(l, r));
          c.Send(block.Ref());
          std::vector<float> el = reference::AnalyseChannel(l, n, window);
          ASSERT_EQ(FirstBitDifference(c.LeftSamples(), el.data(), n), -1)
              << "N " << n << " window " << window << " frames " << frames << " channels " << channels;
          if (channels == 1) continue;
          std::vector<float> er = reference::AnalyseChannel(r, n, window);
          ASSERT_EQ(FirstBitDifference(c.RightSamples(), er.data(), n), -1) << "N " << n << " window " << window << " frames " << frames;
        }
      }
    }
  }
}

TEST(SampleIntake, ScalarAnalysisIsBitExactForEverySizeAndWindow) { ExpectAnalysisMatchesReference(KernelPath::Scalar); }
TEST(SampleIntake, Avx2AnalysisIsBitExactForEverySizeAndWindow) { ExpectAnalysisMatchesReference(KernelPath::Avx2); }

TEST(SampleIntake, ShortBlockContinuesAsARampTowardZero) {
  InspectableEngine c;
  c.format.channels = 1;
  std::vector<std::int16_t> samples = Sine(512, 0.013, 9000);
  samples[511] = 1000;
  Block block(samples);
  c.Send(block.Ref());
  // The block as the transform must have seen it: 1000, 998.046875, … 1.953125.
  std::vector<float> extended(1024);
  for (LONG i = 0; i < 512; ++i) extended[i] = samples[i];
  for (LONG i = 512; i < 1024; ++i) extended[i] = 1.953125f * static_cast<float>(1024 - i);
  ASSERT_EQ(extended[513], 998.046875f);
  std::vector<float> expected = reference::AnalyseExtended(extended, 0);
  EXPECT_EQ(FirstBitDifference(c.LeftSamples(), expected.data(), 1024), -1);
}

// The window spans N, not N - 1, so the last element is not back at the edge weight: for type 2,
// element 1023 weighs 1 - 511 · 2 / 1024 = 2 / 1024. Type 4 uses single-precision constants
// widened to double, so its centre is written as their sum, not as 1.
TEST(SampleIntake, EachWindowRisesFromItsEdgeWeightToOneAtTheCentreAndOtherTypesWeightNothing) {
  struct Case {
    LONG window, i;
    double weight;
  } cases[] = {
      {2, 512, 1.0},   {2, 0, 0.0},    {2, 1023, 2.0 / 1024}, {2, 256, 0.5},
      {1, 0, 0.0},     {1, 512, 1.0},  {3, 0, 0.0},           {3, 512, 1.0},
      {4, 0, 0.08000001311302185},     {4, 512, static_cast<double>(0.46f) + static_cast<double>(0.54f)},
  };
  for (const Case& k : cases) EXPECT_EQ(WindowWeight(k.window, 1024, k.i), k.weight) << "window " << k.window << " element " << k.i;
  for (LONG none : {0, 5, -1}) EXPECT_FALSE(WindowWeights(none));
}

TEST(SampleIntake, StereoLevelsChangeOnlyTheChannelThatChanged) {
  InspectableEngine c;
  std::vector<std::int16_t> tone = Sine(1024, 100.0 / 1024, 16000), quiet(1024, 0);
  Block block(Interleave(quiet, tone));
  c.Send(block.Ref());
  EXPECT_EQ(c.LeftSamples()[100], -200.0f);
  EXPECT_NEAR(c.RightSamples()[100], 20 * std::log10(16000.0 / 32767), 0.05);
}

TEST(SampleIntake, OneBasedArraysAreReadWhole) {
  InspectableEngine c;
  c.format.channels = 1;
  Block zeroBased(Sine(1024, 64.0 / 1024, 32767));
  c.Send(zeroBased.Ref());
  std::vector<float> expected(c.LeftSamples(), c.LeftSamples() + 1024);
  Block oneBased(Sine(1024, 64.0 / 1024, 32767), 1);
  c.Send(oneBased.Ref());
  EXPECT_EQ(FirstBitDifference(c.LeftSamples(), expected.data(), 1024), -1);
}

// Narrow elements, and arrays with an empty further dimension (no bytes at all), are no block:
// the buffers are reset and nothing is read.
TEST(SampleIntake, ArraysThatCannotHoldTheirValuesCountAsNoBlock) {
  InspectableEngine c;
  c.format.channels = 1;
  SAFEARRAYBOUND emptySecond[2] = {{1024, 0}, {0, 0}};
  SAFEARRAY* noBytes = SafeArrayCreate(testing_support::VtI2, 2, emptySecond);
  SAFEARRAY* bytes = SafeArrayCreateVector(testing_support::VtUI1, 0, 1024);
  for (SAFEARRAY* a : {noBytes, bytes}) {
    ASSERT_NE(a, nullptr);
    c.MarkBuffers();
    SAFEARRAY* ref = a;
    const int redraws = c.ShownChanges();
    EXPECT_EQ(c.Send(&ref), S_OK);
    EXPECT_EQ(c.LeftSamples()[5], -400.0f);
    EXPECT_EQ(c.PendingUpdate(), 0);
    EXPECT_EQ(c.ShownChanges(), redraws + 1);
    EXPECT_EQ(a->cLocks, 0u);
    SafeArrayDestroy(a);
  }
}

// Arrays of two dimensions or of wider elements hold at least the values dimension 1 counts:
// they are read as that many 16-bit values from the start of their data, bit for bit like the
// plain array of those values.
TEST(SampleIntake, WiderArraysAreReadAsTheirFirstSixteenBitValues) {
  const std::vector<std::int16_t> tone = Sine(2048, 64.0 / 1024, 32767);
  auto analyse = [](SAFEARRAY* array) {
    InspectableEngine c;
    c.format.channels = 1;
    SAFEARRAY* ref = array;
    c.Send(&ref);
    std::vector<float> out(c.LeftSamples(), c.LeftSamples() + c.AnalysisSize());
    out.insert(out.end(), c.LeftDisplay(), c.LeftDisplay() + c.AnalysisSize());
    out.push_back(static_cast<float>(c.PendingUpdate()));
    return out;
  };
  Block plain(std::vector<std::int16_t>(tone.begin(), tone.begin() + 1024));
  const std::vector<float> want = analyse(plain.Get());
  ASSERT_EQ(want.back(), 1.0f);

  SAFEARRAYBOUND twoDims[2] = {{1024, 0}, {2, 0}};
  SAFEARRAY* matrix = SafeArrayCreate(testing_support::VtI2, 2, twoDims);
  SAFEARRAY* longs = SafeArrayCreateVector(testing_support::VtI4, 0, 1024);
  for (SAFEARRAY* a : {matrix, longs}) {
    ASSERT_NE(a, nullptr);
    std::memcpy(a->pvData, tone.data(), tone.size() * sizeof(std::int16_t));
    const std::vector<float> got = analyse(a);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(FirstBitDifference(got.data(), want.data(), got.size()), -1) << "dimensions " << a->cDims << ", element size " << a->cbElements;
    EXPECT_EQ(a->cLocks, 0u);
    SafeArrayDestroy(a);
  }
}

TEST(SampleIntake, ArrayIsUnlockedAgainAfterTheBlockIsRead) {
  InspectableEngine c;
  Block block(Sine(2048, 0.01, 1000));
  c.Send(block.Ref());
  EXPECT_EQ(block.Get()->cLocks, 0u);
  EXPECT_EQ(SafeArrayDestroy(block.Get()), S_OK);
  *block.Ref() = SafeArrayCreateVector(testing_support::VtI2, 0, 1);
}

TEST(SampleIntake, WideChannelLayoutsShowTheirFirstTwoChannels) {
  InspectableEngine c;
  c.SetMode(0);
  c.format.channels = 3;
  // Frames of (left, right, other): 7 values are two whole frames; nothing past them is read.
  Block block({10, 20, 30, 11, 21, 31, 12});
  c.Send(block.Ref());
  EXPECT_EQ(c.LeftSamples()[0], 10.0f);
  EXPECT_EQ(c.RightSamples()[0], 20.0f);
  EXPECT_EQ(c.LeftSamples()[1], 11.0f);
  EXPECT_EQ(c.RightSamples()[1], 21.0f);
  EXPECT_EQ(c.LeftSamples()[2], 0.0f);

  for (LONG channels : {0, -2}) {
    c.format.channels = channels;
    c.MarkBuffers();
    c.Send(block.Ref());
    EXPECT_EQ(c.LeftSamples()[0], 0.0f) << channels << " channels describe no frame: an empty block";
  }
}

TEST(SampleIntake, WindowTypeChangeAppliesToTheNextBlock) {
  InspectableEngine c;
  c.format.channels = 1;
  std::vector<std::int16_t> tone = Sine(1024, 64.5 / 1024, 20000);
  Block block(tone);
  c.Send(block.Ref());
  const float plainLeak = c.LeftSamples()[200];
  const int redraws = c.ShownChanges();
  c.format.windowType = 3;
  EXPECT_EQ(c.ShownChanges(), redraws);
  c.Send(block.Ref());
  std::vector<float> expected = reference::AnalyseChannel(tone, 1024, 3);
  EXPECT_EQ(FirstBitDifference(c.LeftSamples(), expected.data(), 1024), -1);
  EXPECT_LT(c.LeftSamples()[200], plainLeak - 20.0f) << "Hanning suppresses far leakage";
}

}  // namespace

namespace {

// The wide levels take their own logarithm and fall back to the library's near rounding
// boundaries; over a million bins of varied spectra they must agree with the scalar levels.
TEST(SampleIntake, WideLevelsAgreeWithScalarLevelsBitForBit) {
  if (!KernelPathSupported(KernelPath::Avx2)) GTEST_SKIP() << "this processor lacks AVX2";
  Noise noise(99);
  const LONG n = 16384;
  std::vector<float> wide(n), scalar(n);
  // 128 rounds of 8191 levels give 1,048,448 comparisons; the scale runs from 2^0 to 2^39 and then
  // starts over.
  for (int round = 0; round < 128; ++round) {
    // Magnitudes from silence-adjacent to far above full scale.
    const float scale = std::ldexp(1.0f, round % 40);
    for (LONG i = 0; i < n; ++i) wide[i] = scalar[i] = noise.Unit() * scale * (noise.Next() % 17 == 0 ? 0.0f : 1.0f);
    // A bin's power comes from elements k and N - k, so both must be 0 for bin 5 to be silent.
    wide[5] = scalar[5] = wide[n - 5] = scalar[n - 5] = 0.0f;  // a silent bin
    ComputeLevelsAvx2(wide.data(), n);
    ComputeLevelsScalar(scalar.data(), n);
    ASSERT_EQ(FirstBitDifference(wide.data(), scalar.data(), n / 2), -1) << "round " << round;
    ASSERT_EQ(scalar[5], -200.0f);
  }
}

// One magnitude among all single-precision values whose logarithm lies so close to a rounding
// boundary that the wide path's series alone rounds it the other way: only the library's
// logarithm, taken near such boundaries, gives the scalar bits there.
TEST(SampleIntake, WideLevelsMatchTheLibraryAtAHardRoundingCase) {
  if (!KernelPathSupported(KernelPath::Avx2)) GTEST_SKIP() << "this processor lacks AVX2";
  const LONG n = 1024;
  const float hard = 0x1.292424p-33f;
  // With H[k] = H[N − k] = N/2 · r the bin's real part is r and its imaginary part 0, so its
  // magnitude is r and q is r / 32767 rounded.
  float r = hard * 32767.0f;
  while (static_cast<float>(r / 32767.0) < hard) r = std::nextafter(r, 1.0f);
  while (static_cast<float>(r / 32767.0) > hard) r = std::nextafter(r, 0.0f);
  // The product hard · 32767 is itself rounded, so dividing back may miss hard by a step. The
  // loops move r until it hits; otherwise another magnitude would be tested.
  ASSERT_EQ(static_cast<float>(r / 32767.0), hard);
  Noise noise(5);
  std::vector<float> wide(n), scalar(n);
  for (LONG i = 0; i < n; ++i) wide[i] = noise.Unit() * 1000.0f;
  // These are the first and last bins with a level and one between. N / 2 is a power of two, so
  // the product is exact.
  for (LONG k : {1L, 100L, 511L}) wide[k] = wide[n - k] = r * (n / 2);
  scalar = wide;
  ComputeLevelsAvx2(wide.data(), n);
  ComputeLevelsScalar(scalar.data(), n);
  EXPECT_EQ(FirstBitDifference(wide.data(), scalar.data(), n / 2), -1);
  // Pins the scalar result to the library as well, with the logarithm rounded to single precision
  // before it is multiplied by 20.
  EXPECT_EQ(scalar[100], static_cast<float>(20.0 * static_cast<float>(std::log10(static_cast<double>(hard)))));
}

}  // namespace
