// Reads a video file back with FFmpeg's libraries, for tests: every picture as RGB, the length
// of the picture and sound streams, and the codecs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedVideo {
  bool ok = false;
  std::string error;
  std::string videoCodec, soundCodec;
  int width = 0, height = 0;
  double framesPerSecond = 0;
  std::vector<std::vector<std::uint8_t>> frames;  // width × height × 3 bytes each, in order
  std::vector<bool> keyFrames;                     // for each frame, whether it is a key frame
  double videoSeconds = 0;                         // from the stream's times: last end
  long long soundSamples = 0;                      // per channel, as decoded
  int soundRate = 0;
  int soundChannels = 0;
  double peakSound = 0;  // largest sample magnitude decoded, 0 … 1
};

DecodedVideo DecodeVideo(const std::string& path);
