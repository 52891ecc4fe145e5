#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/spectrel/AudioTimeline.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/Commands.h"
#include "tools/spectrel/ControlHost.h"
#include "tools/spectrel/InputOptions.h"

const char* const RenderUsage =
    "usage: spectrel render [options] [INPUT] -o OUT.png\n"
    "       spectrel render [options] [INPUT] --frames DIR [--fps F]\n"
    "       spectrel render [options] [INPUT] --probe X,Y [-o OUT.png]\n"
    "\n"
    "Draws the control as a container shows it, offline and the same on every run. The control\n"
    "is created through its class factory, configured, activated in place once and deactivated,\n"
    "then fed on audio time: a block at each block start and a refresh tick every 30 ms, the\n"
    "block first when both fall together. At the chosen moment its view is drawn into a bitmap\n"
    "and written as PNG.\n"
    "\n";

namespace {

const char* const RenderOptionsUsage =
    "  -o, --out FILE    the PNG to write\n"
    "  --at SECONDS      the moment drawn; blocks are aligned so that one starts there\n"
    "                    (default: the end of the input)\n"
    "  --frames DIR      write the whole input as numbered frames DIR/frame-000000.png, ...\n"
    "  --fps F           frames per second of --frames (default 25)\n"
    "  --probe X,Y       print the events a press, move and release at pixel (X, Y) fire\n"
    "  --mode M          analog, linear, log (default), fire, glass or kryptonite\n"
    "  --border B        none (default), single, lowered or raised\n"
    "  --geometry WxH    the control's size in pixels (default 600x300, at least 80x50)\n"
    "  --dpi D           the screen's resolution in pixels per inch (default 96)\n"
    "  --grid on|off, --scale-x on|off, --scale-y on|off   grid and scales (default on)\n"
    "  --ymin DB, --ymax DB   the visible level band (GridYMin, GridYMax)\n"
    "  --back-color C, --grid-color C, --scale-color C, --text-color C,\n"
    "  --left-color C, --right-color C, --border-color C\n"
    "                    colours as 0x40FF40 (red in the low byte) or decimal; 0x8000000F\n"
    "                    and the like name system colours\n"
    "  --help            print this text\n"
    "\n"
    "Bad input or options end with one line on standard error and exit status 2; no file is\n"
    "written then.\n";

constexpr long long MaxSide = 8192;  // pixels; keeps one picture's memory bounded
constexpr double DefaultFps = 25.0;
constexpr double MaxFps = 1000.0;

int BadInput(const std::string& message) {
  std::fprintf(stderr, "spectrel render: %s\n", message.c_str());
  return ExitBadInput;
}

bool ParseName(const std::string& option, const std::string& text, const std::vector<std::string>& names, LONG* out,
               std::string* error) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (text == names[i]) {
      *out = static_cast<LONG>(i);
      return true;
    }
    list += (i ? ", " : "") + names[i];
  }
  *error = "--" + option + ": '" + text + "' is not one of " + list;
  return false;
}

// Shows how far a frame sequence has got, on one line of a terminal.
class Progress {
 public:
  explicit Progress(long long total) : m_total(total), m_shown(isatty(STDERR_FILENO) != 0) {}
  ~Progress() {
    if (m_shown && m_drawn) std::fputc('\n', stderr);
  }
  void Update(long long done) {
    if (!m_shown) return;
    constexpr int Width = 40;
    if (m_total > 0) {
      const long long filled = done * Width / m_total;
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.resize(Width, '.');
      std::fprintf(stderr, "\rrendering [%s] %3lld%%  frame %lld/%lld", bar.c_str(), done * 100 / m_total, done, m_total);
    } else {
      std::fprintf(stderr, "\rrendering frame %lld", done);
    }
    std::fflush(stderr);
    m_drawn = true;
  }

 private:
  long long m_total;
  bool m_shown;
  bool m_drawn = false;
};

}  // namespace

int RunRender(const std::vector<std::string>& rawArgs) {
  std::vector<std::string> args = rawArgs;
  for (std::string& arg : args) {
    if (arg == "-o") arg = "--out";
  }
  std::vector<KnownOption> known = InputOptions();
  known.insert(known.end(), {{"out", true},         {"at", true},          {"frames", true},     {"fps", true},
                             {"probe", true},       {"mode", true},        {"border", true},     {"geometry", true},
                             {"dpi", true},         {"grid", true},        {"scale-x", true},    {"scale-y", true},
                             {"ymin", true},        {"ymax", true},        {"back-color", true}, {"grid-color", true},
                             {"scale-color", true}, {"text-color", true},  {"left-color", true}, {"right-color", true},
                             {"border-color", true}, {"help", false}});
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, known, &parsed, &error)) return BadInput(error);
  if (parsed.Has("help")) {
    std::fputs(RenderUsage, stdout);
    std::fputs(InputUsage, stdout);
    std::fputs("\noptions:\n", stdout);
    std::fputs(InputOptionsUsage, stdout);
    std::fputs(RenderOptionsUsage, stdout);
    return ExitOk;
  }

  // ---- what to produce
  const auto out = parsed.Value("out");
  const auto frames = parsed.Value("frames");
  if (!out && !frames && !parsed.Has("probe")) return BadInput("-o: an output file is needed (or --frames, --probe)");
  if (frames && out) return BadInput("--frames: writes frames, not one picture; leave out -o");
  if (frames && parsed.Has("at")) return BadInput("--at: --frames covers the whole input");
  if (frames && parsed.Has("probe")) return BadInput("--probe: cannot be combined with --frames");
  if (parsed.Has("fps") && !frames) return BadInput("--fps: only applies to --frames");
  TimelineRequest timeline;
  if (auto at = parsed.Value("at")) {
    double seconds = 0;
    if (!ParseNonNegativeReal("at", *at, &seconds, &error)) return BadInput(error);
    timeline.at = seconds;
  }
  if (frames) {
    double fps = DefaultFps;
    if (auto f = parsed.Value("fps")) {
      if (!ParseNonNegativeReal("fps", *f, &fps, &error)) return BadInput(error);
      if (fps <= 0 || fps > MaxFps) return BadInput("--fps: " + *f + " is outside 0 to 1000 (0 excluded)");
    }
    timeline.framesPerSecond = fps;
  }

  // ---- the control's settings
  long long width = 600, height = 300, dpi = 96, value = 0;
  if (auto g = parsed.Value("geometry")) {
    if (!ParseNumberPair("geometry", *g, 'x', 1, MaxSide, &width, &height, &error)) return BadInput(error);
    if (width < ControlHost::MinimumWidth() || height < ControlHost::MinimumHeight()) {
      return BadInput("--geometry: " + *g + " is smaller than the control's least size, 80x50");
    }
  }
  if (auto d = parsed.Value("dpi")) {
    if (!ParseWholeNumber("dpi", *d, 24, 1200, &dpi, &error)) return BadInput(error);
  }
  std::optional<std::pair<long long, long long>> probe;
  if (auto p = parsed.Value("probe")) {
    long long x = 0, y = 0;
    if (!ParseNumberPair("probe", *p, ',', -32768, 32767, &x, &y, &error)) return BadInput(error);
    if (x < 0 || y < 0 || x >= width || y >= height) {
      return BadInput("--probe: " + *p + " lies outside the " + std::to_string(width) + "x" + std::to_string(height) +
                      " control");
    }
    probe = {x, y};
  }
  LONG mode = -1, border = -1;
  if (auto m = parsed.Value("mode")) {
    if (!ParseName("mode", *m, {"analog", "linear", "log", "fire", "glass", "kryptonite"}, &mode, &error)) return BadInput(error);
  }
  if (auto b = parsed.Value("border")) {
    if (!ParseName("border", *b, {"none", "single", "lowered", "raised"}, &border, &error)) return BadInput(error);
  }
  struct Switch {
    const char* option;
    HRESULT (STDMETHODCALLTYPE ISpectrel2::*put)(VARIANT_BOOL);
    std::optional<bool> value;
  } switches[] = {{"grid", &ISpectrel2::put_GridVisible, {}},
                  {"scale-x", &ISpectrel2::put_ScaleXVisible, {}},
                  {"scale-y", &ISpectrel2::put_ScaleYVisible, {}}};
  for (Switch& s : switches) {
    if (auto text = parsed.Value(s.option)) {
      bool on = false;
      if (!ParseOnOff(s.option, *text, &on, &error)) return BadInput(error);
      s.value = on;
    }
  }
  struct Band {
    const char* option;
    HRESULT (STDMETHODCALLTYPE ISpectrel2::*put)(LONG);
    std::optional<LONG> value;
  } bands[] = {{"ymin", &ISpectrel2::put_GridYMin, {}}, {"ymax", &ISpectrel2::put_GridYMax, {}}};
  for (Band& b : bands) {
    if (auto text = parsed.Value(b.option)) {
      if (!ParseWholeNumber(b.option, *text, INT32_MIN, INT32_MAX, &value, &error)) return BadInput(error);
      b.value = static_cast<LONG>(value);
    }
  }
  struct Colour {
    const char* option;
    HRESULT (STDMETHODCALLTYPE ISpectrel2::*put)(OLE_COLOR);
    std::optional<OLE_COLOR> value;
  } colours[] = {{"back-color", &ISpectrel2::put_BackColor, {}},     {"grid-color", &ISpectrel2::put_GridColor, {}},
                 {"scale-color", &ISpectrel2::put_ScaleColor, {}},   {"text-color", &ISpectrel2::put_TextColor, {}},
                 {"left-color", &ISpectrel2::put_LineColorLeft, {}}, {"right-color", &ISpectrel2::put_LineColorRight, {}},
                 {"border-color", &ISpectrel2::put_BorderColor, {}}};
  for (Colour& c : colours) {
    if (auto text = parsed.Value(c.option)) {
      unsigned long colour = 0;
      if (!ParseColour(c.option, *text, &colour, &error)) return BadInput(error);
      c.value = static_cast<OLE_COLOR>(colour);
    }
  }

  InputSettings settings;
  std::unique_ptr<AudioSource> source;
  std::string name;
  if (!OpenInput(parsed, &settings, &source, &name, &error)) return BadInput(error);
  auto inputError = [&](const std::string& message) {
    return BadInput(message.rfind("--", 0) == 0 || message.find(':') != std::string::npos ? message
                                                                                           : name + ": " + message);
  };

  // ---- the control, configured as a host would, then activated once
  ControlHost host(static_cast<int>(dpi));
  if (!host.Create(static_cast<int>(width), static_cast<int>(height), &error)) {
    std::fprintf(stderr, "spectrel render: %s\n", error.c_str());
    return ExitFailure;
  }
  ISpectrel2* control = host.Control();
  const int channels = source->Channels();
  control->SetFormatArray(static_cast<FrequencyConstants>(source->Rate()), static_cast<ChannelsConstants>(channels));
  if (FAILED(control->put_WindowArraySize(settings.analysisSize))) return inputError("out of memory for the analysis buffers");
  control->put_WindowFFTType(static_cast<FFTWindowEnum>(settings.window));
  if (mode >= 0) control->put_VisType(static_cast<VisTypeConstants>(mode));
  if (border >= 0) control->put_BorderStyle(static_cast<BorderTypeConstants>(border));
  for (const Switch& s : switches) {
    if (s.value) (control->*s.put)(*s.value ? VARIANT_TRUE : VARIANT_FALSE);
  }
  for (const Band& b : bands) {
    if (b.value) (control->*b.put)(*b.value);
  }
  for (const Colour& c : colours) {
    if (c.value) (control->*c.put)(*c.value);
  }
  for (const std::string& set : settings.sets) {
    if (!host.SetByName(set, &error)) return BadInput(error);
  }
  std::vector<std::string> events;
  const bool activated = probe ? host.ProbePointer(static_cast<int>(probe->first), static_cast<int>(probe->second),
                                                   &events, &error)
                               : host.ActivateOnce(&error);
  if (!activated) {
    std::fprintf(stderr, "spectrel render: %s\n", error.c_str());
    return ExitFailure;
  }

  // ---- audio time
  LONG n = 0;
  control->get_WindowArraySize(&n);
  timeline.blockFrames = settings.blockFrames > 0 ? settings.blockFrames : n;
  const long long frameTotal = frames && source->Frames() >= 0
                                   ? FrameCount(source->Frames(), source->Rate(), *timeline.framesPerSecond)
                                   : -1;
  if (frames) {
    std::error_code made;
    std::filesystem::create_directories(*frames, made);
    if (made || !std::filesystem::is_directory(*frames)) return BadInput(*frames + ": is not a folder that can be written");
  }
  Progress progress(frameTotal);
  HBITMAP picture = nullptr;
  TimelineEvents play;
  play.block = [&](const std::int16_t* samples, long long count) { host.SendBlock(samples, count, channels); };
  play.tick = [&] { host.Tick(); };
  play.moment = [&](long long index, double, std::string* message) {
    HBITMAP drawn = host.Draw(message);
    if (!drawn) return false;
    if (!frames) {
      if (picture) DeleteObject(picture);
      picture = drawn;
      return true;
    }
    char file[32];
    std::snprintf(file, sizeof file, "frame-%06lld.png", index);
    const std::string path = (std::filesystem::path(*frames) / file).string();
    const bool saved = SUCCEEDED(GdiSaveBitmapPng(drawn, path.c_str()));
    DeleteObject(drawn);
    if (!saved) {
      *message = path + ": cannot be written";
      return false;
    }
    progress.Update(index + 1);
    return true;
  };
  long long moments = 0;
  const bool played = PlayTimeline(timeline, *source, play, &moments, &error);
  if (!played) {
    if (picture) DeleteObject(picture);
    return inputError(error);
  }
  if (out && picture) {
    const bool saved = SUCCEEDED(GdiSaveBitmapPng(picture, out->c_str()));
    DeleteObject(picture);
    if (!saved) {
      std::error_code ignored;
      std::filesystem::remove(*out, ignored);
      return BadInput(*out + ": cannot be written");
    }
  } else if (picture) {
    DeleteObject(picture);
  }
  for (const std::string& line : events) std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "spectrel render: standard output: write failed\n");
    return ExitFailure;
  }
  return ExitOk;
}
