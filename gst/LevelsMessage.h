// The element message with the levels a frame shows, in the form the spectrum element posts
// with multi-channel=true: a structure named "spectrum" with the frame's timestamp, stream time,
// running time, duration and end time, and "magnitude", an array of one array of levels in dB
// per channel (element k is frequency bin k, at k * rate / analysis size Hz).
#pragma once

#include <gst/gst.h>

#include <vector>

struct FrameTimes {
  GstClockTime timestamp;
  GstClockTime duration;
  GstClockTime streamTime;
  GstClockTime runningTime;
};

GstMessage* NewLevelsMessage(GstElement* element, const FrameTimes& times, const std::vector<float>* channels,
                             int channelCount);
