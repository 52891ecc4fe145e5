#include "tools/spectrel/InputOptions.h"

#include <cmath>

#include "tools/spectrel/AudioDevice.h"
#include "tools/spectrel/DemoSignal.h"
#include "tools/spectrel/MediaSource.h"
#include "tools/spectrel/SoundFile.h"

namespace {

constexpr long long MaxBlockFrames = 1 << 20;  // keeps a block's memory bounded
// Also keeps the rate well inside int, to which OpenInput narrows it.
constexpr long long MaxRawRate = 1000000;

}  // namespace

const char* const InputUsage =
    "INPUT is a sound file: WAV, FLAC, Ogg and whatever else libsndfile reads, and what it does\n"
    "not (AAC and M4A, the sound of MP4, MKV and WebM videos, and the rest) through FFmpeg's\n"
    "libraries. Samples are converted to 16 bits: floating point at its level, full scale 1.0\n"
    "being 32767, clipped samples counted and said once. More than two channels are mixed down\n"
    "to stereo: front left and right as they are, centre and surrounds at -3 dB into their\n"
    "sides (ITU-R BS.775), LFE dropped; said once. - reads standard input: a container it\n"
    "recognises by its first bytes is decoded, anything else is raw signed 16-bit\n"
    "little-endian PCM, as it always is with --rate or --channels. Without INPUT a built-in\n"
    "demo signal is analysed: 4 s of stereo with tones, a sweep and noise.\n";

// One definition of --capture for the commands that record.
Option CaptureOption() {
  return {.name = "capture",
          .value = "SOURCE",
          .help = "record instead of reading INPUT, at --rate and --channels: monitor is what the desktop plays "
                  "(the default output's monitor, through PulseAudio or PipeWire), pulse:NAME a PulseAudio or "
                  "PipeWire source by its name ('pactl list short sources' lists them), anything else an ALSA "
                  "capture device (alone: default)",
          .implicitValue = "default",
          .completion = Completion::Words,
          .words = {"monitor", "pulse:", "default"}};
}

const OptionGroup& CaptureOptions() {
  static const OptionGroup options{CaptureOption()};
  return options;
}

const OptionGroup& TimedCaptureOptions() {
  static const OptionGroup options{
      CaptureOption(),
      {.name = "duration",
       .value = "TIME",
       .help = "how long a capture records, in seconds or [[HH:]MM:]SS[.frac]; it is then analysed as a file of "
               "that length"},
  };
  return options;
}

const OptionGroup& InputOptions() {
  static const OptionGroup options{
      {.name = "mono", .help = "analyse one channel: stereo frames are mixed to their mean"},
      {.name = "block", .value = "FRAMES", .help = "frames per block sent (default: the analysis size)"},
      {.name = "rate", .value = "HZ", .help = "sample rate of raw input or a capture (default 44100); standard input is then raw"},
      {.name = "channels",
       .value = "C",
       .help = "channels of raw input or a capture, 1 or 2 (default 2); standard input is then raw",
       .completion = Completion::Words,
       .words = {"1", "2"}},
  };
  return options;
}

bool ReadInputSettings(const ParsedArguments& parsed, InputSettings* settings, std::string* error) {
  if (parsed.Positional().size() > 1) {
    *error = parsed.Positional()[1] + ": only one input can be analysed";
    return false;
  }
  long long value = 0;
  if (auto block = parsed.Value("block")) {
    if (!ParseWholeNumber("block", *block, 2, MaxBlockFrames, &value, error)) return false;
    settings->blockFrames = value;
  }
  return true;
}

bool OpenInput(const ParsedArguments& parsed, InputSettings* settings, std::unique_ptr<AudioSource>* source,
               std::string* name, std::string* error) {
  if (!ReadInputSettings(parsed, settings, error)) return false;

  const std::string input = parsed.Positional().empty() ? "" : parsed.Positional()[0];
  const auto capture = parsed.Value("capture");
  const bool raw = input == "-";
  *name = capture ? "capture " + *capture : raw ? "standard input" : input.empty() ? "demo signal" : input;
  if (capture && !input.empty()) {
    *error = "--capture: records instead of reading " + input;
    return false;
  }
  if (!raw && !capture && (parsed.Has("rate") || parsed.Has("channels"))) {
    *error = std::string(parsed.Has("rate") ? "--rate" : "--channels") + ": only applies to raw input (-) or a capture";
    return false;
  }
  if (parsed.Has("duration") && !capture) {
    *error = "--duration: only applies to a capture (--capture)";
    return false;
  }
  long long rate = 44100, channels = 2;
  if (auto r = parsed.Value("rate"); r && !ParseWholeNumber("rate", *r, 1, MaxRawRate, &rate, error)) return false;
  if (auto c = parsed.Value("channels"); c && !ParseWholeNumber("channels", *c, 1, 2, &channels, error)) return false;
  if (capture) {
    // A capture never ends by itself; analysed as a file, it is given a length.
    const auto duration = parsed.Value("duration");
    if (!duration) {
      *error = "--capture: needs --duration TIME, as a capture never ends by itself";
      return false;
    }
    double seconds = 0;
    if (!ParseTime("duration", *duration, &seconds, error)) return false;
    const double frames = std::round(seconds * static_cast<double>(rate));
    if (!(frames >= 2 && frames <= static_cast<double>(MaxTimelineFrames))) {
      *error = "--duration: " + *duration + (frames < 2 ? " is too short to analyse" : " is too long");
      return false;
    }
    *source = OpenCapture(*capture, static_cast<int>(rate), static_cast<int>(channels), error);
    if (!*source) return false;
    *source = FirstFrames(std::move(*source), static_cast<long long>(frames));
  } else if (raw) {
    // Told its format, standard input is raw PCM; else its first bytes say what it is.
    if (parsed.Has("rate") || parsed.Has("channels")) {
      *source = OpenRawInput(static_cast<int>(rate), static_cast<int>(channels));
    } else {
      *source = OpenStandardInput(static_cast<int>(rate), static_cast<int>(channels), error);
      if (!*source) return false;
    }
  } else if (input.empty()) {
    *source = OpenDemoSignal();
  } else {
    *source = OpenSoundFile(input, error);
    if (!*source) return false;
  }
  if (parsed.Has("mono") && (*source)->Channels() == 2) *source = MixToMono(std::move(*source));
  return true;
}

// With the name song.wav, "too short" becomes "song.wav: too short", while a message that starts
// with "--" or has a colon anywhere passes unchanged.
std::string AboutInput(const std::string& name, const std::string& message) {
  return message.rfind("--", 0) == 0 || message.find(':') != std::string::npos ? message : name + ": " + message;
}
