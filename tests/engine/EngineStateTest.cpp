// The engine's own state: its buffers at construction, the analysis size a request snaps to, new
// buffers replacing old ones (or not, when memory runs out), and the resets a mode switch and an
// owner ask for.
#include <gtest/gtest.h>

#include <climits>

#include "tests/engine/InspectableEngine.h"

namespace {

// Compares exactly, since a reset stores the same float in each element. The assertion leaves only
// this helper at the first mismatch; the calling test goes on.
void ExpectEveryElement(const InspectableEngine& c, float value) {
  for (int b = 0; b < 4; ++b) {
    for (LONG i = 0; i < c.AnalysisSize(); ++i) {
      ASSERT_EQ(c.Buffer(b)[i], value) << "buffer " << b << " element " << i;
    }
  }
}

TEST(EngineState, FreshEngineHoldsTheResetFillOfTheLogSpectrumAtTheDefaultSize) {
  InspectableEngine c;
  EXPECT_EQ(c.ConstructionStatus(), S_OK);
  EXPECT_EQ(c.AnalysisSize(), 1024);
  EXPECT_EQ(c.PendingUpdate(), 0);
  EXPECT_EQ(c.ShownChanges(), 0);
  ExpectEveryElement(c, -400.0f);
}

TEST(EngineState, WindowArraySizeSnapsToAPowerOfFour) {
  const std::pair<LONG, LONG> cases[] = {
      {100, 64},    {128, 256},     {1000, 1024},  {5000, 4096},  {20000, 16384}, {0, 64},       {-5, 64},
      {64, 64},     {127, 64},      {511, 256},    {512, 1024},   {2047, 1024},   {2048, 4096},  {8191, 4096},
      {8192, 16384}, {16384, 16384}, {INT_MIN, 64}, {INT_MAX, 16384}};
  for (auto [put, expected] : cases) {
    InspectableEngine c;
    EXPECT_EQ(AnalysisEngine::SnappedAnalysisSize(put), expected) << "put " << put;
    EXPECT_EQ(c.SetSize(put), S_OK);
    EXPECT_EQ(c.AnalysisSize(), expected) << "put " << put;
    ExpectEveryElement(c, -400.0f);
  }
}

TEST(EngineState, NewBuffersAreResetForTheModeAndAnnounceNothing) {
  InspectableEngine c;
  c.SetMode(vtFFTGlass);
  c.MarkBuffers();
  // The same size still discards the levels.
  EXPECT_EQ(c.SetSize(1024), S_OK);
  ExpectEveryElement(c, -800.0f);
  EXPECT_EQ(c.ShownChanges(), 0) << "the owner of a new size draws it";
}

TEST(EngineState, FailedAllocationKeepsTheOldSizeAndBuffers) {
  InspectableEngine c;
  c.SetSize(256);
  c.MarkBuffers();
  c.failAllocations = true;
  EXPECT_EQ(c.SetSize(4096), E_OUTOFMEMORY);
  EXPECT_EQ(c.AnalysisSize(), 256);
  for (int b = 0; b < 4; ++b) {
    for (LONG i = 0; i < 256; ++i) ASSERT_EQ(c.Buffer(b)[i], InspectableEngine::Mark(b, i));
  }
  c.failAllocations = false;
  EXPECT_EQ(c.SetSize(4096), S_OK);
  EXPECT_EQ(c.AnalysisSize(), 4096);
}

TEST(EngineState, VisTypeResetsTheBuffersOnlyWhenCrossingBetweenWaveformAndSpectrum) {
  struct Case {
    LONG from, to;
    bool resets;
    float fill;
  };
  const Case cases[] = {{2, 3, false, 0},  {2, 0, true, 0},    {0, 1, true, -200}, {0, 7, true, -1400},
                        {2, -1, false, 0}, {-1, 0, false, 0},  {0, -3, false, 0},  {2, 2, false, 0},
                        {0, 0, false, 0},  {5, 0, true, 0},    {0, 2, true, -400}};
  for (const Case& k : cases) {
    InspectableEngine c;
    c.SetMode(k.from);
    c.MarkBuffers();
    EXPECT_EQ(c.SetMode(k.to), k.resets) << k.from << " -> " << k.to;
    for (int b = 0; b < 4; ++b) {
      for (LONG i = 0; i < c.AnalysisSize(); ++i) {
        ASSERT_EQ(c.Buffer(b)[i], k.resets ? k.fill : InspectableEngine::Mark(b, i)) << k.from << " -> " << k.to;
      }
    }
    EXPECT_EQ(c.ShownChanges(), 0);
  }
}

TEST(EngineState, ResetFillsFromTheGivenElementOnward) {
  InspectableEngine c;
  c.SetSize(64);
  c.SetMode(4);
  c.MarkBuffers();
  c.Reset(3);
  for (int b = 0; b < 4; ++b) {
    for (LONG i = 0; i < 64; ++i) ASSERT_EQ(c.Buffer(b)[i], i < 3 ? InspectableEngine::Mark(b, i) : -800.0f);
  }
  c.MarkBuffers();
  c.Reset(64);
  for (int b = 0; b < 4; ++b) ASSERT_EQ(c.Buffer(b)[63], InspectableEngine::Mark(b, 63));
}

}  // namespace
