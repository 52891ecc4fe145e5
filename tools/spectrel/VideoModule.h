// The module FFmpeg's libraries come with: the video writer (see VideoWriter.h) and the second
// sound reader (see MediaDecoder.h), loaded the first time either is asked for; and an output
// file as the place a video's bytes go.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tools/spectrel/MediaDecoder.h"
#include "tools/spectrel/OutputFile.h"
#include "tools/spectrel/VideoWriter.h"

// Loads the module (found beside the running program, else on the library path) and opens a
// writer; null with a message when the module or FFmpeg's libraries cannot be loaded, or the
// writer cannot be opened.
std::unique_ptr<VideoWriter> OpenVideoWriter(const VideoSettings& settings, VideoOutput& out, std::string* error);

// Loads the module and opens a decoder on input; null with *failure and a message when it
// cannot (Unavailable when the module cannot be loaded, with why).
std::unique_ptr<MediaDecoder> OpenMediaDecoder(const MediaInput& input, MediaFailure* failure, std::string* error);

// Whether FFmpeg recognises the bytes as a stream with confidence (see SpectrelProbeMedia);
// false when the module cannot be loaded.
bool ProbeMedia(const unsigned char* bytes, std::size_t size);

// An output file taking a video's bytes; seeks go to its descriptor.
class OutputFileVideo final : public VideoOutput {
 public:
  explicit OutputFileVideo(OutputFile& out) : m_out(out) {}
  bool Write(const void* data, std::size_t size) override;
  bool Seekable() const override { return m_out.Seekable(); }
  std::int64_t Seek(std::int64_t offset, int whence) override;
  bool WriteFailed(std::string* error) const override { return m_out.WriteFailed(error); }

 private:
  OutputFile& m_out;
};
