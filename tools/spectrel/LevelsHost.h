// Drives the analysis the way a host drives the control: format first, then the analysis
// settings, then one sample block after another. Everything that touches the control is here, so
// that hosting it as a component later replaces this one function.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/spectrel/AudioSource.h"

struct LevelsRequest {
  long analysisSize = 1024;
  long window = 0;             // WindowFFTType
  long long blockFrames = 0;   // frames per block; 0 means the analysis size
  std::optional<double> at;    // seconds; the block starting there is the last one sent
};

struct LevelsResult {
  long analysisSize = 0;
  long rate = 0;
  int channels = 0;
  std::vector<float> left;   // bins 0 … N/2 − 1 (bin 0 is not a level)
  std::vector<float> right;  // empty for one channel
};

// Blocks follow each other from the start of the input. With a time, they are aligned so that
// one starts exactly at that frame (rounded to the nearest), and that block, whole or cut short
// by the end of the input, is the last one sent. Without one, every full block is sent and the
// last full block is the last; an input shorter than one block is sent whole.
bool DriveLevels(const LevelsRequest& request, AudioSource& source, LevelsResult* result, std::string* error);
