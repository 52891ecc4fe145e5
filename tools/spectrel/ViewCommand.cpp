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

const char* const ViewUsage =
    "usage: spectrel view [options] [INPUT | -]\n"
    "       spectrel view [options] --capture [DEVICE]\n"
    "\n"
    "Shows the control live in a window, as a container on a desktop holds it: active in place,\n"
    "its refresh thread running. A file plays in real time through the sound device and its\n"
    "blocks reach the control as they are heard; with --mute, or without a sound device, the\n"
    "clock paces it silently. - reads raw PCM from standard input as it arrives; --capture\n"
    "records from an ALSA capture device. Without INPUT the demo signal plays over and over. A\n"
    "strip under the control reads out what lies under the pointer (the frequency with its\n"
    "nearest note, or the sample index, and the level) and the set-up.\n"
    "\n";

const char* const ViewOptionsUsage =
    "  --loop            play a file again from its start when it ends\n"
    "  --mute            no sound: the clock paces the file\n"
    "  --device NAME     the ALSA playback device (default: default; one named here must open)\n"
    "  --capture [DEV]   record from an ALSA capture device (default: default) at --rate and\n"
    "                    --channels\n"
    "  --display D       x11, headless or auto (default auto, or what ONDREL_DISPLAY says);\n"
    "                    headless runs the same without showing a window\n"
    "  --snapshots DIR   the folder p writes its pictures to (default: the current folder)\n"
    "  --save FILE       the file s saves the control's properties to (default: a new\n"
    "                    spectrel-DATE-TIME.cfb in the --snapshots folder)\n"
    "  --print-events    print every event the control fires on standard output\n";

const char* const ViewTrailer =
    "  --help            print this text\n"
    "\n"
    "Closing the window, q, or the end of the input (unless --loop) ends the viewer: the sound\n"
    "is played out and closed, the control deactivated and its refresh thread stopped, exit\n"
    "status 0. Bad input or options end with one line on standard error and exit status 2.\n"
    "\n";

// The upper limit for --rate, which also keeps the later conversion from long long to int exact.
constexpr long long MaxRate = 1000000;

std::vector<KnownOption> ViewOptions() {
  std::vector<KnownOption> known = InputOptions();
  for (const KnownOption& option : AnalysisOptions()) known.push_back(option);
  for (const KnownOption& option : PictureOptions()) known.push_back(option);
  // The capture option is listed as taking a value although the user may leave it out;
  // JoinCaptureDevice has supplied one before the arguments are parsed.
  known.insert(known.end(), {{"loop", false},
                             {"mute", false},
                             {"device", true},
                             {"capture", true},
                             {"display", true},
                             {"snapshots", true},
                             {"save", true},
                             {"print-events", false},
                             {"help", false}});
  return known;
}

void PrintViewHelp() {
  std::fputs(ViewUsage, stdout);
  std::fputs(InputUsage, stdout);
  std::fputs("\noptions:\n", stdout);
  std::fputs(InputOptionsUsage, stdout);
  std::fputs(AnalysisOptionsUsage, stdout);
  std::fputs(ViewOptionsUsage, stdout);
  std::fputs(PictureOptionsUsage, stdout);
  std::fputs(ViewTrailer, stdout);
  std::fputs(LiveViewKeys, stdout);
}

// --capture takes a device name when one follows it, and none otherwise; it becomes one word.
std::vector<std::string> JoinCaptureDevice(const std::vector<std::string>& args) {
  std::vector<std::string> joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // What follows a bare -- is positional, so it is copied unchanged and a --capture there stays
    // an ordinary word.
    if (args[i] == "--") {
      joined.insert(joined.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (args[i] == "--capture") {
      // "--capture hw:1" becomes "--capture=hw:1", while "--capture --mono" becomes
      // "--capture=default" and leaves --mono alone. A lone - is not taken as a device either; it
      // stays an input, which ReadViewInput then refuses beside a capture.
      const bool named = i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-';
      joined.push_back("--capture=" + (named ? args[++i] : std::string("default")));
    } else {
      joined.push_back(args[i]);
    }
  }
  return joined;
}

// The arguments without the named options and their values.
std::vector<std::string> WithoutOptions(const std::vector<std::string>& args, const std::vector<KnownOption>& known,
                                        const std::vector<std::string>& dropped) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    bool drop = false;
    for (const std::string& name : dropped) {
      if (a == "--" + name) {
        drop = true;
        for (const KnownOption& k : known) {
          // The value is a separate word here and is skipped with its option: dropping rate from
          // "--rate 48000 --mono" leaves "--mono". The reference a still names the option itself,
          // as it was bound before the index moved.
          if (name == k.name && k.takesValue && i + 1 < args.size()) ++i;
        }
      } else if (a.rfind("--" + name + "=", 0) == 0) {
        drop = true;
      }
    }
    if (!drop) kept.push_back(a);
  }
  return kept;
}

// Where the viewer's audio comes from, and how it is fed.
struct ViewInput {
  // Called for each new source; for a file that loops, this means once a round.
  ViewFeeder::Opener open;
  FeedSettings feed;
  std::string name;
  long long blockFrames = 0;  // as given; 0: the analysis size
};

// Refuses combinations that make no sense, checks the input by opening it, and then builds the
// function that later supplies the source. That function outlives this call, so the lambdas below
// hold copies of what they need and no references to locals.
bool ReadViewInput(const std::vector<std::string>& args, const std::vector<KnownOption>& known,
                   const ParsedArguments& parsed, ViewInput* in, std::string* error) {
  auto refuse = [error](const std::string& message) {
    *error = message;
    return false;
  };
  const auto capture = parsed.Value("capture");
  const std::string input = parsed.Positional().empty() ? "" : parsed.Positional()[0];
  const bool stream = input == "-";
  // A live input cannot be rewound or paced by playback, hence the refusals of --loop, --mute and
  // --device that follow.
  const bool live = stream || capture.has_value();
  if (capture && !parsed.Positional().empty()) return refuse("--capture: records instead of reading " + input);
  if (live && parsed.Has("loop")) return refuse("--loop: a live input cannot be played again");
  if (live && (parsed.Has("mute") || parsed.Has("device")))
    return refuse(std::string(parsed.Has("mute") ? "--mute" : "--device") + ": a live input is not played back");
  // These values reach only the capture and standard input openers; a file or the demo signal is
  // opened through OpenInput.
  long long rate = 44100, channels = 2;
  if (auto r = parsed.Value("rate"); r && !ParseWholeNumber("rate", *r, 1, MaxRate, &rate, error)) return false;
  if (auto c = parsed.Value("channels"); c && !ParseWholeNumber("channels", *c, 1, 2, &channels, error)) return false;
  const bool mono = parsed.Has("mono");

  // Files, the demo signal and the shared options go through the common input; a capture's
  // --rate and --channels are its own, so they are kept from it.
  InputSettings settings;
  std::unique_ptr<AudioSource> first;
  if (capture) {
    // The arguments are parsed a second time without the capture's own options, so OpenInput sees
    // no input name and still checks the shared ones. Only its settings are wanted, so the source
    // it opens is dropped at once. The name it gives is replaced further down.
    ParsedArguments shared;
    if (!ParseArguments(WithoutOptions(args, known, {"capture", "rate", "channels"}), known, &shared, error) ||
        !OpenInput(shared, &settings, &first, &in->name, error))
      return false;
    first.reset();
  } else if (!OpenInput(parsed, &settings, &first, &in->name, error)) {
    return false;
  }
  in->blockFrames = settings.blockFrames;
  in->feed.live = live;
  // The demo signal repeats without --loop, as neither an input nor a capture was named.
  in->feed.loop = parsed.Has("loop") || (input.empty() && !capture);
  in->feed.mute = parsed.Has("mute");
  if (auto device = parsed.Value("device")) {
    in->feed.outputDevice = *device;
    // A device the user named must open; without one, the feeder is not told to insist.
    in->feed.deviceRequired = true;
  }
  if (capture) {
    const std::string device = *capture;
    in->name = "capture " + device;
    in->open = [device, rate, channels, mono](std::string* why) -> std::unique_ptr<AudioSource> {
      auto source = OpenCapture(device, static_cast<int>(rate), static_cast<int>(channels), why);
      // Mixing is applied only to a source that really has two channels, so a mono capture passes
      // through as it is. A null source from a failed opening is returned with its message in why.
      if (source && mono && source->Channels() == 2) source = MixToMono(std::move(source));
      return source;
    };
  } else if (stream) {
    // Read as it arrives, and ended by the viewer when it closes first.
    in->open = [rate, channels, mono](std::string*) -> std::unique_ptr<AudioSource> {
      std::unique_ptr<AudioSource> source =
          std::make_unique<LiveRawInput>(STDIN_FILENO, static_cast<int>(rate), static_cast<int>(channels));
      if (mono && source->Channels() == 2) source = MixToMono(std::move(source));
      return source;
    };
  } else {
    // The input opened to check it is the first one played; a loop opens it again.
    auto opened = std::make_shared<std::unique_ptr<AudioSource>>(std::move(first));
    in->open = [opened, parsed](std::string* why) -> std::unique_ptr<AudioSource> {
      // Moving the source out leaves null behind, so the next call falls through and opens the
      // input afresh from the saved arguments.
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

// Options are checked in full before the display is opened, so a mistake in them leaves nothing to
// close. From the display on, the order is the screen resolution, the viewer, the feeder, the
// control and the run.
bool RunView(const std::vector<std::string>& rawArgs, std::string* error) {
  const std::vector<std::string> args = JoinCaptureDevice(rawArgs);
  const std::vector<KnownOption> known = ViewOptions();
  ParsedArguments parsed;
  if (!ParseArguments(args, known, &parsed, error)) return false;
  // Tested after parsing, so an unknown option is reported even beside --help, but before the
  // input is touched.
  if (parsed.Has("help")) {
    PrintViewHelp();
    return true;
  }
  ControlSettings control;
  ViewInput input;
  if (!ReadControlSettings(parsed, &control, error) || !ReadViewInput(args, known, parsed, &input, error)) return false;
  // The block size given by the user wins, then the analysis size given, then the control's
  // default.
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
  // The wish for headless can come from the option or, when that is left at auto, from the
  // environment. An explicit x11 ignores the variable here.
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
  // Without a block size from the user, the viewer is told that blocks go with the analysis size.
  view.blocksFollowSize = input.blockFrames == 0;
  bool done = false;
  {
    LiveView viewer(view);
    // Declared after the viewer, the feeder is destroyed before it. Its callbacks hold a reference
    // to the viewer, so this order must stay.
    ViewFeeder feeder(input.open, input.feed, [&viewer] { return viewer.NotifyBlocks(); },
                      [&viewer](const std::string& why) { viewer.NotifyEnded(why); });
    // The input is opened before the control is created because configure asks the feeder for its
    // rate and channels, which are known only from an open source.
    if (!feeder.Open(error)) {
      *error = AboutInput(input.name, *error);
    } else {
      // Captures by reference, which holds because the feeder, the settings and this lambda itself
      // all outlive both Create and Run.
      auto configure = [&](ISpectrel2* c, std::string* why) {
        c->SetFormatArray(static_cast<FrequencyConstants>(feeder.Rate()), static_cast<ChannelsConstants>(feeder.Channels()));
        return ApplyControlSettings(control, c, why);
      };
      done = viewer.Create(configure, error) && viewer.Run(feeder, error);
      // A failure that left no message still gets one, so the user is not shown an empty line.
      if (!done && error->empty()) *error = "failed";
    }
  }
  // Reached on success and on failure once the display has opened. The inner block has ended by
  // then, so the viewer and feeder are gone before the display they used.
  UserCloseDisplay();
  return done;
}

}  // namespace

// RunView is local to its namespace, so the command can be reached from elsewhere only through
// this registration.
const CommandRegistration ViewCommand{{"view", "show the control live in a window, playing or listening", RunView}};
