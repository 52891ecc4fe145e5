// What the element's tests share: GStreamer started on the built plugin with a registry of the
// tests' own, a test signal and its WAV file, the frames `spectrel render` draws of it, and the
// element in a GstHarness, fed buffer by buffer with timestamps from the sample count.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The built plugin only, and a registry that is not the user's.
inline void StartGstreamer() {
  static const bool started = [] {
    setenv("GST_PLUGIN_PATH", SPECTREL_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", SPECTREL_TEST_REGISTRY, 1);
    unsetenv("GST_PLUGIN_PATH_1_0");
    unsetenv("GST_REGISTRY_1_0");
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)started;
}

// Interleaved 16-bit frames that never settle: a tone on each channel (440 Hz left, 1500 Hz
// right), a sweep from 200 Hz up, and a little noise.
inline std::vector<std::int16_t> TestSignal(long long frames, int rate, int channels) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
  std::uint32_t noise = 12345;
  for (long long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double sweep = 0.25 * std::sin(2 * M_PI * (200 + 900 * t) * t);
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double tone = 0.35 * std::sin(2 * M_PI * (c == 0 ? 440.0 : 1500.0) * t);
      const double hiss = 0.02 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
      samples[static_cast<std::size_t>(i * channels + c)] =
          static_cast<std::int16_t>(std::lround(32767 * (tone + sweep + hiss)));
    }
  }
  return samples;
}

inline void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples, int rate, int channels) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of the test's own, removed with it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "spectrelvis-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs a command line; its exit status.
inline int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The frames `spectrel render` draws of a WAV file, as packed RGB frame after frame.
inline std::string RenderFrames(const TempFolder& folder, const std::string& wav, const std::string& fps, int width,
                                int height, const std::string& options = "") {
  const std::string out = folder / "render.rgb";
  const std::string command = std::string(SPECTREL_BINARY) + " render '" + wav + "' --raw '" + out + "' --fps " + fps +
                              " --geometry " + std::to_string(width) + "x" + std::to_string(height) + " " + options;
  EXPECT_EQ(RunCommand(command), 0) << command;
  return ReadBytes(out);
}

// A frame's pixels as packed RGB, whatever byte order it came in.
inline std::string RgbOf(GstBuffer* buffer, GstCaps* caps) {
  GstVideoInfo info;
  GstVideoFrame frame;
  if (!gst_video_info_from_caps(&info, caps) || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return {};
  const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
  std::string rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = format == GST_VIDEO_FORMAT_RGB ? row + 3 * x : row + 4 * x;
      const bool bgr = format == GST_VIDEO_FORMAT_BGRx || format == GST_VIDEO_FORMAT_BGRA;
      rgb.push_back(static_cast<char>(bgr ? p[2] : p[0]));
      rgb.push_back(static_cast<char>(p[1]));
      rgb.push_back(static_cast<char>(bgr ? p[0] : p[2]));
    }
  }
  gst_video_frame_unmap(&frame);
  return rgb;
}

inline std::string AudioCaps(const char* format, int rate, int channels) {
  return std::string("audio/x-raw, format=") + format + ", layout=interleaved, rate=" + std::to_string(rate) +
         ", channels=" + std::to_string(channels);
}

// Sets an object's properties from "name=value name=value", as gst-launch-1.0 does.
inline void SetProperties(GstElement* element, const std::string& properties) {
  std::istringstream words(properties);
  for (std::string word; words >> word;) {
    const std::size_t equals = word.find('=');
    gst_util_set_object_arg(G_OBJECT(element), word.substr(0, equals).c_str(), word.substr(equals + 1).c_str());
  }
}

// The element in a harness: audio caps on its sink, video caps its source may take, and
// properties set before it starts.
class VisHarness {
 public:
  VisHarness(const std::string& audioCaps, const std::string& videoCaps, const std::string& properties = "") {
    StartGstreamer();
    GstElement* element = gst_element_factory_make("spectrelvis", nullptr);
    SetProperties(element, properties);
    m_harness = gst_harness_new_with_element(element, "sink", "src");
    gst_object_unref(element);
    m_bus = gst_bus_new();
    gst_element_set_bus(m_harness->element, m_bus);
    if (!videoCaps.empty()) gst_harness_set_sink_caps_str(m_harness, videoCaps.c_str());
    if (!audioCaps.empty()) SetAudio(audioCaps);
  }
  ~VisHarness() {
    // Messages left on the bus hold the element.
    gst_bus_set_flushing(m_bus, TRUE);
    gst_harness_teardown(m_harness);
    gst_object_unref(m_bus);
  }
  VisHarness(const VisHarness&) = delete;
  VisHarness& operator=(const VisHarness&) = delete;

  GstHarness* operator->() const { return m_harness; }
  GstHarness* Get() const { return m_harness; }
  GstElement* Element() const { return m_harness->element; }
  GstBus* Bus() const { return m_bus; }

  void SetAudio(const std::string& caps) {
    gst_harness_set_src_caps_str(m_harness, caps.c_str());
    m_float = caps.find("F32LE") != std::string::npos;
    GstCaps* parsed = gst_caps_from_string(caps.c_str());
    GstStructure* s = gst_caps_get_structure(parsed, 0);
    gst_structure_get_int(s, "rate", &m_rate);
    gst_structure_get_int(s, "channels", &m_channels);
    gst_caps_unref(parsed);
  }

  // Frames of samples (16-bit; as floats with 1.0 full scale when the caps say F32LE) in buffers
  // of bufferFrames, timestamped from start by the sample count.
  GstFlowReturn Push(const std::int16_t* samples, long long frames, long long bufferFrames, GstClockTime start = 0) {
    for (long long done = 0; done < frames;) {
      const long long n = std::min(bufferFrames, frames - done);
      GstBuffer* buffer = Buffer(samples + done * m_channels, n);
      GST_BUFFER_PTS(buffer) = start + gst_util_uint64_scale_int(m_pushedFrames, GST_SECOND, m_rate);
      GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(n, GST_SECOND, m_rate);
      m_pushedFrames += n;
      done += n;
      const GstFlowReturn flow = gst_harness_push(m_harness, buffer);
      if (flow != GST_FLOW_OK) return flow;
    }
    return GST_FLOW_OK;
  }
  GstFlowReturn Push(const std::vector<std::int16_t>& samples, long long bufferFrames) {
    return Push(samples.data(), static_cast<long long>(samples.size()) / m_channels, bufferFrames);
  }
  // Timestamps begin again from start (after a seek or a gap).
  void RestartTimestamps() { m_pushedFrames = 0; }

  bool Eos() { return gst_harness_push_event(m_harness, gst_event_new_eos()); }

  // Every frame out so far.
  std::vector<GstBuffer*> Frames() {
    std::vector<GstBuffer*> frames;
    while (GstBuffer* buffer = gst_harness_try_pull(m_harness)) frames.push_back(buffer);
    return frames;
  }
  GstCaps* VideoCaps() const { return gst_pad_get_current_caps(m_harness->sinkpad); }

  // The messages on the element's bus of that type, taken off it.
  std::vector<GstMessage*> Messages(GstMessageType type) {
    std::vector<GstMessage*> messages;
    while (GstMessage* message = gst_bus_pop_filtered(m_bus, type)) messages.push_back(message);
    return messages;
  }

 private:
  GstBuffer* Buffer(const std::int16_t* samples, long long frames) {
    const std::size_t count = static_cast<std::size_t>(frames * m_channels);
    if (!m_float) {
      GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * 2, nullptr);
      gst_buffer_fill(buffer, 0, samples, count * 2);
      return buffer;
    }
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(samples[i]) / 32767.0f;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * 4, nullptr);
    gst_buffer_fill(buffer, 0, values.data(), count * 4);
    return buffer;
  }

  GstHarness* m_harness;
  GstBus* m_bus;
  int m_rate = 44100;
  int m_channels = 2;
  bool m_float = false;
  long long m_pushedFrames = 0;
};

inline void Unref(std::vector<GstBuffer*>& frames) {
  for (GstBuffer* frame : frames) gst_buffer_unref(frame);
  frames.clear();
}
