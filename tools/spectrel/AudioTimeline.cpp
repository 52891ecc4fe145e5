#include "tools/spectrel/AudioTimeline.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Times are kept in hundredths of a frame, so that block starts (whole frames) and ticks
// (30 ms = 3 · rate hundredths) compare exactly, whatever the rate.
using Time = long long;
constexpr Time Never = std::numeric_limits<Time>::max();

Time FrameTime(long long frame) { return frame * 100; }

std::string PastTheEnd(double at) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", at);
  return std::string("--at: ") + text + " s is past the end of the input";
}

}  // namespace

long long FrameCount(long long frames, int sampleRate, double framesPerSecond) {
  if (frames <= 0 || sampleRate <= 0 || !(framesPerSecond > 0)) return 0;
  if (frames > MaxTimelineFrames) frames = MaxTimelineFrames;
  // Frame j belongs while j / fps < frames / rate, that is j · rate < frames · fps.
  const double limit = std::ceil(static_cast<double>(frames) * framesPerSecond / sampleRate);
  return limit < 9.0e18 ? static_cast<long long>(limit) : std::numeric_limits<long long>::max();
}

bool PlayTimeline(const TimelineRequest& request, AudioSource& source, const TimelineEvents& events,
                  long long* moments, std::string* error) {
  const int channels = source.Channels();
  const long long rate = source.Rate();
  const long long block = request.blockFrames;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(block * channels));
  *moments = 0;

  // With a time, the blocks line up on it and the frames before the first one are skipped. A
  // time past the longest input there can be is past the end of this one.
  const double atFrames = request.at ? *request.at * static_cast<double>(rate) : 0.0;
  if (!(atFrames >= 0 && atFrames <= static_cast<double>(MaxTimelineFrames))) {
    *error = PastTheEnd(*request.at);
    return false;
  }
  const long long atFrame = std::llround(atFrames);
  long long nextBlock = request.at ? atFrame % block : 0;  // start frame of the next block
  for (long long skip = nextBlock; skip > 0;) {
    long long got = source.Read(samples.data(), skip < block ? skip : block, error);
    if (got < 0) return false;
    if (got == 0) break;
    skip -= got;
  }

  bool blocksOpen = true;
  bool endKnown = false;
  long long endFrame = 0;
  long long sent = 0;       // blocks sent
  bool analysable = false;  // a block of two frames or more was sent
  long long tick = 1;       // index of the next tick
  long long moment = 0;     // index of the next moment

  auto momentTime = [&]() -> Time {
    if (request.at) return moment == 0 ? FrameTime(atFrame) : Never;
    if (request.framesPerSecond) {
      // A moment past the longest input there can be (a very low frame rate) never comes.
      const double t = std::round(static_cast<double>(moment) * static_cast<double>(rate) * 100.0 /
                                  *request.framesPerSecond);
      if (!(t <= static_cast<double>(FrameTime(MaxTimelineFrames)))) return Never;
      const Time time = static_cast<Time>(t);
      // Moments before the known end only; before it is known, one lies before the next block,
      // which the input reaches.
      if (endKnown && time >= FrameTime(endFrame)) return Never;
      return time;
    }
    if (moment > 0) return Never;
    return endKnown ? FrameTime(endFrame) : Never;
  };
  auto done = [&]() {
    if (request.at || !request.framesPerSecond) return moment > 0;
    return endKnown && momentTime() == Never;
  };

  while (!done()) {
    const Time blockTime = blocksOpen ? FrameTime(nextBlock) : Never;
    const Time tickTime = 3 * tick * rate;
    const Time nextMoment = momentTime();
    if (blockTime <= tickTime && blockTime <= nextMoment && blockTime != Never) {
      const bool last = request.at && nextBlock + block > atFrame;
      long long got = source.Read(samples.data(), block, error);
      if (got < 0) return false;
      if (request.at) {
        // Every block before the time must be whole, and the one at the time needs two frames.
        if (got == 0 || (!last && got < block) || (last && got < 2)) {
          *error = PastTheEnd(*request.at);
          return false;
        }
        events.block(samples.data(), got);
        analysable = true;
        ++sent;
        if (last) blocksOpen = false;
      } else {
        if (got == block || (got > 0 && sent == 0)) {
          events.block(samples.data(), got);
          analysable = analysable || got >= 2;
          ++sent;
        }
        if (got < block) {
          blocksOpen = false;
          endKnown = true;
          endFrame = nextBlock + got;
          if (!analysable) {
            *error = "the input holds fewer than two frames of audio";
            return false;
          }
        }
      }
      nextBlock += block;
      continue;
    }
    if (tickTime <= nextMoment) {
      events.tick();
      ++tick;
      continue;
    }
    if (nextMoment == Never) break;  // cannot happen: some event is always due
    if (!events.moment(moment, static_cast<double>(nextMoment) / 100.0 / static_cast<double>(rate), error))
      return false;
    ++moment;
    ++*moments;
  }
  return true;
}
