#include "VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace {

// Owns the codec context of one stream and frees it on every return path, also after an Open that
// stopped halfway.
struct Decoder {
  AVCodecContext* ctx = nullptr;
  int stream = -1;
  ~Decoder() { avcodec_free_context(&ctx); }
  bool Open(AVFormatContext* format, AVMediaType type) {
    stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    if (!codec) return false;
    ctx = avcodec_alloc_context3(codec);
    // The stream's parameters must be in the context before it is opened, since many codecs need
    // the setup data they carry.
    return ctx && avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar) >= 0 &&
           avcodec_open2(ctx, codec, nullptr) >= 0;
  }
};

}  // namespace

DecodedVideo DecodeVideo(const std::string& path) {
  DecodedVideo out;
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "cannot open";
    return out;
  }
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    out.error = "no stream information";
    return out;
  }
  Decoder video, sound;
  if (!video.Open(format, AVMEDIA_TYPE_VIDEO)) {
    avformat_close_input(&format);
    out.error = "no video stream";
    return out;
  }
  const bool withSound = sound.Open(format, AVMEDIA_TYPE_AUDIO);
  out.videoCodec = video.ctx->codec->name;
  if (withSound) {
    out.soundCodec = sound.ctx->codec->name;
    out.soundRate = sound.ctx->sample_rate;
    out.soundChannels = sound.ctx->ch_layout.nb_channels;
  }
  out.width = video.ctx->width;
  out.height = video.ctx->height;
  const AVStream* vs = format->streams[video.stream];
  out.framesPerSecond = av_q2d(vs->avg_frame_rate);
  SwsContext* scale = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  double lastEnd = 0;
  auto takeVideo = [&] {
    while (avcodec_receive_frame(video.ctx, frame) == 0) {
      scale = sws_getCachedContext(scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
      std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
      std::uint8_t* planes[1] = {rgb.data()};
      const int strides[1] = {frame->width * 3};
      sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
      out.frames.push_back(std::move(rgb));
      out.keyFrames.push_back(frame->key_frame != 0);
      const std::int64_t pts = frame->best_effort_timestamp;
      const double duration = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(vs->time_base)
                                                  : (out.framesPerSecond > 0 ? 1.0 / out.framesPerSecond : 0);
      if (pts != AV_NOPTS_VALUE) lastEnd = std::max(lastEnd, pts * av_q2d(vs->time_base) + duration);
    }
  };
  auto takeSound = [&] {
    while (avcodec_receive_frame(sound.ctx, frame) == 0) {
      out.soundSamples += frame->nb_samples;
      const int channels = frame->ch_layout.nb_channels;
      const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
      for (int c = 0; c < (planar ? channels : 1); ++c) {
        const int count = frame->nb_samples * (planar ? 1 : channels);
        for (int i = 0; i < count; ++i) {
          double v = 0;
          switch (frame->format) {
            case AV_SAMPLE_FMT_FLTP:
            case AV_SAMPLE_FMT_FLT:
              v = reinterpret_cast<const float*>(frame->data[c])[i];
              break;
            case AV_SAMPLE_FMT_S16P:
            case AV_SAMPLE_FMT_S16:
              v = reinterpret_cast<const std::int16_t*>(frame->data[c])[i] / 32768.0;
              break;
            case AV_SAMPLE_FMT_S32P:
            case AV_SAMPLE_FMT_S32:
              v = reinterpret_cast<const std::int32_t*>(frame->data[c])[i] / 2147483648.0;
              break;
            default:
              break;
          }
          out.peakSound = std::max(out.peakSound, std::fabs(v));
        }
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video.stream) {
      avcodec_send_packet(video.ctx, packet);
      takeVideo();
    } else if (withSound && packet->stream_index == sound.stream) {
      avcodec_send_packet(sound.ctx, packet);
      takeSound();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(video.ctx, nullptr);
  takeVideo();
  if (withSound) {
    avcodec_send_packet(sound.ctx, nullptr);
    takeSound();
  }
  out.videoSeconds = lastEnd;
  av_packet_free(&packet);
  av_frame_free(&frame);
  sws_freeContext(scale);
  avformat_close_input(&format);
  out.ok = true;
  return out;
}
