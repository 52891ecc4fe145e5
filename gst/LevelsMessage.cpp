#include "gst/LevelsMessage.h"

GstMessage* NewLevelsMessage(GstElement* element, const FrameTimes& times, const std::vector<float>* channels,
                             int channelCount) {
  const GstClockTime end = GST_CLOCK_TIME_IS_VALID(times.runningTime) && GST_CLOCK_TIME_IS_VALID(times.duration)
                               ? times.runningTime + times.duration
                               : GST_CLOCK_TIME_NONE;
  GstStructure* structure = gst_structure_new("spectrum",                                        //
                                              "endtime", GST_TYPE_CLOCK_TIME, end,               //
                                              "timestamp", G_TYPE_UINT64, times.timestamp,       //
                                              "stream-time", G_TYPE_UINT64, times.streamTime,    //
                                              "running-time", G_TYPE_UINT64, times.runningTime,  //
                                              "duration", G_TYPE_UINT64, times.duration,         //
                                              nullptr);
  GValue magnitude = G_VALUE_INIT;
  g_value_init(&magnitude, GST_TYPE_ARRAY);
  for (int channel = 0; channel < channelCount; ++channel) {
    GValue levels = G_VALUE_INIT;
    g_value_init(&levels, GST_TYPE_ARRAY);
    for (float level : channels[channel]) {
      GValue value = G_VALUE_INIT;
      g_value_init(&value, G_TYPE_FLOAT);
      g_value_set_float(&value, level);
      gst_value_array_append_and_take_value(&levels, &value);
    }
    gst_value_array_append_and_take_value(&magnitude, &levels);
  }
  gst_structure_take_value(structure, "magnitude", &magnitude);
  return gst_message_new_element(GST_OBJECT(element), structure);
}
