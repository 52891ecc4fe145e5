// The options every spectrel command shares for its input and its analysis: where the audio comes
// from (file, raw standard input or the demo signal), mono mixing, analysis size, window function,
// block size and properties set by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/CommandLine.h"

// --size, --window, --mono, --block, --rate, --channels, --set.
std::vector<KnownOption> InputOptions();
// What they mean, for the usage texts.
extern const char* const InputOptionsUsage;
extern const char* const InputUsage;

struct InputSettings {
  long analysisSize = 1024;
  long window = 0;            // WindowFFTType
  long long blockFrames = 0;  // 0: the analysis size
  std::vector<std::string> sets;
};

// Reads the shared options and opens the input named by the one positional argument (none: the
// demo signal; "-": raw PCM on standard input). *name is what messages about the input call it.
bool OpenInput(const ParsedArguments& parsed, InputSettings* settings, std::unique_ptr<AudioSource>* source,
               std::string* name, std::string* error);
