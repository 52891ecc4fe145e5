// State changes, flushing seeks, the end of the stream, quality of service and live sources:
// the control's thread runs from READY down to NULL only, any number of times, and a flush or an
// end leaves no frame of what came before.
#include <gst/app/gstappsink.h>

#include <chrono>
#include <future>

#include "gst/ReferenceControl.h"
#include "gst/VisFixture.h"

namespace {

// Threads of this process named as the element names its control's thread.
int ControlThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name == "spectrelvis";
  }
  return count;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

GstElement* Pipeline(const std::string& description) {
  StartGstreamer();
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  return pipeline;
}

// Runs to the end of the stream; false on an error or a timeout.
bool PlayToEnd(GstElement* pipeline) {
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  return ended;
}

bool SetState(GstElement* element, GstState state) {
  if (gst_element_set_state(element, state) == GST_STATE_CHANGE_FAILURE) return false;
  return gst_element_get_state(element, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
}

TEST(SpectrelvisStates, EveryCycleThroughTheStatesLeavesNothingBehind) {
  GstElement* pipeline = Pipeline(
      "audiotestsrc num-buffers=30 samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! spectrelvis name=vis "
      "! video/x-raw,width=160,height=100 ! fakesink");
  EXPECT_EQ(ControlThreads(), 0);
  ASSERT_TRUE(PlayToEnd(pipeline));
  ASSERT_TRUE(SetState(pipeline, GST_STATE_NULL));
  const int descriptors = OpenDescriptors();
  for (int cycle = 0; cycle < 12; ++cycle) {
    ASSERT_TRUE(SetState(pipeline, GST_STATE_READY));
    EXPECT_EQ(ControlThreads(), 1);
    ASSERT_TRUE(SetState(pipeline, GST_STATE_NULL));
    EXPECT_EQ(ControlThreads(), 0);
    ASSERT_TRUE(SetState(pipeline, GST_STATE_PAUSED));
    ASSERT_TRUE(SetState(pipeline, GST_STATE_READY));
    ASSERT_TRUE(SetState(pipeline, GST_STATE_PLAYING));
    ASSERT_TRUE(SetState(pipeline, GST_STATE_PAUSED));
    ASSERT_TRUE(PlayToEnd(pipeline)) << "cycle " << cycle;
    EXPECT_EQ(ControlThreads(), 1);
    ASSERT_TRUE(SetState(pipeline, GST_STATE_NULL));
    EXPECT_EQ(ControlThreads(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors) << "cycle " << cycle;
  }
  gst_object_unref(pipeline);
}

TEST(SpectrelvisStates, ChangesFromOtherThreadsWhileFramesFlowReachTheControlInTurn) {
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1");
  GValue mode = G_VALUE_INIT;
  g_value_init(&mode, g_object_class_find_property(G_OBJECT_GET_CLASS(h.Element()), "mode")->value_type);
  g_value_set_enum(&mode, SPECTREL_MODE_FIRE);
  GstHarnessThread* setter = gst_harness_stress_property_start_full(h.Get(), "mode", &mode, 100);
  GValue size = G_VALUE_INIT;
  g_value_init(&size, G_TYPE_INT);
  g_value_set_int(&size, 256);
  GstHarnessThread* resizer = gst_harness_stress_property_start_full(h.Get(), "analysis-size", &size, 150);
  const std::vector<std::int16_t> signal = TestSignal(44100, 44100, 2);
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(h.Push(signal, 300), GST_FLOW_OK);
    std::vector<GstBuffer*> frames = h.Frames();
    EXPECT_GE(frames.size(), 29u);
    Unref(frames);
  }
  EXPECT_GT(gst_harness_stress_thread_stop(setter), 0u);
  EXPECT_GT(gst_harness_stress_thread_stop(resizer), 0u);
  g_value_unset(&mode);
  g_value_unset(&size);
  int analysisSize = 0;
  g_object_get(h.Element(), "analysis-size", &analysisSize, nullptr);
  EXPECT_EQ(analysisSize, 256);
}

TEST(SpectrelvisStates, AFlushLeavesNoFrameOfWhatCameBeforeAndTheNextBeginsAtItsFirstSample) {
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1");
  const std::vector<std::int16_t> signal = TestSignal(44100, 44100, 2);
  ASSERT_EQ(h.Push(signal.data(), 20000, 4096), GST_FLOW_OK);
  std::vector<GstBuffer*> frames = h.Frames();
  ASSERT_FALSE(frames.empty());
  Unref(frames);
  // A seek to 10 s: the audio waiting for the next frame goes with the flush.
  ASSERT_TRUE(gst_harness_push_event(h.Get(), gst_event_new_flush_start()));
  ASSERT_TRUE(gst_harness_push_event(h.Get(), gst_event_new_flush_stop(TRUE)));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = segment.time = 10 * GST_SECOND;
  ASSERT_TRUE(gst_harness_push_event(h.Get(), gst_event_new_segment(&segment)));
  h.RestartTimestamps();
  ASSERT_EQ(h.Push(signal.data(), 44100, 4096, 10 * GST_SECOND), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  frames = h.Frames();
  ASSERT_EQ(frames.size(), 30u);
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(frames[0], GST_BUFFER_FLAG_DISCONT));
  for (std::size_t j = 0; j < frames.size(); ++j)
    EXPECT_EQ(GST_BUFFER_PTS(frames[j]), 10 * GST_SECOND + gst_util_uint64_scale(j, GST_SECOND, 30));
  Unref(frames);
}

// Input timestamps that jump: ahead, the frames follow them; back, the frames follow the last
// one out; either way one frame per interval of the new stretch.
struct Jump {
  GstClockTime secondStart;   // the input's timestamp of the second second
  GstClockTime firstFrameAt;  // where its frames begin
  std::size_t frames;         // of the second second
};

class TimestampJumps : public ::testing::TestWithParam<Jump> {};

TEST_P(TimestampJumps, StartANewStretchWhoseFramesNeverGoBack) {
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1");
  const std::vector<std::int16_t> signal = TestSignal(44100, 44100, 2);
  ASSERT_EQ(h.Push(signal, 1024), GST_FLOW_OK);
  h.RestartTimestamps();
  ASSERT_EQ(h.Push(signal.data(), 44100, 1024, GetParam().secondStart), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  std::vector<GstBuffer*> frames = h.Frames();
  ASSERT_EQ(frames.size(), 30 + GetParam().frames);
  for (std::size_t j = 0; j < 30; ++j) EXPECT_EQ(GST_BUFFER_PTS(frames[j]), gst_util_uint64_scale(j, GST_SECOND, 30));
  for (std::size_t j = 30; j < frames.size(); ++j)
    EXPECT_EQ(GST_BUFFER_PTS(frames[j]), GetParam().firstFrameAt + gst_util_uint64_scale(j - 30, GST_SECOND, 30));
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(frames[30], GST_BUFFER_FLAG_DISCONT));
  Unref(frames);
}

INSTANTIATE_TEST_SUITE_P(Spectrelvis, TimestampJumps,
                         ::testing::Values(Jump{5 * GST_SECOND, 5 * GST_SECOND, 30},  // a gap of 4 s
                                           Jump{0, GST_SECOND, 30},                   // back to the start
                                           // Back by 0.1 s: what overlaps the last frame is skipped.
                                           Jump{GST_SECOND * 9 / 10, GST_SECOND, 27}));

TEST(SpectrelvisStates, ASeekInAPipelineGivesTheFramesFromThereOn) {
  TempFolder folder;
  WriteWav(folder / "in.wav", TestSignal(3 * 44100, 44100, 2), 44100, 2);
  GstElement* pipeline = Pipeline("filesrc location=" + folder / "in.wav" +
                                  " ! wavparse ! spectrelvis ! video/x-raw,width=160,height=100,framerate=30/1 "
                                  "! appsink name=out sync=false");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  ASSERT_TRUE(SetState(pipeline, GST_STATE_PAUSED));
  ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                      GST_SECOND * 3 / 2));
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(SetState(pipeline, GST_STATE_PLAYING));
  std::vector<GstClockTime> times;
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    times.push_back(GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
    gst_sample_unref(sample);
  }
  ASSERT_EQ(times.size(), 45u);
  for (std::size_t j = 0; j < times.size(); ++j)
    EXPECT_EQ(times[j], GST_SECOND * 3 / 2 + gst_util_uint64_scale(j, GST_SECOND, 30));
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

TEST(SpectrelvisQos, LateFramesAreDroppedAndSaidSoWhileTheControlKeepsTime) {
  const std::vector<std::int16_t> signal = TestSignal(88200, 44100, 2);
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1");
  ASSERT_EQ(h.Push(signal.data(), 22050, 1024), GST_FLOW_OK);
  std::vector<GstBuffer*> frames = h.Frames();
  // Downstream says the frame at 0.5 s came 0.2 s late: nothing up to 0.5 + 2 x 0.2 s and a frame
  // more is drawn.
  ASSERT_TRUE(gst_harness_push_upstream_event(
      h.Get(), gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, 200 * GST_MSECOND, GST_SECOND / 2)));
  ASSERT_EQ(h.Push(signal.data() + 22050 * 2, 88200 - 22050, 1024), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  std::vector<GstBuffer*> rest = h.Frames();
  const GstClockTime earliest = GST_SECOND / 2 + 400 * GST_MSECOND + GST_SECOND / 30;
  ASSERT_FALSE(rest.empty());
  EXPECT_GT(GST_BUFFER_PTS(rest.front()), earliest);
  const std::size_t dropped = 60 - frames.size() - rest.size();
  std::size_t late = 0;
  for (std::size_t j = frames.size(); gst_util_uint64_scale(j, GST_SECOND, 30) <= earliest; ++j) ++late;
  EXPECT_EQ(dropped, late);
  std::vector<GstMessage*> qos = h.Messages(GST_MESSAGE_QOS);
  EXPECT_EQ(qos.size(), dropped);
  if (!qos.empty()) {
    guint64 processed = 0, droppedSoFar = 0;
    GstFormat format;
    gst_message_parse_qos_stats(qos.back(), &format, &processed, &droppedSoFar);
    EXPECT_EQ(format, GST_FORMAT_BUFFERS);
    EXPECT_EQ(droppedSoFar, dropped);
    EXPECT_EQ(processed, frames.size());
  }
  for (GstMessage* m : qos) gst_message_unref(m);
  // What is drawn after the drops is what the control shows at those moments.
  ReferenceControl reference(160, 100, 44100, 2);
  reference.Push(signal, 2);
  reference.End();
  GstCaps* caps = h.VideoCaps();
  for (GstBuffer* frame : rest) {
    const long long j = static_cast<long long>(gst_util_uint64_scale_round(GST_BUFFER_PTS(frame), 30, GST_SECOND));
    ASSERT_TRUE(reference.At(j, 30));
    if (RgbOf(frame, caps) != reference.Rgb()) ADD_FAILURE() << "frame " << j << " differs";
  }
  gst_caps_unref(caps);
  Unref(frames);
  Unref(rest);
}

// Downstream offers a pool of two buffers and keeps the last frame it got, as a sink that shows
// it does: the element, holding the frame it is about to push, must not wait for a third.
TEST(SpectrelvisStates, ASmallPoolDownstreamThatKeepsTheLastFrameNeverStallsTheStream) {
  VisHarness h("", "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1");
  GstPad* src = gst_element_get_static_pad(h.Element(), "src");
  struct Downstream {
    GstBuffer* last = nullptr;
    int frames = 0;
  } downstream;
  gst_pad_add_probe(
      src, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
        GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
        if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_query_parse_allocation(query, &caps, nullptr);
        GstVideoInfo video;
        gst_video_info_from_caps(&video, caps);
        GstBufferPool* pool = gst_video_buffer_pool_new();
        gst_query_add_allocation_pool(query, pool, static_cast<guint>(video.size), 2, 2);
        gst_object_unref(pool);
        return GST_PAD_PROBE_HANDLED;
      },
      nullptr, nullptr);
  gst_pad_add_probe(
      src, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        auto* d = static_cast<Downstream*>(data);
        gst_buffer_replace(&d->last, GST_PAD_PROBE_INFO_BUFFER(info));
        ++d->frames;
        return GST_PAD_PROBE_DROP;
      },
      &downstream, nullptr);
  gst_object_unref(src);
  h.SetAudio(AudioCaps("S16LE", 44100, 2));
  const std::vector<std::int16_t> signal = TestSignal(44100, 44100, 2);
  auto pushed = std::async(std::launch::async, [&] { return h.Push(signal, 8192) == GST_FLOW_OK && h.Eos(); });
  if (pushed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the stream stalled after " << downstream.frames << " frames";
    std::_Exit(1);  // the streaming thread waits for ever: nothing to tear down
  }
  EXPECT_TRUE(pushed.get());
  EXPECT_EQ(downstream.frames, 30);
  gst_buffer_replace(&downstream.last, nullptr);
}

TEST(SpectrelvisLive, FramesThatCouldOnlyArriveMoreThanAFrameLateAreNotDrawn) {
  const std::vector<std::int16_t> signal = TestSignal(88200, 44100, 2);
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1");
  gst_harness_use_testclock(h.Get());
  gst_harness_set_live(h.Get(), TRUE);
  gst_harness_set_upstream_latency(h.Get(), 50 * GST_MSECOND);
  gst_harness_query_latency(h.Get());
  constexpr GstClockTime Latency = 100 * GST_MSECOND;
  ASSERT_TRUE(gst_harness_push_upstream_event(h.Get(), gst_event_new_latency(Latency)));
  ASSERT_EQ(h.Push(signal.data(), 44100, 1024), GST_FLOW_OK);
  std::vector<GstBuffer*> inTime = h.Frames();
  EXPECT_EQ(inTime.size(), 30u);
  // The source's second second comes when the clock already says 1.5 s.
  ASSERT_TRUE(gst_harness_set_time(h.Get(), 3 * GST_SECOND / 2));
  ASSERT_EQ(h.Push(signal.data() + 44100 * 2, 44100, 1024), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  std::vector<GstBuffer*> late = h.Frames();
  ASSERT_FALSE(late.empty());
  const GstClockTime deadline = 3 * GST_SECOND / 2 - Latency - GST_SECOND / 30;
  EXPECT_GE(GST_BUFFER_PTS(late.front()), deadline);
  EXPECT_LE(GST_BUFFER_PTS(late.front()), deadline + GST_SECOND / 30);
  std::vector<GstMessage*> drops = h.Messages(GST_MESSAGE_QOS);
  EXPECT_EQ(inTime.size() + late.size() + drops.size(), 60u);
  for (GstMessage* m : drops) gst_message_unref(m);
  Unref(inTime);
  Unref(late);
}

TEST(SpectrelvisLive, KeepsUpWithALiveSourceAndSaysThePipelineIsLive) {
  GstElement* pipeline = Pipeline(
      "audiotestsrc is-live=true num-buffers=20 samplesperbuffer=1102 ! audio/x-raw,rate=44100,channels=2 "
      "! spectrelvis ! video/x-raw,width=160,height=100,framerate=30/1 ! fakesink name=out sync=true "
      "signal-handoffs=true");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  int frames = 0;
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, int* count) { ++*count; }),
                   &frames);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  GstQuery* latency = gst_query_new_latency();
  ASSERT_TRUE(gst_element_query(pipeline, latency));
  gboolean live = FALSE;
  GstClockTime least = 0;
  gst_query_parse_latency(latency, &live, &least, nullptr);
  gst_query_unref(latency);
  EXPECT_TRUE(live);
  EXPECT_GE(least, gst_util_uint64_scale_int(1024 + 1102, GST_SECOND, 44100));
  ASSERT_TRUE(PlayToEnd(pipeline));
  // One frame per interval of the 22040 frames: none dropped, none repeated.
  EXPECT_EQ(frames, 15);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

TEST(SpectrelvisMessages, EachFramePostsTheShownLevelsOfEachChannelAsTheSpectrumElementDoes) {
  const std::vector<std::int16_t> signal = TestSignal(44100, 44100, 2);
  VisHarness h(AudioCaps("S16LE", 44100, 2), "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1",
               "post-messages=true analysis-size=256");
  ASSERT_EQ(h.Push(signal, 2048), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  std::vector<GstBuffer*> frames = h.Frames();
  std::vector<GstMessage*> messages = h.Messages(GST_MESSAGE_ELEMENT);
  ASSERT_EQ(frames.size(), 30u);
  ASSERT_EQ(messages.size(), frames.size());

  ReferenceControl reference(160, 100, 44100, 2);
  spectrel_set_analysis_size(reference.Get(), 256);
  reference.Push(signal, 2);
  reference.End();
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const GstStructure* s = gst_message_get_structure(messages[j]);
    EXPECT_TRUE(gst_structure_has_name(s, "spectrum"));
    EXPECT_EQ(GST_MESSAGE_SRC(messages[j]), GST_OBJECT(h.Element()));
    GstClockTime timestamp = 0, duration = 0, running = 0, stream = 0, end = 0;
    ASSERT_TRUE(gst_structure_get_uint64(s, "timestamp", &timestamp));
    ASSERT_TRUE(gst_structure_get_uint64(s, "duration", &duration));
    ASSERT_TRUE(gst_structure_get_uint64(s, "running-time", &running));
    ASSERT_TRUE(gst_structure_get_uint64(s, "stream-time", &stream));
    ASSERT_TRUE(gst_structure_get_clock_time(s, "endtime", &end));
    EXPECT_EQ(timestamp, GST_BUFFER_PTS(frames[j]));
    EXPECT_EQ(duration, GST_BUFFER_DURATION(frames[j]));
    EXPECT_EQ(running, timestamp);
    EXPECT_EQ(stream, timestamp);
    EXPECT_EQ(end, running + duration);
    const GValue* magnitude = gst_structure_get_value(s, "magnitude");
    ASSERT_TRUE(magnitude && GST_VALUE_HOLDS_ARRAY(magnitude));
    ASSERT_EQ(gst_value_array_get_size(magnitude), 2u);
    ASSERT_TRUE(reference.At(static_cast<long long>(j), 30));
    for (int channel = 0; channel < 2; ++channel) {
      const GValue* levels = gst_value_array_get_value(magnitude, channel);
      ASSERT_TRUE(GST_VALUE_HOLDS_ARRAY(levels));
      const std::vector<float> expected = reference.Shown(channel);
      ASSERT_EQ(gst_value_array_get_size(levels), 128u);
      ASSERT_EQ(expected.size(), 128u);
      for (guint k = 0; k < 128; ++k)
        ASSERT_EQ(g_value_get_float(gst_value_array_get_value(levels, k)), expected[k])
            << "frame " << j << " bin " << k;
    }
  }
  for (GstMessage* m : messages) gst_message_unref(m);
  Unref(frames);
}

TEST(SpectrelvisMessages, TheWaveformHasNoLevelsAndPostsNone) {
  VisHarness h(AudioCaps("S16LE", 44100, 1), "video/x-raw, format=BGRx, width=160, height=100, framerate=30/1",
               "post-messages=true mode=waveform");
  ASSERT_EQ(h.Push(TestSignal(22050, 44100, 1), 1024), GST_FLOW_OK);
  std::vector<GstBuffer*> frames = h.Frames();
  EXPECT_FALSE(frames.empty());
  EXPECT_TRUE(h.Messages(GST_MESSAGE_ELEMENT).empty());
  Unref(frames);
}

}  // namespace
