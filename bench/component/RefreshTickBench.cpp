// What one refresh tick costs at N = 16384 in stereo: the smoothing walk alone, and the whole
// tick of a control active in place in a 1920 × 1080 window (walk, layout, picture, copy into the
// window), beside the least any full redraw of that image costs: one fill and one block copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/RatioReporter.h"
#include "component/Spectrel2.h"
#include "platform/gdi/Gdi.h"
#include "tests/engine/AnalysisEngineTestAccess.h"
#include "tools/container/Container.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr LONG BenchAnalysisSize = 16384;

class TickControl : public CSpectrel2 {
 public:
  // Every level falls toward a whole negative target, which it never reaches in its integer
  // part: each tick walks all of them and redraws, as long as the animation runs.
  void Unsettle() {
    AnalysisEngine& analysis = Analysis();
    for (LONG i = 0; i < analysis.AnalysisSize() / 2; ++i) {
      AnalysisEngineTestAccess::LeftDisplay(analysis)[i] = -10.0f - static_cast<float>(i % 50);
      AnalysisEngineTestAccess::RightDisplay(analysis)[i] = -15.0f - static_cast<float>(i % 40);
      AnalysisEngineTestAccess::LeftSamples(analysis)[i] = -80.0f;
      AnalysisEngineTestAccess::RightSamples(analysis)[i] = -70.0f;
    }
    AnalysisEngineTestAccess::SetPendingUpdate(analysis, 1);
  }
  LONG PendingUpdate() { return Analysis().PendingUpdate(); }

 protected:
  ~TickControl() = default;
  // The walk alone: no picture.
  HRESULT RequestRedraw() override { return drawing ? CSpectrel2::RequestRedraw() : S_OK; }

 public:
  bool drawing = true;
};

// The control, active in place in a window of the benchmark's size, with no timer thread: this
// thread is no apartment, so the ticks come only from the benchmark.
struct ActiveControl {
  explicit ActiveControl(LONG visType) : container(Width + 16, Height + 16) {
    ComObject<TickControl>* created = nullptr;
    if (FAILED(ComObject<TickControl>::CreateInstance(&created))) return;
    control = created;
    spectrel = static_cast<ISpectrel2*>(created);
    container.Attach(spectrel.Get());
    container.Embed();
    container.Activate({0, 0, Width, Height});
    container.Resize(Width, Height);
    spectrel->put_WindowArraySize(BenchAnalysisSize);
    spectrel->put_VisType(static_cast<VisTypeConstants>(visType));
    container.PumpMessages();
    control->Unsettle();
  }
  ~ActiveControl() { container.Close(); }

  SpectrelContainer container;
  TickControl* control = nullptr;
  ComPtr<ISpectrel2> spectrel;
};

void TickBench(benchmark::State& state, LONG visType, bool drawing) {
  ActiveControl active(visType);
  if (!active.control) {
    state.SkipWithError("no control");
    return;
  }
  active.control->drawing = drawing;
  for (auto _ : state) {
    active.spectrel->_OnTimer();
    benchmark::ClobberMemory();
  }
  if (active.control->PendingUpdate() == 0) state.SkipWithError("the levels settled during the run");
}

// The least a full redraw can cost: fill the image, copy it to the window's surface.
void FillAndCopyBench(benchmark::State& state) {
  HBITMAP windowStore = GdiCreateBitmap(Width, Height);
  HDC target = GdiCreateBoundDC(windowStore, 96, 96);
  HDC image = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, Width, Height);
  HGDIOBJ previous = SelectObject(image, bitmap);
  const RECT all{0, 0, Width, Height};
  for (auto _ : state) {
    SetBkColor(image, RGB(0, 0, 0));
    ExtTextOutA(image, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
    BitBlt(target, 0, 0, Width, Height, image, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  SelectObject(image, previous);
  DeleteObject(bitmap);
  DeleteDC(image);
  DeleteDC(target);
  DeleteObject(windowStore);
}

}  // namespace

int main(int argc, char** argv) {
  GdiSetScreenResolution(96, 96);
  const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
  const std::string anchor = "FillAndCopy/" + size;
  benchmark::RegisterBenchmark(anchor.c_str(), FillAndCopyBench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SmoothingWalk/stereo/N16384", TickBench, vtFFTNormal, false)
      ->Unit(benchmark::kMicrosecond);
  const std::pair<const char*, LONG> modes[] = {{"linear", vtFFTLinear}, {"log", vtFFTNormal}, {"fire", vtFFTFire}};
  std::vector<std::string> ticks;
  for (const auto& [name, visType] : modes) {
    ticks.push_back(std::string("RefreshTick/") + name + "/stereo/N16384/" + size);
    benchmark::RegisterBenchmark(ticks.back().c_str(), TickBench, visType, true)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  const double limit = t[anchor];
  if (limit > 0) {
    std::printf("\nRatios (same run), against %s:\n", anchor.c_str());
    for (const std::string& name : std::vector<std::string>{"SmoothingWalk/stereo/N16384"}) {
      if (t.count(name)) std::printf("  %-44s %7.3f x fill-and-copy\n", name.c_str(), t[name] / limit);
    }
    for (const std::string& name : ticks) {
      if (t.count(name)) std::printf("  %-44s %7.3f x fill-and-copy\n", name.c_str(), t[name] / limit);
    }
  }
  benchmark::Shutdown();
  return 0;
}
