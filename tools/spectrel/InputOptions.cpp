#include "tools/spectrel/InputOptions.h"

#include "tools/spectrel/DemoSignal.h"

namespace {

constexpr long long MaxBlockFrames = 1 << 20;  // keeps a block's memory bounded
constexpr long long MaxRawRate = 1000000;

bool ParseWindow(const std::string& text, long* window) {
  const char* names[] = {"none", "welch", "bartlett", "hanning", "hamming"};
  for (long i = 0; i < 5; ++i) {
    if (text == names[i]) {
      *window = i;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* const InputUsage =
    "INPUT is a sound file (WAV, FLAC, Ogg and whatever else libsndfile reads; other sample\n"
    "formats are converted to 16 bits; of more than two channels the first two are used), or -\n"
    "for raw signed 16-bit little-endian PCM on standard input. Without INPUT a built-in demo\n"
    "signal is analysed: 4 s of stereo with tones, a sweep and noise.\n";

const char* const InputOptionsUsage =
    "  --size N          analysis size: 64, 256, 1024 (default), 4096 or 16384\n"
    "  --window W        none (default), welch, bartlett, hanning or hamming\n"
    "  --mono            analyse one channel: stereo frames are mixed to their mean\n"
    "  --block FRAMES    frames per block sent (default: the analysis size)\n"
    "  --rate HZ         sample rate of raw input (default 44100)\n"
    "  --channels C      channels of raw input, 1 or 2 (default 2)\n"
    "  --set NAME=VALUE  sets a property of the control by name, after the options above\n"
    "                    (repeatable): enumerators by name (VisType=vtFFTFire), booleans as\n"
    "                    true or false, colours as 0x40FF40 or decimal, numbers as they are\n";

std::vector<KnownOption> InputOptions() {
  return {{"size", true},     {"window", true},   {"mono", false}, {"block", true},
          {"rate", true},     {"channels", true}, {"set", true, true}};
}

bool OpenInput(const ParsedArguments& parsed, InputSettings* settings, std::unique_ptr<AudioSource>* source,
               std::string* name, std::string* error) {
  if (parsed.Positional().size() > 1) {
    *error = parsed.Positional()[1] + ": only one input can be analysed";
    return false;
  }
  long long value = 0;
  if (auto size = parsed.Value("size")) {
    if (!ParseWholeNumber("size", *size, 1, 1 << 30, &value, error)) return false;
    if (value != 64 && value != 256 && value != 1024 && value != 4096 && value != 16384) {
      *error = "--size: " + *size + " is not an analysis size (64, 256, 1024, 4096 or 16384)";
      return false;
    }
    settings->analysisSize = static_cast<long>(value);
  }
  if (auto window = parsed.Value("window")) {
    if (!ParseWindow(*window, &settings->window)) {
      *error = "--window: '" + *window + "' is not one of none, welch, bartlett, hanning, hamming";
      return false;
    }
  }
  if (auto block = parsed.Value("block")) {
    if (!ParseWholeNumber("block", *block, 2, MaxBlockFrames, &value, error)) return false;
    settings->blockFrames = value;
  }
  settings->sets = parsed.Values("set");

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
