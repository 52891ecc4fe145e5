// The C API against the same work done through the control's interfaces directly, in one run:
//  - a period of audio time at 800 x 400: one block of 30 ms of stereo, one refresh tick and one
//    picture, pushed, advanced and drawn through spectrel.h, or sent with SendArray, ticked with
//    _OnTimer and drawn with IViewObject::Draw into a bitmap the host keeps (the target: at most
//    1.05 x);
//  - a picture alone, drawn into a host's buffer that can be the surface (BGRX, rows back to back
//    or padded to whole pixels), into one that cannot (rows an odd number of bytes apart), and in
//    another byte order (RGBA, converted in place), beside the view drawn into the host's own
//    bitmap and a memcpy of the picture (the target: at most a memcpy more, nothing where the
//    buffer is the surface);
//  - a live control's picture copied out, beside the same memcpy.
//
//   sdk_api_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "OndrelSpectrel2.h"
#include "bench/RatioReporter.h"
#include "platform/automation/SafeArray.h"
#include "platform/com/Apartment.h"
#include "platform/gdi/Gdi.h"
#include "sdk/spectrel.h"
#include "tools/container/Container.h"

namespace {

constexpr int Width = 800;
constexpr int Height = 400;
constexpr int Rate = 44100;
constexpr int PeriodFrames = Rate * 30 / 1000;  // one block and one tick a period
constexpr int SignalFrames = 4 * Rate;
const char* const Modes[] = {"log", "fire"};
constexpr int ModeValues[] = {SPECTREL_MODE_LOG, SPECTREL_MODE_FIRE};

// Stereo that never settles: a sweep on the left, beating tones on the right.
const std::vector<short>& Signal() {
  static const std::vector<short> signal = [] {
    std::vector<short> s(2 * SignalFrames);
    for (int i = 0; i < SignalFrames; ++i) {
      const double t = static_cast<double>(i) / Rate;
      s[2 * i] = static_cast<short>(12000 * std::sin(6.283185307179586 * (200 + 2000 * t) * t));
      s[2 * i + 1] = static_cast<short>(6000 * (std::sin(6.283185307179586 * 440 * t) + std::sin(6.283185307179586 * 443 * t)));
    }
    return s;
  }();
  return signal;
}

const short* PeriodSamples(long long period) {
  return Signal().data() + 2 * ((period * PeriodFrames) % (SignalFrames - PeriodFrames));
}

// The control as a host of its object model holds it: from the module's class factory, in the
// container, activated once, its view drawn into a bitmap the host keeps.
class DirectHost {
 public:
  explicit DirectHost(int mode) : m_container(Width, Height) {
    CoInitialize(nullptr);
    void* module = dlopen(ONDREL_MODULE_PATH, RTLD_NOW);
    auto getClassObject = module ? reinterpret_cast<GetClassObjectProc>(dlsym(module, "DllGetClassObject")) : nullptr;
    if (!getClassObject || FAILED(m_container.Create(getClassObject, CLSID_Spectrel2))) return;
    m_container.Embed();
    m_container.Resize(Width, Height);
    m_container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(m_control));
    m_control->put_VisType(static_cast<VisTypeConstants>(ModeValues[mode]));
    m_container.Activate({0, 0, Width, Height});
    m_container.PumpMessages();
    m_container.Deactivate();
    m_container.PumpMessages();
    m_block = SafeArrayCreateVector(VT_I2, 0, 2 * PeriodFrames);
    m_bitmap = GdiCreateBitmap(Width, Height);
    m_dc = CreateCompatibleDC(nullptr);
    SelectObject(m_dc, m_bitmap);
  }
  ~DirectHost() {
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
    SafeArrayDestroy(m_block);
    m_control = nullptr;
    m_container.Close();
    CoUninitialize();
  }
  bool Ready() const { return m_control.Get() != nullptr; }
  void Period(long long period) {
    std::memcpy(m_block->pvData, PeriodSamples(period), 2 * PeriodFrames * sizeof(short));
    m_control->SendArray(&m_block);
    m_control->_OnTimer();
    Draw();
  }
  void Draw() { m_container.DrawView(m_dc, {0, 0, Width, Height}); }

 private:
  SpectrelContainer m_container;
  ComPtr<ISpectrel2> m_control;
  SAFEARRAY* m_block = nullptr;
  HBITMAP m_bitmap = nullptr;
  HDC m_dc = nullptr;
};

// The same control through the C API, with blocks of one period so that each advance by a period
// sends one block and runs one tick.
class ApiHost {
 public:
  explicit ApiHost(int mode) {
    if (spectrel_create(Width, Height, ONDREL_MODULE_PATH, &m_control) != SPECTREL_OK) return;
    spectrel_set_mode(m_control, ModeValues[mode]);
    spectrel_set_block_frames(m_control, PeriodFrames);
  }
  ~ApiHost() { spectrel_destroy(m_control); }
  bool Ready() const { return m_control != nullptr; }
  spectrel* Control() const { return m_control; }
  void Period(long long period, void* pixels) {
    spectrel_push_s16(m_control, PeriodSamples(period), PeriodFrames);
    spectrel_advance(m_control, period * PeriodFrames, Rate);
    spectrel_draw(m_control, pixels, Width, Height, Width * 4, SPECTREL_PIXELS_BGRX);
  }

 private:
  spectrel* m_control = nullptr;
};

void PeriodThroughInterfaces(benchmark::State& state, int mode) {
  DirectHost host(mode);
  if (!host.Ready()) return state.SkipWithError("the control cannot be made");
  long long period = 0;
  for (auto _ : state) host.Period(period++);
}

void PeriodThroughApi(benchmark::State& state, int mode) {
  ApiHost host(mode);
  if (!host.Ready()) return state.SkipWithError(spectrel_errmsg());
  std::vector<std::uint32_t> pixels(Width * Height);
  long long period = 0;
  for (auto _ : state) host.Period(period++, pixels.data());
}

// A picture of a control that has seen some audio.
void Prime(spectrel* control) {
  spectrel_push_s16(control, Signal().data(), 8 * PeriodFrames);
  spectrel_advance(control, 4 * PeriodFrames, Rate);
}

void DrawThroughInterfaces(benchmark::State& state, int mode) {
  DirectHost host(mode);
  if (!host.Ready()) return state.SkipWithError("the control cannot be made");
  for (long long p = 0; p < 4; ++p) host.Period(p);
  for (auto _ : state) host.Draw();
}

void DrawThroughApi(benchmark::State& state, int mode, int format, std::size_t padding) {
  ApiHost host(mode);
  if (!host.Ready()) return state.SkipWithError(spectrel_errmsg());
  Prime(host.Control());
  const std::size_t stride = Width * 4 + padding;
  std::vector<std::uint32_t> memory(stride * Height / 4 + 1);
  for (auto _ : state) {
    spectrel_draw(host.Control(), memory.data(), Width, Height, stride, format);
    benchmark::ClobberMemory();
  }
}

void DrawLive(benchmark::State& state, int mode) {
  ApiHost host(mode);
  if (!host.Ready() || spectrel_set_live(host.Control(), 1) != SPECTREL_OK) return state.SkipWithError(spectrel_errmsg());
  spectrel_push_s16(host.Control(), Signal().data(), 4 * PeriodFrames);
  std::vector<std::uint32_t> pixels(Width * Height);
  for (auto _ : state) {
    spectrel_draw(host.Control(), pixels.data(), Width, Height, Width * 4, SPECTREL_PIXELS_BGRX);
    benchmark::ClobberMemory();
  }
}

void Memcpy(benchmark::State& state) {
  std::vector<std::uint32_t> from(Width * Height, 0x123456), to(Width * Height);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * 4);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int m = 0; m < 2; ++m) {
    const std::string mode = Modes[m];
    benchmark::RegisterBenchmark(("Period/" + mode + "/interfaces").c_str(), PeriodThroughInterfaces, m)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Period/" + mode + "/c_api").c_str(), PeriodThroughApi, m)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Draw/" + mode + "/interfaces").c_str(), DrawThroughInterfaces, m)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Draw/" + mode + "/c_api_bgrx_surface").c_str(), DrawThroughApi, m, SPECTREL_PIXELS_BGRX,
                                 std::size_t{0})->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Draw/" + mode + "/c_api_bgrx_padded").c_str(), DrawThroughApi, m, SPECTREL_PIXELS_BGRX,
                                 std::size_t{64})->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Draw/" + mode + "/c_api_bgrx_odd_stride").c_str(), DrawThroughApi, m,
                                 SPECTREL_PIXELS_BGRX, std::size_t{3})->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Draw/" + mode + "/c_api_rgba").c_str(), DrawThroughApi, m, SPECTREL_PIXELS_RGBA,
                                 std::size_t{0})->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Draw/" + mode + "/c_api_live_copy").c_str(), DrawLive, m)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Memcpy/800x400", Memcpy)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  const double copy = t["Memcpy/800x400"];
  std::printf("\nRatios (same run):\n");
  for (const char* m : Modes) {
    const std::string mode = m;
    const double period = t["Period/" + mode + "/interfaces"], view = t["Draw/" + mode + "/interfaces"];
    if (period > 0)
      std::printf("  %-38s %6.3f x the interfaces (target <= 1.05)\n", ("Period/" + mode + "/c_api").c_str(),
                  t["Period/" + mode + "/c_api"] / period);
    if (view > 0)
      std::printf("  %-38s %6.3f x the view drawn into the host's bitmap\n", ("Draw/" + mode + "/c_api_bgrx_surface").c_str(),
                  t["Draw/" + mode + "/c_api_bgrx_surface"] / view);
    if (view > 0 && copy > 0) {
      for (const char* kind : {"c_api_bgrx_surface", "c_api_bgrx_padded", "c_api_bgrx_odd_stride", "c_api_rgba"}) {
        const std::string name = "Draw/" + mode + "/" + kind;
        std::printf("  %-38s %+6.3f memcpy of the picture beyond the view (target <= 1)\n", name.c_str(),
                    (t[name] - view) / copy);
      }
      std::printf("  %-38s %6.3f x a memcpy of the picture\n", ("Draw/" + mode + "/c_api_live_copy").c_str(),
                  t["Draw/" + mode + "/c_api_live_copy"] / copy);
    }
  }
  benchmark::Shutdown();
  return 0;
}
