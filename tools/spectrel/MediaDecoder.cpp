#include "tools/spectrel/MediaDecoder.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int IoBufferBytes = 64 * 1024;
// A format must be recognised by its content with more than this score out of 100; an
// extension alone gives 50 and is never asked, and FFmpeg itself calls 25 or less a guess.
constexpr int ContentScore = AVPROBE_SCORE_RETRY;
// For bytes that may be raw PCM as well (an MPEG sync word), the match must be as strong as a
// run of frames gives: more than an extension's score.
constexpr int StreamScore = AVPROBE_SCORE_EXTENSION;
constexpr std::int64_t StreamAnalysisBytes = 64 * 1024;
// A demuxer asking again and again for more (EAGAIN) without giving a packet is not reading.
constexpr int MaxRetries = 1000;

// FFmpeg's messages never reach the terminal; the last error of this thread is kept, to say
// what went wrong in the tool's one line ("moov atom not found").
thread_local std::string t_lastError;
// Whether FFmpeg refused to open a protocol on this thread since it was last cleared: a nested
// context of a demuxer's own (a concatenation list's) reports it only so.
thread_local bool t_protocolRefused = false;

void KeepLastError(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 0;
  av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
  std::string text(line);
  // Only the message itself: the "[mov,mp4,...] " prefix and the line end go.
  if (text.size() > 0 && text[0] == '[') {
    const std::size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.find("not on whitelist") != std::string::npos) t_protocolRefused = true;
  if (!text.empty()) t_lastError = text;
}

// FFmpeg allocates what a header claims before it reads it (a RIFF INFO tag may claim 2 GB in a
// file of 2 KB, and is zeroed first), so one allocation is bounded here. What a real input needs
// stays below it: the index FFmpeg keeps of an AAC file grows by 24 bytes a packet and reaches it
// after some 60 hours; a packet takes a few MB at most.
// The bound holds for the whole process, the video writer's FFmpeg too, whose largest buffers
// (the planes of an 8192 × 8192 picture, 64 MB) fit; only the MPEG-4 part 2 encoder, used where
// H.264 is missing, asks for more than it at pictures above about 4600 × 4600.
constexpr std::size_t MaxAllocation = 256u << 20;

void PrepareFfmpeg() {
  static const bool prepared = [] {
    av_log_set_callback(&KeepLastError);
    av_max_alloc(MaxAllocation);
    return true;
  }();
  (void)prepared;
}

std::string FfmpegError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// What FFmpeg said last, else what the code means.
std::string Why(int code) { return t_lastError.empty() ? FfmpegError(code) : t_lastError; }

// Nothing the input names is opened: playlists, concatenation lists and image patterns would
// reach for other files or the network on the word of the input. The refusal is noted in the
// flag the format context's opaque points to, so that the message can say why.
int RefuseNestedOpen(AVFormatContext* format, AVIOContext**, const char*, int, AVDictionary**) {
  if (format->opaque) *static_cast<bool*>(format->opaque) = true;
  return AVERROR(EPERM);
}

Speaker SpeakerOf(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT: return Speaker::FrontLeft;
    case AV_CHAN_FRONT_RIGHT: return Speaker::FrontRight;
    case AV_CHAN_FRONT_CENTER:
    case AV_CHAN_BACK_CENTER:
    case AV_CHAN_TOP_CENTER:
    case AV_CHAN_TOP_FRONT_CENTER:
    case AV_CHAN_TOP_BACK_CENTER:
    case AV_CHAN_BOTTOM_FRONT_CENTER: return Speaker::Centre;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2: return Speaker::LowFrequency;
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
    case AV_CHAN_TOP_SIDE_LEFT:
    case AV_CHAN_BOTTOM_FRONT_LEFT: return Speaker::LeftSide;
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
    case AV_CHAN_TOP_SIDE_RIGHT:
    case AV_CHAN_BOTTOM_FRONT_RIGHT: return Speaker::RightSide;
    // A stereo downmix beside the channels it was made from would count them twice.
    default: return Speaker::Unassigned;
  }
}

// Where FFmpeg's reads go: what was taken from the descriptor first, then the descriptor.
struct ByteSource {
  MediaInput input;
  std::size_t at = 0;  // of the taken bytes
  bool seekable = false;
};

int ReadBytes(void* opaque, std::uint8_t* buffer, int size) {
  auto* source = static_cast<ByteSource*>(opaque);
  if (source->at < source->input.takenSize) {
    const std::size_t left = source->input.takenSize - source->at;
    const std::size_t n = left < static_cast<std::size_t>(size) ? left : static_cast<std::size_t>(size);
    std::memcpy(buffer, source->input.taken + source->at, n);
    source->at += n;
    return static_cast<int>(n);
  }
  while (source->input.wakeFd >= 0) {
    pollfd fds[2] = {{source->input.fd, POLLIN, 0}, {source->input.wakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return AVERROR(errno);
    if (fds[1].revents & POLLIN) return AVERROR_EOF;
    break;
  }
  for (;;) {
    const ssize_t got = read(source->input.fd, buffer, static_cast<std::size_t>(size));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t SeekBytes(void* opaque, std::int64_t offset, int whence) {
  auto* source = static_cast<ByteSource*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return fstat(source->input.fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
  const off_t at = lseek(source->input.fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// A sample of any of FFmpeg's formats as a float at full scale 1.0, where a 16-bit sample s is
// s / 32767. Wider integers keep their top 16 bits and narrower ones are widened to 16, as
// libsndfile reads them, so both readers give the same samples for the same sound.
float SampleAt(const AVFrame& frame, AVSampleFormat format, int channel, int index, int channels) {
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const std::uint8_t* base = planar ? frame.extended_data[channel] : frame.extended_data[0];
  const std::size_t i = planar ? static_cast<std::size_t>(index)
                               : static_cast<std::size_t>(index) * static_cast<std::size_t>(channels) +
                                     static_cast<std::size_t>(channel);
  constexpr float Scale = 1.0f / 32767.0f;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return static_cast<float>((static_cast<int>(base[i]) - 128) * 256) * Scale;
    case AV_SAMPLE_FMT_S16: {
      std::int16_t s;
      std::memcpy(&s, base + 2 * i, 2);
      return static_cast<float>(s) * Scale;
    }
    case AV_SAMPLE_FMT_S32: {
      std::int32_t s;
      std::memcpy(&s, base + 4 * i, 4);
      return static_cast<float>(s >> 16) * Scale;
    }
    case AV_SAMPLE_FMT_S64: {
      std::int64_t s;
      std::memcpy(&s, base + 8 * i, 8);
      return static_cast<float>(s >> 48) * Scale;
    }
    case AV_SAMPLE_FMT_FLT: {
      float s;
      std::memcpy(&s, base + 4 * i, 4);
      return s;
    }
    case AV_SAMPLE_FMT_DBL: {
      double s;
      std::memcpy(&s, base + 8 * i, 8);
      return static_cast<float>(s);
    }
    default: return 0.0f;
  }
}

class FfmpegDecoder final : public MediaDecoder {
 public:
  ~FfmpegDecoder() override {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    if (m_io) av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }

  bool Open(const MediaInput& input, MediaFailure* failure, std::string* error) {
    t_lastError.clear();
    t_protocolRefused = false;
    m_bytes.input = input;
    struct stat st {};
    m_bytes.seekable = input.takenSize == 0 && fstat(input.fd, &st) == 0 && S_ISREG(st.st_mode);
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
    if (buffer) {
      m_io = avio_alloc_context(buffer, IoBufferBytes, 0, &m_bytes, &ReadBytes, nullptr,
                                m_bytes.seekable ? &SeekBytes : nullptr);
    }
    if (!m_io) {
      av_free(buffer);
      return Fail(MediaFailure::Damaged, "out of memory", failure, error);
    }
    m_io->seekable = m_bytes.seekable ? AVIO_SEEKABLE_NORMAL : 0;

    const AVInputFormat* format = nullptr;
    const int score = av_probe_input_buffer2(m_io, &format, "", nullptr, 0, 0);
    if (score < 0 && score != AVERROR_INVALIDDATA) return Fail(MediaFailure::Damaged, Why(score), failure, error);
    if (!format || score <= ContentScore) return Fail(MediaFailure::NotRecognised, "", failure, error);

    m_format = avformat_alloc_context();
    if (!m_format) return Fail(MediaFailure::Damaged, "out of memory", failure, error);
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->io_open = &RefuseNestedOpen;
    m_format->opaque = &m_namesOthers;
    // Demuxers that open their own inputs (a concatenation list's files) do it through a
    // context of their own, which inherits the protocols allowed here: none.
    m_format->protocol_whitelist = av_strdup("none");
    // A stream is analysed from what arrives first, so that a live one starts at once rather
    // than after the 5 MB (half a minute of CD sound) FFmpeg reads by default.
    if (!m_bytes.seekable) {
      m_format->probesize = StreamAnalysisBytes;
      m_format->max_analyze_duration = AV_TIME_BASE / 2;
    }
    int status = avformat_open_input(&m_format, "", format, nullptr);
    m_namesOthers = m_namesOthers || t_protocolRefused;
    if (m_namesOthers)
      return Fail(MediaFailure::NamesOthers, format->name, failure, error);
    if (status < 0) return Fail(MediaFailure::Damaged, Why(status), failure, error);
    m_description = format->name;
    if (!m_bytes.seekable && SoundBehind()) {
      return Fail(MediaFailure::CannotStream,
                  "an MP4 whose index follows its sound cannot be read from a stream; give it as a file, or "
                  "move the index to the front (ffmpeg -movflags +faststart)",
                  failure, error);
    }
    status = avformat_find_stream_info(m_format, nullptr);
    m_namesOthers = m_namesOthers || t_protocolRefused;
    if (m_namesOthers)
      return Fail(MediaFailure::NamesOthers, format->name, failure, error);
    if (status < 0) return Fail(MediaFailure::Damaged, Why(status), failure, error);

    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_stream == AVERROR_STREAM_NOT_FOUND)
      return Fail(MediaFailure::NoSound, m_description, failure, error);
    if (m_stream < 0 || !codec) {
      const AVStream* any = nullptr;
      for (unsigned i = 0; i < m_format->nb_streams && !any; ++i)
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) any = m_format->streams[i];
      const char* name = any ? avcodec_get_name(any->codecpar->codec_id) : "unknown";
      return Fail(MediaFailure::NoDecoder, std::string(name) + " in " + m_description, failure, error);
    }
    m_description = std::string(codec->name) + " in " + m_description;
    // Only the chosen stream's packets are read.
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
      if (static_cast<int>(i) != m_stream) m_format->streams[i]->discard = AVDISCARD_ALL;

    const AVStream* stream = m_format->streams[m_stream];
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec) return Fail(MediaFailure::Damaged, "out of memory", failure, error);
    status = avcodec_parameters_to_context(m_codec, stream->codecpar);
    if (status < 0) return Fail(MediaFailure::Damaged, Why(status), failure, error);
    m_codec->thread_count = 1;  // sound decodes fast on the reading thread; no threads of FFmpeg's
    m_codec->pkt_timebase = stream->time_base;
    status = avcodec_open2(m_codec, codec, nullptr);
    if (status < 0) return Fail(MediaFailure::Damaged, Why(status), failure, error);

    m_rate = m_codec->sample_rate;
    m_channels = m_codec->ch_layout.nb_channels;
    if (m_rate < 1 || m_channels < 1)
      return Fail(MediaFailure::Damaged, "no usable channels or sample rate", failure, error);
    m_speakers.resize(static_cast<std::size_t>(m_channels), Speaker::Unassigned);
    if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE || m_codec->ch_layout.order == AV_CHANNEL_ORDER_CUSTOM) {
      for (int c = 0; c < m_channels; ++c)
        m_speakers[static_cast<std::size_t>(c)] = SpeakerOf(av_channel_layout_channel_from_index(&m_codec->ch_layout, c));
    }

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.den > 0) {
      m_frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_rate});
    } else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
      m_frames = av_rescale_q(m_format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, m_rate});
    }
    if (m_frames < 0) m_frames = -1;
    // An MP4's edit list states exactly how much of the decoded sound belongs: an AAC encoder
    // pads its last frame, and FFmpeg trims the encoder's delay at the start but not the padding
    // at the end, which would make the end of every M4A a little silence. Elsewhere the stated
    // length is an estimate (MP3's from its bit rate), so nothing is cut by it.
    if (std::strncmp(format->name, "mov,", 4) == 0 && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      m_limit = m_frames;

    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame) return Fail(MediaFailure::Damaged, "out of memory", failure, error);
    return true;
  }

  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }
  const Speaker* Speakers() const override { return m_speakers.data(); }
  long long Frames() const override { return m_frames; }
  const std::string& Description() const override { return m_description; }
  const std::string& Damage() const override { return m_damage; }

  long long Read(float* out, long long frames, std::string* error) override {
    long long done = 0;
    while (done < frames) {
      if (m_pendingAt < m_pending.size()) {
        const std::size_t channels = static_cast<std::size_t>(m_channels);
        const std::size_t available = (m_pending.size() - m_pendingAt) / channels;
        const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(frames - done));
        std::memcpy(out + done * m_channels, m_pending.data() + m_pendingAt, n * channels * sizeof(float));
        m_pendingAt += n * channels;
        done += static_cast<long long>(n);
        continue;
      }
      if (m_ended) break;
      if (!DecodeMore(error)) return -1;
    }
    return done;
  }

 private:
  // Whether the first sound lies before what the stream still holds: an MP4 with its index at
  // the end, read from a pipe, has gone past its sound to find the index and cannot go back.
  bool SoundBehind() const {
    const std::int64_t held = m_io->pos - (m_io->buf_end - m_io->buffer);
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
      AVStream* stream = m_format->streams[i];
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || avformat_index_get_entries_count(stream) == 0) continue;
      if (avformat_index_get_entry(stream, 0)->pos < held) return true;
    }
    return false;
  }

  bool Fail(MediaFailure kind, const std::string& message, MediaFailure* failure, std::string* error) {
    *failure = kind;
    *error = message;
    return false;
  }

  std::string Seconds(long long frames) const {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(frames) / m_rate);
    return text;
  }

  void End() {
    m_ended = true;
    // An MP4 whose sound stops well before the length its edit list states was cut short.
    if (m_damage.empty() && m_limit >= 0 && m_limit - m_decoded > m_rate / 10)
      m_damage = "the sound stops " + Seconds(m_decoded) + " s in, before the " + Seconds(m_limit) +
                 " s the file states: it was cut short";
  }

  // Decodes until some samples are pending or the input has ended.
  bool DecodeMore(std::string* error) {
    (void)error;  // damage ends the input; nothing here fails the read itself
    m_pending.clear();
    m_pendingAt = 0;
    int retries = 0, failures = 0;
    while (m_pending.empty() && !m_ended) {
      const int got = avcodec_receive_frame(m_codec, m_frame);
      if (got == 0) {
        Take(*m_frame);
        av_frame_unref(m_frame);
        continue;
      }
      if (got == AVERROR_EOF) {
        End();
        break;
      }
      // A frame that did not decode is passed over; a decoder that keeps failing is given the
      // next packet.
      if (got != AVERROR(EAGAIN) && ++failures < MaxRetries) continue;
      if (m_draining || (m_limit >= 0 && m_decoded >= m_limit)) {
        End();
        break;
      }
      t_lastError.clear();
      const int read = av_read_frame(m_format, m_packet);
      if (read == AVERROR(EAGAIN) && ++retries < MaxRetries) continue;
      if (read < 0) {
        if (read != AVERROR_EOF) m_damage = "the sound stops " + Seconds(m_decoded) + " s in (" + Why(read) + ")";
        // What the decoder holds still comes out.
        avcodec_send_packet(m_codec, nullptr);
        m_draining = true;
        continue;
      }
      retries = 0;
      if (m_packet->stream_index == m_stream) {
        // A packet the decoder refuses is skipped, as players do.
        avcodec_send_packet(m_codec, m_packet);
      }
      av_packet_unref(m_packet);
    }
    return true;
  }

  // Appends a decoded frame to what is pending, channel for channel. A frame with another
  // channel count than the stream began with (a stream that changes its layout) keeps the
  // channels it shares and repeats its last one into the others.
  void Take(const AVFrame& frame) {
    const int frameChannels = frame.ch_layout.nb_channels;
    int samples = frame.nb_samples;
    if (m_limit >= 0 && samples > m_limit - m_decoded) samples = static_cast<int>(std::max(0LL, m_limit - m_decoded));
    if (samples <= 0 || frameChannels < 1) return;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const std::size_t at = m_pending.size();
    m_pending.resize(at + static_cast<std::size_t>(samples) * static_cast<std::size_t>(m_channels));
    float* to = m_pending.data() + at;
    for (int i = 0; i < samples; ++i) {
      for (int c = 0; c < m_channels; ++c) {
        const int from = c < frameChannels ? c : frameChannels - 1;
        *to++ = SampleAt(frame, format, from, i, frameChannels);
      }
    }
    m_decoded += samples;
  }

  ByteSource m_bytes;
  AVIOContext* m_io = nullptr;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_codec = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  int m_stream = -1;
  int m_rate = 0;
  int m_channels = 0;
  std::vector<Speaker> m_speakers;
  long long m_frames = -1;
  long long m_limit = -1;  // frames past which the decoded sound is padding; −1: none known
  long long m_decoded = 0;
  std::string m_description;
  std::string m_damage;
  bool m_namesOthers = false;  // the input asked for another file or a URL to be opened
  std::vector<float> m_pending;  // decoded, interleaved, not read yet
  std::size_t m_pendingAt = 0;
  bool m_draining = false;
  bool m_ended = false;
};

}  // namespace

extern "C" MediaDecoder* SpectrelOpenMediaDecoder(const MediaInput* input, MediaFailure* failure, std::string* error) {
  PrepareFfmpeg();
  *failure = MediaFailure::None;
  auto* decoder = new FfmpegDecoder;
  if (!decoder->Open(*input, failure, error)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

extern "C" bool SpectrelProbeMedia(const unsigned char* bytes, std::size_t size) {
  PrepareFfmpeg();
  // FFmpeg's probes read a little past the end; the padding they may read is zeros.
  std::vector<unsigned char> padded(bytes, bytes + size);
  padded.resize(size + AVPROBE_PADDING_SIZE, 0);
  AVProbeData probe{};
  probe.filename = "";
  probe.buf = padded.data();
  probe.buf_size = static_cast<int>(size);
  int score = 0;
  const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
  return format != nullptr && score > StreamScore;
}
