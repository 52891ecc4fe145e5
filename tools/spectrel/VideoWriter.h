// A video file of the control's frames with the input's sound, encoded and muxed with FFmpeg's
// libraries. The container follows the file's extension (.mp4, .mkv, .webm); the picture is
// H.264 where that encoder is present and a free codec otherwise (VP9 in WebM and Matroska,
// MPEG-4 part 2 in MP4); the sound is AAC in MP4, FLAC in Matroska and Opus (or Vorbis) in WebM.
// The bytes go to an output the caller gives (in the tool, an output file: see OutputFile.h, so
// the video is written whole or not at all).
//
// FFmpeg's libraries are many and large, and loading them would cost every run of the tool more
// than a short render takes, so the writer lives in a module of its own, loaded only for a video
// (see VideoModule.h).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class VideoContainer { Mp4, Matroska, WebM };

// The container a file name's extension names, if any.
inline std::optional<VideoContainer> VideoContainerOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name[dot - 1] == '/') return std::nullopt;
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension == ".mp4") return VideoContainer::Mp4;
  if (extension == ".mkv") return VideoContainer::Matroska;
  if (extension == ".webm") return VideoContainer::WebM;
  return std::nullopt;
}

// Where a video's bytes go.
class VideoOutput {
 public:
  virtual ~VideoOutput() = default;
  // Appends the bytes at the current place; false when they could not be written.
  virtual bool Write(const void* data, std::size_t size) = 0;
  // Whether the muxer may go back to fill in what it learns at the end.
  virtual bool Seekable() const = 0;
  // Moves the current place as lseek does (SEEK_SET, SEEK_CUR, SEEK_END); the new place, or −1.
  virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
  // A message for a write that failed, naming the output; false when none did.
  virtual bool WriteFailed(std::string* error) const = 0;
};

struct VideoSettings {
  std::string name;  // the file's name: its extension picks the container
  int width = 0;     // of the frames; odd sizes are encoded one column or row larger, the last
  int height = 0;    // one repeated, as 4:2:0 pictures need even sizes
  double framesPerSecond = 25;
  int sampleRate = 44100;  // of the sound; 0 for none
  int channels = 2;        // 1 or 2
};

// A picture in the encoder's own colour form and size. Converting a frame is as much work as
// encoding it, so it is done where the frame was drawn, on any thread: each frame slot keeps a
// picture of its own and converts into it again and again.
class VideoPicture {
 public:
  virtual ~VideoPicture() = default;
  // Converts a frame of the settings' size: pixels 0x00RRGGBB, rows top-down, stride in pixels.
  // One call at a time for a picture; pictures of one writer convert at the same time.
  virtual bool Convert(const std::uint32_t* bits, int stride, std::string* error) = 0;
};

// The writer encodes pictures as they come, one thread at a time and in order. The sound is
// encoded on a thread of the writer's own: the muxer takes the two streams' packets and only
// interleaves them by their times.
class VideoWriter {
 public:
  virtual ~VideoWriter() = default;
  // A picture to convert frames into, on any thread; null with a message when it cannot be made.
  virtual std::unique_ptr<VideoPicture> NewPicture(std::string* error) = 0;
  // The next frame, converted. The picture may be converted again once this returns.
  virtual bool AddPicture(VideoPicture& picture, std::string* error) = 0;
  // The next frame from its pixels (see Convert): a picture of the writer's own converted and added.
  virtual bool AddFrame(const std::uint32_t* bits, int stride, std::string* error) = 0;
  // The next frames of sound, interleaved 16-bit samples of the settings' channels, from one
  // thread at a time. They are queued for the sound thread and the call returns; when 16 MB of
  // sound wait already, it waits for room. A failure of the sound thread is reported
  // by the next call.
  virtual bool AddSound(const std::int16_t* samples, long long frames, std::string* error) = 0;
  // Encodes the sound still queued, flushes the encoders and finishes the file (the output is
  // then ready to commit).
  virtual bool Finish(std::string* error) = 0;
  // The codecs chosen, by FFmpeg's names.
  virtual const char* VideoCodec() const = 0;
  virtual const char* SoundCodec() const = 0;  // null without sound
};

// The module's entry point: the encoders and the muxer, with out taking the bytes; null with a
// message naming the file when its extension names no container or no encoder for it opens.
extern "C" VideoWriter* SpectrelOpenVideoWriter(const VideoSettings* settings, VideoOutput* out, std::string* error);
