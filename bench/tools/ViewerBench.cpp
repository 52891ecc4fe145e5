// The viewer as a user runs it: spectrel view's window, feeder and loop in this process, the
// control 800 × 400 with N = 16384 on stereo input, muted so the clock paces it. What it costs is
// the processor time of the process over the run's wall time, as a share of one core, on a
// private X server (the picture presented) and headless (the same passes, drawn into the
// window's store and shown nowhere); the difference is what presenting costs. Two inputs: the
// demo signal, and silence, whose falling levels never settle so every tick redraws. The X
// server's own processor time is shown beside it.
//
//   viewer_bench [--seconds=S] [benchmark flags]    (S defaults to 10)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/RealTimeRuns.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "platform/user/XvfbServer.h"
#include "tools/spectrel/DemoSignal.h"
#include "tools/spectrel/LiveView.h"
#include "tools/spectrel/ViewFeeder.h"

namespace {

constexpr int Width = 800;
constexpr int Height = 400;
constexpr LONG AnalysisSize = 16384;
constexpr double WarmUpSeconds = 1.5;  // fonts, tables and the first passes are made by then

double g_seconds = 10.0;
x11test::XvfbServer* g_server = nullptr;

using Clock = std::chrono::steady_clock;

// The demo signal through the warm-up, then silence for good: the levels fall from the demo's
// toward the silence level, which they never reach in their integer part, so every tick redraws.
class Silence : public AudioSource {
 public:
  int Rate() const override { return DemoRate; }
  int Channels() const override { return 2; }
  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    const long long sounding = static_cast<long long>(WarmUpSeconds * DemoRate);
    if (m_at < sounding) {
      const long long got = m_demo->Read(out, std::min(frames, sounding - m_at), error);
      if (got > 0) m_at += got;
      return got;
    }
    std::fill(out, out + 2 * frames, 0);
    return frames;
  }

 private:
  std::unique_ptr<AudioSource> m_demo = OpenDemoSignal();
  long long m_at = 0;
};

double ProcessSeconds() { return realtime::UsageOf(RUSAGE_SELF).cpu; }

// Processor seconds another process has used, from /proc.
double OtherProcessSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Counts the pictures drawn into windows, whichever backend shows them.
struct DrawingCount final : IDisplayBackend {
  explicit DrawingCount(IDisplayBackend* display) : display(display) {}
  void WindowCreated(HWND w) override { display->WindowCreated(w); }
  void WindowDestroyed(HWND w) override { display->WindowDestroyed(w); }
  void WindowResized(HWND w, int cx, int cy) override { display->WindowResized(w, cx, cy); }
  void AreaChanged(HWND w, const RECT& area) override {
    drawings.fetch_add(1);
    display->AreaChanged(w, area);
  }
  IDisplayBackend* display;
  std::atomic<long> drawings{0};
};

struct RunResult {
  bool ok = false;
  double wall = 0;
  double process = 0;
  double server = 0;
  long drawings = 0;  // areas drawn into the window and its control's window
};

RunResult RunViewer(bool x11, bool silence) {
  RunResult r;
  if (x11) {
    if (!g_server || FAILED(UserOpenDisplay("x11", g_server->Name().c_str(), nullptr, nullptr, 0))) return r;
  } else {
    UserOpenDisplay("headless", nullptr, nullptr, nullptr, 0);
  }
  GdiSetScreenResolution(96, 96);
  DrawingCount count(UserGetDisplayBackend());
  UserSetDisplayBackend(&count);
  {
    LiveViewSettings settings;
    settings.width = Width;
    settings.height = Height;
    LiveView view(settings);
    FeedSettings feed;
    feed.blockFrames = AnalysisSize;
    feed.mute = true;
    feed.loop = true;
    ViewFeeder feeder(
        [silence](std::string*) -> std::unique_ptr<AudioSource> {
          if (silence) return std::make_unique<Silence>();
          return OpenDemoSignal();
        },
        feed, [&view] { return view.NotifyBlocks(); }, [&view](const std::string& why) { view.NotifyEnded(why); });
    std::string error;
    if (!feeder.Open(&error) || !view.Create(
                                    [&](ISpectrel2* control, std::string*) {
                                      control->SetFormatArray(FQ_44_KHZ, STEREO);
                                      control->put_VisType(vtFFTNormal);
                                      control->put_WindowFFTType(fftWindowHanning);
                                      return SUCCEEDED(control->put_WindowArraySize(AnalysisSize));
                                    },
                                    &error)) {
      UserCloseDisplay();
      return r;
    }
    // The measured part lies between the warm-up and the close the measuring thread asks for.
    const HWND window = view.Window();
    std::thread measure([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(WarmUpSeconds));
      const double process0 = ProcessSeconds();
      const double server0 = x11 ? OtherProcessSeconds(g_server->Pid()) : 0;
      const long drawings0 = count.drawings.load();
      const auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
      r.process = ProcessSeconds() - process0;
      r.drawings = count.drawings.load() - drawings0;
      r.server = x11 ? OtherProcessSeconds(g_server->Pid()) - server0 : 0;
      r.wall = std::chrono::duration<double>(Clock::now() - start).count();
      PostMessage(window, WM_CLOSE, 0, 0);
    });
    r.ok = view.Run(feeder, &error);
    measure.join();
  }
  UserSetDisplayBackend(count.display);
  UserCloseDisplay();
  return r;
}

// Every run's result by benchmark; repeated runs report their median.
std::multimap<std::string, RunResult> g_results;

void ViewerRun(benchmark::State& state, bool x11, bool silence, const std::string& name) {
  RunResult r;
  for (auto _ : state) {
    r = RunViewer(x11, silence);
    if (!r.ok) {
      state.SkipWithError(x11 ? "no X server (is xvfb installed?) or no viewer" : "the viewer could not run");
      return;
    }
    state.SetIterationTime(r.wall);
  }
  state.counters["core%"] = 100.0 * r.process / r.wall;
  if (x11) state.counters["server%"] = 100.0 * r.server / r.wall;
  state.counters["drawings/s"] = r.drawings / r.wall;
  g_results.emplace(name, r);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  g_seconds = realtime::TakeSecondsFlag(argc, argv, g_seconds, &args);
  int count = static_cast<int>(args.size());
  x11test::XvfbServer server;
  std::string error;
  if (server.Start(&error, 1280, 1024)) g_server = &server;
  else std::fprintf(stderr, "viewer_bench: %s\n", error.c_str());

  const std::string tag = "/log/stereo/N16384/800x400";
  struct Case {
    std::string name;
    bool x11, silence;
  } cases[] = {{"Offscreen/demo" + tag, false, false},
               {"X11/demo" + tag, true, false},
               {"Offscreen/silence" + tag, false, true},
               {"X11/silence" + tag, true, true}};
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(c.name.c_str(), ViewerRun, c.x11, c.silence, c.name)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&count, args.data());
  std::printf("load average before: %s\n", realtime::LoadAverage().c_str());
  benchmark::RunSpecifiedBenchmarks();
  std::printf("load average after: %s\n", realtime::LoadAverage().c_str());

  auto share = [](const std::string& name, bool server) {
    std::multimap<std::string, double> shares;
    auto range = g_results.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.wall > 0)
        shares.emplace(name, 100.0 * (server ? it->second.server : it->second.process) / it->second.wall);
    }
    return realtime::MedianOf(shares, name);
  };
  std::printf("\nshare of one core (per cent; real time, %g s per run):\n", g_seconds);
  for (const char* input : {"demo", "silence"}) {
    const double offscreen = share(std::string("Offscreen/") + input + tag, false);
    const double shown = share(std::string("X11/") + input + tag, false);
    const double serverShare = share(std::string("X11/") + input + tag, true);
    if (offscreen < 0 || shown < 0) continue;
    std::printf("  %-8s offscreen %6.2f %%   on X11 %6.2f %%   presenting %+6.2f %%  (target at most 2 %%)   X server %6.2f %%\n",
                input, offscreen, shown, shown - offscreen, serverShare);
  }
  return 0;
}
