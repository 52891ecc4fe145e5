// What a pointer movement over the active control costs: measuring the labels, mapping and
// firing MouseMove to connected sinks, against the anchor of a message the control leaves to
// the default processing, sent to the same window in the same run.
#include <benchmark/benchmark.h>

#include "component/Spectrel2.h"
#include "interaction/ValueMapping.h"
#include "tools/container/Container.h"
#include "tools/container/Spectrel2EventSink.h"

namespace {

struct ActiveControl {
  ActiveControl() {
    GdiSetScreenResolution(96, 96);
    CreateComInstance<CSpectrel2>(nullptr, IID_IUnknown, OutVoid(control));
    container.Attach(control.Get());
    container.Embed();
    container.Activate({0, 0, 400, 300});
    // The control keeps the size of its extent; the pointer sweeps a 400 × 300 control.
    container.Resize(400, 300);
    container.PumpMessages();
  }
  ~ActiveControl() { container.Close(); }
  SpectrelContainer container{640, 480};
  ComPtr<IUnknown> control;
};

LPARAM Point(int x, int y) { return static_cast<LPARAM>((static_cast<DWORD>(y) << 16) | static_cast<WORD>(x)); }

// Anchor: a message the control does not handle, through the same window procedure.
void BM_UnhandledMessageAnchor(benchmark::State& state) {
  ActiveControl active;
  HWND window = active.container.ControlWindow();
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(window, WM_NULL, 0, 0));
}
BENCHMARK(BM_UnhandledMessageAnchor);

// A pointer movement fired to state.range(0) sinks.
void BM_MouseMoveToSinks(benchmark::State& state) {
  ActiveControl active;
  std::vector<ComPtr<Spectrel2EventSink>> sinks(static_cast<std::size_t>(state.range(0)));
  LONG total = 0;
  for (auto& sink : sinks) {
    Spectrel2EventSink::Create(&sink);
    sink->onMouseMove = [&total](LONG, LONG, LONG xValue, LONG) { total += xValue; };
    DWORD cookie = 0;
    sink->Connect(active.control.Get(), &cookie);
  }
  HWND window = active.container.ControlWindow();
  int x = 0;
  for (auto _ : state) {
    SendMessage(window, WM_MOUSEMOVE, 0, Point(x, 100));
    x = (x + 7) % 380;
  }
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_MouseMoveToSinks)->Arg(0)->Arg(1)->Arg(8);

// The mapping alone, for each kind of axis.
void BM_MapPointer(benchmark::State& state) {
  Spectrel2PropertyRecord in;
  in.visType = static_cast<LONG>(state.range(0));
  const PlotLayout extent = ComputePlotLayout(in, 400, 300, SIZE{14, 13});
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MapPointer(in, extent, x, x / 2));
    x = (x + 7) % 380;
  }
}
BENCHMARK(BM_MapPointer)->Arg(vtAnalog)->Arg(vtFFTLinear)->Arg(vtFFTNormal);

}  // namespace
