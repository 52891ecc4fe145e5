#include "tools/spectrel/ViewFeeder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/spectrel/AudioDevice.h"
#include "tools/spectrel/MediaSource.h"

namespace {

// A device that reports more heard than the clock allows, by more than this, is not playing in
// real time (ALSA's null device takes everything at once), and writing waits for the clock. Less
// than this passes for two clocks drifting apart; it stays well inside the device's buffer, so
// the wait never lets a real device run dry.
constexpr std::chrono::milliseconds DriftTolerance{50};
// A stream may arrive ahead of the clock by this much (a burst from a pipe); beyond it, it is not
// live (a file on standard input) and is held to the clock.
constexpr std::chrono::milliseconds LiveLead{500};
// Playback is written in pieces of at most a quarter of the device's buffer, so that blocks are
// handed over close to the moment they are heard even when a block is longer than the buffer.
constexpr long long PiecesPerBuffer = 4;

}  // namespace

// ---- mailbox

bool BlockMailbox::Put(FeedBlock block) {
  std::lock_guard lock(m_mutex);
  m_samples += block.samples.size();
  m_blocks.push_back(std::move(block));
  while (m_blocks.size() > 1 && (m_blocks.size() > m_maxBlocks || m_samples > m_maxSamples)) {
    m_samples -= m_blocks.front().samples.size();
    m_blocks.pop_front();
    ++m_dropped;
  }
  // The notice is claimed here, under the lock: the consumer may take the blocks before the
  // notice has even been posted, and a later block must then tell again.
  const bool tell = !m_told;
  m_told = true;
  return tell;
}

void BlockMailbox::NoticeFailed() {
  std::lock_guard lock(m_mutex);
  m_told = false;
}

std::vector<FeedBlock> BlockMailbox::TakeAll() {
  std::lock_guard lock(m_mutex);
  std::vector<FeedBlock> blocks(std::make_move_iterator(m_blocks.begin()), std::make_move_iterator(m_blocks.end()));
  m_blocks.clear();
  m_samples = 0;
  m_told = false;
  return blocks;
}

long long BlockMailbox::Dropped() const {
  std::lock_guard lock(m_mutex);
  return m_dropped;
}

// ---- live standard input

LiveRawInput::LiveRawInput(int fd, int rate, int channels, std::vector<unsigned char> taken)
    : m_fd(fd), m_rate(rate), m_channels(channels), m_pending(std::move(taken)) {
  if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

LiveRawInput::~LiveRawInput() {
  if (m_wake[0] >= 0) close(m_wake[0]);
  if (m_wake[1] >= 0) close(m_wake[1]);
}

void LiveRawInput::Interrupt() {
  if (m_wake[1] < 0) return;
  const char byte = 1;
  ssize_t written = write(m_wake[1], &byte, 1);
  (void)written;
}

long long LiveRawInput::Read(std::int16_t* out, long long frames, std::string* error) {
  const std::size_t frameBytes = static_cast<std::size_t>(m_channels) * 2;
  const std::size_t wanted = static_cast<std::size_t>(frames) * frameBytes;
  std::vector<unsigned char>& bytes = m_pending;
  while (bytes.size() < wanted) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    const int ready = poll(fds, m_wake[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      *error = std::string("standard input: ") + std::strerror(errno);
      return -1;
    }
    if (m_wake[0] >= 0 && (fds[1].revents & POLLIN)) return 0;
    const std::size_t at = bytes.size();
    bytes.resize(wanted);
    const ssize_t got = read(m_fd, bytes.data() + at, wanted - at);
    if (got < 0) {
      bytes.resize(at);
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = std::string("standard input: ") + std::strerror(errno);
      return -1;
    }
    bytes.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;  // the end; a trailing partial frame is dropped
  }
  // Bytes taken before the first read may hold more than was asked for.
  const std::size_t whole = std::min(bytes.size() / frameBytes, static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < whole * m_channels; ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole * frameBytes));
  if (whole < static_cast<std::size_t>(frames)) bytes.clear();
  return static_cast<long long>(whole);
}

std::unique_ptr<AudioSource> OpenLiveStandardInput(int rate, int channels, bool rawFormat, std::string* error) {
  std::vector<unsigned char> taken;
  bool container = false;
  if (!rawFormat && !TakeStandardInputStart(&taken, &container, error)) return nullptr;
  if (container) return OpenStandardInputContainer(std::move(taken), true, error);
  return std::make_unique<LiveRawInput>(STDIN_FILENO, rate, channels, std::move(taken));
}

// ---- feeder

ViewFeeder::ViewFeeder(Opener open, FeedSettings settings, std::function<bool()> blocksWaiting,
                       std::function<void(const std::string&)> finished)
    : m_open(std::move(open)),
      m_settings(std::move(settings)),
      m_blocksWaiting(std::move(blocksWaiting)),
      m_finished(std::move(finished)),
      // A few blocks, and never more than about 16 MB of samples, wait for the control's thread.
      m_mailbox(16, 8u << 20) {}

ViewFeeder::~ViewFeeder() { Stop(); }

bool ViewFeeder::Open(std::string* error) {
  m_blockFrames = std::max<long long>(2, m_settings.blockFrames);
  m_source = m_open(error);
  if (!m_source) return false;
  m_rate = m_source->Rate();
  m_channels = m_source->Channels();
  if (m_settings.live) {
    m_output = "live input";
  } else if (m_settings.mute) {
    m_output = "muted";
  } else {
    std::string why;
    m_playback = AudioPlayback::Open(m_settings.outputDevice, m_rate, m_channels, m_settings.bufferMs, &why);
    if (!m_playback && m_settings.deviceRequired) {
      *error = why;
      return false;
    }
    m_output = m_playback ? "ALSA " + m_settings.outputDevice : "no sound device";
  }
  return true;
}

void ViewFeeder::Start() {
  if (m_source && !m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void ViewFeeder::SetBlockFrames(long long frames) {
  std::lock_guard lock(m_mutex);
  m_blockFrames = std::max<long long>(2, frames);
}

long long ViewFeeder::BlockFrames() const {
  std::lock_guard lock(m_mutex);
  return m_blockFrames;
}

void ViewFeeder::Pause(bool paused) {
  std::lock_guard lock(m_mutex);
  m_paused = paused;
  m_changed.notify_all();
}

bool ViewFeeder::Paused() const {
  std::lock_guard lock(m_mutex);
  return m_paused;
}

std::string ViewFeeder::Output() const { return m_output; }

void ViewFeeder::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_changed.notify_all();
  }
  // A source waiting for input (standard input, also through a mono mix) stops waiting.
  if (m_source) m_source->Interrupt();
  if (m_thread.joinable()) m_thread.join();
  m_playback.reset();
}

bool ViewFeeder::SleepUntilFrame(long long frame, Clock::time_point* origin) {
  for (;;) {
    const Clock::time_point moment =
        *origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(frame) / m_rate));
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait_until(lock, moment, [&] { return m_stop || m_paused; });
      if (m_stop) return false;
      if (!m_paused) return true;
    }
    // Paused on the way: the moment moves on by the time spent paused.
    if (!WaitWhilePaused(origin)) return false;
  }
}

bool ViewFeeder::WaitWhilePaused(Clock::time_point* origin) {
  std::unique_lock lock(m_mutex);
  if (!m_paused) return !m_stop;
  const Clock::time_point since = Clock::now();
  lock.unlock();
  if (m_playback) m_playback->Pause(true);
  lock.lock();
  m_changed.wait(lock, [&] { return m_stop || !m_paused; });
  *origin += Clock::now() - since;
  lock.unlock();
  if (m_playback) m_playback->Pause(false);
  return !m_stop;
}

void ViewFeeder::Deliver(FeedBlock block) {
  if (m_mailbox.Put(std::move(block)) && !m_blocksWaiting()) m_mailbox.NoticeFailed();
}

void ViewFeeder::Run() {
  if (m_settings.live) {
    ReadLive();
  } else {
    PlayFile();
  }
}

void ViewFeeder::PlayFile() {
  const int channels = m_channels;
  const double rate = m_rate;
  std::vector<std::int16_t> buffer;
  struct Pending {
    FeedBlock block;
    long long end;  // frames of the input up to the end of the block
  };
  std::deque<Pending> pending;
  long long read = 0;
  long long readThisPass = 0;
  Clock::time_point origin = Clock::now();
  std::string error;
  auto clockFrames = [&] { return static_cast<long long>(std::chrono::duration<double>(Clock::now() - origin).count() * rate); };
  // Hands over every block the listener has heard: what the device has played, never ahead of
  // the clock. A device that runs far ahead of the clock (it takes the audio without playing it)
  // is held back to it, so the file still plays in real time.
  auto release = [&]() -> bool {
    long long heard = read;
    if (m_playback) {
      heard = read - m_playback->Queued();
      const long long tolerance = static_cast<long long>(rate * DriftTolerance.count() / 1000);
      if (heard > clockFrames() + tolerance && !SleepUntilFrame(heard, &origin)) return false;
      heard = std::min(heard, clockFrames());
    } else if (!SleepUntilFrame(heard, &origin)) {
      return false;
    }
    while (!pending.empty() && pending.front().end <= heard) {
      Deliver(std::move(pending.front().block));
      pending.pop_front();
    }
    return true;
  };

  bool stopped = false;
  for (;;) {
    if (!WaitWhilePaused(&origin)) {
      stopped = true;
      break;
    }
    const long long blockFrames = BlockFrames();
    buffer.resize(static_cast<std::size_t>(blockFrames * channels));
    const long long got = m_source->Read(buffer.data(), blockFrames, &error);
    if (got < 0) break;
    if (got == 0) {
      if (!m_settings.loop) break;
      if (readThisPass == 0) {
        error = "the input holds no audio to loop";
        break;
      }
      m_source = m_open(&error);
      if (!m_source) break;
      if (m_source->Rate() != m_rate || m_source->Channels() != channels) {
        error = "the input changed its format between loops";
        break;
      }
      readThisPass = 0;
      continue;
    }
    FeedBlock block;
    block.samples.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got * channels));
    block.frames = got;
    const long long start = read;
    if (m_playback) {
      const long long piece = std::max<long long>(1, m_playback->BufferFrames() / PiecesPerBuffer);
      pending.push_back(Pending{std::move(block), start + got});
      const std::int16_t* samples = pending.back().block.samples.data();
      for (long long done = 0; done < got && !stopped;) {
        const long long n = std::min(piece, got - done);
        if (!m_playback->Write(samples + done * channels, n, &error)) break;
        done += n;
        read += n;
        stopped = !release();
      }
      if (!error.empty() || stopped) break;
    } else {
      read += got;
      readThisPass += got;
      pending.push_back(Pending{std::move(block), read});
      if (!release()) {
        stopped = true;
        break;
      }
      continue;
    }
    readThisPass += got;
  }
  if (m_playback && error.empty()) {
    // What the device still holds is heard to its end; the last blocks are handed over as it is.
    while (!stopped && !pending.empty() && m_playback->Queued() > 0) {
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return m_stop; });
        stopped = m_stop;
      }
      if (!stopped) stopped = !release();
    }
    m_playback->Drain();
  }
  // Played out: the rest of the blocks come at their moments on the clock.
  while (!stopped && error.empty() && !pending.empty()) {
    if (!SleepUntilFrame(pending.front().end, &origin)) break;
    Deliver(std::move(pending.front().block));
    pending.pop_front();
  }
  if (!stopped) m_finished(error);
}

void ViewFeeder::ReadLive() {
  const int channels = m_channels;
  const double rate = m_rate;
  std::vector<std::int16_t> buffer;
  const Clock::time_point origin = Clock::now();
  long long read = 0;
  std::string error;
  for (;;) {
    const long long blockFrames = BlockFrames();
    buffer.resize(static_cast<std::size_t>(blockFrames * channels));
    const long long got = m_source->Read(buffer.data(), blockFrames, &error);
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) return;
    }
    if (got <= 0) break;
    read += got;
    const auto due = origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(read / rate));
    if (due - Clock::now() > LiveLead) {
      std::unique_lock lock(m_mutex);
      m_changed.wait_until(lock, due - LiveLead, [&] { return m_stop; });
      if (m_stop) return;
    }
    // A paused live picture keeps reading, so the stream does not back up, and shows nothing new.
    if (Paused()) continue;
    FeedBlock block;
    block.samples.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got * channels));
    block.frames = got;
    Deliver(std::move(block));
  }
  m_finished(error);
}
