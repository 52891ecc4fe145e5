// spectrel view: the control live in a window, playing a file, reading standard input or
// recording from a capture device.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "tools/spectrel/AudioDevice.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/ControlOptions.h"
#include "tools/spectrel/InputOptions.h"
#include "tools/spectrel/LiveView.h"
#include "tools/spectrel/ViewFeeder.h"

namespace {

// The upper limit for --rate, which also keeps the later conversion from long long to int exact.
constexpr long long MaxRate = 1000000;

const OptionGroup& ViewOwnOptions() {
  static const OptionGroup options{
      {.name = "loop", .help = "play a file again from its start when it ends"},
      {.name = "mute", .help = "no sound: the clock paces the file"},
      {.name = "device",
       .value = "NAME",
       .help = "the ALSA playback device (default: default; one named here must open)"},
      {.name = "display",
       .value = "D",
       .help = "x11, headless or auto (default auto, or what ONDREL_DISPLAY says); headless runs the same without "
               "showing a window",
       .completion = Completion::Words,
       .words = {"x11", "headless", "auto"}},
      {.name = "snapshots",
       .value = "DIR",
       .help = "the folder p writes its pictures to (default: the current folder)",
       .completion = Completion::Folders},
      {.name = "save",
       .value = "FILE",
       .help = "the file s saves the control's properties to (default: a new spectrel-DATE-TIME.cfb in the "
               "--snapshots folder)",
       .completion = Completion::Files},
      {.name = "print-events", .help = "print every event the control fires on standard output"},
  };
  return options;
}

const CommandTable& ViewTable() {
  static const CommandTable table{
      .usage = {"spectrel view [options] [INPUT | -]", "spectrel view [options] --capture [SOURCE]"},
      .about = std::string(
                   "Shows the control live in a window, as a container on a desktop holds it: active in place, "
                   "its refresh timer running. A file plays in real time through the sound device and its "
                   "blocks reach the control as they are heard; with --mute, or without a sound device, the clock "
                   "paces it silently. - reads standard input as it arrives; --capture records what the desktop "
                   "plays (monitor), a PulseAudio or PipeWire source, or an ALSA capture device. Without INPUT "
                   "the demo signal plays over and over. A strip under the control reads out what lies under the "
                   "pointer (the frequency with its nearest note, or the sample index, and the level) and the "
                   "set-up.\n\n") +
               InputUsage,
      .groups = {&InputOptions(), &CaptureOptions(), &AnalysisOptions(), &ViewOwnOptions(), &PictureOptions()},
      .notes = std::string("Closing the window, q, or the end of the input (unless --loop) ends the viewer: the "
                           "sound is played out and closed, the control deactivated and its refresh timer "
                           "stopped, exit status 0. Bad input or options end with one line on standard error and "
                           "exit status 2.\n\n") +
               LiveViewKeys(),
      .operands = Completion::Files,
  };
  return table;
}

// Where the viewer's audio comes from, and how it is fed.
struct ViewInput {
  // Called for each new source; for a file that loops, this means once a round.
  ViewFeeder::Opener open;
  FeedSettings feed;
  std::string name;
  long long blockFrames = 0;  // as given; 0: the analysis size
};

bool ReadViewInput(const ParsedArguments& parsed, ViewInput* in, std::string* error) {
  auto refuse = [error](const std::string& message) {
    *error = message;
    return false;
  };
  const auto capture = parsed.Value("capture");
  const std::string input = parsed.Positional().empty() ? "" : parsed.Positional()[0];
  const bool stream = input == "-";
  const bool live = stream || capture.has_value();
  if (capture && !parsed.Positional().empty()) return refuse("--capture: records instead of reading " + input);
  if (live && parsed.Has("loop")) return refuse("--loop: a live input cannot be played again");
  if (live && (parsed.Has("mute") || parsed.Has("device")))
    return refuse(std::string(parsed.Has("mute") ? "--mute" : "--device") + ": a live input is not played back");
  long long rate = 44100, channels = 2;
  if (auto r = parsed.Value("rate"); r && !ParseWholeNumber("rate", *r, 1, MaxRate, &rate, error)) return false;
  if (auto c = parsed.Value("channels"); c && !ParseWholeNumber("channels", *c, 1, 2, &channels, error)) return false;
  const bool mono = parsed.Has("mono");

  // Files, the demo signal and the shared options go through the common input; a capture's
  // --rate and --channels are its own, so they are kept from it.
  InputSettings settings;
  std::unique_ptr<AudioSource> first;
  if (capture) {
    if (!OpenInput(parsed.Without({"capture", "rate", "channels"}), &settings, &first, &in->name, error)) return false;
    first.reset();
  } else if (stream) {
    // Standard input is read once, by the feeder as it arrives; here only the options are read.
    if (!ReadInputSettings(parsed, &settings, error)) return false;
    in->name = "standard input";
  } else if (!OpenInput(parsed, &settings, &first, &in->name, error)) {
    return false;
  }
  in->blockFrames = settings.blockFrames;
  in->feed.live = live;
  in->feed.loop = parsed.Has("loop") || (input.empty() && !capture);
  in->feed.mute = parsed.Has("mute");
  if (auto device = parsed.Value("device")) {
    in->feed.outputDevice = *device;
    in->feed.deviceRequired = true;
  }
  if (capture) {
    const std::string device = *capture;
    in->name = "capture " + device;
    in->open = [device, rate, channels, mono](std::string* why) -> std::unique_ptr<AudioSource> {
      auto source = OpenCapture(device, static_cast<int>(rate), static_cast<int>(channels), why);
      if (source && mono && source->Channels() == 2) source = MixToMono(std::move(source));
      return source;
    };
  } else if (stream) {
    // Read as it arrives, and ended by the viewer when it closes first; raw when told its
    // format, else as its first bytes say.
    const bool told = parsed.Has("rate") || parsed.Has("channels");
    in->open = [rate, channels, mono, told](std::string* why) -> std::unique_ptr<AudioSource> {
      std::unique_ptr<AudioSource> source =
          OpenLiveStandardInput(static_cast<int>(rate), static_cast<int>(channels), told, why);
      if (source && mono && source->Channels() == 2) source = MixToMono(std::move(source));
      return source;
    };
  } else {
    // The input opened to check it is the first one played; a loop opens it again.
    auto opened = std::make_shared<std::unique_ptr<AudioSource>>(std::move(first));
    in->open = [opened, parsed](std::string* why) -> std::unique_ptr<AudioSource> {
      if (*opened) return std::move(*opened);
      InputSettings again;
      std::unique_ptr<AudioSource> source;
      std::string name;
      if (!OpenInput(parsed, &again, &source, &name, why)) return nullptr;
      return source;
    };
  }
  return true;
}

bool RunView(const ParsedArguments& parsed, std::string* error) {
  ControlSettings control;
  ViewInput input;
  if (!ReadControlSettings(parsed, &control, error) || !ReadViewInput(parsed, &input, error)) return false;
  input.feed.blockFrames =
      input.blockFrames > 0 ? input.blockFrames : control.analysisSize.value_or(Spectrel2Defaults::WindowArraySize);

  // The display comes first: what the control draws into has the screen's resolution.
  const std::string choice = parsed.Value("display").value_or("auto");
  char message[256] = {};
  DisplayKind kind = DisplayKind::Headless;
  if (FAILED(UserOpenDisplay(choice.c_str(), nullptr, &kind, message, sizeof message))) {
    *error = std::string("--display: ") + message;
    return false;
  }
  // Left to find a display and finding none, the viewer still runs; the user hears why nothing
  // shows. Asking for headless needs no word.
  const char* environment = std::getenv(DisplayEnvironmentVariable);
  const bool askedHeadless =
      choice == "headless" || (choice == "auto" && environment != nullptr && std::string(environment) == "headless");
  if (kind == DisplayKind::Headless && !askedHeadless) std::fprintf(stderr, "spectrel view: %s\n", message);
  GdiSetScreenResolution(control.dpi, control.dpi);

  LiveViewSettings view;
  view.width = control.width;
  view.height = control.height;
  view.title = "spectrel view - " + input.name;
  view.snapshotFolder = parsed.Value("snapshots").value_or(".");
  view.saveTo = parsed.Value("save").value_or("");
  view.printEvents = parsed.Has("print-events");
  view.blocksFollowSize = input.blockFrames == 0;
  bool done = false;
  {
    LiveView viewer(view);
    ViewFeeder feeder(input.open, input.feed, [&viewer] { return viewer.NotifyBlocks(); },
                      [&viewer](const std::string& why) { viewer.NotifyEnded(why); });
    if (!feeder.Open(error)) {
      *error = AboutInput(input.name, *error);
    } else {
      auto configure = [&](ISpectrel2* c, std::string* why) {
        c->SetFormatArray(static_cast<FrequencyConstants>(feeder.Rate()), static_cast<ChannelsConstants>(feeder.Channels()));
        return ApplyControlSettings(control, c, why);
      };
      done = viewer.Create(configure, error) && viewer.Run(feeder, error);
      if (!done && error->empty()) *error = "failed";
    }
  }
  UserCloseDisplay();
  return done;
}

}  // namespace

const CommandRegistration ViewCommand{{"view", "show the control live in a window, playing or listening", RunView, ViewTable}};
