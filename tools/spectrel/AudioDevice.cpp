#include "tools/spectrel/AudioDevice.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <vector>

#include "tools/spectrel/PulseCapture.h"

namespace {

// ALSA writes its own diagnostics to standard error from inside the library (a missing card,
// an unknown device name); the caller reports the failure instead, in one line.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// The handler is global to the process, so a function-local static installs it once, on the first
// open, even when threads race here.
void QuietAlsa() {
  static const bool quiet = [] {
    snd_lib_error_set_handler(&IgnoreAlsaMessage);
    return true;
  }();
  (void)quiet;
}

std::string Reason(const std::string& device, const char* what, int code) {
  return "audio device '" + device + "': " + what + " (" + snd_strerror(code) + ")";
}

// The latency goes to ALSA in microseconds, so a bufferMs of 100 becomes 100000. On failure the
// handle stays open and the caller must close it.
bool Configure(snd_pcm_t* pcm, const std::string& device, int rate, int channels, int bufferMs, std::string* error) {
  // Resampling is allowed, so a device that runs at another rate still plays at the right speed.
  const int set = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     static_cast<unsigned>(channels), static_cast<unsigned>(rate), 1,
                                     static_cast<unsigned>(bufferMs) * 1000u);
  if (set < 0) {
    *error = Reason(device, "cannot take 16-bit audio at that rate and channel count", set);
    return false;
  }
  return true;
}

class CaptureSource : public AudioSource {
 public:
  CaptureSource(snd_pcm_t* pcm, int rate, int channels) : m_pcm(pcm), m_rate(rate), m_channels(channels) {}
  ~CaptureSource() override { snd_pcm_close(m_pcm); }
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }
  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    for (;;) {
      // ALSA counts frames here, not samples, so out needs room for frames times m_channels
      // values.
      const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, out, static_cast<snd_pcm_uframes_t>(frames));
      if (got >= 0) return got;
      // An overrun loses what the device could not hold; recording goes on after it.
      if (snd_pcm_recover(m_pcm, static_cast<int>(got), 1) < 0) {
        *error = std::string("audio capture failed (") + snd_strerror(static_cast<int>(got)) + ")";
        return -1;
      }
    }
  }

 private:
  snd_pcm_t* m_pcm;
  int m_rate;
  int m_channels;
};

}  // namespace

std::unique_ptr<AudioPlayback> AudioPlayback::Open(const std::string& device, int rate, int channels, int bufferMs,
                                                   std::string* error) {
  QuietAlsa();
  snd_pcm_t* pcm = nullptr;
  const int opened = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (opened < 0) {
    *error = Reason(device, "cannot be opened for playback", opened);
    return nullptr;
  }
  if (!Configure(pcm, device, rate, channels, bufferMs, error)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  std::unique_ptr<AudioPlayback> playback(new AudioPlayback);
  playback->m_pcm = pcm;
  playback->m_channels = channels;
  snd_pcm_uframes_t buffer = 0, period = 0;
  // If ALSA does not report the size, it is worked out from the request: 44100 Hz and 100 ms give
  // 4410 frames.
  playback->m_bufferFrames = snd_pcm_get_params(pcm, &buffer, &period) == 0 ? static_cast<long long>(buffer)
                                                                             : static_cast<long long>(rate) * bufferMs / 1000;
  snd_pcm_hw_params_t* params = nullptr;
  // When either query fails, m_canPause stays false and Pause uses its drop and prepare path.
  if (snd_pcm_hw_params_malloc(&params) == 0) {
    if (snd_pcm_hw_params_current(pcm, params) == 0) playback->m_canPause = snd_pcm_hw_params_can_pause(params) == 1;
    snd_pcm_hw_params_free(params);
  }
  return playback;
}

AudioPlayback::~AudioPlayback() {
  if (m_pcm) snd_pcm_close(m_pcm);
}

bool AudioPlayback::Write(const std::int16_t* frames, long long count, std::string* error) {
  if (m_paused) Pause(false);
  while (count > 0) {
    snd_pcm_sframes_t put = snd_pcm_writei(m_pcm, frames, static_cast<snd_pcm_uframes_t>(count));
    if (put < 0) {
      // An underrun (the device ran dry) or a suspend: start again where we are.
      if (snd_pcm_recover(m_pcm, static_cast<int>(put), 1) < 0) {
        *error = std::string("audio playback failed (") + snd_strerror(static_cast<int>(put)) + ")";
        return false;
      }
      // Nothing was taken from the buffer, so the same frames are offered again.
      continue;
    }
    // The pointer moves by samples and count by frames: 512 stereo frames advance it by 1024
    // values.
    frames += static_cast<long long>(put) * m_channels;
    count -= put;
  }
  return true;
}

long long AudioPlayback::Queued() {
  snd_pcm_sframes_t delay = 0;
  // The delay can be negative after an underrun; that and an error both count as nothing queued.
  if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0) return 0;
  return delay;
}

void AudioPlayback::Pause(bool paused) {
  if (paused == m_paused) return;
  // The flag records what was asked for, whichever way the device gets there. If the pause call is
  // refused, control falls through to drop or prepare.
  m_paused = paused;
  if (m_canPause && snd_pcm_pause(m_pcm, paused ? 1 : 0) == 0) return;
  // A device that cannot pause drops what it holds; it is prepared again to go on.
  if (paused) {
    snd_pcm_drop(m_pcm);
  } else {
    snd_pcm_prepare(m_pcm);
  }
}

void AudioPlayback::Drain() {
  if (m_paused) Pause(false);
  snd_pcm_drain(m_pcm);
}

std::unique_ptr<AudioSource> OpenCapture(const std::string& device, int rate, int channels, std::string* error) {
  if (IsPulseCapture(device)) return OpenPulseCapture(device, rate, channels, error);
  QuietAlsa();
  snd_pcm_t* pcm = nullptr;
  const int opened = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  if (opened < 0) {
    *error = Reason(device, "cannot be opened for capture", opened);
    return nullptr;
  }
  if (!Configure(pcm, device, rate, channels, 100, error)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<CaptureSource>(pcm, rate, channels);
}
