#include "gst/VisStream.h"

#include <algorithm>

#include "gst/LevelsMessage.h"

GST_DEBUG_CATEGORY_EXTERN(spectrelvis_debug);
#define GST_CAT_DEFAULT spectrelvis_debug

namespace {

// The picture downstream gets when it leaves size and rate open.
constexpr int DefaultWidth = 800;
constexpr int DefaultHeight = 400;
constexpr int DefaultRateNumerator = 30;
constexpr int DefaultRateDenominator = 1;

// Input whose timestamp strays further than this from where its sample count puts it starts a
// new stretch (audio sinks align on the same threshold).
constexpr GstClockTime DiscontinuityThreshold = 40 * GST_MSECOND;
// A new stretch that begins before the last frame out ends skips its frames up to that end, as
// sinks clip audio that overlaps, as long as that is no more than this; beyond it (timestamps
// that went back), its frames follow the last one instead of leaving the picture still.
constexpr GstClockTime LongestSkip = 200 * GST_MSECOND;
// Audio that waits for a frame further ahead than this goes to the control meanwhile, so that the
// adapter stays small at low frame rates.
constexpr long long PushAheadFrames = 1 << 16;

int PixelFormatOf(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_RGBx: return SPECTREL_PIXELS_RGBX;
    case GST_VIDEO_FORMAT_BGRA: return SPECTREL_PIXELS_BGRA;
    case GST_VIDEO_FORMAT_RGBA: return SPECTREL_PIXELS_RGBA;
    case GST_VIDEO_FORMAT_RGB: return PackedRgbPixels;
    default: return SPECTREL_PIXELS_BGRX;
  }
}

}  // namespace

VisStream::VisStream(GstElement* element, GstPad* sinkPad, GstPad* srcPad, ControlSession& session)
    : m_element(element), m_sink(sinkPad), m_src(srcPad), m_session(session), m_adapter(gst_adapter_new()) {
  gst_audio_info_init(&m_audio);
  gst_video_info_init(&m_video);
  gst_segment_init(&m_segment, GST_FORMAT_TIME);
}

VisStream::~VisStream() {
  ReleasePool();
  g_object_unref(m_adapter);
}

void VisStream::Reset() {
  ForgetStretch();
  m_lastEnd = GST_CLOCK_TIME_NONE;
  m_haveAudio = false;
  m_haveVideo = false;
  m_rate = 0;
  m_levelsWarned = false;
  m_processed = m_dropped = 0;
  gst_segment_init(&m_segment, GST_FORMAT_TIME);
  ReleasePool();
  ResetQos();
  m_live = false;
  std::lock_guard guard(m_qosLock);
  m_pipelineLatency = GST_CLOCK_TIME_NONE;
}

// ---- frames and moments

AudioMoment VisStream::MomentOf(long long frame) const {
  return {frame * GST_VIDEO_INFO_FPS_D(&m_video), GST_VIDEO_INFO_FPS_N(&m_video)};
}

GstClockTime VisStream::TimestampOf(long long frame) const {
  return m_base + gst_util_uint64_scale(static_cast<guint64>(frame), GST_SECOND * GST_VIDEO_INFO_FPS_D(&m_video),
                                        GST_VIDEO_INFO_FPS_N(&m_video));
}

bool VisStream::BeforeEnd(long long frame, long long received) const {
  // frame · d / n < received / rate
  const __int128 moment = static_cast<__int128>(frame) * GST_VIDEO_INFO_FPS_D(&m_video) * GST_AUDIO_INFO_RATE(&m_audio);
  return moment < static_cast<__int128>(received) * GST_VIDEO_INFO_FPS_N(&m_video);
}

long long VisStream::FirstFrameFrom(GstClockTime time) const {
  if (!GST_CLOCK_TIME_IS_VALID(time) || time <= m_base) return 0;
  return static_cast<long long>(gst_util_uint64_scale_ceil(time - m_base, GST_VIDEO_INFO_FPS_N(&m_video),
                                                           GST_SECOND * GST_VIDEO_INFO_FPS_D(&m_video)));
}

GstClockTime VisStream::LastEnd() const {
  if (!GST_CLOCK_TIME_IS_VALID(m_lastEnd)) return GST_CLOCK_TIME_NONE;
  return gst_segment_position_from_running_time(&m_segment, GST_FORMAT_TIME, m_lastEnd);
}

long long VisStream::Received() const {
  return m_pushed + static_cast<long long>(gst_adapter_available(m_adapter) / GST_AUDIO_INFO_BPF(&m_audio));
}

// ---- stretches

void VisStream::StartStretch(GstClockTime timestamp) {
  GstClockTime base = timestamp;
  if (!GST_CLOCK_TIME_IS_VALID(base)) base = GST_CLOCK_TIME_IS_VALID(m_segment.start) ? m_segment.start : 0;
  m_inputBase = base;
  m_base = base;
  m_frame = 0;
  const GstClockTime lastEnd = LastEnd();
  if (GST_CLOCK_TIME_IS_VALID(lastEnd) && base < lastEnd) {
    if (lastEnd - base <= LongestSkip)
      m_frame = FirstFrameFrom(lastEnd);
    else
      m_base = lastEnd;
  }
  gst_adapter_clear(m_adapter);
  m_pushed = 0;
  m_need = 0;
  m_started = true;
  m_restart = true;
  m_ended = false;
  m_discont = true;
}

void VisStream::ForgetStretch() {
  gst_adapter_clear(m_adapter);
  m_started = false;
  m_pushed = 0;
  m_need = 0;
}

GstFlowReturn VisStream::Drain() {
  if (!m_started) return GST_FLOW_OK;
  const GstFlowReturn flow = Produce(true);
  ForgetStretch();
  return flow;
}

// ---- negotiation

bool VisStream::SetAudioFormat(GstCaps* caps) {
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) return false;
  if (m_haveAudio && gst_audio_info_is_equal(&info, &m_audio)) return true;
  Drain();
  const bool isFloat = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE;
  std::string error;
  bool set = false;
  m_session.Run([&](VisControl& control) {
    set = control.SetFormat(GST_AUDIO_INFO_RATE(&info), GST_AUDIO_INFO_CHANNELS(&info), isFloat, &error);
  });
  if (!set) {
    GST_ELEMENT_ERROR(m_element, CORE, NEGOTIATION, ("The control does not take this audio format."),
                      ("%s", error.empty() ? "there is no control" : error.c_str()));
    return false;
  }
  m_audio = info;
  m_haveAudio = true;
  m_rate = GST_AUDIO_INFO_RATE(&info);
  // Downstream hears of the picture before the segment comes.
  if (!m_haveVideo && !Negotiate()) {
    GST_ELEMENT_ERROR(m_element, CORE, NEGOTIATION, ("No video format downstream takes."),
                      ("the source pad's peer takes none of BGRx, RGBx, BGRA and RGBA at %dx%d or more",
                       SPECTREL_MIN_WIDTH, SPECTREL_MIN_HEIGHT));
    return false;
  }
  return true;
}

bool VisStream::Negotiate() {
  gst_pad_check_reconfigure(m_src);  // this negotiation answers any request so far
  GstCaps* ours = gst_pad_get_pad_template_caps(m_src);
  GstCaps* theirs = gst_pad_peer_query_caps(m_src, ours);
  GstCaps* caps = gst_caps_intersect_full(ours, theirs, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(ours);
  gst_caps_unref(theirs);
  if (gst_caps_is_empty(caps)) {
    gst_caps_unref(caps);
    return false;
  }
  caps = gst_caps_make_writable(gst_caps_truncate(caps));
  GstStructure* structure = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(structure, "width", DefaultWidth);
  gst_structure_fixate_field_nearest_int(structure, "height", DefaultHeight);
  gst_structure_fixate_field_nearest_fraction(structure, "framerate", DefaultRateNumerator, DefaultRateDenominator);
  caps = gst_caps_fixate(caps);

  GstCaps* current = gst_pad_get_current_caps(m_src);
  const bool same = current && m_haveVideo && gst_caps_is_equal(current, caps);
  if (current) gst_caps_unref(current);
  if (same) {
    gst_caps_unref(caps);
    return true;
  }
  GstVideoInfo info;
  const bool ok =
      gst_video_info_from_caps(&info, caps) && gst_pad_set_caps(m_src, caps) && DecideAllocation(caps, info);
  GST_DEBUG_OBJECT(m_element, "negotiated %" GST_PTR_FORMAT ": %s", caps, ok ? "ok" : "failed");
  gst_caps_unref(caps);
  if (!ok) {
    gst_pad_mark_reconfigure(m_src);
    return false;
  }
  const bool newRate = m_haveVideo && (GST_VIDEO_INFO_FPS_N(&info) != GST_VIDEO_INFO_FPS_N(&m_video) ||
                                       GST_VIDEO_INFO_FPS_D(&info) != GST_VIDEO_INFO_FPS_D(&m_video));
  m_video = info;
  m_haveVideo = true;
  m_pixelFormat = PixelFormatOf(GST_VIDEO_INFO_FORMAT(&info));
  {
    std::lock_guard guard(m_qosLock);
    m_frameDuration = gst_util_uint64_scale_int(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info));
  }
  if (newRate && m_started) {
    // The next frame is the first of the new rate not before the end of the last one out.
    m_frame = FirstFrameFrom(LastEnd());
    m_need = 0;
  }
  return true;
}

bool VisStream::DecideAllocation(GstCaps* caps, const GstVideoInfo& info) {
  GstQuery* query = gst_query_new_allocation(caps, TRUE);
  gst_pad_peer_query(m_src, query);
  GstBufferPool* pool = nullptr;
  guint size = 0, least = 0, most = 0;
  if (gst_query_get_n_allocation_pools(query) > 0)
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &least, &most);
  size = std::max<guint>(size, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)));
  const bool videoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);

  auto configure = [&](GstBufferPool* candidate) {
    GstStructure* config = gst_buffer_pool_get_config(candidate);
    gst_buffer_pool_config_set_params(config, caps, size, least, most);
    if (videoMeta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    return gst_buffer_pool_set_config(candidate, config) && gst_buffer_pool_set_active(candidate, TRUE);
  };
  if (pool && !configure(pool)) {
    // Downstream's pool wants other terms: ours serves.
    gst_object_unref(pool);
    pool = nullptr;
  }
  if (!pool) {
    pool = gst_video_buffer_pool_new();
    least = most = 0;
    if (!configure(pool)) {
      gst_object_unref(pool);
      gst_query_unref(query);
      return false;
    }
  }
  gst_query_unref(query);
  ReleasePool();
  m_pool = pool;
  return true;
}

void VisStream::ReleasePool() {
  if (!m_pool) return;
  gst_buffer_pool_set_active(m_pool, FALSE);
  gst_object_unref(m_pool);
  m_pool = nullptr;
}

// ---- frames

GstFlowReturn VisStream::Chain(GstBuffer* buffer) {
  if (!m_haveAudio) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(m_element, CORE, NEGOTIATION, (nullptr), ("audio came before its format"));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if ((!m_haveVideo || gst_pad_check_reconfigure(m_src)) && !Negotiate()) {
    gst_buffer_unref(buffer);
    if (GST_PAD_IS_FLUSHING(m_src)) return GST_FLOW_FLUSHING;
    GST_ELEMENT_ERROR(m_element, CORE, NEGOTIATION, (nullptr), ("downstream takes no picture the element draws"));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  const GstClockTime timestamp = GST_BUFFER_PTS(buffer);
  GstFlowReturn flow = GST_FLOW_OK;
  if (m_started && GST_CLOCK_TIME_IS_VALID(timestamp)) {
    const GstClockTime expected = m_inputBase + gst_util_uint64_scale_int(static_cast<guint64>(Received()), GST_SECOND,
                                                                          GST_AUDIO_INFO_RATE(&m_audio));
    const GstClockTime stray = timestamp > expected ? timestamp - expected : expected - timestamp;
    if (stray > DiscontinuityThreshold) {
      GST_DEBUG_OBJECT(m_element, "timestamp %" GST_TIME_FORMAT " where %" GST_TIME_FORMAT " was due: a new stretch",
                       GST_TIME_ARGS(timestamp), GST_TIME_ARGS(expected));
      flow = Drain();
    }
  }
  if (!m_started) StartStretch(timestamp);
  gst_adapter_push(m_adapter, buffer);
  if (flow != GST_FLOW_OK) return flow;
  return Produce(false);
}

GstFlowReturn VisStream::Prepare(bool drain, bool mayNegotiate, Step* s, bool* prepared) {
  *prepared = false;
  const int bytesPerFrame = GST_AUDIO_INFO_BPF(&m_audio);
  for (;;) {
    const long long queued = static_cast<long long>(gst_adapter_available(m_adapter) / bytesPerFrame);
    const long long received = m_pushed + queued;
    if (drain && !BeforeEnd(m_frame, received)) return GST_FLOW_OK;
    const unsigned changes = m_session.Changes();
    const bool due = received >= m_need;
    // Draining, a frame whose block runs past the end of the audio is reached by ending it.
    const bool ending = drain && !due && !m_ended;
    if (!due && !ending && (drain || (changes == m_seenChanges && queued < PushAheadFrames))) return GST_FLOW_OK;
    if (gst_pad_needs_reconfigure(m_src)) {
      // Not while a frame of the caps so far waits to go out.
      if (!mayNegotiate) return GST_FLOW_OK;
      gst_pad_check_reconfigure(m_src);
      if (!Negotiate()) {
        if (GST_PAD_IS_FLUSHING(m_src)) return GST_FLOW_FLUSHING;
        GST_ELEMENT_ERROR(m_element, CORE, NEGOTIATION, (nullptr), ("downstream takes no picture the element draws"));
        return GST_FLOW_NOT_NEGOTIATED;
      }
      continue;  // the frame may be another one at a new rate
    }

    *s = Step{};
    FrameStep& step = s->work;
    step.restart = m_restart;
    // Up to what the frame needs; all that came when the frame needs more than that.
    step.audioFrames = due ? std::clamp(m_need - m_pushed, 0LL, queued) : queued;
    step.endAudio = ending;
    step.moment = MomentOf(m_frame);
    step.next = MomentOf(m_frame + 1);
    step.wantLevels = m_session.PostMessages();
    s->ending = ending;
    s->frame = m_frame;
    s->timestamp = TimestampOf(m_frame);
    s->duration = TimestampOf(m_frame + 1) - s->timestamp;
    s->runningTime = gst_segment_to_running_time(&m_segment, GST_FORMAT_TIME, s->timestamp);
    // A buffer for every step that may reach the frame, which even one that goes only to learn
    // what the frame needs may do.
    if (!Late(s->runningTime)) {
      // Beside a frame not yet pushed, only a buffer the pool has free: downstream may hold the
      // rest of a small pool until that frame comes.
      GstBufferPoolAcquireParams free{};
      free.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
      const GstFlowReturn acquired = gst_buffer_pool_acquire_buffer(m_pool, &s->out, mayNegotiate ? nullptr : &free);
      if (acquired == GST_FLOW_EOS && !mayNegotiate) return GST_FLOW_OK;
      if (acquired != GST_FLOW_OK) return acquired;
      if (!gst_video_frame_map(&s->picture, &m_video, s->out, GST_MAP_WRITE)) {
        gst_buffer_unref(s->out);
        s->out = nullptr;
        GST_ELEMENT_ERROR(m_element, RESOURCE, WRITE, (nullptr), ("an output buffer cannot be mapped"));
        return GST_FLOW_ERROR;
      }
      step.pixels = GST_VIDEO_FRAME_PLANE_DATA(&s->picture, 0);
      step.stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&s->picture, 0));
      step.width = GST_VIDEO_FRAME_WIDTH(&s->picture);
      step.height = GST_VIDEO_FRAME_HEIGHT(&s->picture);
      step.format = m_pixelFormat;
    }
    s->audioBytes = static_cast<gsize>(step.audioFrames) * bytesPerFrame;
    step.audio = s->audioBytes ? gst_adapter_map(m_adapter, s->audioBytes) : nullptr;
    m_session.Begin(s->pending, [&step](VisControl& control) { control.Run(step); });
    m_seenChanges = changes;
    *prepared = true;
    return GST_FLOW_OK;
  }
}

GstFlowReturn VisStream::Finish(Step& s) {
  const bool ran = m_session.Finish(s.pending);
  FrameStep& step = s.work;
  if (s.audioBytes) {
    gst_adapter_unmap(m_adapter);
    gst_adapter_flush(m_adapter, s.audioBytes);
  }
  if (s.out) gst_video_frame_unmap(&s.picture);
  if (!ran || step.failed || !step.reached) {
    if (s.out) gst_buffer_unref(s.out);
    s.out = nullptr;
  }
  if (!ran || step.failed) {
    GST_ELEMENT_ERROR(m_element, LIBRARY, FAILED, ("The control failed."),
                      ("%s", ran ? step.error.c_str() : "there is no control"));
    return GST_FLOW_ERROR;
  }
  m_restart = false;
  m_pushed += step.audioFrames;
  m_ended = m_ended || s.ending;
  m_need = step.need;
  if (step.reached) {
    ++m_frame;
    m_lastEnd = gst_segment_to_running_time(&m_segment, GST_FORMAT_TIME, s.timestamp + s.duration);
  }
  return GST_FLOW_OK;
}

GstFlowReturn VisStream::Deliver(Step& s) {
  const FrameStep& step = s.work;
  if (!step.levelsError.empty() && !m_levelsWarned) {
    m_levelsWarned = true;
    GST_ELEMENT_WARNING(m_element, LIBRARY, FAILED, ("The control's levels cannot be read; no messages are posted."),
                        ("%s", step.levelsError.c_str()));
  }
  if (step.levelChannels > 0) {
    const FrameTimes times{s.timestamp, s.duration,
                           gst_segment_to_stream_time(&m_segment, GST_FORMAT_TIME, s.timestamp), s.runningTime};
    gst_element_post_message(m_element, NewLevelsMessage(m_element, times, step.levels, step.levelChannels));
  }
  if (!s.out) {
    GST_LOG_OBJECT(m_element, "frame %lld at %" GST_TIME_FORMAT " is dropped", s.frame, GST_TIME_ARGS(s.timestamp));
    ++m_dropped;
    PostQos(s.timestamp, s.duration, s.runningTime);
    return GST_FLOW_OK;
  }
  GST_LOG_OBJECT(m_element, "frame %lld at %" GST_TIME_FORMAT " goes out", s.frame, GST_TIME_ARGS(s.timestamp));
  ++m_processed;
  GstBuffer* out = s.out;
  s.out = nullptr;
  GST_BUFFER_PTS(out) = s.timestamp;
  GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(out) = s.duration;
  GST_BUFFER_OFFSET(out) = static_cast<guint64>(s.frame);
  GST_BUFFER_OFFSET_END(out) = static_cast<guint64>(s.frame + 1);
  if (m_discont) GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
  m_discont = false;
  return gst_pad_push(m_src, out);
}

GstFlowReturn VisStream::Produce(bool drain) {
  // Two steps: while one frame goes downstream (where an encoder may take a while in this
  // thread), the control draws the next.
  Step steps[2];
  Step* current = &steps[0];
  Step* next = &steps[1];
  bool prepared = false;
  GstFlowReturn flow = Prepare(drain, true, current, &prepared);
  while (flow == GST_FLOW_OK && prepared) {
    flow = Finish(*current);
    if (flow != GST_FLOW_OK) break;
    if (!current->work.reached) {
      flow = Prepare(drain, true, current, &prepared);
      continue;
    }
    flow = Prepare(drain, false, next, &prepared);
    const GstFlowReturn delivered = Deliver(*current);
    if (prepared && delivered != GST_FLOW_OK) {
      Finish(*next);
      if (next->out) gst_buffer_unref(next->out);
      next->out = nullptr;
    }
    if (delivered != GST_FLOW_OK) {
      flow = delivered;
      break;
    }
    if (flow != GST_FLOW_OK) break;
    if (prepared) {
      std::swap(current, next);
    } else {
      flow = Prepare(drain, true, current, &prepared);
    }
  }
  if (current->out) gst_buffer_unref(current->out);
  return flow;
}

// ---- quality of service

bool VisStream::Late(GstClockTime runningTime) {
  if (!GST_CLOCK_TIME_IS_VALID(runningTime)) return false;
  GstClockTime latency, frame;
  {
    std::lock_guard guard(m_qosLock);
    if (GST_CLOCK_TIME_IS_VALID(m_earliest) && runningTime <= m_earliest) return true;
    latency = m_pipelineLatency;
    frame = m_frameDuration;
  }
  if (!m_live || !GST_CLOCK_TIME_IS_VALID(latency)) return false;
  // Live, a frame that could only reach the sink more than a frame after its moment is not drawn,
  // so that the element catches up with its source instead of falling further behind it.
  GstClock* clock = gst_element_get_clock(m_element);
  if (!clock) return false;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(m_element);
  const bool late = now > base && now - base > runningTime + latency + frame;
  if (late)
    GST_LOG_OBJECT(m_element, "frame at %" GST_TIME_FORMAT " would reach the sink %" GST_TIME_FORMAT " late",
                   GST_TIME_ARGS(runningTime), GST_TIME_ARGS(now - base - runningTime - latency));
  return late;
}

void VisStream::ResetQos() {
  std::lock_guard guard(m_qosLock);
  m_earliest = GST_CLOCK_TIME_NONE;
  m_proportion = 1.0;
}

void VisStream::PostQos(GstClockTime timestamp, GstClockTime duration, GstClockTime runningTime) {
  GstClockTime earliest;
  double proportion;
  {
    std::lock_guard guard(m_qosLock);
    earliest = m_earliest;
    proportion = m_proportion;
  }
  GstMessage* message =
      gst_message_new_qos(GST_OBJECT(m_element), m_live, runningTime,
                          gst_segment_to_stream_time(&m_segment, GST_FORMAT_TIME, timestamp), timestamp, duration);
  gst_message_set_qos_values(message, GST_CLOCK_DIFF(runningTime, earliest), proportion, 1000000);
  gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, m_processed, m_dropped);
  gst_element_post_message(m_element, message);
}

// ---- events and queries

gboolean VisStream::SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      const gboolean accepted = SetAudioFormat(caps);
      gst_event_unref(event);
      return accepted;
    }
    case GST_EVENT_SEGMENT: {
      Drain();
      gst_event_copy_segment(event, &m_segment);
      if (m_segment.format != GST_FORMAT_TIME) {
        // Frames are timed by the sample count whatever the input's segment counts in.
        gst_event_unref(event);
        gst_segment_init(&m_segment, GST_FORMAT_TIME);
        event = gst_event_new_segment(&m_segment);
      }
      return gst_pad_push_event(m_src, event);
    }
    case GST_EVENT_FLUSH_STOP:
      ForgetStretch();
      m_lastEnd = GST_CLOCK_TIME_NONE;
      ResetQos();
      return gst_pad_push_event(m_src, event);
    case GST_EVENT_EOS:
    case GST_EVENT_GAP: Drain(); return gst_pad_push_event(m_src, event);
    default: return gst_pad_event_default(pad, parent, event);
  }
}

gboolean VisStream::SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
    GstClockTime latency = 0;
    gst_event_parse_latency(event, &latency);
    std::lock_guard guard(m_qosLock);
    m_pipelineLatency = latency;
  }
  if (GST_EVENT_TYPE(event) != GST_EVENT_QOS) return gst_pad_event_default(pad, parent, event);
  GstQOSType type;
  gdouble proportion;
  GstClockTimeDiff diff;
  GstClockTime timestamp;
  gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
  {
    std::lock_guard guard(m_qosLock);
    m_proportion = proportion;
    if (!GST_CLOCK_TIME_IS_VALID(timestamp)) {
      m_earliest = GST_CLOCK_TIME_NONE;
    } else if (diff > 0) {
      // Late: skip ahead by twice the lateness, as video decoders do, and one frame more.
      m_earliest = timestamp + 2 * static_cast<GstClockTime>(diff) + m_frameDuration;
    } else {
      m_earliest = timestamp + diff;
    }
  }
  gst_event_unref(event);
  return TRUE;
}

gboolean VisStream::SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return gst_pad_query_default(pad, parent, query);
  if (!gst_pad_peer_query(m_sink, query)) return FALSE;
  gboolean live = FALSE;
  GstClockTime least = 0, most = GST_CLOCK_TIME_NONE;
  gst_query_parse_latency(query, &live, &least, &most);
  // A frame waits for the whole block that begins at or before its moment.
  int blockFrames = 0;
  m_session.Run([&](VisControl& control) { blockFrames = control.AnalysisSize(); });
  const int rate = m_rate;
  const GstClockTime ours =
      rate > 0 ? gst_util_uint64_scale_int(static_cast<guint64>(blockFrames), GST_SECOND, rate) : 0;
  least += ours;
  if (GST_CLOCK_TIME_IS_VALID(most)) most += ours;
  m_live = live;
  gst_query_set_latency(query, live, least, most);
  return TRUE;
}
