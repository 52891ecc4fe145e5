#include "sdk/AudioClock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr long long MaxFrames = 1LL << 53;  // the longest audio there can be
constexpr long long Never = 1LL << 62;

}  // namespace

std::int16_t AudioClock::SampleOf(float value) {
  if (std::isnan(value)) return 0;
  const double scaled = static_cast<double>(value) * 32767.0;
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<std::int16_t>(std::lround(scaled));
}

void AudioClock::SetFormat(int rate, int channels) {
  m_rate = rate;
  m_channels = channels;
  Restart(0);
}

void AudioClock::SetLive(bool live) {
  m_live = live;
  Restart(0);
}

void AudioClock::Restart(long long firstBlock) {
  m_firstBlock = firstBlock;
  m_blockStart = firstBlock;
  m_pushed = 0;
  m_now = 0;
  m_tick = 1;
  m_ended = false;
  m_partialGoes = false;
  m_sentAny = false;
  m_queue.clear();
  m_queue.shrink_to_fit();
  m_head = 0;
}

bool AudioClock::MomentOf(long long numerator, long long denominator, long long* moment) const {
  if (denominator <= 0 || numerator < 0) return false;
  // Halves up: (2 · n · rate · 100 + d) / (2 · d), exactly.
  const __int128 twice = static_cast<__int128>(numerator) * m_rate * 200 + denominator;
  const __int128 value = twice / (static_cast<__int128>(denominator) * 2);
  if (value > static_cast<__int128>(MaxFrames) * 100) return false;
  *moment = static_cast<long long>(value);
  return true;
}

long long AudioClock::NextBlockFrames() { return std::max(1LL, m_delivery.BlockFrames()); }

bool AudioClock::NextBlockReady(long long frames) const {
  const long long queued = Queued();
  return queued >= frames || (m_ended && m_partialGoes && queued >= 2);
}

void AudioClock::SendNextBlock(long long frames) {
  frames = std::min(frames, Queued());
  m_delivery.Block(m_queue.data() + m_head, frames);
  m_head += static_cast<std::size_t>(frames * m_channels);
  m_blockStart += frames;
  m_sentAny = true;
  // What went is let go of once it is half the queue, so the queue stays within the look-ahead.
  if (m_head == m_queue.size()) {
    m_queue.clear();
    m_head = 0;
  } else if (m_head >= m_queue.size() / 2) {
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
    m_head = 0;
  }
}

void AudioClock::Append(const std::int16_t* samples, long long frames) {
  m_queue.insert(m_queue.end(), samples, samples + frames * m_channels);
}

AudioClock::Result AudioClock::Push(const std::int16_t* samples, std::size_t count) {
  if (m_ended) return Result::Ended;
  long long frames = static_cast<long long>(count);
  while (frames > 0) {
    if (m_pushed < m_firstBlock) {
      const long long skip = std::min(frames, m_firstBlock - m_pushed);
      m_pushed += skip;
      samples += skip * m_channels;
      frames -= skip;
      continue;
    }
    // In pieces no longer than the look-ahead, each followed by what it makes due, so that the
    // queue never holds much more than the look-ahead however much comes at once.
    const long long piece = std::min(frames, LookaheadFrames);
    Append(samples, piece);
    m_pushed += piece;
    samples += piece * m_channels;
    frames -= piece;
    if (m_live) {
      for (long long length = NextBlockFrames(); Queued() >= length; length = NextBlockFrames()) SendNextBlock(length);
    } else {
      MakeRoom();
    }
  }
  return Result::Done;
}

AudioClock::Result AudioClock::PushFloat(const float* samples, std::size_t count) {
  if (m_ended) return Result::Ended;
  const std::size_t piece = static_cast<std::size_t>(LookaheadFrames);
  for (std::size_t done = 0; done < count; done += piece) {
    const std::size_t frames = std::min(piece, count - done);
    m_converted.resize(frames * static_cast<std::size_t>(m_channels));
    const float* from = samples + done * static_cast<std::size_t>(m_channels);
    std::transform(from, from + m_converted.size(), m_converted.begin(), &SampleOf);
    Push(m_converted.data(), frames);
  }
  m_converted.clear();
  m_converted.shrink_to_fit();
  return Result::Done;
}

void AudioClock::MakeRoom() {
  for (;;) {
    const long long length = NextBlockFrames();
    if (Queued() <= std::max(LookaheadFrames, LookaheadBlocks * length) || Queued() < length) return;
    // Time moves on to the oldest block, as an advance to its first frame would take it.
    const long long start = m_blockStart * 100;
    RunTicksBefore(start, false);
    SendNextBlock(length);
    RunTicksBefore(start, true);
    m_now = std::max(m_now, start);
  }
}

void AudioClock::RunTicksBefore(long long time, bool including) {
  for (long long t = TickTime(m_tick); including ? t <= time : t < time; t = TickTime(m_tick)) {
    m_delivery.Tick();
    ++m_tick;
  }
}

AudioClock::Result AudioClock::Advance(long long moment) {
  if (moment < m_now || moment - m_now > MaxAdvanceSeconds * 100LL * m_rate) return Result::Past;
  // Every block that starts by the moment must be there, or nothing is done.
  const long long length = NextBlockFrames();
  if (!m_ended) {
    const long long lastFrame = moment / 100;
    if (m_blockStart <= lastFrame) {
      const long long wanted = (lastFrame - m_blockStart) / length + 1;
      if (Queued() / length < wanted) return Result::NeedAudio;
    }
  }
  for (;;) {
    const long long frames = NextBlockFrames();
    const long long blockTime = NextBlockReady(frames) ? m_blockStart * 100 : Never;
    const long long tickTime = TickTime(m_tick);
    if (blockTime <= moment && blockTime <= tickTime) {
      SendNextBlock(frames);
    } else if (tickTime <= moment) {
      m_delivery.Tick();
      ++m_tick;
    } else {
      break;
    }
  }
  m_now = moment;
  return Result::Done;
}

long long AudioClock::Needed(long long moment) {
  if (m_ended) return 0;
  const long long lastFrame = moment / 100;
  if (lastFrame < m_blockStart) return 0;  // every block by then has gone
  const long long length = NextBlockFrames();
  const long long blocks = (lastFrame - m_blockStart) / length + 1;
  return m_blockStart + blocks * length;
}

void AudioClock::End(bool sendPartial) {
  if (m_ended) return;
  m_ended = true;
  const long long length = NextBlockFrames();
  // The frames short of a block are the first block when nothing went and no whole block waits.
  m_partialGoes = sendPartial || (!m_sentAny && Queued() < length);
  if (m_live && m_partialGoes && Queued() >= 2) SendNextBlock(length);
}
