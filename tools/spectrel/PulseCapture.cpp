#include "tools/spectrel/PulseCapture.h"

#include <dlfcn.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

constexpr char MonitorName[] = "monitor";
constexpr char PulsePrefix[] = "pulse:";
// The server's name for the monitor of its default output, which follows the default as it
// changes; PipeWire's PulseAudio server knows it too.
constexpr char DefaultMonitor[] = "@DEFAULT_MONITOR@";
// What the server hands over at a time: short enough for a live picture, long enough not to
// wake the reader for every few frames.
constexpr int FragmentMs = 20;

struct PulseSimple {
  decltype(&pa_simple_new) open = nullptr;
  decltype(&pa_simple_read) read = nullptr;
  decltype(&pa_simple_free) free = nullptr;
  decltype(&pa_strerror) describe = nullptr;
  std::string failure;  // why it could not be loaded; empty when it was
};

// Loaded once, kept for the process.
const PulseSimple& LoadPulse() {
  static std::once_flag once;
  static PulseSimple loaded;
  std::call_once(once, [] {
    void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* message = dlerror();
      loaded.failure = message ? message : "not found";
      return;
    }
    loaded.open = reinterpret_cast<decltype(&pa_simple_new)>(dlsym(library, "pa_simple_new"));
    loaded.read = reinterpret_cast<decltype(&pa_simple_read)>(dlsym(library, "pa_simple_read"));
    loaded.free = reinterpret_cast<decltype(&pa_simple_free)>(dlsym(library, "pa_simple_free"));
    // libpulse itself, which the simple API is built on, is among what it loaded.
    loaded.describe = reinterpret_cast<decltype(&pa_strerror)>(dlsym(library, "pa_strerror"));
    if (!loaded.open || !loaded.read || !loaded.free || !loaded.describe) {
      loaded = PulseSimple{};
      loaded.failure = "it lacks the simple API";
    }
  });
  return loaded;
}

class PulseCaptureSource : public AudioSource {
 public:
  PulseCaptureSource(const PulseSimple& pulse, pa_simple* stream, std::string device, int rate, int channels)
      : m_pulse(pulse), m_stream(stream), m_device(std::move(device)), m_rate(rate), m_channels(channels) {}
  ~PulseCaptureSource() override { m_pulse.free(m_stream); }
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }
  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    int code = 0;
    if (m_pulse.read(m_stream, out, static_cast<std::size_t>(frames) * 2 * static_cast<std::size_t>(m_channels), &code) <
        0) {
      *error = "capture " + m_device + ": recording failed (" + m_pulse.describe(code) + ")";
      return -1;
    }
    return frames;
  }

 private:
  const PulseSimple& m_pulse;
  pa_simple* m_stream;
  std::string m_device;
  int m_rate;
  int m_channels;
};

}  // namespace

bool IsPulseCapture(const std::string& device) {
  return device == MonitorName || device.rfind(PulsePrefix, 0) == 0;
}

std::unique_ptr<AudioSource> OpenPulseCapture(const std::string& device, int rate, int channels, std::string* error) {
  const bool monitor = device == MonitorName;
  const std::string source = monitor ? DefaultMonitor : device.substr(sizeof PulsePrefix - 1);
  if (source.empty()) {
    *error = "capture " + device + ": names no source (pulse:NAME; 'pactl list short sources' lists them)";
    return nullptr;
  }
  const PulseSimple& pulse = LoadPulse();
  if (!pulse.open) {
    *error = "capture " + device + ": libpulse cannot be loaded (" + pulse.failure + ")";
    return nullptr;
  }
  pa_sample_spec sampleFormat{};
  sampleFormat.format = PA_SAMPLE_S16LE;
  sampleFormat.rate = static_cast<std::uint32_t>(rate);
  sampleFormat.channels = static_cast<std::uint8_t>(channels);
  pa_buffer_attr buffer{};
  buffer.maxlength = static_cast<std::uint32_t>(-1);
  buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<std::uint32_t>(-1);
  const long long fragmentFrames = std::max(1LL, static_cast<long long>(rate) * FragmentMs / 1000);
  buffer.fragsize = static_cast<std::uint32_t>(fragmentFrames * channels * 2);
  int code = 0;
  pa_simple* stream =
      pulse.open(nullptr, "spectrel", PA_STREAM_RECORD, source.c_str(), "capture", &sampleFormat, nullptr, &buffer, &code);
  if (!stream) {
    if (code == PA_ERR_NOENTITY) {
      *error = "capture " + device + (monitor ? ": the sound server has no output to listen to"
                                              : ": the sound server has no source '" + source + "'");
    } else if (code == PA_ERR_CONNECTIONREFUSED || code == PA_ERR_INVALIDSERVER || code == PA_ERR_TIMEOUT) {
      *error = "capture " + device + ": no PulseAudio or PipeWire server answers (" + pulse.describe(code) + ")";
    } else {
      *error = "capture " + device + ": cannot record (" + pulse.describe(code) + ")";
    }
    return nullptr;
  }
  return std::make_unique<PulseCaptureSource>(pulse, stream, device, rate, channels);
}
