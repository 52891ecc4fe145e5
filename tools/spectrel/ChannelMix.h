// How decoded sound becomes the control's samples: one or two channels of signed 16 bits.
//
// Floating-point samples are taken at their level: full scale 1.0 is 32767, rounded to the
// nearest; what lies beyond the 16-bit range is clipped to it and counted.
//
// More than two channels are mixed down to stereo as ITU-R BS.775 does, without normalising:
// front left and right as they are, the centre into both at −3 dB (0.7071), each surround (side,
// back, top, wide) into its own side at −3 dB, a back or top centre into both at −3 dB; the LFE
// channel is dropped, as are channels of no known place. A front pair therefore reads as it
// would in a stereo file, and a mix that goes beyond full scale is clipped and counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a channel is heard, as far as the mix down to stereo cares.
enum class Speaker : unsigned char {
  FrontLeft,
  FrontRight,
  LeftSide,     // any other speaker on the left: surround, back, wide, top, left of centre
  RightSide,    // the same on the right
  Centre,       // front, back or top centre
  LowFrequency, // dropped
  Unassigned,   // no known place: dropped
};

// The places of count channels when the input names none: the usual orders of WAVE and FFmpeg
// (3: L R C; 4: L R BL BR; 5: L R C BL BR; 5.1: L R C LFE BL BR; 6.1: L R C LFE BC SL SR;
// 7.1: L R C LFE BL BR SL SR). Channels past the eighth are unassigned.
std::vector<Speaker> UsualSpeakers(int count);

class ChannelMix {
 public:
  // speakers: the input's channels in order; when it names no known place (empty, of another
  // length, or all unassigned), the usual places are taken. One or two channels pass through as they are, whatever their places.
  ChannelMix(int inputChannels, std::vector<Speaker> speakers);

  int InputChannels() const { return m_inputChannels; }
  // 1 for one channel in, else 2.
  int OutputChannels() const { return m_inputChannels == 1 ? 1 : 2; }
  bool MixesDown() const { return m_inputChannels > 2; }
  // What the mix does, for a notice: "6 channels mixed down to stereo (...)".
  std::string Description() const;

  // frames interleaved frames of InputChannels() in, OutputChannels() samples each out.
  // Floating point at full scale 1.0; NaN reads as silence and counts as clipped.
  void Mix(const float* in, long long frames, std::int16_t* out);
  // 16-bit samples; with one or two channels they are copied as they are.
  void Mix(const std::int16_t* in, long long frames, std::int16_t* out);

  // Samples clipped so far, and what that is for a notice ("12 samples beyond full scale were
  // clipped"; empty for none).
  long long Clipped() const { return m_clipped; }
  std::string ClippedDescription() const;

 private:
  std::int16_t Clip(double sixteenBit);

  int m_inputChannels;
  std::vector<Speaker> m_speakers;
  // Per input channel, its share of the left and the right output.
  std::vector<double> m_toLeft, m_toRight;
  long long m_clipped = 0;
};

// Reads up to frames frames through read and mixes them into out: read(chunk, count) fills chunk
// with up to count interleaved input frames and returns how many (fewer only at the end), or −1
// with its message set. Returns the frames mixed, or −1.
template <typename Sample, typename ReadChunk>
long long ReadMixed(ChannelMix& mix, std::vector<Sample>& chunk, std::int16_t* out, long long frames, ReadChunk read) {
  constexpr long long ChunkFrames = 4096;
  chunk.resize(static_cast<std::size_t>(ChunkFrames * mix.InputChannels()));
  long long done = 0;
  while (done < frames) {
    const long long want = frames - done < ChunkFrames ? frames - done : ChunkFrames;
    const long long got = read(chunk.data(), want);
    if (got < 0) return -1;
    mix.Mix(chunk.data(), got, out + done * mix.OutputChannels());
    done += got;
    if (got < want) break;
  }
  return done;
}
