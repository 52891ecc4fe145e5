// Sound devices through ALSA: playback of interleaved 16-bit frames, and capture as an audio
// source. ALSA's own diagnostics are kept off standard error; failures come back as one line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/spectrel/AudioSource.h"

struct _snd_pcm;

class AudioPlayback {
 public:
  // Opens the device (e.g. "default", "hw:0", "null") for rate and channels, with about
  // bufferMs of audio queued ahead of what is heard. Null with a message when it cannot.
  static std::unique_ptr<AudioPlayback> Open(const std::string& device, int rate, int channels, int bufferMs,
                                             std::string* error);
  ~AudioPlayback();
  AudioPlayback(const AudioPlayback&) = delete;
  AudioPlayback& operator=(const AudioPlayback&) = delete;

  // Queues frames, waiting while the device's buffer is full; an underrun is recovered from.
  bool Write(const std::int16_t* frames, long long count, std::string* error);
  // Frames written but not yet heard.
  long long Queued();
  // Frames the device holds at most.
  long long BufferFrames() const { return m_bufferFrames; }
  // Stops the sound where it is (what is queued stays, where the device can pause) and goes on.
  void Pause(bool paused);
  // Waits until everything written has been heard.
  void Drain();

 private:
  AudioPlayback() = default;
  _snd_pcm* m_pcm = nullptr;
  int m_channels = 0;
  long long m_bufferFrames = 0;
  bool m_canPause = false;
  bool m_paused = false;
};

// A capture as a source of blocks: each read returns what was recorded, waiting for it. Never
// ends by itself. device is "monitor" (what the desktop plays) or "pulse:NAME" (a PulseAudio or
// PipeWire source), both through libpulse (see PulseCapture.h), or else an ALSA capture device
// ("default", "hw:1").
std::unique_ptr<AudioSource> OpenCapture(const std::string& device, int rate, int channels, std::string* error);
