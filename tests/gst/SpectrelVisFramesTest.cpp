// The element's frames: one per frame interval, timed by the sample count, equal byte for byte
// to what `spectrel render` draws of the same sound at the same moments, whatever the buffers'
// size, through to the end of the stream.
#include "gst/VisFixture.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 200;
constexpr std::size_t FrameBytes = Width * Height * 3;

struct Stream {
  const char* name;
  const char* format;  // S16LE or F32LE
  int rate;
  int channels;
  int fpsNumerator, fpsDenominator;
  const char* renderFps;
  const char* renderOptions;  // the same settings as spectrel render options...
  const char* properties;     // ... and as the element's properties (name=value, space-separated)
  long long frames;           // of audio
  long long bufferFrames;
  const char* pictureFormat = "BGRx";
};

// Pushes the stream's signal through the element and checks every frame against the reference.
void ExpectFramesOfRender(const Stream& s) {
  TempFolder folder;
  const std::vector<std::int16_t> signal = TestSignal(s.frames, s.rate, s.channels);
  WriteWav(folder / "in.wav", signal, s.rate, s.channels);
  const std::string reference = RenderFrames(folder, folder / "in.wav", s.renderFps, Width, Height, s.renderOptions);
  ASSERT_GT(reference.size(), 0u);
  ASSERT_EQ(reference.size() % FrameBytes, 0u);

  const std::string video = std::string("video/x-raw, format=") + s.pictureFormat + ", width=" + std::to_string(Width) +
                            ", height=" + std::to_string(Height) + ", framerate=" + std::to_string(s.fpsNumerator) +
                            "/" + std::to_string(s.fpsDenominator);
  VisHarness h(AudioCaps(s.format, s.rate, s.channels), video, s.properties);
  ASSERT_EQ(h.Push(signal, s.bufferFrames), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());

  std::vector<GstBuffer*> frames = h.Frames();
  GstCaps* caps = h.VideoCaps();
  // Frame j belongs while j / fps lies before the end of the sound.
  const long long expected = static_cast<long long>(
      std::ceil(static_cast<double>(s.frames) * s.fpsNumerator / (static_cast<double>(s.rate) * s.fpsDenominator)));
  EXPECT_EQ(static_cast<long long>(frames.size()), expected);
  EXPECT_EQ(frames.size(), reference.size() / FrameBytes);
  for (std::size_t j = 0; j < frames.size() && j < reference.size() / FrameBytes; ++j) {
    const GstClockTime at = gst_util_uint64_scale(j, GST_SECOND * s.fpsDenominator, s.fpsNumerator);
    const GstClockTime next = gst_util_uint64_scale(j + 1, GST_SECOND * s.fpsDenominator, s.fpsNumerator);
    EXPECT_EQ(GST_BUFFER_PTS(frames[j]), at) << "frame " << j;
    EXPECT_EQ(GST_BUFFER_DURATION(frames[j]), next - at) << "frame " << j;
    EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(frames[j], GST_BUFFER_FLAG_DISCONT), j == 0) << "frame " << j;
    if (RgbOf(frames[j], caps) != reference.substr(j * FrameBytes, FrameBytes))
      ADD_FAILURE() << "frame " << j << " differs";
  }
  gst_caps_unref(caps);
  Unref(frames);
  // The end of the stream follows its last frame.
  GstEvent* event = nullptr;
  bool eos = false;
  while ((event = gst_harness_try_pull_event(h.Get()))) {
    eos = GST_EVENT_TYPE(event) == GST_EVENT_EOS;
    gst_event_unref(event);
  }
  EXPECT_TRUE(eos);
}

// Two seconds and a bit of stereo at 44.1 kHz, at 30 frames a second, in buffers of any size.
class BufferSizes : public ::testing::TestWithParam<std::tuple<long long, const char*>> {};

TEST_P(BufferSizes, OneFramePerIntervalEqualToSpectrelRender) {
  const auto [bufferFrames, format] = GetParam();
  ExpectFramesOfRender({"", format, 44100, 2, 30, 1, "30", "", "", 88200 + 333, bufferFrames});
}

INSTANTIATE_TEST_SUITE_P(Spectrelvis, BufferSizes,
                         ::testing::Combine(::testing::Values(64, 100, 441, 1024, 4096, 8192),
                                            ::testing::Values("S16LE", "F32LE")),
                         [](const auto& info) {
                           return std::get<1>(info.param) + std::string("_") + std::to_string(std::get<0>(info.param));
                         });

// Other rates, channel counts, frame rates and settings.
class Streams : public ::testing::TestWithParam<Stream> {};

TEST_P(Streams, EqualToSpectrelRender) { ExpectFramesOfRender(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Spectrelvis, Streams,
    ::testing::Values(Stream{"Mono48kFireHanning", "S16LE", 48000, 1, 25, 1, "25", "--mode fire --window hanning",
                             "mode=fire window=hanning", 72000, 1000, "RGBx"},
                      Stream{"Stereo22kNtscGlass4096", "S16LE", 22050, 2, 30000, 1001, "29.97002997002997",
                             "--mode glass --size 4096", "mode=glass analysis-size=4096", 50000, 777, "RGB"},
                      Stream{"FloatMono8kWaveformRaised", "F32LE", 8000, 1, 24, 1, "24",
                             "--mode analog --border raised", "mode=waveform border=raised", 16000, 160, "BGRA"},
                      Stream{"Stereo60FpsKryptonite64", "S16LE", 44100, 2, 60, 1, "60", "--size 64 --mode kryptonite",
                             "analysis-size=64 mode=kryptonite", 30000, 4096, "RGBA"},
                      // Shorter than one block: sent whole at the end, as spectrel render sends a short file.
                      Stream{"ShorterThanABlock", "S16LE", 44100, 2, 30, 1, "30", "", "", 700, 256}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrelvisEnd, EndWithoutSoundGivesNoFramesAndPassesTheEndOn) {
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=320, height=200, framerate=30/1");
  ASSERT_TRUE(h.Eos());
  std::vector<GstBuffer*> frames = h.Frames();
  EXPECT_TRUE(frames.empty());
  Unref(frames);
  bool eos = false;
  while (GstEvent* event = gst_harness_try_pull_event(h.Get())) {
    eos = eos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
    gst_event_unref(event);
  }
  EXPECT_TRUE(eos);
}

}  // namespace
