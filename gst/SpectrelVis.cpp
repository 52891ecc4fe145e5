#include "gst/SpectrelVis.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include "gst/ControlSession.h"
#include "gst/VisStream.h"

GST_DEBUG_CATEGORY(spectrelvis_debug);
#define GST_CAT_DEFAULT spectrelvis_debug

G_DEFINE_TYPE(GstSpectrelVis, gst_spectrel_vis, GST_TYPE_ELEMENT)

namespace {

// What the control takes: 16-bit or float samples, one or two channels, any rate it accepts.
const char* const SinkCaps =
    "audio/x-raw, format = (string) { S16LE, F32LE }, layout = (string) interleaved, "
    "rate = (int) [ 1, 1000000 ], channels = (int) [ 1, 2 ]";
// What it draws: the byte orders it writes, from its least size up, at up to a thousand frames a
// second and down to one an hour (one advance of audio time reaches an hour). BGRx is drawn in
// place; the others cost one pass over the picture. Packed RGB comes before the formats with
// alpha, so that encoders that take both (pngenc) get a quarter fewer bytes.
const char* const SrcCaps =
    "video/x-raw, format = (string) { BGRx, RGBx, RGB, BGRA, RGBA }, "
    "width = (int) [ " G_STRINGIFY(SPECTREL_MIN_WIDTH) ", " G_STRINGIFY(SPECTREL_MAX_SIDE) " ], "
    "height = (int) [ " G_STRINGIFY(SPECTREL_MIN_HEIGHT) ", " G_STRINGIFY(SPECTREL_MAX_SIDE) " ], "
    "framerate = (fraction) [ 1/3600, 1000/1 ], pixel-aspect-ratio = (fraction) 1/1";

GstSpectrelVis* Self(GstObject* object) { return reinterpret_cast<GstSpectrelVis*>(object); }
GstSpectrelVis* Self(GObject* object) { return reinterpret_cast<GstSpectrelVis*>(object); }

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  if (id == PROP_0 || id >= PROP_COUNT) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    return;
  }
  Self(object)->session->SetProperty(id, value, g_param_spec_get_name(param));
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  if (id == PROP_0 || id >= PROP_COUNT) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    return;
  }
  Self(object)->session->GetProperty(id, value);
}

void Finalize(GObject* object) {
  GstSpectrelVis* self = Self(object);
  delete self->stream;
  delete self->session;
  G_OBJECT_CLASS(gst_spectrel_vis_parent_class)->finalize(object);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstSpectrelVis* self = Self(GST_OBJECT(element));
  switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY:
      if (!self->session->Start()) return GST_STATE_CHANGE_FAILURE;
      break;
    case GST_STATE_CHANGE_READY_TO_PAUSED: self->stream->Reset(); break;
    default: break;
  }
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(gst_spectrel_vis_parent_class)->change_state(element, transition);
  switch (transition) {
    case GST_STATE_CHANGE_PAUSED_TO_READY: self->stream->Reset(); break;
    case GST_STATE_CHANGE_READY_TO_NULL: self->session->Stop(); break;
    default: break;
  }
  return result;
}

}  // namespace

static void gst_spectrel_vis_class_init(GstSpectrelVisClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  objectClass->finalize = Finalize;
  elementClass->change_state = ChangeState;
  InstallVisProperties(objectClass);

  gst_element_class_add_pad_template(
      elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, gst_caps_from_string(SinkCaps)));
  gst_element_class_add_pad_template(
      elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(SrcCaps)));
  gst_element_class_set_static_metadata(
      elementClass, "Spectrel visualisation", "Visualization",
      "Draws the waveform or the spectrum of the audio (a line over a linear or logarithmic axis, or bars in one of "
      "three gradients) with a grid, labelled scales and a border, and posts the levels it shows",
      "The OndrelSpectrel2 developers");
  GST_DEBUG_CATEGORY_INIT(spectrelvis_debug, "spectrelvis", 0, "OndrelSpectrel2 visualisation");
  gst_type_mark_as_plugin_api(SpectrelVisModeType(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(SpectrelVisWindowType(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(SpectrelVisBorderType(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_spectrel_vis_init(GstSpectrelVis* self) {
  GstElementClass* klass = GST_ELEMENT_GET_CLASS(self);
  self->sinkPad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "sink"), "sink");
  self->srcPad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "src"), "src");
  gst_pad_set_chain_function(
      self->sinkPad, [](GstPad*, GstObject* parent, GstBuffer* buffer) { return Self(parent)->stream->Chain(buffer); });
  gst_pad_set_event_function(self->sinkPad, [](GstPad* pad, GstObject* parent, GstEvent* event) {
    return Self(parent)->stream->SinkEvent(pad, parent, event);
  });
  gst_pad_set_event_function(self->srcPad, [](GstPad* pad, GstObject* parent, GstEvent* event) {
    return Self(parent)->stream->SrcEvent(pad, parent, event);
  });
  gst_pad_set_query_function(self->srcPad, [](GstPad* pad, GstObject* parent, GstQuery* query) {
    return Self(parent)->stream->SrcQuery(pad, parent, query);
  });
  gst_element_add_pad(GST_ELEMENT(self), self->sinkPad);
  gst_element_add_pad(GST_ELEMENT(self), self->srcPad);
  self->session = new ControlSession(GST_ELEMENT(self), G_OBJECT_CLASS(klass));
  self->stream = new VisStream(GST_ELEMENT(self), self->sinkPad, self->srcPad, *self->session);
}
