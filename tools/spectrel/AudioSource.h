// Where the spectrel host's audio comes from: a sound file, raw PCM on standard input, or the
// built-in demo signal. Every source gives interleaved signed 16-bit frames of one or two
// channels, read front to back, so memory stays bounded whatever the input's length.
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
};

// A sound file: read by libsndfile when it knows the format, else by FFmpeg's libraries (see
// MediaSource.h). Other sample formats arrive converted to 16 bits: integers keep their top 16
// bits, floating point is taken at its level (see ChannelMix.h), and more than two channels are
// mixed down to stereo. Clipped samples and a mix-down are said once on standard error. Null
// with a message naming the file when it cannot be opened or read.
std::unique_ptr<AudioSource> OpenSoundFile(const std::string& path, std::string* error);
// The same from a descriptor open for reading, which the source takes (closed on failure too);
// messages call it name.
std::unique_ptr<AudioSource> OpenSoundDescriptor(int fd, const std::string& name, std::string* error);

// Raw signed 16-bit little-endian PCM on standard input, starting with the bytes already taken
// from it; a trailing partial frame is dropped.
std::unique_ptr<AudioSource> OpenRawInput(int rate, int channels, std::vector<unsigned char> taken = {});

// Says something about an input on standard error, as "spectrel: text", once per key in the
// process however often a source of that input is opened (the viewer opens a file again at each
// loop). Any thread.
void NoteAboutInput(const std::string& key, const std::string& text);

// Downmixes a stereo source to one channel: each frame becomes the mean of its two samples,
// truncated toward zero.
std::unique_ptr<AudioSource> MixToMono(std::unique_ptr<AudioSource> stereo);
