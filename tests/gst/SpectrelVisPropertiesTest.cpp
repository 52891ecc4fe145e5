// The element's properties: what they read back before and after the control exists, changes
// while frames flow (each landing between two frames, as a host's put on the control would),
// saved controls and Name=Value lines, and the errors and warnings of values the control refuses.
#include <functional>

#include "gst/ReferenceControl.h"
#include "gst/VisFixture.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 200;
const std::string Video = "video/x-raw, format=BGRx, width=320, height=200, framerate=30/1";

std::string Text(GstElement* element, const char* name) {
  GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, param->value_type);
  g_object_get_property(G_OBJECT(element), name, &value);
  gchar* text = G_VALUE_HOLDS_STRING(&value) ? g_value_dup_string(&value) : gst_value_serialize(&value);
  std::string result = text ? text : "";
  g_free(text);
  g_value_unset(&value);
  return result;
}

std::string ErrorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &error, &debug);
  else
    gst_message_parse_warning(message, &error, &debug);
  std::string text = std::string(error->message) + " | " + (debug ? debug : "");
  g_error_free(error);
  g_free(debug);
  return text;
}

struct Change {
  const char* property;
  const char* value;
  const char* readBack;                      // what the property reads afterwards
  std::function<void(spectrel*)> reference;  // the same change through the C API
};

class ChangeWhilePlaying : public ::testing::TestWithParam<Change> {};

TEST_P(ChangeWhilePlaying, LandsBetweenTwoFramesAsAPutOnTheControlWould) {
  const Change& change = GetParam();
  const std::vector<std::int16_t> signal = TestSignal(88200, 44100, 2);
  VisHarness h(AudioCaps("S16LE", 44100, 2), Video, "window=hanning");
  ASSERT_EQ(h.Push(signal.data(), 44100, 1000), GST_FLOW_OK);
  std::vector<GstBuffer*> frames = h.Frames();
  const std::size_t before = frames.size();
  gst_util_set_object_arg(G_OBJECT(h.Element()), change.property, change.value);
  EXPECT_EQ(Text(h.Element(), change.property), change.readBack);
  ASSERT_EQ(h.Push(signal.data() + 44100 * 2, 44100, 1000), GST_FLOW_OK);
  ASSERT_TRUE(h.Eos());
  std::vector<GstBuffer*> rest = h.Frames();
  frames.insert(frames.end(), rest.begin(), rest.end());
  ASSERT_EQ(frames.size(), 60u);

  ReferenceControl reference(Width, Height, 44100, 2);
  spectrel_set_window(reference.Get(), SPECTREL_WINDOW_HANNING);
  reference.Push(signal, 2);
  reference.End();
  GstCaps* caps = h.VideoCaps();
  int changedFrames = 0;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    if (j == before) change.reference(reference.Get());
    ASSERT_TRUE(reference.At(static_cast<long long>(j), 30));
    const std::string shown = RgbOf(frames[j], caps);
    if (shown != reference.Rgb()) ADD_FAILURE() << "frame " << j << " differs";
    if (j > 0 && shown != RgbOf(frames[j - 1], caps)) ++changedFrames;
  }
  EXPECT_GT(changedFrames, 0);
  gst_caps_unref(caps);
  Unref(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Spectrelvis, ChangeWhilePlaying,
    ::testing::Values(
        Change{"mode", "fire", "fire", [](spectrel* c) { spectrel_set_mode(c, SPECTREL_MODE_FIRE); }},
        Change{"window", "welch", "welch", [](spectrel* c) { spectrel_set_window(c, SPECTREL_WINDOW_WELCH); }},
        // The control takes 1000 as 1024, and putting it resets the levels even so.
        Change{"analysis-size", "1000", "1024", [](spectrel* c) { spectrel_set(c, "WindowArraySize", "1000"); }},
        Change{"analysis-size", "4096", "4096", [](spectrel* c) { spectrel_set_analysis_size(c, 4096); }},
        Change{"back-color", "0x80203040", "4280299584" /* 0xff203040 */,
               [](spectrel* c) { spectrel_set_color(c, SPECTREL_COLOR_BACK, 0x203040); }},
        Change{"left-color", "0xffff0000", "4294901760",
               [](spectrel* c) { spectrel_set_color(c, SPECTREL_COLOR_LEFT, 0xff0000); }},
        Change{"border", "raised", "raised", [](spectrel* c) { spectrel_set_border(c, SPECTREL_BORDER_RAISED); }},
        Change{"grid", "false", "false", [](spectrel* c) { spectrel_set_grid(c, 0); }},
        Change{"scale-y", "false", "false", [](spectrel* c) { spectrel_set_scales(c, 1, 0); }},
        Change{"min-level", "-45", "-45", [](spectrel* c) { spectrel_set_level_range(c, -45, 0); }},
        Change{"settings", "VisType=vtFFTGlass; ScaleFont.Size=12", "VisType=vtFFTGlass; ScaleFont.Size=12",
               [](spectrel* c) {
                 spectrel_set(c, "VisType", "vtFFTGlass");
                 spectrel_set(c, "ScaleFont.Size", "12");
               }}),
    [](const auto& info) {
      std::string name = info.param.property;
      std::erase(name, '-');
      return name + std::to_string(info.index);
    });

TEST(SpectrelvisProperties, ReadTheValuesSetBeforeTheControlAndTheControlsOwnAfter) {
  StartGstreamer();
  GstElement* element = gst_element_factory_make("spectrelvis", nullptr);
  // Defaults, as the control has them.
  EXPECT_EQ(Text(element, "mode"), "log");
  EXPECT_EQ(Text(element, "analysis-size"), "1024");
  EXPECT_EQ(Text(element, "scale-color"), "4290822336");  // 0xffc0c0c0, the button face
  EXPECT_EQ(Text(element, "right-color"), "4294967104");  // 0xffffff40
  EXPECT_EQ(Text(element, "min-level"), "-90");
  SetProperties(element, "analysis-size=1000 mode=glass min-level=10 max-level=19 back-color=0x11223344");
  EXPECT_EQ(Text(element, "analysis-size"), "1000");  // kept as set until there is a control
  ASSERT_EQ(gst_element_set_state(element, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(Text(element, "analysis-size"), "1024");
  EXPECT_EQ(Text(element, "mode"), "glass");
  // Either end of the level band may be set first; the control keeps hundredths of 90 dB.
  EXPECT_EQ(Text(element, "min-level"), "9.9000000000000004");
  EXPECT_EQ(Text(element, "max-level"), "18.899999999999999");
  EXPECT_EQ(Text(element, "back-color"), "4280431428");  // 0xff223344
  ASSERT_EQ(gst_element_set_state(element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  gst_object_unref(element);
}

TEST(SpectrelvisProperties, ASavedControlComesFirstAndTheOtherPropertiesApplyAfterIt) {
  TempFolder folder;
  const std::string saved = folder / "fire.cfb";
  ASSERT_EQ(RunCommand(std::string(SPECTREL_BINARY) +
                       " save --mode fire --size 256 --border single --geometry 200x100 '" + saved + "'"),
            0);
  const std::vector<std::int16_t> signal = TestSignal(22050, 44100, 2);
  // border is set before location, yet applies after it.
  VisHarness h(AudioCaps("S16LE", 44100, 2), Video, "border=raised location=" + saved);
  EXPECT_EQ(Text(h.Element(), "mode"), "fire");
  EXPECT_EQ(Text(h.Element(), "analysis-size"), "256");
  EXPECT_EQ(Text(h.Element(), "border"), "raised");
  ASSERT_EQ(h.Push(signal, 512), GST_FLOW_OK);
  // The picture keeps the size of the caps, not the saved control's.
  std::vector<GstBuffer*> frames = h.Frames();
  ASSERT_FALSE(frames.empty());
  for (GstBuffer* frame : frames) EXPECT_EQ(gst_buffer_get_size(frame), Width * Height * 4u);
  Unref(frames);

  // Loaded while playing, it takes over, and the picture keeps its size again.
  gst_util_set_object_arg(G_OBJECT(h.Element()), "mode", "kryptonite");
  g_object_set(h.Element(), "location", saved.c_str(), nullptr);
  for (GstMessage* m : h.Messages(GST_MESSAGE_WARNING)) {
    ADD_FAILURE() << ErrorText(m);
    gst_message_unref(m);
  }
  EXPECT_EQ(Text(h.Element(), "mode"), "fire");
  EXPECT_EQ(Text(h.Element(), "border"), "single");
  ASSERT_EQ(h.Push(signal, 512), GST_FLOW_OK);
  frames = h.Frames();
  ASSERT_FALSE(frames.empty());
  for (GstBuffer* frame : frames) EXPECT_EQ(gst_buffer_get_size(frame), Width * Height * 4u);
  Unref(frames);
}

struct Refusal {
  const char* properties;
  const char* message;  // part of the error's text
};

class RefusedAtReady : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedAtReady, FailsTheStateChangeWithAnErrorThatSaysWhy) {
  StartGstreamer();
  GstElement* element = gst_element_factory_make("spectrelvis", nullptr);
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(element, bus);
  SetProperties(element, GetParam().properties);
  EXPECT_EQ(gst_element_set_state(element, GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
  GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(ErrorText(error).find(GetParam().message), std::string::npos) << ErrorText(error);
  gst_message_unref(error);
  // Nothing was left running: the next try with good values works.
  g_object_set(element, "settings", "", "location", nullptr, nullptr);
  EXPECT_EQ(gst_element_set_state(element, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
  gst_element_set_state(element, GST_STATE_NULL);
  gst_bus_set_flushing(bus, TRUE);  // messages left hold the element
  gst_object_unref(bus);
  gst_object_unref(element);
}

INSTANTIATE_TEST_SUITE_P(Spectrelvis, RefusedAtReady,
                         ::testing::Values(Refusal{"settings=GridVisible=false;Nonsense=1", "assignment 2 (Nonsense)"},
                                           Refusal{"settings=VisType=vtNothing", "assignment 1 (VisType)"},
                                           Refusal{"settings=GridVisible", "'GridVisible' is not Name=Value"},
                                           Refusal{"settings=ArrayFrequency=8000", "assignment 1 (ArrayFrequency)"},
                                           Refusal{"location=/nonexistent/saved.cfb", "/nonexistent/saved.cfb"}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(SpectrelvisProperties, AValueRefusedWhilePlayingIsAWarningAndTheFramesGoOn) {
  const std::vector<std::int16_t> signal = TestSignal(22050, 44100, 2);
  VisHarness h(AudioCaps("S16LE", 44100, 2), Video);
  ASSERT_EQ(h.Push(signal, 1024), GST_FLOW_OK);
  g_object_set(h.Element(), "settings", "BackColor=0x102030;NoSuchThing=3", nullptr);
  std::vector<GstMessage*> warnings = h.Messages(GST_MESSAGE_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(ErrorText(warnings[0]).find("settings"), std::string::npos) << ErrorText(warnings[0]);
  EXPECT_NE(ErrorText(warnings[0]).find("NoSuchThing"), std::string::npos) << ErrorText(warnings[0]);
  for (GstMessage* m : warnings) gst_message_unref(m);
  // The lines before the refused one took.
  EXPECT_EQ(Text(h.Element(), "back-color"), "4281344016");  // 0xff302010
  EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty());
  std::vector<GstBuffer*> frames = h.Frames();
  const std::size_t before = frames.size();
  Unref(frames);
  ASSERT_EQ(h.Push(signal, 1024), GST_FLOW_OK);
  frames = h.Frames();
  EXPECT_GT(frames.size(), 0u);
  EXPECT_GT(before, 0u);
  Unref(frames);
}

TEST(SpectrelvisLatency, ReportsOneAnalysisBlockAboveUpstreamAndSaysWhenThatChanges) {
  VisHarness h(AudioCaps("S16LE", 44100, 2), Video);
  gst_harness_set_upstream_latency(h.Get(), 10 * GST_MSECOND);
  EXPECT_EQ(gst_harness_query_latency(h.Get()), 10 * GST_MSECOND + gst_util_uint64_scale_int(1024, GST_SECOND, 44100));
  EXPECT_TRUE(h.Messages(GST_MESSAGE_LATENCY).empty());
  g_object_set(h.Element(), "analysis-size", 16384, nullptr);
  std::vector<GstMessage*> latency = h.Messages(GST_MESSAGE_LATENCY);
  EXPECT_EQ(latency.size(), 1u);
  for (GstMessage* m : latency) gst_message_unref(m);
  EXPECT_EQ(gst_harness_query_latency(h.Get()), 10 * GST_MSECOND + gst_util_uint64_scale_int(16384, GST_SECOND, 44100));
  // A setting that leaves the size as it is says nothing.
  g_object_set(h.Element(), "mode", 3, nullptr);
  EXPECT_TRUE(h.Messages(GST_MESSAGE_LATENCY).empty());
}

}  // namespace
