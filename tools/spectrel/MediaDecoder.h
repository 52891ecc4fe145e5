// The second reader of sound: whatever FFmpeg's libraries demux and decode (AAC and ALAC in MP4
// and M4A, the sound of Matroska and WebM videos, and the rest), for what libsndfile does not
// read, and for containers arriving on standard input.
//
// Like the video writer it lives in the module FFmpeg's libraries are loaded with, only when it
// is needed (see VideoModule.h). It gives the sound as it was decoded, channel for channel;
// the host mixes and converts it (see ChannelMix.h).
#pragma once

#include <cstddef>
#include <string>

#include "tools/spectrel/ChannelMix.h"

// The bytes to decode: a descriptor open for reading, after the bytes already taken from it (a
// stream whose first bytes were read to recognise it). The descriptor stays the caller's and
// must outlive the decoder; it is seeked only when it is a regular file and nothing was taken.
struct MediaInput {
  int fd = -1;
  const unsigned char* taken = nullptr;
  std::size_t takenSize = 0;
  // When not −1: a descriptor that becomes readable to stop a wait for the input's bytes, from
  // another thread; the input then reads as ended.
  int wakeFd = -1;
};

// Why an input could not be opened.
enum class MediaFailure {
  None,
  NotRecognised,  // no container or stream FFmpeg knows by its content
  NoSound,        // a container without a sound stream
  NoDecoder,      // a sound stream FFmpeg has no decoder for
  Damaged,        // recognised, but it could not be read
  CannotStream,   // a container that must be read from a file, not a pipe
  NamesOthers,    // a playlist, list or session that names other files or addresses to read
  Unavailable,    // FFmpeg's libraries could not be loaded (said by the host, never the module)
};

class MediaDecoder {
 public:
  virtual ~MediaDecoder() = default;
  virtual int Rate() const = 0;
  // At least 1.
  virtual int Channels() const = 0;
  // The place of each channel (Channels() of them), Unassigned where the input names none.
  virtual const Speaker* Speakers() const = 0;
  // The length in frames that the container states, or −1: a claim, not a promise.
  virtual long long Frames() const = 0;
  // What it is, for messages: "aac in mov,mp4,m4a,3gp,3g2,mj2".
  virtual const std::string& Description() const = 0;
  // Reads up to frames frames, interleaved, full scale 1.0 (16-bit input as s / 32767, so it
  // comes back exactly). Returns the number read, 0 at the end, −1 with a message. Packets that
  // do not decode are skipped, as players do; damage that stops the container ends the input,
  // after which Damaged() says where.
  virtual long long Read(float* out, long long frames, std::string* error) = 0;
  // Empty, or what ended the input early ("the input stops 1.2 s in: ...").
  virtual const std::string& Damage() const = 0;
};

// The module's entry point. Null with *failure set and a message when the input cannot be read:
// for NoSound the container's name, for NoDecoder the codec's and the container's, for Damaged
// what FFmpeg said, for CannotStream what to do instead, for NamesOthers the format's name;
// never the input's name. A content match is needed: a name's extension is never asked.
extern "C" MediaDecoder* SpectrelOpenMediaDecoder(const MediaInput* input, MediaFailure* failure, std::string* error);

// Whether the first bytes of a stream (size of them, all there are when fewer than 32 KiB
// arrived) hold a container or stream FFmpeg recognises with some confidence. For bytes that
// merely may be one (an MPEG sync word, which raw PCM also holds at times).
extern "C" bool SpectrelProbeMedia(const unsigned char* bytes, std::size_t size);
