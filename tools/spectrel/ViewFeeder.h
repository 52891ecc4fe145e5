// The viewer's audio side: a thread that reads the input and hands its blocks to the control's
// thread at the moment they are heard (a file played through a sound device, or paced by the
// clock when muted) or as they arrive (standard input, a capture device).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/spectrel/AudioSource.h"

class AudioPlayback;

struct FeedBlock {
  std::vector<std::int16_t> samples;  // interleaved
  long long frames = 0;
};

// Blocks that are due, waiting for the control's thread. Bounded: when that thread falls behind,
// the oldest blocks give way, as a live picture would rather skip than lag.
class BlockMailbox {
 public:
  BlockMailbox(std::size_t maxBlocks, std::size_t maxSamples) : m_maxBlocks(maxBlocks), m_maxSamples(maxSamples) {}
  // Adds a block; true when the consumer is to be told that blocks wait, which it then counts as
  // told until it takes them.
  bool Put(FeedBlock block);
  // Telling the consumer failed: the next block tells again.
  void NoticeFailed();
  std::vector<FeedBlock> TakeAll();
  long long Dropped() const;

 private:
  mutable std::mutex m_mutex;
  std::deque<FeedBlock> m_blocks;
  std::size_t m_samples = 0;
  std::size_t m_maxBlocks, m_maxSamples;
  bool m_told = false;
  long long m_dropped = 0;
};

// Standard input as a live source: raw signed 16-bit little-endian PCM, read as it arrives,
// starting with the bytes already taken from it. A read waits for data, for the end of the
// input, or until Interrupt is called from another thread.
class LiveRawInput : public AudioSource {
 public:
  LiveRawInput(int fd, int rate, int channels, std::vector<unsigned char> taken = {});
  ~LiveRawInput() override;
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }
  long long Read(std::int16_t* out, long long frames, std::string* error) override;
  void Interrupt() override;

 private:
  int m_fd;
  int m_rate;
  int m_channels;
  int m_wake[2] = {-1, -1};
  std::vector<unsigned char> m_pending;  // bytes of a frame not complete yet
};

// Standard input as the viewer reads it, as it arrives: told its format (rawFormat), raw PCM;
// else a container recognised by its first bytes is decoded, and anything else is raw PCM of
// rate and channels. Interrupt ends a wait for either. Null with a message.
std::unique_ptr<AudioSource> OpenLiveStandardInput(int rate, int channels, bool rawFormat, std::string* error);

struct FeedSettings {
  long long blockFrames = 1024;
  // Blocks as they come (a stream) rather than as a file plays.
  bool live = false;
  // Plays the input again from the start at its end.
  bool loop = false;
  bool mute = false;
  std::string outputDevice = "default";
  // Whether a device that cannot be opened ends the viewer (one that was asked for by name)
  // rather than letting the file play silently on the clock.
  bool deviceRequired = false;
  int bufferMs = 200;
};

class ViewFeeder {
 public:
  // Opens the input afresh: at the start and at each loop.
  using Opener = std::function<std::unique_ptr<AudioSource>(std::string* error)>;
  // blocksWaiting: blocks wait in the mailbox (called on the feeding thread; returns whether the
  // notice was delivered). finished: the input ended, or failed with a message.
  ViewFeeder(Opener open, FeedSettings settings, std::function<bool()> blocksWaiting,
             std::function<void(const std::string& error)> finished);
  ~ViewFeeder();
  ViewFeeder(const ViewFeeder&) = delete;
  ViewFeeder& operator=(const ViewFeeder&) = delete;

  // Opens the input and the sound device; false with a message.
  bool Open(std::string* error);
  // Starts the thread, after Open.
  void Start();
  // Frames per block from the next block on (at least 2).
  void SetBlockFrames(long long frames);
  // Holds the input where it is (a live input is still read, and its blocks dropped).
  void Pause(bool paused);
  bool Paused() const;
  // Ends the thread: what the device still holds is played out, then it is closed.
  void Stop();
  std::vector<FeedBlock> TakeBlocks() { return m_mailbox.TakeAll(); }
  // How the input is heard: "ALSA default", "muted", "no sound device", "live".
  std::string Output() const;
  int Rate() const { return m_rate; }
  int Channels() const { return m_channels; }

 private:
  using Clock = std::chrono::steady_clock;
  void Run();
  void PlayFile();
  void ReadLive();
  // Waits until the clock that started at origin reaches frame of the input, waiting out pauses
  // on the way (which move origin); false on a stop.
  bool SleepUntilFrame(long long frame, Clock::time_point* origin);
  // Waits while paused; the time spent paused moves the clock's origin. False on a stop.
  bool WaitWhilePaused(Clock::time_point* origin);
  void Deliver(FeedBlock block);
  long long BlockFrames() const;

  Opener m_open;
  FeedSettings m_settings;
  std::function<bool()> m_blocksWaiting;
  std::function<void(const std::string&)> m_finished;
  std::unique_ptr<AudioSource> m_source;
  std::unique_ptr<AudioPlayback> m_playback;
  std::string m_output;
  int m_rate = 0;
  int m_channels = 0;
  BlockMailbox m_mailbox;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stop = false;
  bool m_paused = false;
  long long m_blockFrames = 0;
};
