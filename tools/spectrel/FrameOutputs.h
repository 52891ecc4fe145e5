// Where a frame sequence goes: numbered PNG pictures in a folder, raw RGB frames back to back in
// one file or on standard output (for another program such as FFmpeg to read), or a video file
// with the input's sound. The frames are drawn in order on the control's thread and encoded and
// written by a pool of workers (see FramePipeline.h); whatever the number of workers, the bytes
// are those a single thread writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/OptionTable.h"

class SpectrelContainer;

struct FrameOutputRequest {
  enum class Kind { None, Pictures, Raw, Video };
  Kind kind = Kind::None;
  std::string path;  // the folder, the raw file ("-": standard output), the video file
  int pngLevel = GDI_PNG_LEVEL_DEFAULT;
  int jobs = 0;          // 0: one worker per core
  bool replace = false;  // pictures may replace another run's in the folder (--force)
};

// --raw, --video, --jobs, --png-level (--frames is the render command's own).
const OptionGroup& FrameOutputOptions();
// The outputs asked for by --frames (a folder, or - for raw frames on standard output), --raw
// and --video, at most one of them, and the settings that go with them.
bool ReadFrameOutputRequest(const ParsedArguments& parsed, FrameOutputRequest* request, std::string* error);

class FrameOutput {
 public:
  // Opens the output for frames of width × height at framesPerSecond; a video takes its sound
  // from Sound. Null with a message when the output cannot be written.
  static std::unique_ptr<FrameOutput> Open(const FrameOutputRequest& request, int width, int height,
                                           double framesPerSecond, int sampleRate, int channels, std::string* error);
  virtual ~FrameOutput() = default;

  // Draws the container's view as the next frame (frames come in order from 0), shown at seconds.
  virtual bool Frame(long long index, double seconds, SpectrelContainer& container, std::string* error) = 0;
  // The next frames of the input's sound, as it is read; only a video keeps them.
  virtual bool Sound(const std::int16_t* samples, long long frames, std::string* error) = 0;
  // Waits for every frame, finishes the output and commits it; false with a message.
  virtual bool Finish(std::string* error) = 0;
  // Frames written so far.
  virtual long long Finished() const = 0;
  virtual bool WantsSound() const { return false; }
};

// A source that passes what is read from it to an output's Sound as well; a failure there ends
// the reading with its message.
std::unique_ptr<AudioSource> TapSound(std::unique_ptr<AudioSource> source, FrameOutput& output);
