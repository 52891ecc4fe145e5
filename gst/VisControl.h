// The element's control, driven through the C API on the element's control thread: created at
// READY, given the application's values, told the audio's format, fed, advanced to each output
// frame's moment on audio time and drawn straight into the frame's buffer.
//
// Every member runs on the control thread (ControlThread); the control belongs to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gst/SpectrelLibrary.h"
#include "gst/VisProperties.h"

// A moment of the audio: numerator / denominator seconds after its start.
struct AudioMoment {
  long long numerator = 0;
  long long denominator = 1;
};

// Three bytes a pixel, red first: drawn as RGBx and packed, for encoders that take no fourth
// byte (pngenc among them).
constexpr int PackedRgbPixels = -1;

// One output frame's work: push the audio that came, move to the frame's moment, draw.
struct FrameStep {
  bool restart = false;  // a new stretch of audio begins: time starts again at 0
  // Audio pushed first: interleaved frames in the stream's format.
  const void* audio = nullptr;
  long long audioFrames = 0;
  bool endAudio = false;  // no more audio comes in this stretch
  AudioMoment moment;     // the frame's
  AudioMoment next;       // the following frame's
  // Where the frame is drawn, or null to move on without drawing.
  void* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  int format = SPECTREL_PIXELS_BGRX;  // or PackedRgbPixels
  bool wantLevels = false;

  // Results.
  bool failed = false;
  std::string error;
  bool reached = false;   // the control is at the moment (and drew it when asked)
  long long need = 0;     // frames from the start that must have been pushed to reach the moment,
                          // or, once reached, the next frame's
  int levelChannels = 0;  // 0 in the waveform mode, which has samples rather than levels
  std::vector<float> levels[2];
  std::string levelsError;  // why the levels could not be read, when they could not
};

class VisControl {
 public:
  // A control of width x height pixels; null with the reason when it cannot be made.
  static std::unique_ptr<VisControl> Create(const SpectrelLibrary& library, int width, int height, std::string* error);
  ~VisControl();
  VisControl(const VisControl&) = delete;
  VisControl& operator=(const VisControl&) = delete;

  // The application's values that were set, in the order of the properties' numbers (spectrel's
  // order), the two ends of the level range together.
  bool ApplyAll(const VisSettings& settings, std::string* error);
  // One property, changed while the control exists.
  bool Apply(guint id, const GValue* value, std::string* error);
  bool Read(guint id, GValue* value);
  int AnalysisSize();

  // The format of the audio from now on; time starts again at 0.
  bool SetFormat(int rate, int channels, bool isFloat, std::string* error);
  void Run(FrameStep& step);

 private:
  bool Draw(const FrameStep& step);

  VisControl(const SpectrelLibrary& library, spectrel* control, int width, int height);
  // A saved control or an extent in the settings brings its own size; the picture keeps the
  // size of the stream.
  bool KeepSize(std::string* error);
  bool Failed(const std::string& what, std::string* error);

  const SpectrelLibrary& m_library;
  spectrel* m_control;
  int m_width;
  int m_height;
  int m_channels = 2;
  bool m_float = false;
  std::vector<std::uint32_t> m_unpacked;  // a frame drawn on its way to packed RGB
};
