// The C API: the audio's format, pushing it, and audio time.
#include "sdk/ApiCall.h"
#include "sdk/spectrel.h"

namespace {

constexpr int MaxRate = 1000000;
constexpr long long MaxBlockFrames = 1 << 20;  // keeps a block's memory bounded
constexpr long long MaxFrames = 1LL << 53;

int Refuse(std::string* why, int status, const std::string& message) {
  *why = message;
  return status;
}

template <class Sample>
int PushSamples(spectrel* control, const Sample* samples, size_t frames) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (frames == 0) return SPECTREL_OK;
    if (!samples) return Refuse(why, SPECTREL_INVALID, "samples is null");
    if (frames > static_cast<size_t>(MaxFrames)) return Refuse(why, SPECTREL_RANGE, "more frames than any audio has");
    return c.Push(samples, frames, why);
  });
}

}  // namespace

extern "C" {

int spectrel_set_format(spectrel* control, int rate, int channels) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (rate < 1 || rate > MaxRate)
      return Refuse(why, SPECTREL_RANGE, std::to_string(rate) + " Hz is outside 1 to 1000000 Hz");
    if (channels != 1 && channels != 2)
      return Refuse(why, SPECTREL_RANGE, std::to_string(channels) + " channels: the control takes 1 or 2");
    return c.SetFormat(rate, channels, why);
  });
}

int spectrel_get_format(spectrel* control, int* rate, int* channels) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!rate || !channels) return Refuse(why, SPECTREL_INVALID, "rate or channels is null");
    *rate = c.Rate();
    *channels = c.Channels();
    return SPECTREL_OK;
  });
}

int spectrel_push_s16(spectrel* control, const int16_t* samples, size_t frames) {
  return PushSamples(control, samples, frames);
}

int spectrel_push_f32(spectrel* control, const float* samples, size_t frames) {
  return PushSamples(control, samples, frames);
}

int spectrel_set_block_frames(spectrel* control, int frames) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (frames != 0 && (frames < 2 || frames > MaxBlockFrames))
      return Refuse(why, SPECTREL_RANGE, std::to_string(frames) + " frames: a block has 2 to 1048576, or 0 for the analysis size");
    c.SetBlockFrames(frames);
    return SPECTREL_OK;
  });
}

int spectrel_advance(spectrel* control, int64_t seconds_num, int64_t seconds_den) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    return c.Advance(seconds_num, seconds_den, why);
  });
}

int spectrel_audio_needed(spectrel* control, int64_t seconds_num, int64_t seconds_den, int64_t* frames) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!frames) return Refuse(why, SPECTREL_INVALID, "frames is null");
    long long needed = 0;
    const int status = c.AudioNeeded(seconds_num, seconds_den, &needed, why);
    if (status == SPECTREL_OK) *frames = needed;
    return status;
  });
}

int spectrel_end_audio(spectrel* control, int send_partial) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    return c.EndAudio(send_partial != 0, why);
  });
}

int spectrel_restart_audio(spectrel* control, int64_t first_block) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (first_block < 0 || first_block > MaxFrames)
      return Refuse(why, SPECTREL_RANGE, "the first block starts 0 to 2^53 frames into the audio");
    return c.RestartAudio(first_block, why);
  });
}

}  // extern "C"
