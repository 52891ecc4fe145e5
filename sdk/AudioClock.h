// Audio time for a host that pushes sound as it comes and says which moment it wants: the pushed
// frames are cut into blocks, a refresh tick falls every 30 ms of audio, and both reach the
// control in time order, the block first when the two fall together. That is the order in which
// `spectrel render` plays a file, so the same audio and the same moments give the same pictures
// and levels. Live, blocks go out as soon as they are complete and the ticks are the control's own.
//
// Times are in hundredths of a frame from the start of the audio, so block starts (whole frames)
// and ticks (30 ms = 3 · rate hundredths) compare exactly at every rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AudioClock {
 public:
  // Where the blocks and ticks go, and how long the next block is.
  class Delivery {
   public:
    // Frames of the block that starts now: a fixed length, or the analysis size of the moment.
    virtual long long BlockFrames() = 0;
    virtual void Block(const std::int16_t* samples, long long frames) = 0;
    virtual void Tick() = 0;

   protected:
    ~Delivery() = default;
  };

  enum class Result {
    Done,
    NeedAudio,  // a block that starts by that moment is not complete and the audio goes on
    Past,       // the moment lies before the current one, or too far after it
    Ended,      // no audio is taken after its end
  };

  // Audio may wait ahead of the current moment up to this many frames, or four blocks when
  // that is more; more moves time on.
  static constexpr long long LookaheadFrames = 1 << 17;
  static constexpr long long LookaheadBlocks = 4;
  // The farthest one advance goes: an hour of audio.
  static constexpr long long MaxAdvanceSeconds = 3600;

  explicit AudioClock(Delivery& delivery) : m_delivery(delivery) {}

  // The audio's sample rate and channels; time starts again at 0.
  void SetFormat(int rate, int channels);
  // Live: no time, every complete block goes out at once.
  void SetLive(bool live);
  // Time starts again at 0; blocks start firstBlock frames into the audio, the frames before
  // are skipped.
  void Restart(long long firstBlock);

  Result Push(const std::int16_t* samples, std::size_t frames);
  Result PushFloat(const float* samples, std::size_t frames);
  // Sends the blocks that start at or before the moment and runs the ticks due by then, in time
  // order; nothing at all when it cannot get there (NeedAudio, Past).
  Result Advance(long long moment);
  // Frames from the start of the audio that must be pushed for Advance(moment) to succeed; 0
  // when no block still to come starts by then, and once the audio has ended.
  long long Needed(long long moment);
  // No more audio: the frames short of a block go as a last block when sendPartial is set or no
  // block went yet, and they are two at least; otherwise they are dropped.
  void End(bool sendPartial);

  // moment = numerator / denominator seconds, rounded to the nearest hundredth of a frame (halves
  // up). False when the denominator is not positive, the moment is negative or beyond 2^53
  // frames.
  bool MomentOf(long long numerator, long long denominator, long long* moment) const;

  long long Now() const { return m_now; }
  long long Pushed() const { return m_pushed; }
  bool HasEnded() const { return m_ended; }
  int Rate() const { return m_rate; }
  int Channels() const { return m_channels; }

  // The 16-bit sample a float one stands for, 1.0 being full scale.
  static std::int16_t SampleOf(float value);

 private:
  long long TickTime(long long tick) const { return 3 * tick * m_rate; }
  long long Queued() const { return static_cast<long long>(m_queue.size() - m_head) / m_channels; }
  // The next block's length, and whether it can be sent (complete, or the end's last block).
  long long NextBlockFrames();
  bool NextBlockReady(long long frames) const;
  void SendNextBlock(long long frames);
  void RunTicksBefore(long long time, bool including);
  // Sends complete blocks until what waits fits the look-ahead (audio time only).
  void MakeRoom();
  void Append(const std::int16_t* samples, long long frames);

  Delivery& m_delivery;
  int m_rate = 44100;
  int m_channels = 2;
  bool m_live = false;
  long long m_firstBlock = 0;
  long long m_pushed = 0;      // frames pushed since the start, skipped ones included
  long long m_blockStart = 0;  // frame at which the next block starts; the queue begins there
  long long m_now = 0;         // the moment reached
  long long m_tick = 1;        // index of the next tick
  bool m_ended = false;
  bool m_partialGoes = false;  // the end sends what is short of a block
  bool m_sentAny = false;
  std::vector<std::int16_t> m_queue;  // interleaved frames from m_blockStart, from m_head on
  std::size_t m_head = 0;
  std::vector<std::int16_t> m_converted;  // float frames, as 16-bit ones
};
