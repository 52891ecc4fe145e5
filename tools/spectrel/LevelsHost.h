// Drives the control the way a host does, for its levels: created through its class factory in
// the headless container, format first, then the analysis settings and any properties set by
// name, one in-place activation, then the input on audio time: sample blocks and a refresh tick
// every 30 ms (see AudioTimeline.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/ControlOptions.h"

struct LevelsRequest {
  // The control's settings; the display mode is always the linear spectrum, so that the levels
  // do not depend on what a picture would show (a --set may still change it).
  ControlSettings control;
  long long blockFrames = 0;   // frames per block; 0 means the analysis size
  std::optional<double> at;    // seconds; the block starting there is the last one sent
};

struct LevelsResult {
  long analysisSize = 0;
  long rate = 0;
  int channels = 0;
  std::vector<float> left;   // bins 0 … N/2 − 1 (bin 0 is not a level)
  std::vector<float> right;  // empty for one channel
  std::vector<float> leftShown;   // the smoothed levels the display shows at that moment
  std::vector<float> rightShown;
};

// Blocks follow each other from the start of the input. With a time, they are aligned so that
// one starts exactly at that frame (rounded to the nearest), and that block, whole or cut short
// by the end of the input, is the last one sent; the shown levels are those at its start, after
// the ticks up to and including that time. Without one, every full block is sent and the last
// full block is the last (an input shorter than one block is sent whole), and the shown levels
// are those at the end of the input. Messages naming an option start with its name.
bool DriveLevels(const LevelsRequest& request, AudioSource& source, LevelsResult* result, std::string* error);
