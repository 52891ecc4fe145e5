#include "tools/spectrel/VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Container {
  const char* format;  // FFmpeg's muxer
  // Encoders in the order they are tried.
  std::vector<const char*> video;
  std::vector<const char*> sound;
};

// H.264 first where the container takes it; then free codecs that every FFmpeg has or that
// Debian's builds carry.
const Container& ContainerFor(VideoContainer c) {
  static const Container mp4{"mp4", {"libx264", "mpeg4"}, {"aac"}};
  static const Container matroska{"matroska", {"libx264", "libvpx-vp9", "mpeg4"}, {"flac", "aac"}};
  static const Container webm{"webm", {"libvpx-vp9", "libvpx", "libaom-av1"}, {"libopus", "libvorbis"}};
  switch (c) {
    case VideoContainer::Mp4:
      return mp4;
    case VideoContainer::Matroska:
      return matroska;
    case VideoContainer::WebM:
      // WebM leaves the switch and is returned below, so every path through the function returns a
      // container.
      break;
  }
  return webm;
}

std::string Why(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Adds the lowest bit: 641 becomes 642, and 640 stays 640.
int Even(int v) { return v + (v & 1); }

// One stretch of the pictures, from a key frame, encoded by an encoder of its own on a thread of
// its own. One H.264 encoder's pipeline stays on a few cores (its look-ahead and each frame's
// entropy coding are serial), so detailed pictures that are costly to encode are encoded a
// stretch at a time, several stretches at once, and the stretches' packets are written one
// after another: every stretch begins with a key frame, and its frames refer to no frame before
// it, so the pictures decode as from one encoder.
struct VideoSegment {
  std::int64_t first = 0;          // the first frame's number in the video
  AVCodecContext* codec = nullptr;
  bool ownsCodec = true;

  std::mutex lock;
  std::condition_variable changed;
  std::deque<AVFrame*> frames;     // waiting for the encoder
  std::size_t frameLimit = 1;      // frames waiting at the most
  bool closed = false;             // no more frames come
  bool failed = false;
  std::string error;               // the encoder's failure, without the file's name
  std::vector<AVPacket*> packets;  // encoded, in the encoder's time base from the stretch's start
  std::thread thread;

  ~VideoSegment() {
    Close();
    if (thread.joinable()) thread.join();
    for (AVFrame*& f : frames) av_frame_free(&f);
    for (AVPacket*& p : packets) av_packet_free(&p);
    if (ownsCodec) avcodec_free_context(&codec);
  }

  void Close() {
    {
      std::lock_guard guard(lock);
      closed = true;
    }
    changed.notify_all();
  }

  // Hands a frame (the segment's own reference) to the encoder's thread, waiting while the
  // segment holds as many as it may; false when the encoder has failed.
  bool Add(AVFrame* frame) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return failed || frames.size() < frameLimit; });
    if (failed) {
      av_frame_free(&frame);
      return false;
    }
    frames.push_back(frame);
    guard.unlock();
    changed.notify_all();
    return true;
  }

  // The thread: every frame into the encoder, then its end, keeping the packets.
  void Run() {
    std::string why;
    for (;;) {
      AVFrame* frame = nullptr;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return closed || !frames.empty(); });
        if (frames.empty()) break;
        frame = frames.front();
        frames.pop_front();
      }
      changed.notify_all();
      const bool sent = Send(frame, &why);
      av_frame_free(&frame);
      if (!sent) {
        std::lock_guard guard(lock);
        failed = true;
        error = why;
        changed.notify_all();
        return;
      }
    }
    if (!Send(nullptr, &why)) {
      std::lock_guard guard(lock);
      failed = true;
      error = why;
    }
  }

  bool Send(AVFrame* frame, std::string* why) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0 && r != AVERROR_EOF) {
      *why = Why(r);
      return false;
    }
    for (;;) {
      AVPacket* packet = av_packet_alloc();
      if (!packet) {
        *why = Why(AVERROR(ENOMEM));
        return false;
      }
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
        av_packet_free(&packet);
        return true;
      }
      if (r < 0) {
        av_packet_free(&packet);
        *why = Why(r);
        return false;
      }
      packets.push_back(packet);
    }
  }
};

struct WriterState {
  VideoOutput* out = nullptr;
  std::string name;
  bool seekable = false;
  int width = 0, height = 0;

  // The file: whoever holds the muxer's lock writes packets into it, in the order of their times.
  std::mutex mux;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;

  // The pictures: the caller of AddPicture, one at a time.
  std::mutex videoLock;
  AVCodecContext* video = nullptr;
  AVStream* videoStream = nullptr;
  AVPacket* videoPacket = nullptr;
  std::int64_t framesWritten = 0;
  bool finished = false;
  std::unique_ptr<VideoPicture> ownPicture;  // AddFrame's
  // Encoded a stretch at a time (see VideoSegment): the stretches begun and not yet written, in
  // order. The first uses the encoder above; the others open encoders of the same settings.
  bool segmented = false;
  std::int64_t segmentFrames = 0;  // frames in a stretch: one key-frame interval
  std::size_t segmentsAtOnce = 1;
  std::size_t segmentFrameLimit = 1;
  std::deque<std::unique_ptr<VideoSegment>> segments;
  VideoSettings settings;

  // The sound: the sound thread while it runs, then Finish.
  AVCodecContext* sound = nullptr;
  AVStream* soundStream = nullptr;
  SwrContext* resample = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* soundFrame = nullptr;
  AVPacket* soundPacket = nullptr;
  int inputChannels = 0;
  std::int64_t soundSamples = 0;  // at the encoder's rate, sent to the encoder

  // What AddSound hands the sound thread: blocks of interleaved samples, at most queueLimit
  // frames of them (one block more when it alone is larger), so that memory stays flat when the
  // sound encoder is slower than the pictures.
  std::mutex queueLock;
  std::condition_variable queueChanged;
  std::deque<std::vector<std::int16_t>> queue;
  long long queuedFrames = 0;
  long long queueLimit = 0;
  bool closing = false;
  bool soundFailed = false;
  std::string soundError;
  std::thread soundThread;

  ~WriterState() {
    // A writer dropped unfinished (the run failed) encodes no more of its sound.
    {
      std::lock_guard lock(queueLock);
      queue.clear();
    }
    StopSound();
    segments.clear();
    av_packet_free(&videoPacket);
    av_packet_free(&soundPacket);
    av_frame_free(&soundFrame);
    if (fifo) av_audio_fifo_free(fifo);
    swr_free(&resample);
    ownPicture.reset();
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Returns false so that a caller can set the message and leave in one statement.
  bool Fail(const std::string& what, std::string* error) const {
    *error = name + ": " + what;
    return false;
  }
  bool Fail(const std::string& what, int code, std::string* error) const { return Fail(what + " (" + Why(code) + ")", error); }

  // Every packet the encoder has ready, into the file.
  bool Drain(AVCodecContext* codec, AVStream* stream, AVPacket* packet, std::string* error) {
    for (;;) {
      int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail("cannot be encoded", r, error);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      std::lock_guard lock(mux);
      r = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (r < 0) return WriteFailed(r, error);
    }
  }

  // Under the muxer's lock, or when nothing else writes.
  bool WriteFailed(int code, std::string* error) const {
    // The output says why when its own write failed.
    if (out->WriteFailed(error)) return false;
    return Fail("cannot be written", code, error);
  }

  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet, std::string* error) {
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0 && r != AVERROR_EOF) return Fail("cannot be encoded", r, error);
    return Drain(codec, stream, packet, error);
  }

  // Sends the sound waiting in the queue in frames of the encoder's size; with all, the rest too.
  bool SendSound(bool all, std::string* error) {
    const int size = sound->frame_size > 0 ? sound->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
      const int n = std::min(size, av_audio_fifo_size(fifo));
      // A short last frame, for an encoder that takes only whole ones, is filled up with silence.
      const bool whole = !(sound->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
      soundFrame->nb_samples = whole ? size : n;
      int r = av_frame_make_writable(soundFrame);
      if (r < 0) return Fail("cannot be encoded", r, error);
      if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(soundFrame->data), n) != n)
        return Fail("cannot be encoded", AVERROR(ENOMEM), error);
      if (n < soundFrame->nb_samples)
        av_samples_set_silence(soundFrame->data, n, soundFrame->nb_samples - n, sound->ch_layout.nb_channels,
                               sound->sample_fmt);
      soundFrame->pts = soundSamples;
      soundSamples += soundFrame->nb_samples;
      if (!Encode(sound, soundStream, soundFrame, soundPacket, error)) return false;
    }
    return true;
  }

  // What the resampler makes of frames more input frames (none: what it still holds), into the
  // queue of samples for the encoder.
  bool Resample(const std::int16_t* samples, int frames, std::string* error) {
    const int room = swr_get_out_samples(resample, frames);
    if (room < 0) return Fail("cannot be encoded", room, error);
    if (room == 0) return true;
    if (av_audio_fifo_space(fifo) < room && av_audio_fifo_realloc(fifo, av_audio_fifo_size(fifo) + room) < 0)
      return Fail("cannot be encoded", AVERROR(ENOMEM), error);
    std::vector<std::vector<std::uint8_t>> storage(static_cast<std::size_t>(sound->ch_layout.nb_channels));
    std::vector<std::uint8_t*> planes(storage.size());
    const int bytes = av_get_bytes_per_sample(sound->sample_fmt);
    const bool planar = av_sample_fmt_is_planar(sound->sample_fmt) != 0;
    for (std::size_t p = 0; p < planes.size(); ++p) {
      storage[p].resize(static_cast<std::size_t>(room) * bytes * (planar ? 1 : planes.size()));
      planes[p] = storage[p].data();
    }
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples)};
    const int got = swr_convert(resample, planes.data(), room, samples ? in : nullptr, frames);
    if (got < 0) return Fail("cannot be encoded", got, error);
    if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), got) != got)
      return Fail("cannot be encoded", AVERROR(ENOMEM), error);
    return true;
  }

  // One block of input sound through the resampler and the encoder.
  bool EncodeSound(const std::int16_t* samples, long long frames, std::string* error) {
    // At most this many frames a conversion, so that its output stays small.
    constexpr long long Chunk = 4096;
    while (frames > 0) {
      const int n = static_cast<int>(std::min(frames, Chunk));
      if (!Resample(samples, n, error)) return false;
      samples += static_cast<std::ptrdiff_t>(n) * inputChannels;
      frames -= n;
      if (!SendSound(false, error)) return false;
    }
    return true;
  }

  // The sound thread: the queue's blocks, in order, until it is closed and empty or a block fails.
  void SoundLoop() {
    for (;;) {
      std::vector<std::int16_t> block;
      {
        std::unique_lock lock(queueLock);
        queueChanged.wait(lock, [this] { return closing || !queue.empty(); });
        if (queue.empty()) return;
        block = std::move(queue.front());
        queue.pop_front();
      }
      const long long frames = static_cast<long long>(block.size()) / inputChannels;
      std::string message;
      const bool encoded = EncodeSound(block.data(), frames, &message);
      std::lock_guard lock(queueLock);
      queuedFrames -= frames;
      if (!encoded) {
        soundFailed = true;
        soundError = message;
        queue.clear();
        queuedFrames = 0;
      }
      queueChanged.notify_all();
      if (!encoded) return;
    }
  }

  // Lets the sound thread finish what is queued and waits for it; false with its failure.
  bool StopSound(std::string* error = nullptr) {
    if (soundThread.joinable()) {
      {
        std::lock_guard lock(queueLock);
        closing = true;
      }
      queueChanged.notify_all();
      soundThread.join();
    }
    if (soundFailed && error) *error = soundError;
    return !soundFailed;
  }
};

// A picture of the encoder's size and pixel format, with a conversion of its own.
class FfmpegPicture final : public VideoPicture {
 public:
  ~FfmpegPicture() override {
    av_frame_free(&m_frame);
    sws_freeContext(m_scale);
  }

  static std::unique_ptr<FfmpegPicture> Create(const WriterState& st, std::string* error) {
    auto picture = std::unique_ptr<FfmpegPicture>(new FfmpegPicture(st));
    AVFrame* frame = picture->m_frame = av_frame_alloc();
    if (!frame) {
      st.Fail("cannot be encoded", AVERROR(ENOMEM), error);
      return nullptr;
    }
    frame->format = st.video->pix_fmt;
    frame->width = st.video->width;
    frame->height = st.video->height;
    const int r = av_frame_get_buffer(frame, 0);
    if (r < 0) {
      st.Fail("cannot be encoded", r, error);
      return nullptr;
    }
    // The pixels' bytes in memory are blue, green, red and a spare one.
    picture->m_scale = sws_getContext(frame->width, frame->height, AV_PIX_FMT_BGR0, frame->width, frame->height,
                                      st.video->pix_fmt, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!picture->m_scale) {
      st.Fail("cannot be encoded: no conversion to its pictures", error);
      return nullptr;
    }
    return picture;
  }

  bool Convert(const std::uint32_t* bits, int stride, std::string* error) override {
    // A stretch's encoder may still hold the last frame's buffers: then this one gets new ones,
    // without a copy of pixels about to be replaced.
    if (!av_frame_is_writable(m_frame)) {
      const int format = m_frame->format, width = m_frame->width, height = m_frame->height;
      av_frame_unref(m_frame);
      m_frame->format = format;
      m_frame->width = width;
      m_frame->height = height;
      const int r = av_frame_get_buffer(m_frame, 0);
      if (r < 0) return m_state.Fail("cannot be encoded", r, error);
    }
    const int w = m_frame->width, h = m_frame->height;
    if (w != m_state.width || h != m_state.height) {
      // An odd size: the last column and row repeated once more.
      m_padded.resize(static_cast<std::size_t>(w) * h);
      for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = bits + static_cast<std::ptrdiff_t>(std::min(y, m_state.height - 1)) * stride;
        std::copy(row, row + m_state.width, m_padded.begin() + static_cast<std::ptrdiff_t>(y) * w);
        if (w > m_state.width) m_padded[static_cast<std::size_t>(y) * w + m_state.width] = row[m_state.width - 1];
      }
      bits = m_padded.data();
      stride = w;
    }
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(bits)};
    const int strides[1] = {stride * 4};
    sws_scale(m_scale, planes, strides, 0, h, m_frame->data, m_frame->linesize);
    return true;
  }

  AVFrame* Frame() const { return m_frame; }

 private:
  explicit FfmpegPicture(const WriterState& st) : m_state(st) {}

  const WriterState& m_state;
  AVFrame* m_frame = nullptr;
  SwsContext* m_scale = nullptr;
  std::vector<std::uint32_t> m_padded;
};

int WritePacket(void* opaque, std::uint8_t* data, int size) {
  auto* state = static_cast<WriterState*>(opaque);
  // The muxer is told only that all the bytes were taken or that the write failed; the reason
  // stays with the output for WriteFailed to fetch.
  return state->out->Write(data, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

std::int64_t SeekPacket(void* opaque, std::int64_t offset, int whence) {
  VideoOutput& out = *static_cast<WriterState*>(opaque)->out;
  // With this flag the muxer asks for the size and expects the position to stay as it is. The size
  // is found by seeking to the end, and the old place is then restored.
  if (whence & AVSEEK_SIZE) {
    const std::int64_t here = out.Seek(0, SEEK_CUR);
    const std::int64_t end = out.Seek(0, SEEK_END);
    if (here < 0 || end < 0 || out.Seek(here, SEEK_SET) < 0) return AVERROR(EIO);
    return end;
  }
  // The force flag is FFmpeg's own and means nothing to a seek in lseek's manner, so it is masked
  // out.
  const std::int64_t at = out.Seek(offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(EIO) : at;
}

// Stretches encoded at once: one for every three cores, at most eight, each by an encoder of
// SegmentThreads threads. Five stretches of four threads on 15 cores finish a 20 s video sooner
// than four of x264's own choice (a thread and a half per core each): an encoder's frame threads
// fill and drain at every stretch, the more of them the longer, and fewer threads in all switch
// less. With fewer than two, one encoder takes every picture, as stretches would only add the
// cost of filling and draining its pipeline at each one.
std::size_t SegmentsAtOnce() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min<std::size_t>(8, std::max(1u, cores) / 3);
}
constexpr int SegmentThreads = 4;

// The encoder of that name with settings, when it exists, takes the container and opens; null
// otherwise. *tried tells whether it existed and took the container (and so failed to open).
AVCodecContext* OpenVideoEncoderNamed(const char* name, AVFormatContext* format, const VideoSettings& s, int width,
                                      int height, bool* tried) {
  *tried = false;
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec || avformat_query_codec(format->oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1) return nullptr;
  *tried = true;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  const AVRational rate = av_d2q(s.framesPerSecond, 1000000);
  ctx->framerate = rate;
  ctx->time_base = av_inv_q(rate);
  ctx->gop_size = std::max(1, static_cast<int>(s.framesPerSecond * 2));  // a key frame every two seconds
  // H.264 encoded a stretch at a time (see VideoSegment) takes a few threads per stretch; the
  // other encoders as many as they like. Every stretch's encoder is opened alike, as the stream's
  // parameters (x264's name their thread count) must agree.
  const bool segmented = std::strcmp(name, "libx264") == 0 && SegmentsAtOnce() >= 2;
  ctx->thread_count = segmented ? SegmentThreads : 0;
  ctx->colorspace = AVCOL_SPC_SMPTE170M;                                 // how the pictures are converted
  ctx->color_range = AVCOL_RANGE_MPEG;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  // Flat pictures with sharp edges: quality set by a constant rate factor, encoded fast.
  if (std::strcmp(name, "libx264") == 0) {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "18", 0);
  } else if (std::strncmp(name, "libvpx", 6) == 0) {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "crf", "20", 0);
    ctx->bit_rate = 0;
  } else if (std::strcmp(name, "libaom-av1") == 0) {
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "usage", "realtime", 0);
    av_dict_set(&options, "crf", "30", 0);
  } else {
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
  }
  const int r = avcodec_open2(ctx, codec, &options);
  av_dict_free(&options);
  if (r >= 0) return ctx;
  avcodec_free_context(&ctx);
  return nullptr;
}

// The first encoder of the list that exists, takes the container and opens with settings.
AVCodecContext* OpenVideoEncoder(const Container& c, AVFormatContext* format, const VideoSettings& s, int width,
                                 int height, std::string* tried) {
  for (const char* name : c.video) {
    bool opening = false;
    if (AVCodecContext* ctx = OpenVideoEncoderNamed(name, format, s, width, height, &opening)) return ctx;
    if (opening) *tried += std::string(tried->empty() ? "" : ", ") + name;
  }
  return nullptr;
}

// ---- pictures encoded a stretch at a time

// What the frames waiting for the stretches' encoders may take together.
constexpr std::size_t SegmentQueueBytes = std::size_t{128} << 20;

// Writes the oldest stretch's packets into the file, once its encoder has finished; the packets'
// times move from the stretch's start to its place in the video.
bool WriteOldestSegment(WriterState& st, std::string* error) {
  std::unique_ptr<VideoSegment> segment = std::move(st.segments.front());
  st.segments.pop_front();
  segment->Close();
  segment->thread.join();
  if (segment->failed) return st.Fail("cannot be encoded (" + segment->error + ")", error);
  for (AVPacket* packet : segment->packets) {
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += segment->first;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += segment->first;
    av_packet_rescale_ts(packet, st.video->time_base, st.videoStream->time_base);
    packet->stream_index = st.videoStream->index;
    std::lock_guard lock(st.mux);
    const int r = av_interleaved_write_frame(st.format, packet);
    if (r < 0) return st.WriteFailed(r, error);
  }
  return true;
}

// On the stretch's thread: an encoder of the first one's settings for it; false, with the
// stretch failed, when none opens or its stream's parameters differ.
bool OpenSegmentEncoder(const WriterState& st, VideoSegment& segment) {
  bool opening = false;
  AVCodecContext* codec =
      OpenVideoEncoderNamed(st.video->codec->name, st.format, st.settings, st.video->width, st.video->height, &opening);
  const char* why = nullptr;
  if (!codec) {
    why = "no further video encoder could be opened";
  } else if (codec->extradata_size != st.video->extradata_size ||
             (st.video->extradata_size > 0 &&
              std::memcmp(codec->extradata, st.video->extradata, static_cast<std::size_t>(st.video->extradata_size)) != 0)) {
    // The file holds one set of the stream's parameters: every stretch must be coded with it.
    why = "its encoders disagree on the stream's parameters";
  }
  std::lock_guard guard(segment.lock);
  segment.codec = codec;
  if (!why) return true;
  segment.failed = true;
  segment.error = why;
  segment.changed.notify_all();
  return false;
}

// Begins the stretch that starts at frame first, after writing the oldest stretches while as
// many as may run at once are running.
bool BeginSegment(WriterState& st, std::int64_t first, std::string* error) {
  if (!st.segments.empty()) st.segments.back()->Close();
  while (st.segments.size() >= st.segmentsAtOnce)
    if (!WriteOldestSegment(st, error)) return false;
  auto segment = std::make_unique<VideoSegment>();
  segment->first = first;
  segment->frameLimit = st.segmentFrameLimit;
  VideoSegment* running = segment.get();
  if (first == 0) {
    segment->codec = st.video;
    segment->ownsCodec = false;
    segment->thread = std::thread([running] { running->Run(); });
  } else {
    // The stretch's own encoder is opened on its thread: opening x264 takes milliseconds (up to
    // twenty while other stretches run), which the frames' ordered delivery would otherwise wait.
    segment->thread = std::thread([running, &st] {
      if (OpenSegmentEncoder(st, *running)) running->Run();
    });
  }
  st.segments.push_back(std::move(segment));
  return true;
}

AVCodecContext* OpenSoundEncoder(const Container& c, AVFormatContext* format, const VideoSettings& s,
                                 std::string* tried) {
  for (const char* name : c.sound) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec || avformat_query_codec(format->oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1) continue;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    // The input's rate where the encoder takes it, else the nearest above it that it takes
    // (Opus: 48 kHz), else its highest.
    int rate = s.sampleRate;
    if (codec->supported_samplerates) {
      int best = 0, highest = 0;
      for (const int* r = codec->supported_samplerates; *r; ++r) {
        highest = std::max(highest, *r);
        // With 48000, 24000, 16000, 12000 and 8000 on offer, 44100 gives 48000 and 22050 gives
        // 24000. An input at 96000 finds nothing high enough and falls back to 48000.
        if (*r >= s.sampleRate && (best == 0 || *r < best)) best = *r;
      }
      rate = best ? best : highest;
    }
    ctx->sample_rate = rate;
    // The encoder's first listed format is taken as it is, since the resampler converts the 16-bit
    // input to whatever is chosen.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, s.channels);
    ctx->time_base = AVRational{1, rate};
    // This gives 128000 bits a second for mono and 192000 for stereo; the other encoders keep
    // their defaults.
    if (std::strcmp(name, "aac") == 0 || std::strcmp(name, "libopus") == 0) ctx->bit_rate = 64000 * s.channels + 64000;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx, codec, nullptr) >= 0) return ctx;
    avcodec_free_context(&ctx);
    *tried += std::string(tried->empty() ? "" : ", ") + name;
  }
  return nullptr;
}

class FfmpegVideoWriter final : public VideoWriter {
 public:
  explicit FfmpegVideoWriter(std::unique_ptr<WriterState> state) : m_state(std::move(state)) {}
  std::unique_ptr<VideoPicture> NewPicture(std::string* error) override { return FfmpegPicture::Create(*m_state, error); }
  bool AddPicture(VideoPicture& picture, std::string* error) override;
  bool AddFrame(const std::uint32_t* bits, int stride, std::string* error) override;
  bool AddSound(const std::int16_t* samples, long long frames, std::string* error) override;
  bool Finish(std::string* error) override;
  const char* VideoCodec() const override { return m_state->video->codec->name; }
  const char* SoundCodec() const override { return m_state->sound ? m_state->sound->codec->name : nullptr; }

 private:
  std::unique_ptr<WriterState> m_state;
};

std::unique_ptr<VideoWriter> OpenWriter(const VideoSettings& s, VideoOutput& out, std::string* error) {
  auto state = std::make_unique<WriterState>();
  WriterState& st = *state;
  st.out = &out;
  st.name = s.name;
  st.width = s.width;
  st.height = s.height;
  const std::optional<VideoContainer> kind = VideoContainerOf(s.name);
  if (!kind) {
    *error = s.name + ": a video is written as .mp4, .mkv or .webm";
    return nullptr;
  }
  const Container* c = &ContainerFor(*kind);
  if (s.width <= 0 || s.height <= 0 || !(s.framesPerSecond > 0) || (s.sampleRate > 0 && (s.channels < 1 || s.channels > 2))) {
    st.Fail("cannot be encoded: bad picture or sound settings", error);
    return nullptr;
  }
  av_log_set_level(AV_LOG_QUIET);  // FFmpeg's chatter stays off the user's terminal
  int r = avformat_alloc_output_context2(&st.format, nullptr, c->format, nullptr);
  if (r < 0 || !st.format) {
    st.Fail("cannot be encoded", r < 0 ? r : AVERROR(ENOMEM), error);
    return nullptr;
  }
  st.seekable = out.Seekable();
  constexpr int BufferBytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(BufferBytes));
  st.io = buffer ? avio_alloc_context(buffer, BufferBytes, 1, &st, nullptr, &WritePacket, st.seekable ? &SeekPacket : nullptr)
                 : nullptr;
  if (!st.io) {
    av_free(buffer);
    st.Fail("cannot be encoded", AVERROR(ENOMEM), error);
    return nullptr;
  }
  st.io->seekable = st.seekable ? AVIO_SEEKABLE_NORMAL : 0;
  st.format->pb = st.io;
  st.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  std::string tried;
  st.video = OpenVideoEncoder(*c, st.format, s, Even(s.width), Even(s.height), &tried);
  if (!st.video) {
    st.Fail("no video encoder for it could be opened" + (tried.empty() ? std::string() : " (tried " + tried + ")"), error);
    return nullptr;
  }
  st.videoStream = avformat_new_stream(st.format, nullptr);
  if (!st.videoStream || avcodec_parameters_from_context(st.videoStream->codecpar, st.video) < 0) {
    st.Fail("cannot be encoded", AVERROR(ENOMEM), error);
    return nullptr;
  }
  st.videoStream->time_base = st.video->time_base;
  st.videoStream->avg_frame_rate = st.video->framerate;
  // H.264 is encoded a stretch of one key-frame interval at a time, several stretches at once.
  st.settings = s;
  const std::size_t segmentsAtOnce = SegmentsAtOnce();
  if (std::strcmp(st.video->codec->name, "libx264") == 0 && st.video->gop_size > 0 && segmentsAtOnce >= 2) {
    st.segmented = true;
    st.segmentFrames = st.video->gop_size;
    st.segmentsAtOnce = segmentsAtOnce;
    const std::size_t frameBytes =
        std::max<std::size_t>(1, static_cast<std::size_t>(st.video->width) * st.video->height * 3 / 2);
    st.segmentFrameLimit = std::clamp<std::size_t>(SegmentQueueBytes / segmentsAtOnce / frameBytes, 2,
                                                   static_cast<std::size_t>(st.segmentFrames));
  }

  if (s.sampleRate > 0) {
    tried.clear();
    st.sound = OpenSoundEncoder(*c, st.format, s, &tried);
    if (!st.sound) {
      st.Fail("no sound encoder for it could be opened" + (tried.empty() ? std::string() : " (tried " + tried + ")"), error);
      return nullptr;
    }
    st.soundStream = avformat_new_stream(st.format, nullptr);
    if (!st.soundStream || avcodec_parameters_from_context(st.soundStream->codecpar, st.sound) < 0) {
      st.Fail("cannot be encoded", AVERROR(ENOMEM), error);
      return nullptr;
    }
    st.soundStream->time_base = st.sound->time_base;
    st.inputChannels = s.channels;
    AVChannelLayout inputLayout;
    av_channel_layout_default(&inputLayout, s.channels);
    r = swr_alloc_set_opts2(&st.resample, &st.sound->ch_layout, st.sound->sample_fmt, st.sound->sample_rate,
                            &inputLayout, AV_SAMPLE_FMT_S16, s.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    if (r < 0 || (r = swr_init(st.resample)) < 0) {
      st.Fail("cannot be encoded: no conversion to its sound", error);
      return nullptr;
    }
    st.fifo = av_audio_fifo_alloc(st.sound->sample_fmt, st.sound->ch_layout.nb_channels, 1 << 14);
    st.soundFrame = av_frame_alloc();
    if (!st.fifo || !st.soundFrame) {
      st.Fail("cannot be encoded", AVERROR(ENOMEM), error);
      return nullptr;
    }
    st.soundFrame->format = st.sound->sample_fmt;
    st.soundFrame->sample_rate = st.sound->sample_rate;
    av_channel_layout_copy(&st.soundFrame->ch_layout, &st.sound->ch_layout);
    st.soundFrame->nb_samples = st.sound->frame_size > 0 ? st.sound->frame_size : 1024;
    if ((r = av_frame_get_buffer(st.soundFrame, 0)) < 0) {
      st.Fail("cannot be encoded", r, error);
      return nullptr;
    }
    // Up to 16 MB of sound (a minute and a half of 44.1 kHz stereo) waits for its encoder: AAC
    // encodes about 80 times faster than real time on one core, slower than the pictures of a
    // light view are drawn, and a short queue would hold the drawing back to the sound's pace.
    constexpr long long SoundQueueBytes = 16LL << 20;
    st.queueLimit = SoundQueueBytes / (2LL * s.channels);
  }

  st.videoPacket = av_packet_alloc();
  st.soundPacket = av_packet_alloc();
  if (!st.videoPacket || !st.soundPacket) {
    st.Fail("cannot be encoded", AVERROR(ENOMEM), error);
    return nullptr;
  }
  // The pictures of stretches encoded at once reach the muxer a few seconds after the sound of
  // their time: the muxer waits for them however long that is, so that the streams stay
  // interleaved by their times.
  if (st.segmented) st.format->max_interleave_delta = 0;
  AVDictionary* options = nullptr;
  // An MP4 that cannot be sought back into is written in fragments, each with its own index.
  if (!st.seekable && std::strcmp(c->format, "mp4") == 0) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
  r = avformat_write_header(st.format, &options);
  av_dict_free(&options);
  if (r < 0) {
    st.WriteFailed(r, error);
    return nullptr;
  }
  if (st.sound) st.soundThread = std::thread([&st] { st.SoundLoop(); });
  return std::make_unique<FfmpegVideoWriter>(std::move(state));
}

bool FfmpegVideoWriter::AddPicture(VideoPicture& picture, std::string* error) {
  WriterState& st = *m_state;
  std::lock_guard lock(st.videoLock);
  if (st.finished) return st.Fail("cannot take frames after its end", error);
  AVFrame* frame = static_cast<FfmpegPicture&>(picture).Frame();
  const std::int64_t number = st.framesWritten++;
  if (!st.segmented) {
    frame->pts = number;
    return st.Encode(st.video, st.videoStream, frame, st.videoPacket, error);
  }
  if (number % st.segmentFrames == 0 && !BeginSegment(st, number, error)) return false;
  VideoSegment& segment = *st.segments.back();
  // The stretch keeps the picture's buffers; the picture's next conversion takes new ones.
  AVFrame* kept = av_frame_clone(frame);
  if (!kept) return st.Fail("cannot be encoded", AVERROR(ENOMEM), error);
  kept->pts = number - segment.first;
  if (segment.Add(kept)) return true;
  std::lock_guard guard(segment.lock);
  return st.Fail("cannot be encoded (" + segment.error + ")", error);
}

bool FfmpegVideoWriter::AddFrame(const std::uint32_t* bits, int stride, std::string* error) {
  WriterState& st = *m_state;
  {
    std::lock_guard lock(st.videoLock);
    if (!st.ownPicture && !(st.ownPicture = FfmpegPicture::Create(st, error))) return false;
  }
  return st.ownPicture->Convert(bits, stride, error) && AddPicture(*st.ownPicture, error);
}

bool FfmpegVideoWriter::AddSound(const std::int16_t* samples, long long frames, std::string* error) {
  WriterState& st = *m_state;
  if (!st.sound || frames <= 0) return true;
  std::unique_lock lock(st.queueLock);
  if (st.closing) return st.Fail("cannot take sound after its end", error);
  st.queueChanged.wait(lock, [&] { return st.soundFailed || st.queuedFrames == 0 || st.queuedFrames + frames <= st.queueLimit; });
  if (st.soundFailed) {
    *error = st.soundError;
    return false;
  }
  st.queue.emplace_back(samples, samples + frames * st.inputChannels);
  st.queuedFrames += frames;
  lock.unlock();
  st.queueChanged.notify_all();
  return true;
}

bool FfmpegVideoWriter::Finish(std::string* error) {
  WriterState& st = *m_state;
  {
    std::lock_guard lock(st.videoLock);
    if (st.finished) return true;
    st.finished = true;
  }
  if (!st.StopSound(error)) return false;
  // The sound thread has ended: its encoder is this thread's now. What the resampler still
  // holds, then the rest of the queue, then the encoder's tail.
  if (st.sound && !(st.Resample(nullptr, 0, error) && st.SendSound(true, error) &&
                    st.Encode(st.sound, st.soundStream, nullptr, st.soundPacket, error)))
    return false;
  if (st.segmented && !st.segments.empty()) {
    st.segments.back()->Close();
    while (!st.segments.empty())
      if (!WriteOldestSegment(st, error)) return false;
  } else if (!st.Encode(st.video, st.videoStream, nullptr, st.videoPacket, error)) {
    return false;
  }
  std::lock_guard lock(st.mux);
  int r = av_write_trailer(st.format);
  if (r < 0) return st.WriteFailed(r, error);
  avio_flush(st.io);
  if (st.io->error < 0) return st.WriteFailed(st.io->error, error);
  return true;
}

}  // namespace

// Ownership crosses the module's C boundary as a raw pointer, which the caller must delete.
// OpenVideoWriter does so by wrapping it in a unique_ptr, and the virtual destructor then runs the
// module's own code.
VideoWriter* SpectrelOpenVideoWriter(const VideoSettings* settings, VideoOutput* out, std::string* error) {
  return OpenWriter(*settings, *out, error).release();
}
