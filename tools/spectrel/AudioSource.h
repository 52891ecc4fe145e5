// Where the spectrel host's audio comes from: a sound file (see SoundFile.h), standard input
// (see MediaSource.h), a capture (see AudioDevice.h), or the built-in demo signal. Every source
// gives interleaved signed 16-bit frames of one or two channels, read front to back, so memory
// stays bounded whatever the input's length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The longest input the host plays, in frames: 2^53, so that frame counts stay exact in double
// precision and times in hundredths of a frame stay far inside 64 bits (6500 years at 44100 Hz).
// Times and lengths beyond it are refused or taken as unknown.
constexpr long long MaxTimelineFrames = 1LL << 53;

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual int Rate() const = 0;
  // 1 or 2.
  virtual int Channels() const = 0;
  // Reads up to frames frames into out (Channels() values each). Returns the number read, 0 at
  // the end, or −1 with a message.
  virtual long long Read(std::int16_t* out, long long frames, std::string* error) = 0;
  // The input's length in frames when known beforehand, else −1 (a stream).
  virtual long long Frames() const { return -1; }
  // From another thread: a read waiting for input (a pipe, a capture) returns as at the end,
  // and so does every read after it. Sources that never wait ignore it.
  virtual void Interrupt() {}
};

// Raw signed 16-bit little-endian PCM on standard input, starting with the bytes already taken
// from it; a trailing partial frame is dropped.
std::unique_ptr<AudioSource> OpenRawInput(int rate, int channels, std::vector<unsigned char> taken = {});

// Says something about an input on standard error, as "spectrel: text", once per key in the
// process however often a source of that input is opened (the viewer opens a file again at each
// loop). Any thread.
void NoteAboutInput(const std::string& key, const std::string& text);

// The first frames of source (at least 1), after which it ends: a capture taken for a duration.
// Its length is known beforehand.
std::unique_ptr<AudioSource> FirstFrames(std::unique_ptr<AudioSource> source, long long frames);

// Downmixes a stereo source to one channel: each frame becomes the mean of its two samples,
// truncated toward zero.
std::unique_ptr<AudioSource> MixToMono(std::unique_ptr<AudioSource> stereo);
