// The element's stream: audio in through an adapter, one video frame out per frame interval.
//
// Output frame j of a stretch of audio falls j frame intervals after the stretch's first sample
// and takes its timestamp from the sample count, not from the input's timestamps: the control is
// moved on audio time to that moment (every block that begins by then sent, every 30 ms tick by
// then run, as `spectrel render` plays a file) and drawn into the frame's buffer. A frame goes
// out as soon as the audio it needs has come, so the picture lags the sound by one analysis
// block, the latency the element reports. A stretch ends at EOS, a gap, a new segment or audio
// format, or input whose timestamps stray from its sample count; its remaining frames are drawn
// first, and the next stretch continues the frames' timestamps without going back.
//
// Chain and the sink pad's events run on the streaming thread; the source pad's events and
// queries may come from any thread and touch only the QoS and latency values, under their lock.
#pragma once

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <mutex>

#include "gst/ControlSession.h"

class VisStream {
 public:
  VisStream(GstElement* element, GstPad* sinkPad, GstPad* srcPad, ControlSession& session);
  ~VisStream();
  VisStream(const VisStream&) = delete;
  VisStream& operator=(const VisStream&) = delete;

  GstFlowReturn Chain(GstBuffer* buffer);
  gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event);
  gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event);
  gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query);
  // Forgets the stream, its formats and its pool; the streaming thread is not running.
  void Reset();

 private:
  bool SetAudioFormat(GstCaps* caps);
  // Picks the output caps with downstream (800 x 400 at 30/1 where it leaves them open), sets
  // them and a buffer pool; a new frame rate moves the next frame onto the new rate's intervals.
  bool Negotiate();
  bool DecideAllocation(GstCaps* caps, const GstVideoInfo& info);
  void ReleasePool();

  // A frame on its way: prepared here, drawn on the control's thread meanwhile, then delivered.
  struct Step {
    FrameStep work;
    long long frame = 0;       // its number in the stretch
    GstBuffer* out = nullptr;  // null when the frame is not drawn (late)
    GstVideoFrame picture{};
    gsize audioBytes = 0;  // mapped from the adapter for the work
    bool ending = false;
    GstClockTime timestamp = 0, duration = 0, runningTime = 0;
    ControlSession::Pending pending;
  };
  // Begins the next step when there is one to take (*prepared); with mayNegotiate false, not when
  // the caps are to change.
  GstFlowReturn Prepare(bool drain, bool mayNegotiate, Step* step, bool* prepared);
  // Waits for the step and takes in what it did; releases a buffer that shows no frame.
  GstFlowReturn Finish(Step& step);
  // Posts the frame's messages and pushes it, or says it was dropped.
  GstFlowReturn Deliver(Step& step);

  void StartStretch(GstClockTime timestamp);
  void ForgetStretch();
  // Draws every frame whose audio has come; with drain, ends the stretch's audio and draws every
  // frame before its end.
  GstFlowReturn Produce(bool drain);
  GstFlowReturn Drain();
  long long Received() const;

  AudioMoment MomentOf(long long frame) const;
  GstClockTime TimestampOf(long long frame) const;
  bool BeforeEnd(long long frame, long long received) const;
  long long FirstFrameFrom(GstClockTime time) const;
  // Where the last frame out ends, as a timestamp of the current segment.
  GstClockTime LastEnd() const;

  bool Late(GstClockTime runningTime);
  void ResetQos();
  void PostQos(GstClockTime timestamp, GstClockTime duration, GstClockTime runningTime);

  GstElement* m_element;
  GstPad* m_sink;
  GstPad* m_src;
  ControlSession& m_session;

  // Streaming thread.
  GstAudioInfo m_audio;
  bool m_haveAudio = false;
  GstVideoInfo m_video;
  bool m_haveVideo = false;
  int m_pixelFormat = SPECTREL_PIXELS_BGRX;
  GstBufferPool* m_pool = nullptr;
  GstSegment m_segment;
  GstAdapter* m_adapter;

  bool m_started = false;        // a stretch is under way
  bool m_restart = false;        // the control's audio time starts again with the next step
  bool m_ended = false;          // the stretch's audio has ended
  bool m_discont = false;        // the next frame out follows a break
  GstClockTime m_inputBase = 0;  // the input's timestamp of the stretch's first sample
  GstClockTime m_base = 0;       // the frames' time of it (later, when the input went back)
  long long m_pushed = 0;        // frames of the stretch given to the control
  long long m_frame = 0;         // the next frame's number in the stretch
  long long m_need = 0;          // frames the control needs for it, as last known
  unsigned m_seenChanges = 0;
  // The running time of the last frame's end, so that frames never go back, whatever segments
  // come between; reset by a flush.
  GstClockTime m_lastEnd = GST_CLOCK_TIME_NONE;
  bool m_levelsWarned = false;
  guint64 m_processed = 0;
  guint64 m_dropped = 0;

  // Any thread, under m_qosLock.
  std::mutex m_qosLock;
  GstClockTime m_earliest = GST_CLOCK_TIME_NONE;
  double m_proportion = 1.0;
  GstClockTime m_frameDuration = 0;
  GstClockTime m_pipelineLatency = GST_CLOCK_TIME_NONE;  // as the sinks were told it, when live
  std::atomic<int> m_rate{0};
  std::atomic<bool> m_live{false};
};
