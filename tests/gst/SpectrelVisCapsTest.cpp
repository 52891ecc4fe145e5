// The formats the element takes and gives, what it picks where downstream leaves a choice, and
// new formats in the middle of a stream: a new picture size or frame rate from downstream, a new
// audio format from upstream.
#include "gst/VisFixture.h"

namespace {

constexpr GstClockTime Frame30 = GST_SECOND / 30;

GstCaps* Caps(const std::string& text) { return gst_caps_from_string(text.c_str()); }

bool SinkAccepts(GstElement* element, const std::string& caps) {
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  GstCaps* parsed = Caps(caps);
  const bool accepted = gst_pad_query_accept_caps(pad, parsed);
  gst_caps_unref(parsed);
  gst_object_unref(pad);
  return accepted;
}

TEST(SpectrelvisCaps, TakesSixteenBitAndFloatMonoAndStereoAtTheControlsRates) {
  StartGstreamer();
  GstElement* element = gst_element_factory_make("spectrelvis", nullptr);
  ASSERT_NE(element, nullptr);
  for (const char* caps : {"audio/x-raw, format=S16LE, layout=interleaved, rate=44100, channels=2",
                           "audio/x-raw, format=S16LE, layout=interleaved, rate=8000, channels=1",
                           "audio/x-raw, format=F32LE, layout=interleaved, rate=96000, channels=2",
                           "audio/x-raw, format=F32LE, layout=interleaved, rate=1, channels=1",
                           "audio/x-raw, format=S16LE, layout=interleaved, rate=1000000, channels=2"})
    EXPECT_TRUE(SinkAccepts(element, caps)) << caps;
  for (const char* caps : {"audio/x-raw, format=S32LE, layout=interleaved, rate=44100, channels=2",
                           "audio/x-raw, format=U8, layout=interleaved, rate=44100, channels=2",
                           "audio/x-raw, format=S16BE, layout=interleaved, rate=44100, channels=2",
                           "audio/x-raw, format=F64LE, layout=interleaved, rate=44100, channels=2",
                           "audio/x-raw, format=S16LE, layout=interleaved, rate=44100, channels=3",
                           "audio/x-raw, format=S16LE, layout=non-interleaved, rate=44100, channels=2",
                           "audio/x-raw, format=S16LE, layout=interleaved, rate=1000001, channels=2",
                           "audio/x-raw, format=S16LE, layout=interleaved, rate=0, channels=2",
                           "video/x-raw, format=BGRx, width=320, height=200"})
    EXPECT_FALSE(SinkAccepts(element, caps)) << caps;
  gst_object_unref(element);
}

struct Choice {
  const char* downstream;  // what the peer of the source pad takes
  const char* picked;      // the caps the element sets
};

class PictureChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(PictureChoice, PicksWhatDownstreamTakesAndEightHundredByFourHundredAtThirtyWhereItDoesNotSay) {
  VisHarness h(AudioCaps("S16LE", 44100, 2), GetParam().downstream);
  const std::vector<std::int16_t> signal = TestSignal(4410, 44100, 2);
  ASSERT_EQ(h.Push(signal, 1024), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  GstCaps* caps = h.VideoCaps();
  ASSERT_NE(caps, nullptr);
  GstCaps* expected = Caps(GetParam().picked);
  EXPECT_TRUE(gst_caps_is_equal(caps, expected)) << gst_caps_to_string(caps);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, expected));
  gst_caps_unref(expected);
  gst_caps_unref(caps);
  // The frames of 0.1 s, of the size picked.
  std::vector<GstBuffer*> frames = h.Frames();
  EXPECT_EQ(frames.size(), gst_util_uint64_scale_ceil(1, info.fps_n, 10 * info.fps_d));
  for (GstBuffer* frame : frames) EXPECT_EQ(gst_buffer_get_size(frame), info.size);
  Unref(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Spectrelvis, PictureChoice,
    ::testing::Values(Choice{"video/x-raw",
                             "video/x-raw, format=BGRx, width=800, height=400, framerate=30/1, pixel-aspect-ratio=1/1"},
                      Choice{"video/x-raw, format=RGBx, width=320, height=200, framerate=15/1",
                             "video/x-raw, format=RGBx, width=320, height=200, framerate=15/1, pixel-aspect-ratio=1/1"},
                      // pngenc's formats: packed RGB before RGBA.
                      Choice{"video/x-raw, format={ RGBA, RGB, GRAY8, GRAY16_BE }",
                             "video/x-raw, format=RGB, width=800, height=400, framerate=30/1, pixel-aspect-ratio=1/1"},
                      Choice{"video/x-raw, width=[ 100, 200 ], height=[ 500, 600 ], framerate=[ 60/1, 120/1 ]",
                             "video/x-raw, format=BGRx, width=200, height=500, framerate=60/1, pixel-aspect-ratio=1/1"},
                      Choice{
                          "video/x-raw, format=BGRA, width=80, height=50, framerate=1000/1",
                          "video/x-raw, format=BGRA, width=80, height=50, framerate=1000/1, pixel-aspect-ratio=1/1"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(SpectrelvisCaps, DownstreamThatTakesNoPictureItDrawsFailsNegotiationWithAnError) {
  for (const char* downstream : {"video/x-raw, format=I420", "video/x-raw, width=79", "video/x-raw, height=8193",
                                 "video/x-raw, framerate=2000/1", "video/x-raw, pixel-aspect-ratio=4/3"}) {
    VisHarness h("", downstream);
    GstPad* sink = gst_element_get_static_pad(h.Element(), "sink");
    gst_pad_send_event(sink, gst_event_new_stream_start("audio"));
    GstCaps* audio = Caps(AudioCaps("S16LE", 44100, 2));
    EXPECT_FALSE(gst_pad_send_event(sink, gst_event_new_caps(audio))) << downstream;
    gst_caps_unref(audio);
    gst_object_unref(sink);
    std::vector<GstMessage*> errors = h.Messages(GST_MESSAGE_ERROR);
    EXPECT_EQ(errors.size(), 1u) << downstream;
    for (GstMessage* m : errors) gst_message_unref(m);
  }
}

// Two seconds of stereo through the element: the first second at 320 x 200 and 30/1, then
// downstream takes only the second caps and asks for a new negotiation, then the second second;
// with the frames of each half, the caps at the end, and spectrel render's frames of the whole
// sound at the second caps' size and rate.
struct Renegotiated {
  std::vector<GstBuffer*> before, after;
  GstCaps* caps = nullptr;
  std::string rendered;
  ~Renegotiated() {
    Unref(before);
    Unref(after);
    if (caps) gst_caps_unref(caps);
  }
};

void Renegotiate(int width, int height, int fps, long long bufferFrames, Renegotiated* r) {
  TempFolder folder;
  const std::vector<std::int16_t> signal = TestSignal(88200, 44100, 2);
  WriteWav(folder / "in.wav", signal, 44100, 2);
  r->rendered = RenderFrames(folder, folder / "in.wav", std::to_string(fps), width, height);
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=320, height=200, framerate=30/1");
  ASSERT_EQ(h.Push(signal.data(), 44100, bufferFrames), GST_FLOW_OK);
  r->before = h.Frames();
  const std::string second = "video/x-raw, format=BGRx, width=" + std::to_string(width) +
                             ", height=" + std::to_string(height) + ", framerate=" + std::to_string(fps) + "/1";
  gst_harness_set_sink_caps_str(h.Get(), second.c_str());
  ASSERT_TRUE(gst_harness_push_upstream_event(h.Get(), gst_event_new_reconfigure()));
  ASSERT_EQ(h.Push(signal.data() + 44100 * 2, 44100, bufferFrames), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  r->after = h.Frames();
  r->caps = h.VideoCaps();
}

TEST(SpectrelvisRenegotiation, ANewSizeFromDownstreamDrawsTheSameMomentsAtThatSize) {
  Renegotiated r;
  ASSERT_NO_FATAL_FAILURE(Renegotiate(400, 240, 30, 1024, &r));
  constexpr std::size_t LargeBytes = 400 * 240 * 3;
  ASSERT_FALSE(r.before.empty());
  ASSERT_FALSE(r.after.empty());
  EXPECT_EQ(r.before.size() + r.after.size(), 60u);
  for (GstBuffer* frame : r.before) EXPECT_EQ(gst_buffer_get_size(frame), 320u * 200 * 4);
  for (std::size_t i = 0; i < r.after.size(); ++i) {
    const std::size_t j = r.before.size() + i;
    EXPECT_EQ(GST_BUFFER_PTS(r.after[i]), gst_util_uint64_scale(j, GST_SECOND, 30));
    if (RgbOf(r.after[i], r.caps) != r.rendered.substr(j * LargeBytes, LargeBytes))
      ADD_FAILURE() << "frame " << j << " differs";
  }
}

TEST(SpectrelvisRenegotiation, ANewFrameRateContinuesAfterTheLastFrameOnTheNewIntervals) {
  Renegotiated r;
  ASSERT_NO_FATAL_FAILURE(Renegotiate(320, 200, 15, 441, &r));
  constexpr std::size_t Bytes = 320 * 200 * 3;
  ASSERT_FALSE(r.before.empty());
  ASSERT_FALSE(r.after.empty());
  const GstClockTime lastEnd = GST_BUFFER_PTS(r.before.back()) + GST_BUFFER_DURATION(r.before.back());
  // The first frame at 15/1 is the first of its intervals at or after the end of the last.
  const GstClockTime first = GST_BUFFER_PTS(r.after.front());
  EXPECT_GE(first, lastEnd);
  EXPECT_LT(first, lastEnd + GST_SECOND / 15);
  for (GstBuffer* frame : r.after) {
    const GstClockTime pts = GST_BUFFER_PTS(frame);
    const guint64 k = gst_util_uint64_scale_round(pts, 15, GST_SECOND);
    EXPECT_EQ(pts, gst_util_uint64_scale(k, GST_SECOND, 15));
    EXPECT_EQ(GST_BUFFER_DURATION(frame), gst_util_uint64_scale(k + 1, GST_SECOND, 15) - pts);
    if (RgbOf(frame, r.caps) != r.rendered.substr(k * Bytes, Bytes)) ADD_FAILURE() << "frame at " << pts << " differs";
  }
  EXPECT_EQ(GST_BUFFER_PTS(r.after.back()), gst_util_uint64_scale(29, GST_SECOND, 15));  // the last before 2 s
}

TEST(SpectrelvisRenegotiation, ANewAudioFormatEndsTheFirstStretchAndGoesOnWithoutGoingBack) {
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=320, height=200, framerate=30/1");
  const std::vector<std::int16_t> stereo = TestSignal(44100 + 500, 44100, 2);
  ASSERT_EQ(h.Push(stereo, 1024), GST_FLOW_OK);
  // The first stretch's frames up to its end: j / 30 < 44600 / 44100.
  h.SetAudio(AudioCaps("F32LE", 48000, 1));
  std::vector<GstBuffer*> first = h.Frames();
  EXPECT_EQ(first.size(), 31u);
  const GstClockTime end = gst_util_uint64_scale_int(44100 + 500, GST_SECOND, 44100);
  h.RestartTimestamps();
  const std::vector<std::int16_t> mono = TestSignal(48000, 48000, 1);
  ASSERT_EQ(h.Push(mono.data(), 48000, 960, end), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  std::vector<GstBuffer*> second = h.Frames();

  ASSERT_FALSE(second.empty());
  // From the new stretch's start, on its own intervals, none before the last frame's end.
  const GstClockTime lastEnd = GST_BUFFER_PTS(first.back()) + GST_BUFFER_DURATION(first.back());
  EXPECT_GE(GST_BUFFER_PTS(second.front()), lastEnd);
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(second.front(), GST_BUFFER_FLAG_DISCONT));
  GstClockTime previous = GST_BUFFER_PTS(second.front()) - 1;
  for (GstBuffer* frame : second) {
    EXPECT_GT(GST_BUFFER_PTS(frame), previous);
    previous = GST_BUFFER_PTS(frame);
  }
  // Frames j / 30 after the new start, from the first not before the last frame's end, up to 1 s.
  const guint64 skipped = gst_util_uint64_scale_ceil(lastEnd - end, 30, GST_SECOND);
  EXPECT_EQ(second.size(), 30 - skipped);
  EXPECT_EQ(GST_BUFFER_PTS(second.front()), end + gst_util_uint64_scale(skipped, GST_SECOND, 30));
  Unref(first);
  Unref(second);
}

}  // namespace
