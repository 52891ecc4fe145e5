// spectrelvis: the OndrelSpectrel2 control as a GStreamer visualisation element. Raw audio in
// (16-bit or float, mono or stereo), raw video out (BGRx, RGBx, BGRA or RGBA), one frame per
// frame interval drawn by the control on audio time; its properties mirror the control's.
#pragma once

#include <gst/gst.h>

class ControlSession;
class VisStream;

struct GstSpectrelVis {
  GstElement parent;
  GstPad* sinkPad;
  GstPad* srcPad;
  ControlSession* session;
  VisStream* stream;
};

struct GstSpectrelVisClass {
  GstElementClass parentClass;
};

GType gst_spectrel_vis_get_type();
