// The viewer's parts that need no display: the status readout, the block mailbox, live standard
// input, and the feeder playing through ALSA's null device, on the clock and from a capture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "OndrelSpectrel2.h"
#include "tools/spectrel/AudioDevice.h"
#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/ViewFeeder.h"
#include "tools/spectrel/ViewStatus.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- the readout

TEST(ViewStatus, AFrequencyReadsAsItsNearestNoteAndCents) {
  struct Case {
    double hz;
    const char* name;
    int cents;
  } cases[] = {
      {440, "A4", 0},       {261.6256, "C4", 0}, {466.1638, "A#4", 0}, {27.5, "A0", 0},
      {8.1758, "C-1", 0},   {12543.85, "G9", 0}, {445, "A4", 20},      {435, "A4", -20},
      {452.0, "A4", 47},    {453.5, "A#4", -48}, {7652, "A#8", 44},    {1000, "B5", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    auto note = NoteOf(c.hz);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->name, c.name);
    EXPECT_EQ(note->cents, c.cents);
  }
  // Nothing to name: no pitch, or past the ends of the note range.
  for (double hz : {0.0, -440.0, std::nan(""), 7.0, 13500.0}) EXPECT_FALSE(NoteOf(hz).has_value()) << hz;
}

TEST(ViewStatus, TheReadoutSaysWhatTheModeMeasures) {
  EXPECT_EQ(PointerText(vtFFTNormal, 440, -12), "440 Hz   A4 +0 cents   -12 dB");
  EXPECT_EQ(PointerText(vtFFTFire, 1000, -3), "1000 Hz   B5 +21 cents   -3 dB");
  EXPECT_EQ(PointerText(vtFFTLinear, 0, -90), "0 Hz   -90 dB");
  EXPECT_EQ(PointerText(vtAnalog, 512, -6), "sample 512   -6 dB");
  // Values outside the known modes draw as waveform, and read out as one.
  EXPECT_EQ(PointerText(9, 7, 0), "sample 7   0 dB");
  EXPECT_EQ(SettingsText(vtFFTKryptonite, fftWindowHanning, 16384, "paused"), "kryptonite   hanning   N 16384   paused");
  EXPECT_EQ(SettingsText(vtAnalog, fftWindowNone, 64, ""), "analog   none   N 64");
}

// ---- the mailbox

FeedBlock Block(std::int16_t first, std::size_t samples = 4) {
  FeedBlock b;
  b.samples.assign(samples, first);
  b.frames = static_cast<long long>(samples / 2);
  return b;
}

TEST(BlockMailbox, TellsOnceUntilTakenAndGivesWayToNewerBlocksWhenFull) {
  BlockMailbox box(3, 1000);
  EXPECT_TRUE(box.Put(Block(1)));
  EXPECT_FALSE(box.Put(Block(2)));  // already told
  EXPECT_FALSE(box.Put(Block(3)));
  EXPECT_FALSE(box.Put(Block(4)));  // the fourth pushes out the first
  auto taken = box.TakeAll();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].samples[0], 2);
  EXPECT_EQ(taken[2].samples[0], 4);
  EXPECT_EQ(box.Dropped(), 1);
  // Taken: the next block is told of again. A notice that failed is given again.
  EXPECT_TRUE(box.Put(Block(5)));
  box.NoticeFailed();
  EXPECT_TRUE(box.Put(Block(6)));
  EXPECT_FALSE(box.Put(Block(7)));
}

TEST(BlockMailbox, BlocksTakenBeforeTheNoticeWasSentAreFollowedByANewNotice) {
  // The consumer may run as soon as the notice is posted, before the feeder is done telling.
  BlockMailbox box(8, 1000);
  ASSERT_TRUE(box.Put(Block(1)));
  EXPECT_EQ(box.TakeAll().size(), 1u);
  EXPECT_TRUE(box.Put(Block(2)));
}

TEST(BlockMailbox, HoldsNoMoreSamplesThanItsLimitButAlwaysTheNewestBlock) {
  BlockMailbox box(100, 10);
  box.Put(Block(1, 6));
  box.Put(Block(2, 6));  // 12 samples: the first goes
  box.Put(Block(3, 40));  // larger than the limit alone: kept, as the newest
  auto taken = box.TakeAll();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].samples[0], 3);
}

// ---- standard input

TEST(LiveRawInput, ReadsWholeFramesAsTheyComeAndStopsWhenInterrupted) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LiveRawInput input(fds[0], 8000, 2);
  // Three frames, the last one split across two writes, and half a frame more.
  const unsigned char first[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x10};
  const unsigned char second[] = {0x00, 0x20, 0x00, 0x30, 0x00};
  ASSERT_EQ(write(fds[1], first, sizeof first), static_cast<ssize_t>(sizeof first));
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(fds[1], second, sizeof second), static_cast<ssize_t>(sizeof second));
  });
  std::int16_t frames[6] = {};
  std::string error;
  EXPECT_EQ(input.Read(frames, 3, &error), 3);
  late.join();
  EXPECT_EQ(frames[0], 1);
  EXPECT_EQ(frames[1], -1);
  EXPECT_EQ(frames[2], -32768);
  EXPECT_EQ(frames[3], 32767);
  EXPECT_EQ(frames[4], 0x0010);
  EXPECT_EQ(frames[5], 0x0020);
  // A read that waits is ended from another thread.
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.Interrupt();
  });
  EXPECT_EQ(input.Read(frames, 3, &error), 0);
  interrupter.join();
  close(fds[1]);
  close(fds[0]);
}

TEST(LiveRawInput, EndsWithTheInputDroppingAPartialFrame) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const unsigned char bytes[] = {0x05, 0x00, 0x06, 0x00, 0x07};
  ASSERT_EQ(write(fds[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
  close(fds[1]);
  LiveRawInput input(fds[0], 8000, 1);
  std::int16_t frames[8] = {};
  std::string error;
  EXPECT_EQ(input.Read(frames, 8, &error), 2);
  EXPECT_EQ(frames[1], 6);
  EXPECT_EQ(input.Read(frames, 8, &error), 0);
  close(fds[0]);
}

// Standard input replaced by a pipe the test writes to, for as long as this lives.
class PipedStandardInput {
 public:
  PipedStandardInput() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // what a test writes fits before anyone reads
    m_saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    m_writer = fds[1];
  }
  ~PipedStandardInput() {
    if (m_writer >= 0) close(m_writer);
    if (m_saved >= 0) {
      dup2(m_saved, STDIN_FILENO);
      close(m_saved);
    }
  }
  bool Write(const std::vector<unsigned char>& bytes) const {
    return write(m_writer, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int m_saved = -1;
  int m_writer = -1;
};

// Little-endian 16-bit samples 0, 1, 2, ... after head.
std::vector<unsigned char> CountingSamples(std::vector<unsigned char> head, int samples) {
  for (int i = 0; i < samples; ++i) head.insert(head.end(), {static_cast<unsigned char>(i & 0xFF), static_cast<unsigned char>(i >> 8)});
  return head;
}

// A WAVE stream's header as a recorder writes it to a pipe, its lengths unknown.
std::vector<unsigned char> StreamedWaveHeader(int rate, int channels) {
  std::vector<unsigned char> h;
  auto put = [&h](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  for (char c : std::string("RIFF")) h.push_back(static_cast<unsigned char>(c));
  put(0xFFFFFFFF, 4);
  for (char c : std::string("WAVEfmt ")) h.push_back(static_cast<unsigned char>(c));
  put(16, 4);
  put(1, 2);
  put(static_cast<std::uint32_t>(channels), 2);
  put(static_cast<std::uint32_t>(rate), 4);
  put(static_cast<std::uint32_t>(rate * channels * 2), 4);
  put(static_cast<std::uint32_t>(channels * 2), 2);
  put(16, 2);
  for (char c : std::string("data")) h.push_back(static_cast<unsigned char>(c));
  put(0xFFFFFFFF, 4);
  return h;
}

// The viewer's standard input as it arrives: a WAVE stream is decoded, raw PCM (told its format
// or not) passes as it is with the bytes taken to recognise it, and in each case a read that
// waits for more is ended from another thread, also through a mono mix.
TEST(LiveStandardInput, AContainerIsDecodedRawPcmKeepsItsFirstBytesAndAWaitEndsWhenInterrupted) {
  const struct {
    const char* what;
    bool container, told, mono;
  } cases[] = {
      {"a WAVE stream", true, false, false},
      {"raw PCM, recognised as such", false, false, false},
      {"raw PCM, told its format, mixed to mono", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PipedStandardInput in;
    // More than a stream's analysis reads before it starts (64 KB): 40000 frames of stereo.
    const int samples = 80000;
    ASSERT_TRUE(in.Write(CountingSamples(c.container ? StreamedWaveHeader(44100, 2) : std::vector<unsigned char>{},
                                         samples)));
    std::string error;
    std::unique_ptr<AudioSource> source = OpenLiveStandardInput(44100, 2, c.told, &error);
    ASSERT_NE(source, nullptr) << error;
    if (c.mono) source = MixToMono(std::move(source));
    ASSERT_EQ(source->Rate(), 44100);
    const int channels = c.mono ? 1 : 2;
    ASSERT_EQ(source->Channels(), channels);
    // Half of what was written, read as it is.
    const int wanted = samples / 4;  // frames
    std::vector<std::int16_t> frames(static_cast<std::size_t>(samples));
    long long got = 0;
    while (got < wanted) {
      const long long n = source->Read(frames.data() + got * channels, wanted - got, &error);
      ASSERT_GT(n, 0) << error;
      got += n;
    }
    auto sample = [](int i) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(i)); };
    for (int f = 0; f < wanted; f += 997) {
      if (c.mono) {
        ASSERT_EQ(frames[static_cast<std::size_t>(f)], (sample(2 * f) + sample(2 * f + 1)) / 2) << f;
      } else {
        ASSERT_EQ(frames[static_cast<std::size_t>(2 * f)], sample(2 * f)) << f;
        ASSERT_EQ(frames[static_cast<std::size_t>(2 * f + 1)], sample(2 * f + 1)) << f;
      }
    }
    // Nothing more comes and the pipe stays open: once the rest is read, a read waits until it
    // is interrupted, and then ends the input.
    std::thread interrupter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      source->Interrupt();
    });
    const Clock::time_point waited = Clock::now();
    for (long long n = 1; n > 0;) {
      n = source->Read(frames.data(), 1024, &error);
      ASSERT_GE(n, 0) << error;
      got += n;
    }
    interrupter.join();
    EXPECT_LE(got, samples / 2);
    EXPECT_GE(Clock::now() - waited, std::chrono::milliseconds(150));
    EXPECT_LT(Clock::now() - waited, std::chrono::seconds(5));
    EXPECT_EQ(source->Read(frames.data(), 1024, &error), 0);
  }
}

// ---- the feeder

// A ramp: sample i of the input is i (mod 32768) on both channels, so every block shows where in
// the input it came from.
class Ramp : public AudioSource {
 public:
  Ramp(int rate, long long frames) : m_rate(rate), m_frames(frames) {}
  int Rate() const override { return m_rate; }
  int Channels() const override { return 2; }
  long long Frames() const override { return m_frames; }
  long long Read(std::int16_t* out, long long frames, std::string*) override {
    long long n = std::min(frames, m_frames - m_at);
    for (long long i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = static_cast<std::int16_t>((m_at + i) % 32768);
    m_at += n;
    return n;
  }

 private:
  int m_rate;
  long long m_frames;
  long long m_at = 0;
};

// Runs a feeder to its end and keeps what it handed over, in order. Blocks are taken on a
// consumer thread of its own, as the viewer's window takes them on the control's thread after a
// posted notice, so a notice may be acted on before the feeder has finished giving it.
struct FeedRun {
  std::mutex mutex;
  std::condition_variable changed;
  bool told = false;
  bool busy = false;  // the consumer is taking blocks
  bool finished = false;
  bool quit = false;
  std::string error;
  std::vector<FeedBlock> blocks;
  std::vector<Clock::duration> arrivals;
  Clock::time_point start = Clock::now();
  std::unique_ptr<ViewFeeder> feeder;
  std::thread consumer;

  FeedRun(ViewFeeder::Opener open, FeedSettings settings) {
    feeder = std::make_unique<ViewFeeder>(
        std::move(open), settings,
        [this] {
          std::lock_guard lock(mutex);
          told = true;
          changed.notify_all();
          return true;
        },
        [this](const std::string& why) {
          std::lock_guard lock(mutex);
          finished = true;
          error = why;
          changed.notify_all();
        });
    consumer = std::thread([this] {
      std::unique_lock lock(mutex);
      for (;;) {
        changed.wait(lock, [&] { return told || quit; });
        if (quit && !told) return;
        told = false;
        busy = true;
        lock.unlock();
        auto taken = feeder->TakeBlocks();
        lock.lock();
        for (auto& b : taken) {
          blocks.push_back(std::move(b));
          arrivals.push_back(Clock::now() - start);
        }
        busy = false;
        changed.notify_all();
      }
    });
  }
  ~FeedRun() {
    feeder->Stop();
    {
      std::lock_guard lock(mutex);
      quit = true;
      changed.notify_all();
    }
    consumer.join();
  }
  // Waits for the end of the input and for the consumer to have taken every block: the last
  // notice comes before the end is told.
  bool WaitFinished(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return finished && !told && !busy; });
  }
};

void ExpectWholeRampInOrder(const std::vector<FeedBlock>& blocks, long long frames) {
  long long at = 0;
  for (const FeedBlock& b : blocks) {
    ASSERT_EQ(b.samples.size(), static_cast<std::size_t>(b.frames * 2));
    EXPECT_EQ(b.samples[0], static_cast<std::int16_t>(at % 32768));
    at += b.frames;
  }
  EXPECT_EQ(at, frames);
}

TEST(ViewFeeder, AFilePlaysThroughTheNullDeviceInRealTimeAndEnds) {
  const int rate = 8000;
  const long long frames = 2400;  // 0.3 s
  FeedSettings settings;
  settings.blockFrames = 400;  // 50 ms blocks
  settings.outputDevice = "null";
  settings.deviceRequired = true;
  settings.bufferMs = 100;
  FeedRun run([&](std::string*) { return std::make_unique<Ramp>(rate, frames); }, settings);
  std::string error;
  ASSERT_TRUE(run.feeder->Open(&error)) << error;
  EXPECT_EQ(run.feeder->Output(), "ALSA null");
  run.start = Clock::now();
  run.feeder->Start();
  ASSERT_TRUE(run.WaitFinished(std::chrono::seconds(10)));
  EXPECT_EQ(run.error, "");
  run.feeder->Stop();
  ExpectWholeRampInOrder(run.blocks, frames);
  // The null device takes everything at once; the blocks still come as they would be heard:
  // none before its end, the last one not before the end of the input.
  ASSERT_EQ(run.blocks.size(), 6u);
  for (std::size_t i = 0; i < run.arrivals.size(); ++i) {
    EXPECT_GE(run.arrivals[i], std::chrono::milliseconds(50 * (i + 1)) - std::chrono::milliseconds(60)) << i;
  }
  EXPECT_GE(run.arrivals.back(), std::chrono::milliseconds(300 - 60));
}

TEST(ViewFeeder, MutedFilesKeepToTheClockAndPausesHoldThem) {
  const int rate = 8000;
  const long long frames = 1600;  // 0.2 s
  FeedSettings settings;
  settings.blockFrames = 400;
  settings.mute = true;
  FeedRun run([&](std::string*) { return std::make_unique<Ramp>(rate, frames); }, settings);
  std::string error;
  ASSERT_TRUE(run.feeder->Open(&error));
  EXPECT_EQ(run.feeder->Output(), "muted");
  run.feeder->Pause(true);
  run.start = Clock::now();
  run.feeder->Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  {
    std::lock_guard lock(run.mutex);
    EXPECT_TRUE(run.blocks.empty());  // paused from the start: nothing yet
  }
  run.feeder->Pause(false);
  ASSERT_TRUE(run.WaitFinished(std::chrono::seconds(10)));
  run.feeder->Stop();
  ExpectWholeRampInOrder(run.blocks, frames);
  EXPECT_GE(run.arrivals.back(), std::chrono::milliseconds(150 + 200 - 60));
}

TEST(ViewFeeder, LoopingPlaysTheInputAgainAndAStopEndsItWithoutAWordOfEnding) {
  FeedSettings settings;
  settings.blockFrames = 100;
  settings.mute = true;
  settings.loop = true;
  std::atomic<int> opened{0};
  FeedRun run(
      [&](std::string*) {
        ++opened;
        return std::make_unique<Ramp>(8000, 200);  // 25 ms a pass
      },
      settings);
  std::string error;
  ASSERT_TRUE(run.feeder->Open(&error));
  run.feeder->Start();
  // Until the input was opened a third time and the consumer has taken the first two passes
  // (it may lag behind the feeder on a busy machine).
  auto arrived = [&] {
    std::lock_guard lock(run.mutex);
    return opened >= 3 && run.blocks.size() >= 4;
  };
  for (int i = 0; i < 1000 && !arrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.feeder->Stop();
  EXPECT_GE(opened.load(), 3);
  std::lock_guard lock(run.mutex);
  EXPECT_FALSE(run.finished);
  ASSERT_GE(run.blocks.size(), 4u);
  EXPECT_EQ(run.blocks[2].samples[0], 0);  // the third block starts the second pass
}

TEST(ViewFeeder, AnEmptyInputThatShouldLoopEndsWithAMessage) {
  FeedSettings settings;
  settings.mute = true;
  settings.loop = true;
  FeedRun run([](std::string*) { return std::make_unique<Ramp>(8000, 0); }, settings);
  std::string error;
  ASSERT_TRUE(run.feeder->Open(&error));
  run.feeder->Start();
  ASSERT_TRUE(run.WaitFinished(std::chrono::seconds(5)));
  EXPECT_EQ(run.error, "the input holds no audio to loop");
  run.feeder->Stop();
}

TEST(ViewFeeder, ADeviceAskedForByNameMustOpenWhileTheDefaultMayFallBackToTheClock) {
  FeedSettings named;
  named.outputDevice = "no-such-device";
  named.deviceRequired = true;
  FeedRun strict([](std::string*) { return std::make_unique<Ramp>(8000, 100); }, named);
  std::string error;
  EXPECT_FALSE(strict.feeder->Open(&error));
  EXPECT_NE(error.find("audio device 'no-such-device'"), std::string::npos) << error;

  FeedSettings fallback;
  fallback.outputDevice = "no-such-device";
  FeedRun lenient([](std::string*) { return std::make_unique<Ramp>(8000, 100); }, fallback);
  ASSERT_TRUE(lenient.feeder->Open(&error));
  EXPECT_EQ(lenient.feeder->Output(), "no sound device");
  lenient.feeder->Start();
  ASSERT_TRUE(lenient.WaitFinished(std::chrono::seconds(5)));
  lenient.feeder->Stop();
  ExpectWholeRampInOrder(lenient.blocks, 100);
}

TEST(ViewFeeder, TheNullCaptureDeviceIsReadLiveAndHeldToTheClock) {
  FeedSettings settings;
  settings.live = true;
  settings.blockFrames = 800;  // 100 ms at 8 kHz
  FeedRun run([](std::string* why) { return OpenCapture("null", 8000, 2, why); }, settings);
  std::string error;
  ASSERT_TRUE(run.feeder->Open(&error)) << error;
  EXPECT_EQ(run.feeder->Output(), "live input");
  run.feeder->Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.feeder->Stop();
  std::lock_guard lock(run.mutex);
  // The null device records silence as fast as it is asked; no more than the clock allows
  // (300 ms and the lead a live stream may have) reach the control.
  EXPECT_GE(run.blocks.size(), 1u);
  EXPECT_LE(run.blocks.size(), 9u);
  for (const FeedBlock& b : run.blocks) EXPECT_EQ(b.frames, 800);
  EXPECT_FALSE(run.finished);
}

}  // namespace
