// Decoded sound made into the control's 16-bit samples: floating point at its level with what
// lies beyond 16 bits clipped and counted, and more than two channels mixed down to stereo by
// where each channel is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/spectrel/ChannelMix.h"

namespace {

TEST(ChannelMix, FloatingPointIsTakenAtItsLevelAndWhatLiesBeyondSixteenBitsIsClippedAndCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    std::int16_t out;
    bool clipped;
  } cases[] = {
      {0.0f, 0, false},           {1.0f, 32767, false},       {-1.0f, -32767, false},
      {0.5f, 16384, false},       // 16383.5, to the nearest even
      {-1.0000305f, -32768, false},  // the one value below -1.0 that 16 bits hold
      {1.00002f, 32767, true},    {1.5f, 32767, true},        {-2.0f, -32768, true},
      {inf, 32767, true},         {-inf, -32768, true},       {nan, 0, true},
  };
  ChannelMix mono(1, {});
  long long clipped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::int16_t out = 1234;
    mono.Mix(&c.in, 1, &out);
    EXPECT_EQ(out, c.out);
    clipped += c.clipped;
    EXPECT_EQ(mono.Clipped(), clipped);
  }
  EXPECT_EQ(mono.ClippedDescription(), "6 samples beyond full scale were clipped");
  EXPECT_EQ(ChannelMix(2, {}).ClippedDescription(), "");
}

// The second reader gives a 16-bit sample s as s / 32767 in single precision; every one of them
// must come back as it was, so that a 16-bit file reads the same through either reader.
TEST(ChannelMix, EverySixteenBitSampleComesBackExactlyFromItsFloatingPointForm) {
  std::vector<float> in;
  for (int s = -32768; s <= 32767; ++s) in.push_back(static_cast<float>(s) * (1.0f / 32767.0f));
  std::vector<std::int16_t> out(in.size());
  ChannelMix stereo(2, {});
  stereo.Mix(in.data(), static_cast<long long>(in.size() / 2), out.data());
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int>(i) - 32768);
  EXPECT_EQ(stereo.Clipped(), 0);
}

// One frame of unit signal on each input channel in turn: where it lands in the left and right
// output, in units of 10000.
TEST(ChannelMix, EachChannelGoesWhereItsSpeakerIsHeard) {
  using S = Speaker;
  constexpr double H = 7071;  // -3 dB
  const struct {
    const char* layout;
    std::vector<Speaker> speakers;
    std::vector<std::pair<double, double>> lands;  // per channel: left, right
    const char* description;
  } cases[] = {
      {"5.1 as WAVE orders it, named", {S::FrontLeft, S::FrontRight, S::Centre, S::LowFrequency, S::LeftSide, S::RightSide},
       {{10000, 0}, {0, 10000}, {H, H}, {0, 0}, {H, 0}, {0, H}},
       "6 channels mixed down to stereo (centre and surrounds at -3 dB, LFE dropped)"},
      {"5.1 of no stated places: the usual order", {},
       {{10000, 0}, {0, 10000}, {H, H}, {0, 0}, {H, 0}, {0, H}},
       "6 channels mixed down to stereo (centre and surrounds at -3 dB, LFE dropped)"},
      {"all unassigned: the usual order", std::vector<Speaker>(6, S::Unassigned),
       {{10000, 0}, {0, 10000}, {H, H}, {0, 0}, {H, 0}, {0, H}},
       "6 channels mixed down to stereo (centre and surrounds at -3 dB, LFE dropped)"},
      {"another order, as a file may name it", {S::Centre, S::RightSide, S::FrontRight, S::LeftSide, S::FrontLeft},
       {{H, H}, {0, H}, {0, 10000}, {H, 0}, {10000, 0}},
       "5 channels mixed down to stereo (centre and surrounds at -3 dB)"},
      {"6.1: the back centre into both", {},
       {{10000, 0}, {0, 10000}, {H, H}, {0, 0}, {H, H}, {H, 0}, {0, H}},
       "7 channels mixed down to stereo (centre and surrounds at -3 dB, LFE dropped)"},
      {"ten channels: the two past 7.1 have no place", {},
       {{10000, 0}, {0, 10000}, {H, H}, {0, 0}, {H, 0}, {0, H}, {H, 0}, {0, H}, {0, 0}, {0, 0}},
       "10 channels mixed down to stereo (centre and surrounds at -3 dB, LFE dropped, 2 of no known place dropped)"},
      {"three: a centre", {}, {{10000, 0}, {0, 10000}, {H, H}},
       "3 channels mixed down to stereo (centre and surrounds at -3 dB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const int channels = static_cast<int>(c.lands.size());
    ChannelMix mix(channels, c.speakers);
    EXPECT_TRUE(mix.MixesDown());
    EXPECT_EQ(mix.OutputChannels(), 2);
    EXPECT_EQ(mix.Description(), c.description);
    for (int channel = 0; channel < channels; ++channel) {
      // The same frame as floating point and as 16 bits.
      std::vector<float> floats(static_cast<std::size_t>(channels), 0.0f);
      std::vector<std::int16_t> shorts(static_cast<std::size_t>(channels), 0);
      floats[static_cast<std::size_t>(channel)] = 10000.0f / 32767.0f;
      shorts[static_cast<std::size_t>(channel)] = 10000;
      std::int16_t fromFloats[2], fromShorts[2];
      mix.Mix(floats.data(), 1, fromFloats);
      mix.Mix(shorts.data(), 1, fromShorts);
      const auto [left, right] = c.lands[static_cast<std::size_t>(channel)];
      EXPECT_EQ(fromFloats[0], left) << "channel " << channel;
      EXPECT_EQ(fromFloats[1], right) << "channel " << channel;
      EXPECT_EQ(fromShorts[0], left) << "channel " << channel;
      EXPECT_EQ(fromShorts[1], right) << "channel " << channel;
    }
    EXPECT_EQ(mix.Clipped(), 0);
  }
}

TEST(ChannelMix, AMixBeyondFullScaleIsClippedAndCountedAndANaNOnlyWhereItIsHeard) {
  ChannelMix mix(6, {});
  // Front and surround loud on each side: ±30000 · (1 + 0.7071), past 16 bits; the LFE is not
  // heard, so it adds nothing.
  const std::int16_t loud[6] = {30000, -30000, 0, 30000, 30000, -30000};
  std::int16_t out[2];
  mix.Mix(loud, 1, out);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(mix.Clipped(), 2);

  // A NaN in the LFE is not heard; one in the right surround spoils the right side alone.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float dropped[6] = {0.5f, 0.5f, 0.0f, nan, 0.0f, 0.0f};
  const float heard[6] = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, nan};
  mix.Mix(dropped, 1, out);
  EXPECT_EQ(out[0], 16384);
  EXPECT_EQ(out[1], 16384);
  EXPECT_EQ(mix.Clipped(), 2);
  mix.Mix(heard, 1, out);
  EXPECT_EQ(out[0], 16384);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(mix.Clipped(), 3);
}

TEST(ChannelMix, OneOrTwoChannelsPassThroughWhateverTheirPlaces) {
  ChannelMix mono(1, {Speaker::LowFrequency});
  ChannelMix pair(2, {Speaker::Centre, Speaker::LowFrequency});
  EXPECT_FALSE(mono.MixesDown());
  EXPECT_FALSE(pair.MixesDown());
  EXPECT_EQ(mono.OutputChannels(), 1);
  EXPECT_EQ(pair.OutputChannels(), 2);
  const std::int16_t in[4] = {-32768, 32767, 5, -5};
  std::int16_t out[4] = {};
  pair.Mix(in, 2, out);
  EXPECT_EQ(std::vector<std::int16_t>(out, out + 4), std::vector<std::int16_t>(in, in + 4));
  const float floats[2] = {0.25f, -0.25f};
  pair.Mix(floats, 1, out);
  EXPECT_EQ(out[0], 8192);
  EXPECT_EQ(out[1], -8192);
  mono.Mix(floats, 2, out);
  EXPECT_EQ(out[0], 8192);
  EXPECT_EQ(out[1], -8192);
}

}  // namespace
