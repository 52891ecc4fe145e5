#include "tools/spectrel/InputOptions.h"

#include "tools/spectrel/DemoSignal.h"

namespace {

constexpr long long MaxBlockFrames = 1 << 20;  // keeps a block's memory bounded
constexpr long long MaxRawRate = 1000000;

}  // namespace

const char* const InputUsage =
    "INPUT is a sound file (WAV, FLAC, Ogg and whatever else libsndfile reads; other sample\n"
    "formats are converted to 16 bits; of more than two channels the first two are used), or -\n"
    "for raw signed 16-bit little-endian PCM on standard input. Without INPUT a built-in demo\n"
    "signal is analysed: 4 s of stereo with tones, a sweep and noise.\n";

const OptionGroup& InputOptions() {
  static const OptionGroup options{
      {.name = "mono", .help = "analyse one channel: stereo frames are mixed to their mean"},
      {.name = "block", .value = "FRAMES", .help = "frames per block sent (default: the analysis size)"},
      {.name = "rate", .value = "HZ", .help = "sample rate of raw input (default 44100)"},
      {.name = "channels",
       .value = "C",
       .help = "channels of raw input, 1 or 2 (default 2)",
       .completion = Completion::Words,
       .words = {"1", "2"}},
  };
  return options;
}

bool OpenInput(const ParsedArguments& parsed, InputSettings* settings, std::unique_ptr<AudioSource>* source,
               std::string* name, std::string* error) {
  if (parsed.Positional().size() > 1) {
    *error = parsed.Positional()[1] + ": only one input can be analysed";
    return false;
  }
  long long value = 0;
  if (auto block = parsed.Value("block")) {
    if (!ParseWholeNumber("block", *block, 2, MaxBlockFrames, &value, error)) return false;
    settings->blockFrames = value;
  }

  const std::string input = parsed.Positional().empty() ? "" : parsed.Positional()[0];
  const bool raw = input == "-";
  *name = raw ? "standard input" : input.empty() ? "demo signal" : input;
  if (!raw && (parsed.Has("rate") || parsed.Has("channels"))) {
    *error = std::string(parsed.Has("rate") ? "--rate" : "--channels") + ": only applies to raw input (-)";
    return false;
  }
  if (raw) {
    long long rate = 44100, channels = 2;
    if (auto r = parsed.Value("rate"); r && !ParseWholeNumber("rate", *r, 1, MaxRawRate, &rate, error)) return false;
    if (auto c = parsed.Value("channels"); c && !ParseWholeNumber("channels", *c, 1, 2, &channels, error)) return false;
    *source = OpenRawInput(static_cast<int>(rate), static_cast<int>(channels));
  } else if (input.empty()) {
    *source = OpenDemoSignal();
  } else {
    *source = OpenSoundFile(input, error);
    if (!*source) return false;
  }
  if (parsed.Has("mono") && (*source)->Channels() == 2) *source = MixToMono(std::move(*source));
  return true;
}

std::string AboutInput(const std::string& name, const std::string& message) {
  return message.rfind("--", 0) == 0 || message.find(':') != std::string::npos ? message : name + ": " + message;
}
