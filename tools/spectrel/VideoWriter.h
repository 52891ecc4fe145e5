// A video file of the control's frames with the input's sound, encoded and muxed with FFmpeg's
// libraries. The container follows the file's extension (.mp4, .mkv, .webm); the picture is
// H.264 where that encoder is present and a free codec otherwise (VP9 in WebM and Matroska,
// MPEG-4 part 2 in MP4); the sound is AAC in MP4, FLAC in Matroska and Opus (or Vorbis) in WebM.
// The bytes go to an output file (see OutputFile.h), so the video is written whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class OutputFile;

struct VideoSettings {
  std::string name;  // the file's name: its extension picks the container
  int width = 0;     // of the frames; odd sizes are encoded one column or row larger, the last
  int height = 0;    // one repeated, as 4:2:0 pictures need even sizes
  double framesPerSecond = 25;
  int sampleRate = 44100;  // of the sound; 0 for none
  int channels = 2;        // 1 or 2
};

// Frames and sound may be added from different threads (one thread each at a time); the calls
// are serialised here, and the muxer interleaves the two by their times.
class VideoWriter {
 public:
  // The encoders and the muxer, with out taking the bytes; null with a message naming the file
  // when the extension names no container or no encoder for it can be opened.
  static std::unique_ptr<VideoWriter> Open(const VideoSettings& settings, OutputFile& out, std::string* error);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // The next frame: width × height pixels 0x00RRGGBB, rows top-down, stride in pixels.
  bool AddFrame(const std::uint32_t* bits, int stride, std::string* error);
  // The next frames of sound, interleaved 16-bit samples of the settings' channels.
  bool AddSound(const std::int16_t* samples, long long frames, std::string* error);
  // Flushes the encoders and finishes the file (the output is then ready to commit).
  bool Finish(std::string* error);

  // The codecs chosen, by FFmpeg's names.
  const char* VideoCodec() const;
  const char* SoundCodec() const;  // null without sound

  struct State;

 private:
  explicit VideoWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// Whether the name's extension is one VideoWriter writes.
bool IsVideoName(const std::string& name);
