// The options every spectrel command that reads audio shares: where the audio comes from (a file,
// standard input, a capture or the demo signal), mono mixing and the block size.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/OptionTable.h"

// --mono, --block, --rate, --channels.
const OptionGroup& InputOptions();
// --capture [SOURCE], for the viewer, which records live.
const OptionGroup& CaptureOptions();
// --capture [SOURCE] and --duration TIME, for the commands that take a capture like a file.
const OptionGroup& TimedCaptureOptions();
// What INPUT may be, for the commands' texts.
extern const char* const InputUsage;

struct InputSettings {
  long long blockFrames = 0;  // 0: the analysis size
};

// Reads the options that do not open anything (--block, and that one input at most is named).
bool ReadInputSettings(const ParsedArguments& parsed, InputSettings* settings, std::string* error);

// Reads the shared options and opens the input named by the one positional argument (none: the
// demo signal; "-": standard input), or with --capture the capture for --duration.
// *name is what messages about the input call it.
bool OpenInput(const ParsedArguments& parsed, InputSettings* settings, std::unique_ptr<AudioSource>* source,
               std::string* name, std::string* error);

// A message about the input, named as *name of OpenInput unless it already names an option or
// a file.
std::string AboutInput(const std::string& name, const std::string& message);
