// Audio time as the C API keeps it must give the control exactly what spectrel render gives it
// for the same audio and moments: the same blocks, the same ticks, in the same order. Each case
// plays one input through spectrel's own timeline and through the clock, pushed in pieces of
// several sizes, and compares what the control would have been handed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/AudioClock.h"
#include "tools/spectrel/AudioTimeline.h"

namespace {

// A whole input in memory, for spectrel's timeline.
class MemorySource final : public AudioSource {
 public:
  MemorySource(std::vector<std::int16_t> samples, int rate, int channels)
      : m_samples(std::move(samples)), m_rate(rate), m_channels(channels) {}
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }
  long long Frames() const override { return static_cast<long long>(m_samples.size()) / m_channels; }
  long long Read(std::int16_t* out, long long frames, std::string*) override {
    const long long left = Frames() - m_next;
    const long long n = frames < left ? frames : left;
    std::memcpy(out, m_samples.data() + m_next * m_channels, static_cast<std::size_t>(n * m_channels) * 2);
    m_next += n;
    return n;
  }

 private:
  std::vector<std::int16_t> m_samples;
  int m_rate, m_channels;
  long long m_next = 0;
};

// What reaches the control, one line per call: a block (its length and a digest of its samples),
// a tick, or a moment at which the picture or levels are taken.
std::string BlockLine(const std::int16_t* samples, long long frames, int channels) {
  unsigned long long digest = 1469598103934665603ull;
  for (long long i = 0; i < frames * channels; ++i) digest = (digest ^ static_cast<std::uint16_t>(samples[i])) * 1099511628211ull;
  return "block " + std::to_string(frames) + " " + std::to_string(digest);
}

class Recorder final : public AudioClock::Delivery {
 public:
  Recorder(long long blockFrames, int channels) : m_blockFrames(blockFrames), m_channels(channels) {}
  long long BlockFrames() override { return m_blockFrames; }
  void Block(const std::int16_t* samples, long long frames) override {
    lines.push_back(BlockLine(samples, frames, m_channels));
  }
  void Tick() override { lines.push_back("tick"); }
  std::vector<std::string> lines;

 private:
  long long m_blockFrames;
  int m_channels;
};

std::vector<std::int16_t> Noise(long long frames, int channels) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
  unsigned state = 12345;
  for (auto& s : samples) {
    state = state * 1103515245u + 12345u;
    s = static_cast<std::int16_t>(state >> 16);
  }
  return samples;
}

struct Case {
  const char* name;
  int rate;
  int channels;
  long long frames;
  long long blockFrames;
  double at;   // < 0: none
  int fps;     // 0: none
};

std::vector<std::string> ThroughTimeline(const Case& c, const std::vector<std::int16_t>& samples) {
  MemorySource source(samples, c.rate, c.channels);
  TimelineRequest request;
  request.blockFrames = c.blockFrames;
  if (c.at >= 0) request.at = c.at;
  if (c.fps) request.framesPerSecond = c.fps;
  std::vector<std::string> lines;
  TimelineEvents events;
  events.block = [&](const std::int16_t* s, long long n) { lines.push_back(BlockLine(s, n, c.channels)); };
  events.tick = [&] { lines.push_back("tick"); };
  events.moment = [&](long long index, double, std::string*) {
    lines.push_back("moment " + std::to_string(index));
    return true;
  };
  long long moments = 0;
  std::string error;
  EXPECT_TRUE(PlayTimeline(request, source, events, &moments, &error)) << error;
  // What comes after the last moment (the timeline reads on to find the end) is never seen.
  while (!lines.empty() && lines.back().rfind("moment", 0) != 0) lines.pop_back();
  return lines;
}

// The C API's way: pieces pushed as they come, every moment taken as soon as its audio is there.
std::vector<std::string> ThroughClock(const Case& c, const std::vector<std::int16_t>& samples, long long piece) {
  Recorder recorder(c.blockFrames, c.channels);
  AudioClock clock(recorder);
  clock.SetFormat(c.rate, c.channels);
  std::vector<long long> moments;
  long long last = c.frames;  // frames pushed in all
  bool sendPartial = false;
  if (c.at >= 0) {
    const long long atFrame = std::llround(c.at * c.rate);
    clock.Restart(atFrame % c.blockFrames);
    moments.push_back(atFrame * 100);
    last = std::min(c.frames, atFrame + c.blockFrames);
    sendPartial = true;
  } else if (c.fps) {
    for (long long j = 0;; ++j) {
      long long moment = 0;
      EXPECT_TRUE(clock.MomentOf(j, c.fps, &moment));
      if (moment >= c.frames * 100) break;
      moments.push_back(moment);
    }
  } else {
    moments.push_back(c.frames * 100);
  }
  std::size_t next = 0;
  auto takeReady = [&] {
    for (; next < moments.size() && clock.Needed(moments[next]) <= clock.Pushed() &&
           clock.Needed(moments[next]) > 0;
         ++next) {
      EXPECT_EQ(clock.Advance(moments[next]), AudioClock::Result::Done) << "moment " << next;
      recorder.lines.push_back("moment " + std::to_string(next));
    }
  };
  for (long long done = 0; done < last; done += piece) {
    const long long n = std::min(piece, last - done);
    EXPECT_EQ(clock.Push(samples.data() + done * c.channels, static_cast<std::size_t>(n)), AudioClock::Result::Done);
    takeReady();
  }
  clock.End(sendPartial);
  for (; next < moments.size(); ++next) {
    EXPECT_EQ(clock.Advance(moments[next]), AudioClock::Result::Done) << "moment " << next;
    recorder.lines.push_back("moment " + std::to_string(next));
  }
  return recorder.lines;
}

TEST(AudioClock, GivesTheControlWhatSpectrelRenderGivesItForTheSameAudioAndMoments) {
  const Case cases[] = {
      {"frames at 30 fps", 44100, 2, 3 * 44100, 1024, -1, 30},
      {"ticks between frames (22050 Hz: 661.5 frames a tick)", 22050, 1, 50000, 1000, -1, 25},
      {"moments between frames, small blocks", 8000, 2, 8800, 64, -1, 7},
      {"every block starts with a tick (240 frames a tick)", 8000, 1, 4000, 480, -1, 10},
      {"one moment at the end", 48000, 2, 100000, 4096, -1, 0},
      {"an input shorter than one block", 44100, 2, 500, 1024, -1, 0},
      {"a moment in the middle", 44100, 2, 3 * 44100, 1024, 2.0, 0},
      {"a moment within the first block", 44100, 1, 44100, 1024, 0.01, 0},
      {"a moment whose block the end cuts short", 44100, 2, 44100, 4096, 0.95, 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::int16_t> samples = Noise(c.frames, c.channels);
    const std::vector<std::string> expected = ThroughTimeline(c, samples);
    ASSERT_FALSE(expected.empty()) << c.name;
    for (long long piece : {1LL, 7LL, 1000LL, 4096LL, 100000LL}) {
      EXPECT_EQ(ThroughClock(c, samples, piece), expected) << c.name << ", pushed " << piece << " frames at a time";
    }
  }
}

TEST(AudioClock, AMomentWaitsForEveryBlockThatStartsByItAndDoesNothingMeanwhile) {
  Recorder recorder(1000, 1);
  AudioClock clock(recorder);
  clock.SetFormat(10000, 1);  // a tick every 300 frames
  const std::vector<std::int16_t> samples = Noise(3000, 1);
  clock.Push(samples.data(), 1500);
  // The block at 1000 ends at 2000: a moment at 1000 needs it whole.
  EXPECT_EQ(clock.Needed(1000 * 100), 2000);
  EXPECT_EQ(clock.Advance(1000 * 100), AudioClock::Result::NeedAudio);
  EXPECT_TRUE(recorder.lines.empty()) << "nothing runs for a moment that cannot be reached";
  EXPECT_EQ(clock.Needed(999 * 100), 1000);
  ASSERT_EQ(clock.Advance(999 * 100), AudioClock::Result::Done);
  // The block at 0, and the ticks at 300, 600 and 900.
  EXPECT_EQ(recorder.lines.size(), 4u);
  EXPECT_EQ(clock.Advance(998 * 100), AudioClock::Result::Past);
  clock.Push(samples.data() + 1500, 500);
  EXPECT_EQ(clock.Advance(1000 * 100), AudioClock::Result::Done);
  EXPECT_EQ(recorder.lines.size(), 5u);
  EXPECT_EQ(recorder.lines.back().rfind("block 1000 ", 0), 0u);
  // At most an hour at once.
  EXPECT_EQ(clock.Advance(1000 * 100 + 3601LL * 10000 * 100), AudioClock::Result::Past);
  clock.End(false);
  EXPECT_EQ(clock.Push(samples.data(), 1), AudioClock::Result::Ended);
  EXPECT_EQ(clock.Needed(5000 * 100), 0);
  EXPECT_EQ(clock.Advance(5000 * 100), AudioClock::Result::Done) << "after the end, only ticks remain";
}

TEST(AudioClock, AudioPushedFarAheadMovesTimeOnInsteadOfPilingUp) {
  Recorder recorder(1024, 2);
  AudioClock clock(recorder);
  clock.SetFormat(44100, 2);
  const long long ten = 10 * 44100;
  const std::vector<std::int16_t> samples = Noise(ten, 2);
  EXPECT_EQ(clock.Push(samples.data(), static_cast<std::size_t>(ten)), AudioClock::Result::Done);
  // What waits ahead of the moment reached is the look-ahead and no more.
  long long blocks = 0;
  for (const std::string& line : recorder.lines) blocks += line.rfind("block", 0) == 0;
  const long long waiting = ten - blocks * 1024;
  EXPECT_LE(waiting, AudioClock::LookaheadFrames + 1024);
  EXPECT_GT(waiting, AudioClock::LookaheadFrames - 1024);
  EXPECT_GE(clock.Now(), (ten - waiting) * 100 - 1024 * 100);
  EXPECT_EQ(clock.Advance(44100 * 100), AudioClock::Result::Past) << "a moment passed by pushing cannot come back";
}

TEST(AudioClock, LiveBlocksGoAsSoonAsTheyAreCompleteAndTheClockNeverTicks) {
  Recorder recorder(100, 1);
  AudioClock clock(recorder);
  clock.SetFormat(8000, 1);
  clock.SetLive(true);
  const std::vector<std::int16_t> samples = Noise(1000, 1);
  clock.Push(samples.data(), 250);
  EXPECT_EQ(recorder.lines.size(), 2u);
  clock.Push(samples.data() + 250, 750);
  EXPECT_EQ(recorder.lines.size(), 10u);
  for (const std::string& line : recorder.lines) EXPECT_EQ(line.rfind("block 100 ", 0), 0u);
}

TEST(AudioClock, FloatSamplesTakeFullScaleAsTheLoudest16BitSample) {
  struct {
    float value;
    std::int16_t sample;
  } cases[] = {
      {1.0f, 32767},  {-1.0f, -32767}, {0.5f, 16384},      {-0.5f, -16384}, {0.0f, 0},
      {2.0f, 32767},  {-2.0f, -32768}, {1e30f, 32767},     {-INFINITY, -32768},
      {NAN, 0},       {1.0f / 32767, 1},  // 0.5 and -0.5 land on halves, which go away from zero
  };
  for (const auto& c : cases) EXPECT_EQ(AudioClock::SampleOf(c.value), c.sample) << c.value;
}

}  // namespace
