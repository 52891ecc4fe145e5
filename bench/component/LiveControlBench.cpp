// The control live, as a host runs it: the module loaded at run time, the control active in place
// in an 800 × 400 window with its refresh timer running, and a host thread that feeds it a
// stereo block of N = 16384 frames every 30 ms in real time while it waits for and dispatches its
// messages (the ticks arrive among them, made by those waits). What it costs is the process's
// processor time over the run's wall time, as a share of one core; beside it the idle control (the
// same, never fed, so every tick finds nothing to do) and the same work done back to back on a
// control whose thread never waits for messages, so that its timer never comes (one block and one
// tick per period, called directly), which is what the passes alone predict; that work once a
// period in real time on one thread, which shows what the passes cost when each finds the caches
// as a 30 ms pause left them; and the live control in a host with a few more threads, each waiting
// for messages on its own queue, which the control's ticks must not wake; and the wake-ups of a
// live period with no work and no control at all, on a plain thread, which is what the machine
// charges before any work is done.
//
//   live_control_bench [--seconds=S] [benchmark flags]    (S defaults to 10)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "OndrelSpectrel2.h"
#include "bench/RatioReporter.h"
#include "bench/RealTimeRuns.h"
#include "platform/automation/SafeArray.h"
#include "platform/com/Apartment.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "tools/container/Container.h"

namespace {

constexpr int Width = 800;
constexpr int Height = 400;
constexpr LONG AnalysisSize = 16384;
constexpr int Rate = 44100;
constexpr int BlockPeriodMs = 30;
constexpr int BystanderCount = 4;  // the host's other threads in the crowded run
constexpr int SignalSeconds = 4;  // the signal loops; long enough that no two nearby blocks agree

double g_seconds = 10.0;

using Clock = std::chrono::steady_clock;

// Four seconds of stereo that never lets the levels settle: a sweep and a warbling tone over
// noise on the left, two beating tones and quieter noise on the right.
const std::vector<SHORT>& Signal() {
  static const std::vector<SHORT> signal = [] {
    std::vector<SHORT> s(std::size_t{2} * Rate * SignalSeconds);
    std::uint32_t noise = 1;
    const double twoPi = 6.283185307179586;
    double sweepPhase = 0;
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
      const double t = static_cast<double>(i) / Rate;
      sweepPhase += twoPi * (100.0 + 5000.0 * t / SignalSeconds) / Rate;
      noise = noise * 1664525u + 1013904223u;
      const double n = static_cast<double>(static_cast<std::int32_t>(noise)) / 2147483648.0;
      const double left = 9000 * std::sin(sweepPhase) + 6000 * std::sin(twoPi * 440 * t + 3 * std::sin(twoPi * 5 * t)) +
                          1500 * n;
      const double right = 8000 * std::sin(twoPi * 1000 * t) + 8000 * std::sin(twoPi * 1003 * t) + 600 * n;
      s[2 * i] = static_cast<SHORT>(std::lround(left));
      s[2 * i + 1] = static_cast<SHORT>(std::lround(right));
    }
    return s;
  }();
  return signal;
}

// The block a real-time host hands over at a moment: the last N frames heard by then.
void FillBlock(SAFEARRAY* block, double seconds) {
  const std::vector<SHORT>& s = Signal();
  const std::size_t frames = s.size() / 2;
  std::size_t end = static_cast<std::size_t>(seconds * Rate) % frames;
  auto* out = static_cast<SHORT*>(block->pvData);
  std::size_t start = (end + frames - AnalysisSize) % frames;
  for (LONG i = 0; i < AnalysisSize;) {
    const std::size_t run = std::min<std::size_t>(AnalysisSize - i, frames - start);
    std::memcpy(out + 2 * i, s.data() + 2 * start, run * 2 * sizeof(SHORT));
    i += static_cast<LONG>(run);
    start = 0;
  }
}

GetClassObjectProc ModuleEntry() {
  static GetClassObjectProc entry = [] () -> GetClassObjectProc {
    void* module = dlopen(ONDREL_MODULE_PATH, RTLD_NOW);
    if (!module) return nullptr;
    return reinterpret_cast<GetClassObjectProc>(dlsym(module, "DllGetClassObject"));
  }();
  return entry;
}

// Embeds and activates the control in place at Width × Height and sets it up for the log
// spectrum of stereo blocks of AnalysisSize frames. The control keeps the size of its extent, so
// the extent is set too; false unless its window really is Width × Height.
bool ActivateLogControl(SpectrelContainer& container, ComPtr<ISpectrel2>* control) {
  if (!ModuleEntry() || FAILED(container.Create(ModuleEntry(), CLSID_Spectrel2))) return false;
  container.Embed();
  if (FAILED(container.Activate({0, 0, Width, Height})) || FAILED(container.Resize(Width, Height))) return false;
  RECT client{};
  if (!container.ControlWindow() || !GetClientRect(container.ControlWindow(), &client) ||
      client.right - client.left != Width || client.bottom - client.top != Height)
    return false;
  container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(*control));
  if (!*control) return false;
  (*control)->put_VisType(vtFFTNormal);
  (*control)->put_WindowArraySize(AnalysisSize);
  (*control)->SetFormatArray(FQ_44_KHZ, STEREO);
  return true;
}

struct LiveResult {
  double wall = 0;        // seconds
  double process = 0;     // processor seconds, all threads
  double host = 0;        // processor seconds of the host (control's) thread
  long switches = 0;      // context switches, all threads
  long hostSwitches = 0;  // context switches of the host thread
  long messages = 0;      // messages the host dispatched (ticks among them)
  long blocks = 0;
  bool ok = false;
};

// Waits for this thread's messages until the deadline and dispatches them; counts them.
long PumpUntil(Clock::time_point deadline) {
  long count = 0;
  for (;;) {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&msg);
      ++count;
    }
    const auto now = Clock::now();
    if (now >= deadline) return count;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>((left + 999) / 1000), QS_ALLINPUT);
  }
}

// A thread of the host's that has nothing to do: it waits for messages on its own queue (as
// another window's thread would) until it is told to quit.
DWORD BystanderThread(LPVOID) {
  MSG msg{};
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}

// Bystander threads for the length of a run.
class Bystanders {
 public:
  explicit Bystanders(int count) {
    for (int i = 0; i < count; ++i) {
      DWORD id = 0;
      HANDLE thread = CreateThread(nullptr, 0, BystanderThread, nullptr, 0, &id);
      if (thread) m_threads.push_back({thread, id});
    }
  }
  ~Bystanders() {
    for (auto& [thread, id] : m_threads) {
      // The queue exists from the thread's creation, so the quit is never lost.
      PostThreadMessage(id, WM_QUIT, 0, 0);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  std::size_t Count() const { return m_threads.size(); }

 private:
  std::vector<std::pair<HANDLE, DWORD>> m_threads;
};

LiveResult RunLive(bool feed, int bystanderCount) {
  LiveResult r;
  if (FAILED(CoInitialize(nullptr))) return r;
  {
    Bystanders bystanders(bystanderCount);
    if (bystanders.Count() != static_cast<std::size_t>(bystanderCount)) {
      CoUninitialize();
      return r;
    }
    SpectrelContainer container(Width, Height);
    ComPtr<ISpectrel2> control;
    if (ActivateLogControl(container, &control)) {
      SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, 2 * AnalysisSize);
      // Fed: a first block and half a second of ticks before the measured run, so that fonts,
      // tables and the first passes are made by then. Idle: never fed, so every tick finds
      // nothing pending (levels falling toward a block's levels may never settle in their
      // integer part, so a control once fed need not become idle again).
      if (feed) {
        FillBlock(block, 1.0);
        control->SendArray(&block);
      }
      PumpUntil(Clock::now() + std::chrono::milliseconds(500));

      const realtime::Usage process0 = realtime::UsageOf(RUSAGE_SELF);
      const realtime::Usage host0 = realtime::UsageOf(RUSAGE_THREAD);
      const auto start = Clock::now();
      const auto end = start + std::chrono::microseconds(static_cast<long long>(g_seconds * 1e6));
      if (feed) {
        for (auto next = start; next < end;) {
          FillBlock(block, 1.0 + std::chrono::duration<double>(next - start).count());
          control->SendArray(&block);
          ++r.blocks;
          next += std::chrono::milliseconds(BlockPeriodMs);
          r.messages += PumpUntil(std::min(next, end));
        }
      } else {
        // An idle host has nothing of its own to wake for.
        r.messages += PumpUntil(end);
      }
      const auto stop = Clock::now();
      const realtime::Usage process1 = realtime::UsageOf(RUSAGE_SELF);
      const realtime::Usage host1 = realtime::UsageOf(RUSAGE_THREAD);
      r.wall = std::chrono::duration<double>(stop - start).count();
      r.process = process1.cpu - process0.cpu;
      r.host = host1.cpu - host0.cpu;
      r.switches = process1.switches - process0.switches;
      r.hostSwitches = host1.switches - host0.switches;
      r.ok = true;
      SafeArrayDestroy(block);
      control = nullptr;
    }
    container.Close();
  }
  CoUninitialize();
  return r;
}

std::multimap<std::string, double> g_share;  // per cent of one core, by benchmark, every run
std::multimap<std::string, double> g_periodWork;  // microseconds of one period's work, paced runs

void LiveBench(benchmark::State& state, bool feed, int bystanders, const std::string& name) {
  LiveResult r;
  for (auto _ : state) {
    r = RunLive(feed, bystanders);
    if (!r.ok) {
      state.SkipWithError("the control could not be created and activated at 800 x 400");
      return;
    }
    state.SetIterationTime(r.wall);
  }
  const double share = 100.0 * r.process / r.wall;
  state.counters["core%"] = share;
  state.counters["host%"] = 100.0 * r.host / r.wall;
  state.counters["others%"] = 100.0 * (r.process - r.host) / r.wall;  // the bystanders, if any
  state.counters["switches/s"] = r.switches / r.wall;
  state.counters["host switches/s"] = r.hostSwitches / r.wall;
  state.counters["messages/s"] = r.messages / r.wall;
  state.counters["blocks/s"] = r.blocks / r.wall;
  g_share.emplace(name, share);
}

// A control active in place at Width × Height on this thread, driven directly (its timer is set,
// but this thread never waits for messages, so no tick of it comes), with a block to feed it;
// closed at the end of the scope.
class DirectControl {
 public:
  DirectControl() : m_container(Width, Height) {
    if (ActivateLogControl(m_container, &m_control)) m_block = SafeArrayCreateVector(VT_I2, 0, 2 * AnalysisSize);
  }
  ~DirectControl() {
    if (m_block) SafeArrayDestroy(m_block);
    m_control = nullptr;
    m_container.Close();
  }
  DirectControl(const DirectControl&) = delete;
  DirectControl& operator=(const DirectControl&) = delete;
  bool Ok() const { return m_block != nullptr; }
  // Makes the block of the moment `seconds` into the signal.
  void Fill(double seconds) { FillBlock(m_block, seconds); }
  // A period's work: the block, then a tick.
  void Feed() {
    m_control->SendArray(&m_block);
    m_control->_OnTimer();
  }

 private:
  SpectrelContainer m_container;
  ComPtr<ISpectrel2> m_control;
  SAFEARRAY* m_block = nullptr;
};

// The same work back to back: one block and one tick per iteration. Times the period's work alone.
void PassesBench(benchmark::State& state) {
  DirectControl control;
  if (!control.Ok()) {
    state.SkipWithError("the control could not be created and activated at 800 x 400");
    return;
  }
  double t = 1.0;
  for (auto _ : state) {
    control.Fill(t);
    t += BlockPeriodMs / 1000.0;
    control.Feed();
  }
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The same work once a period in real time: a block and a tick every 30 ms on this thread,
// which sleeps in between; no timer, no messages. Times the period's work alone.
void PacedBench(benchmark::State& state, const std::string& name) {
  DirectControl control;
  if (!control.Ok()) {
    state.SkipWithError("the control could not be created and activated at 800 x 400");
    return;
  }
  double work = 0, wall = 0, process = 0;
  long periods = 0;
  for (auto _ : state) {
    const realtime::Usage process0 = realtime::UsageOf(RUSAGE_SELF);
    const auto start = Clock::now();
    const auto end = start + std::chrono::microseconds(static_cast<long long>(g_seconds * 1e6));
    for (auto next = start; next < end; next += std::chrono::milliseconds(BlockPeriodMs)) {
      control.Fill(1.0 + std::chrono::duration<double>(next - start).count());
      const double before = ThreadSeconds();
      control.Feed();
      work += ThreadSeconds() - before;
      ++periods;
      std::this_thread::sleep_until(next + std::chrono::milliseconds(BlockPeriodMs));
    }
    wall = std::chrono::duration<double>(Clock::now() - start).count();
    process = realtime::UsageOf(RUSAGE_SELF).cpu - process0.cpu;
    state.SetIterationTime(wall);
  }
  const double share = 100.0 * process / wall;
  state.counters["core%"] = share;
  state.counters["us/period"] = periods ? 1e6 * work / periods : 0;
  g_share.emplace(name, share);
  g_periodWork.emplace(name, periods ? 1e6 * work / periods : 0);
}

// A live period's wake-ups with nothing to do, on a plain thread of the standard library that
// sleeps until its next block is due or its next tick, whichever comes first. That is the live
// run's pattern (the host woken for its block and for the tick, on its own, with no other thread
// to wake it) without the control and without this platform's queues, so its share of a core is
// what this machine charges for the wake-ups alone. The two schedules are half a period apart,
// so that no wake-up serves both.
void WakeupsBench(benchmark::State& state, const std::string& name) {
  double process = 0, wall = 0;
  long ticks = 0, blocks = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::microseconds(static_cast<long long>(g_seconds * 1e6));
    const realtime::Usage process0 = realtime::UsageOf(RUSAGE_SELF);
    auto nextTick = start + std::chrono::milliseconds(BlockPeriodMs) / 2;
    for (auto nextBlock = start; nextBlock < end;) {
      if (nextBlock <= nextTick) {
        std::this_thread::sleep_until(nextBlock);
        ++blocks;  // the block would be handed over here
        nextBlock += std::chrono::milliseconds(BlockPeriodMs);
      } else {
        std::this_thread::sleep_until(nextTick);
        ++ticks;  // the tick would run here
        nextTick += std::chrono::milliseconds(BlockPeriodMs);
      }
    }
    wall = std::chrono::duration<double>(Clock::now() - start).count();
    process = realtime::UsageOf(RUSAGE_SELF).cpu - process0.cpu;
    state.SetIterationTime(wall);
  }
  const double share = 100.0 * process / wall;
  state.counters["core%"] = share;
  state.counters["blocks/s"] = blocks / wall;
  state.counters["ticks/s"] = ticks / wall;
  g_share.emplace(name, share);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  g_seconds = realtime::TakeSecondsFlag(argc, argv, 10.0, &args);
  int count = static_cast<int>(args.size());
  GdiSetScreenResolution(96, 96);
  const std::string tag = "/log/stereo/N16384/800x400";
  const std::string live = "Live" + tag, idle = "Idle" + tag, passes = "Passes" + tag, paced = "Paced" + tag;
  const std::string wakeups = "Wakeups/no work/2 a period";
  benchmark::RegisterBenchmark(passes.c_str(), PassesBench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(paced.c_str(), PacedBench, paced)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(idle.c_str(), LiveBench, false, 0, idle)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(live.c_str(), LiveBench, true, 0, live)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(wakeups.c_str(), WakeupsBench, wakeups)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  const std::string crowded = live + "/bystanders:" + std::to_string(BystanderCount);
  benchmark::RegisterBenchmark(crowded.c_str(), LiveBench, true, BystanderCount, crowded)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&count, args.data());
  std::printf("load average before: %s\n", realtime::LoadAverage().c_str());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("load average after: %s\n", realtime::LoadAverage().c_str());

  const double liveShare = realtime::MedianOf(g_share, live), idleShare = realtime::MedianOf(g_share, idle);
  const double pacedShare = realtime::MedianOf(g_share, paced), pacedWork = realtime::MedianOf(g_periodWork, paced);
  const double crowdedShare = realtime::MedianOf(g_share, crowded);
  const double wakeupShare = realtime::MedianOf(g_share, wakeups);
  std::printf("\nshare of one core (per cent; real time, %g s per run):\n", g_seconds);
  if (liveShare >= 0) std::printf("  live, fed a block every %d ms  %7.3f %%   (target at most 1.5 %%)\n", BlockPeriodMs, liveShare);
  if (crowdedShare >= 0)
    std::printf("  live, %d threads more waiting   %7.3f %%   (each for messages on its own queue)\n", BystanderCount,
                crowdedShare);
  if (idleShare >= 0) std::printf("  idle, nothing fed              %7.3f %%\n", idleShare);
  auto it = reporter.times.find(passes);
  if (it != reporter.times.end()) {
    const double predicted = 100.0 * it->second * 1e-6 / (BlockPeriodMs / 1000.0);
    std::printf("  the passes alone predict       %7.3f %%   (a block and a tick per %d ms, back to back: %.0f us)\n",
                predicted, BlockPeriodMs, it->second);
    if (liveShare >= 0) std::printf("  live / predicted               %7.3f\n", liveShare / predicted);
  }
  if (pacedShare >= 0)
    std::printf("  paced on one thread            %7.3f %%   (the same work once every %d ms: %.0f us)\n", pacedShare,
                BlockPeriodMs, pacedWork);
  if (wakeupShare >= 0) {
    std::printf("  the wake-ups alone             %7.3f %%   (the live run's two a period, a plain thread, no work)\n",
                wakeupShare);
    const double left = (1.5 - wakeupShare) / 100.0 * BlockPeriodMs * 1000.0;
    std::printf("  left for the work within 1.5 %% %7.0f us  a period", left);
    if (pacedWork >= 0) std::printf(" (the work paced: %.0f us)", pacedWork);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
