// The plugin as GStreamer finds it: through GST_PLUGIN_PATH with a registry of its own, a
// Visualization element, and none of the control's libraries opened until an element goes to
// READY (its own process: nothing else here opens them).
#include <fstream>

#include "gst/VisFixture.h"

namespace {

bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(SpectrelvisPlugin, IsAVisualizationFromTheBuiltPluginThatOpensTheControlOnlyAtReady) {
  StartGstreamer();
  EXPECT_TRUE(std::filesystem::exists(SPECTREL_TEST_REGISTRY));
  GstElementFactory* factory = gst_element_factory_find("spectrelvis");
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS), "Visualization");
  GstPlugin* plugin = GST_PLUGIN(gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory)));
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(std::filesystem::path(gst_plugin_get_filename(plugin)).parent_path(),
            std::filesystem::path(SPECTREL_PLUGIN_DIR));
  EXPECT_STREQ(gst_plugin_get_name(plugin), "spectrel");
  gst_object_unref(plugin);

  GstElement* element = gst_element_factory_create(factory, nullptr);
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(Mapped("libgstspectrel.so"));
  EXPECT_FALSE(Mapped("libspectrel.so"));
  EXPECT_FALSE(Mapped("OndrelSpectrel2.so"));
  ASSERT_EQ(gst_element_set_state(element, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(Mapped("libspectrel.so"));
  EXPECT_TRUE(Mapped("OndrelSpectrel2.so"));
  gst_element_set_state(element, GST_STATE_NULL);
  gst_object_unref(element);
  gst_object_unref(factory);
}

}  // namespace
