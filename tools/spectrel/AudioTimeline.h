// Audio time as a host lives it: sample blocks arriving one after another, a refresh tick every
// 30 ms, and the moments at which the picture or the levels are taken. Offline, the clock is the
// audio itself, so every run of the same input gives the same result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/spectrel/AudioSource.h"

// Audio time between two ticks.
constexpr long long TickIntervalMs = 30;

struct TimelineRequest {
  long long blockFrames = 0;  // frames per block, at least 2
  // Without a time or frame rate, the one moment is the end of the input, and every full block
  // is sent (an input shorter than one block is sent whole). With a time, blocks are aligned so
  // that one starts exactly at that frame (rounded to the nearest), and that block, whole or cut
  // short by the end of the input, is the last one sent; the moment is its start.
  std::optional<double> at;
  // With a frame rate, the moments are the frames of a picture sequence at that rate over the
  // whole input: frame j at j / rate seconds, for every j with j / rate before the end. Blocks as
  // without a time.
  std::optional<double> framesPerSecond;
};

struct TimelineEvents {
  std::function<void(const std::int16_t* samples, long long frames)> block;
  std::function<void()> tick;
  // The moment's index (0 for the one moment), and its time in seconds.
  std::function<bool(long long index, double seconds, std::string* error)> moment;
};

// Plays source through events in time order. Ticks fall at k · 30 ms for k = 1, 2, …; at equal
// times the block comes first, then the tick, then the moment, so a moment sees everything up to
// and including its own time. False with a message on a read failure, a time past the end of the
// input, an input with fewer than two frames, or a moment handler's failure.
bool PlayTimeline(const TimelineRequest& request, AudioSource& source, const TimelineEvents& events,
                  long long* moments, std::string* error);

// How many moments a frame sequence of that rate has over frames of audio at sampleRate
// (frames at most MaxTimelineFrames).
long long FrameCount(long long frames, int sampleRate, double framesPerSecond);
