#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "tools/spectrel/AudioDevice.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/Commands.h"
#include "tools/spectrel/ControlHost.h"
#include "tools/spectrel/InputOptions.h"
#include "tools/spectrel/LiveView.h"
#include "tools/spectrel/ViewFeeder.h"

const char* const ViewUsage =
    "usage: spectrel view [options] [INPUT | -]\n"
    "       spectrel view [options] --capture [DEVICE]\n"
    "\n"
    "Shows the control live in a window, as a container on a desktop holds it: active in place,\n"
    "its refresh thread running. A file plays in real time through the sound device, and its\n"
    "blocks reach the control as they are heard; with --mute, or without a sound device, the\n"
    "clock paces it silently. - reads raw PCM from standard input as it arrives, --capture\n"
    "records from a capture device. Without INPUT the demo signal plays over and over. A strip\n"
    "under the control reads out what lies under the pointer (the frequency with its nearest\n"
    "note, or the sample index, and the level) and the set-up.\n"
    "\n";

namespace {

const char* const ViewOptionsUsage =
    "  --loop            play a file again from its start when it ends\n"
    "  --mute            no sound: the clock paces the file\n"
    "  --device NAME     the ALSA playback device (default: default)\n"
    "  --capture [DEV]   record from an ALSA capture device (default: default) at --rate\n"
    "                    and --channels\n"
    "  --display D       x11, headless or auto (default: auto, or what ONDREL_DISPLAY says):\n"
    "                    headless runs the same without showing a window\n"
    "  --snapshots DIR   where p writes its pictures (default: the current folder)\n"
    "  --print-events    print every event the control fires on standard output\n"
    "  --help            print this text\n"
    "\n"
    "Closing the window, q, or the end of the input (unless --loop) ends the viewer: the sound is\n"
    "played out and closed, the control deactivated, exit status 0.\n";

constexpr long long MaxRawRate = 1000000;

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
      const std::string option = "--" + name;
      if (a == option) {
        drop = true;
        for (const KnownOption& k : known) {
          if (name == k.name && k.takesValue && i + 1 < args.size()) ++i;
        }
      } else if (a.rfind(option + "=", 0) == 0) {
        drop = true;
      }
    }
    if (!drop) kept.push_back(a);
  }
  return kept;
}

int BadInput(const std::string& message) {
  std::fprintf(stderr, "spectrel view: %s\n", message.c_str());
  return ExitBadInput;
}

}  // namespace

int RunView(const std::vector<std::string>& rawArgs) {
  // --capture takes a device name when one follows it, and none otherwise.
  std::vector<std::string> args;
  for (std::size_t i = 0; i < rawArgs.size(); ++i) {
    if (rawArgs[i] == "--capture") {
      const bool named = i + 1 < rawArgs.size() && !rawArgs[i + 1].empty() && rawArgs[i + 1][0] != '-';
      args.push_back("--capture=" + (named ? rawArgs[++i] : std::string("default")));
    } else {
      args.push_back(rawArgs[i]);
    }
  }
  std::vector<KnownOption> known = InputOptions();
  known.insert(known.end(), {{"loop", false},
                             {"mute", false},
                             {"device", true},
                             {"capture", true},
                             {"display", true},
                             {"snapshots", true},
                             {"print-events", false},
                             {"help", false}});
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, known, &parsed, &error)) return BadInput(error);
  if (parsed.Has("help")) {
    std::fputs(ViewUsage, stdout);
    std::fputs(InputUsage, stdout);
    std::fputs("\noptions:\n", stdout);
    std::fputs(InputOptionsUsage, stdout);
    std::fputs(ViewOptionsUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(LiveViewKeys, stdout);
    return ExitOk;
  }

  // ---- the input
  const auto capture = parsed.Value("capture");
  const std::string input = parsed.Positional().empty() ? "" : parsed.Positional()[0];
  const bool stream = input == "-";
  const bool live = stream || capture.has_value();
  if (capture && !parsed.Positional().empty()) return BadInput("--capture: records instead of reading " + input);
  if (live && parsed.Has("loop")) return BadInput("--loop: a live input cannot be played again");
  if (live && (parsed.Has("mute") || parsed.Has("device")))
    return BadInput(std::string(parsed.Has("mute") ? "--mute" : "--device") + ": a live input is not played");
  long long rate = 44100, channels = 2;
  if (auto r = parsed.Value("rate"); r && !ParseWholeNumber("rate", *r, 1, MaxRawRate, &rate, &error)) return BadInput(error);
  if (auto c = parsed.Value("channels"); c && !ParseWholeNumber("channels", *c, 1, 2, &channels, &error))
    return BadInput(error);

  // The shared input options give the analysis set-up and open files and the demo signal. A
  // capture device is opened here (its --rate and --channels are not those of raw input, so they
  // are kept from the shared options), and standard input is read live.
  InputSettings settings;
  std::unique_ptr<AudioSource> probe;
  std::string name;
  if (capture) {
    ParsedArguments shared;
    if (!ParseArguments(WithoutOptions(args, known, {"capture", "rate", "channels"}), known, &shared, &error) ||
        !OpenInput(shared, &settings, &probe, &name, &error))
      return BadInput(error);
    probe.reset();
  } else if (!OpenInput(parsed, &settings, &probe, &name, &error)) {
    return BadInput(error);
  }
  const bool mono = parsed.Has("mono");

  FeedSettings feed;
  feed.blockFrames = settings.blockFrames > 0 ? settings.blockFrames : settings.analysisSize;
  feed.live = live;
  feed.loop = parsed.Has("loop") || (input.empty() && !capture);
  feed.mute = parsed.Has("mute");
  if (auto device = parsed.Value("device")) {
    feed.outputDevice = *device;
    feed.deviceRequired = true;
  }
  ViewFeeder::Opener opener;
  if (capture) {
    const std::string device = *capture;
    opener = [device, rate, channels, mono](std::string* why) -> std::unique_ptr<AudioSource> {
      auto source = OpenCapture(device, static_cast<int>(rate), static_cast<int>(channels), why);
      if (source && mono && source->Channels() == 2) source = MixToMono(std::move(source));
      return source;
    };
    name = "capture " + device;
  } else if (stream) {
    opener = [rate, channels, mono](std::string*) -> std::unique_ptr<AudioSource> {
      std::unique_ptr<AudioSource> source =
          std::make_unique<LiveRawInput>(STDIN_FILENO, static_cast<int>(rate), static_cast<int>(channels));
      if (mono && source->Channels() == 2) source = MixToMono(std::move(source));
      return source;
    };
  } else {
    auto first = std::make_shared<std::unique_ptr<AudioSource>>(std::move(probe));
    opener = [first, parsed](std::string* why) -> std::unique_ptr<AudioSource> {
      if (*first) return std::move(*first);
      InputSettings again;
      std::unique_ptr<AudioSource> source;
      std::string ignored;
      if (!OpenInput(parsed, &again, &source, &ignored, why)) return nullptr;
      return source;
    };
  }

  // ---- the display, the window and the control
  const std::string choice = parsed.Value("display").value_or("auto");
  DisplayKind kind = DisplayKind::Headless;
  char message[256] = {};
  const HRESULT opened = UserOpenDisplay(choice.c_str(), nullptr, &kind, message, sizeof message);
  if (FAILED(opened)) return BadInput(std::string("--display: ") + message);

  LiveViewSettings view;
  view.title = "spectrel view - " + name;
  view.snapshotFolder = parsed.Value("snapshots").value_or(".");
  view.printEvents = parsed.Has("print-events");
  view.blocksFollowSize = settings.blockFrames == 0;
  int status = ExitOk;
  {
    LiveView viewer(view);
    ViewFeeder feeder(opener, feed, [&viewer] { return viewer.NotifyBlocks(); },
                      [&viewer](const std::string& why) { viewer.NotifyEnded(why); });
    if (!feeder.Open(&error)) {
      UserCloseDisplay();
      return BadInput(name + ": " + error);
    }
    auto configure = [&](ISpectrel2* control, std::string* why) {
      control->SetFormatArray(static_cast<FrequencyConstants>(feeder.Rate()), static_cast<ChannelsConstants>(feeder.Channels()));
      if (FAILED(control->put_WindowArraySize(settings.analysisSize))) {
        *why = "out of memory for the analysis buffers";
        return false;
      }
      control->put_WindowFFTType(static_cast<FFTWindowEnum>(settings.window));
      return true;
    };
    if (!viewer.Create(configure, &error)) {
      std::fprintf(stderr, "spectrel view: %s\n", error.c_str());
      status = ExitFailure;
    } else {
      status = viewer.Run(feeder);
    }
  }
  UserCloseDisplay();
  return status;
}
