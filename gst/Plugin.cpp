// The plugin libgstspectrel.so: the element spectrelvis. Loading or scanning it opens none of the
// control's libraries; the first element to go to READY does.
#include <gst/gst.h>

#include "gst/SpectrelVis.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
  return gst_element_register(plugin, "spectrelvis", GST_RANK_NONE, gst_spectrel_vis_get_type());
}

}  // namespace

// The project names no licence; "unknown" is the value GStreamer keeps for that.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, spectrel, "The OndrelSpectrel2 visualisation control",
                  PluginInit, PLUGIN_VERSION, "unknown", "OndrelSpectrel2", "OndrelSpectrel2")
