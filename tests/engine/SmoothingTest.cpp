#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cstring>
#include <vector>

#include "engine/Smoothing.h"
#include "platform/KernelPath.h"
#include "tests/engine/InspectableEngine.h"

namespace {

// A control of size 64 whose every level already agrees with its target, with one element set
// up as the case demands.
struct SmoothingFixture {
  InspectableEngine c;
  SmoothingFixture() {
    c.SetSize(64);
    for (LONG i = 0; i < 64; ++i) {
      c.WritableLeftSamples()[i] = c.WritableLeftDisplay()[i] = -50.0f;
      c.WritableRightSamples()[i] = c.WritableRightDisplay()[i] = -50.0f;
    }
    c.SetPendingUpdate(1);
  }
  void Set(float shown, float target) {
    c.WritableLeftDisplay()[7] = shown;
    c.WritableLeftSamples()[7] = target;
  }
  float Shown() const { return c.LeftDisplay()[7]; }
};

TEST(Smoothing, RisingLevelsCloseHalfTheGapAndFallingOnesAQuarterPerTickUntilSettled) {
  struct Case {
    float shown, target;
    std::vector<std::pair<int, float>> after;  // (tick, shown level)
    int settlesOnTick;
  };
  const Case cases[] = {
      {-400, -20, {{1, -210}, {2, -115}, {3, -67.5f}, {8, -21.484375f}, {9, -20.7421875f}}, 9},
      {-30, -10, {{1, -20}, {2, -15}, {3, -12.5f}, {4, -11.25f}, {5, -10.625f}}, 5},
      {-20, -60.5f, {{1, -30.125f}, {2, -37.71875f}}, 16},
  };
  for (const Case& k : cases) {
    SmoothingFixture s;
    s.Set(k.shown, k.target);
    std::size_t next = 0;
    int settled = 0;
    for (int tick = 1; tick <= 40 && settled == 0; ++tick) {
      const int redraws = s.c.ShownChanges();
      s.c.TickOnce();
      EXPECT_EQ(s.c.ShownChanges(), redraws + 1) << "every tick with work redraws, the last one too";
      if (next < k.after.size() && k.after[next].first == tick) {
        EXPECT_EQ(s.Shown(), k.after[next].second) << "from " << k.shown << " toward " << k.target << " tick " << tick;
        ++next;
      }
      if (s.c.PendingUpdate() == 0) settled = tick;
    }
    EXPECT_EQ(settled, k.settlesOnTick) << "from " << k.shown << " toward " << k.target;
    if (k.target == -60.5f) {
      EXPECT_NEAR(s.Shown(), -60.094, 0.001);
    }
  }
}

TEST(Smoothing, FallingLevelNeverSettlesOnWholeNegativeTarget) {
  for (float target : {-60.0f, -200.0f}) {
    SmoothingFixture s;
    s.Set(-20, target);
    for (int tick = 0; tick < 500; ++tick) s.c.TickOnce();
    EXPECT_EQ(s.c.PendingUpdate(), 1) << target;
    EXPECT_GT(s.Shown(), target);
    EXPECT_EQ(std::trunc(s.Shown()), target + 1) << "creeps to just above the target";
    const int redraws = s.c.ShownChanges();
    s.c.TickOnce();
    EXPECT_EQ(s.c.ShownChanges(), redraws + 1) << "and keeps redrawing";
  }
}

TEST(Smoothing, NothingPendingMeansNoWorkAndNoRedraw) {
  SmoothingFixture s;
  s.Set(-400, -20);
  s.c.SetPendingUpdate(0);
  s.c.TickOnce();
  EXPECT_EQ(s.Shown(), -400.0f);
  EXPECT_EQ(s.c.ShownChanges(), 0) << "a tick with nothing pending announces nothing";
}

TEST(Smoothing, SettledLevelsClearTheFlagOnTheFirstTick) {
  SmoothingFixture s;
  s.c.TickOnce();
  EXPECT_EQ(s.c.PendingUpdate(), 0);
  EXPECT_EQ(s.Shown(), -50.0f);
}

TEST(Smoothing, ElementZeroAndTheRightChannelCountButTheUpperHalfDoesNot) {
  SmoothingFixture s;
  s.c.WritableLeftDisplay()[0] = -100;
  s.c.TickOnce();
  EXPECT_EQ(s.c.LeftDisplay()[0], -75.0f);
  EXPECT_EQ(s.c.PendingUpdate(), 1);

  SmoothingFixture r;
  r.c.WritableRightDisplay()[31] = -100;
  r.c.WritableLeftDisplay()[40] = -100;  // above N/2: never smoothed, never tested
  r.c.TickOnce();
  EXPECT_EQ(r.c.RightDisplay()[31], -75.0f);
  EXPECT_EQ(r.c.LeftDisplay()[40], -100.0f);
  EXPECT_EQ(r.c.PendingUpdate(), 1);
}

TEST(Smoothing, MonoLeavesTheRightChannelAlone) {
  SmoothingFixture s;
  s.c.format.channels = 1;
  s.c.WritableRightDisplay()[3] = -100;
  s.c.TickOnce();
  EXPECT_EQ(s.c.RightDisplay()[3], -100.0f);
  EXPECT_EQ(s.c.PendingUpdate(), 0) << "the right channel's gap does not count in mono";
}

TEST(Smoothing, UnorderedLevelsAreNotMoved) {
  SmoothingFixture s;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  s.Set(nan, -20);
  s.c.TickOnce();
  EXPECT_TRUE(std::isnan(s.Shown()));
  s.Set(-30, nan);
  s.c.TickOnce();
  EXPECT_EQ(s.Shown(), -30.0f);
  EXPECT_EQ(s.c.PendingUpdate(), 1);
}

// The wide walk gives the scalar walk's bits and verdict, for levels of every kind on either
// side (ordinary, equal, whole, NaN, infinite, signed zeros, the smallest and the largest) and
// for channels whose length leaves a tail after the wide steps; a single disagreeing level, in
// the wide part or in the tail, keeps the animation going on both.
TEST(Smoothing, WideWalkGivesTheScalarWalksBitsAndVerdict) {
  // Running AVX2 instructions on a processor without them would end the test process.
  if (!KernelPathSupported(KernelPath::Avx2)) GTEST_SKIP() << "no AVX2 here";
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f, -0.0f, -20.0f, -60.0f, -60.5f, -200.0f, -400.0f, 3.0f, nan, inf, -inf,
                           1e-45f, -1e-45f, 3e38f, -3e38f, -2147483648.0f, 2147483520.0f, -59.99999f};
  std::vector<float> shown, targets;
  for (float d : special)
    for (float t : special) {
      shown.push_back(d);
      targets.push_back(t);
    }
  unsigned seed = 3;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1103515245u + 12345u;
    shown.push_back(-static_cast<float>(seed % 400000) / 997.0f);
    seed = seed * 1103515245u + 12345u;
    targets.push_back(-static_cast<float>(seed % 400000) / 997.0f);
  }
  // Both vectors are taken so that each walk starts from the same levels, since the walks write in
  // place.
  auto compare = [](const std::vector<float>& t, std::vector<float> d, std::size_t count, const char* what) {
    std::vector<float> wide = d;
    const bool scalarDone = SmoothLevelsScalar(t.data(), d.data(), static_cast<LONG>(count));
    const bool wideDone = SmoothLevelsAvx2(t.data(), wide.data(), static_cast<LONG>(count));
    EXPECT_EQ(wideDone, scalarDone) << what << " count " << count;
    // Bytes are compared because == would reject equal NaNs and accept 0.0 for -0.0. The whole
    // vector is covered, so a write past count shows up too.
    EXPECT_EQ(std::memcmp(wide.data(), d.data(), d.size() * sizeof(float)), 0) << what << " count " << count;
    return scalarDone;
  };
  // With eight floats per wide step, the 4324 pairs leave a tail of four and three fewer leave
  // one; 7 is all tail, 8 has none.
  for (std::size_t count : {shown.size(), shown.size() - 3, std::size_t{7}, std::size_t{8}, std::size_t{1}, std::size_t{0}}) {
    std::vector<float> d = shown;
    // Several ticks, so that levels part of the way there are walked again.
    for (int tick = 0; tick < 6; ++tick) {
      std::vector<float> next = d;
      // compare works on copies, so the next tick's levels are computed here.
      SmoothLevelsScalar(targets.data(), next.data(), static_cast<LONG>(count));
      compare(targets, d, count, "mixed levels");
      d = next;
    }
  }
  // Settled everywhere but one place.
  for (std::size_t odd : {std::size_t{0}, std::size_t{13}, std::size_t{64}, std::size_t{66}}) {
    std::vector<float> t(67, -30.0f), d(67, -30.0f);
    EXPECT_TRUE(compare(t, d, 67, "settled"));
    // One walk takes -45 to -37.5, whose whole part still differs from -30.
    d[odd] = -45.0f;
    EXPECT_FALSE(compare(t, d, 67, "one level still falling"));
  }
}

}  // namespace
