// What a call through the automation surface costs beside the control's own member: a property
// put (the table-driven member the interface's entry calls) and a block of samples (the engine's
// intake) through the interface's virtual table, and the same put and a get through dispatch by
// identifier.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "component/Spectrel2.h"
#include "platform/automation/SafeArray.h"

namespace {

// Times the same control reached through three pointers held by Control: the engine class, the
// ISpectrel2 virtual table and IDispatch. Every benchmark function builds its own Control, so the
// runs share no object. The main function registers the cases by name, runs them through a
// RatioReporter and divides the collected times. The registered names are also the lookup keys for
// the ratios, so a renamed case must be changed in both lists.
constexpr LONG BlockFrames = 1024;

// A control that is not active in place: a redraw request only tells the (absent) container.
struct Control {
  Control() {
    ComObject<CSpectrel2>* created = nullptr;
    if (FAILED(ComObject<CSpectrel2>::CreateInstance(&created))) return;
    control = created;
    spectrel = static_cast<ISpectrel2*>(created);
    spectrel->QueryInterface(IID_IDispatch, OutVoid(dispatch));
    block = SafeArrayCreateVector(VT_I2, 0, 2 * BlockFrames);
    auto* values = static_cast<SHORT*>(block->pvData);
    for (LONG i = 0; i < 2 * BlockFrames; ++i) values[i] = static_cast<SHORT>((i * 7919) % 20000 - 10000);
  }
  ~Control() { SafeArrayDestroy(block); }

  CSpectrel2* control = nullptr;
  ComPtr<ISpectrel2> spectrel;
  ComPtr<IDispatch> dispatch;
  SAFEARRAY* block = nullptr;
};

void MemberPut(benchmark::State& state) {
  Control c;
  OLE_COLOR colour = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c.control->PutProperty<DISPID_SPECTREL2_BACKCOLOR>(++colour));
}

void VtablePut(benchmark::State& state) {
  Control c;
  OLE_COLOR colour = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c.spectrel->put_BackColor(++colour));
}

void DispatchPut(benchmark::State& state) {
  Control c;
  // Automation expects the new value of a property put as a named argument with this identifier,
  // hence one argument and one name in params.
  DISPID named = DISPID_PROPERTYPUT;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  DISPPARAMS params{&value, &named, 1, 1};
  for (auto _ : state) {
    // params points at value, so raising it here changes what the next Invoke passes without
    // rebuilding the argument list.
    ++value.lVal;
    benchmark::DoNotOptimize(
        c.dispatch->Invoke(DISPID_SPECTREL2_BACKCOLOR, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
  }
}

void DispatchGet(benchmark::State& state) {
  Control c;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (auto _ : state) {
    // Invoke writes into a fresh, empty variant each time; preparing it is part of the measured
    // time.
    VARIANT result;
    VariantInit(&result);
    benchmark::DoNotOptimize(
        c.dispatch->Invoke(DISPID_SPECTREL2_GRIDYMAX, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  }
}

// The engine's intake with the format the control hands it.
void EngineSendArray(benchmark::State& state) {
  Control c;
  AnalysisEngine engine;
  const IntakeFormat format{Spectrel2Defaults::VisType, Spectrel2Defaults::ArrayChannels, Spectrel2Defaults::WindowFFTType};
  for (auto _ : state) benchmark::DoNotOptimize(engine.SendArray(&c.block, format));
}

void VtableSendArray(benchmark::State& state) {
  Control c;
  for (auto _ : state) benchmark::DoNotOptimize(c.spectrel->SendArray(&c.block));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("MemberPut/BackColor", MemberPut);
  benchmark::RegisterBenchmark("VtablePut/BackColor", VtablePut);
  benchmark::RegisterBenchmark("DispatchPut/BackColor", DispatchPut);
  benchmark::RegisterBenchmark("DispatchGet/GridYMax", DispatchGet);
  benchmark::RegisterBenchmark("EngineSendArray/stereo/N1024", EngineSendArray)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("VtableSendArray/stereo/N1024", VtableSendArray)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  std::printf("\nRatios (same run), against the control's and the engine's own members:\n");
  const std::pair<const char*, const char*> pairs[] = {
      {"VtablePut/BackColor", "MemberPut/BackColor"},
      {"DispatchPut/BackColor", "MemberPut/BackColor"},
      {"DispatchGet/GridYMax", "MemberPut/BackColor"},
      {"VtableSendArray/stereo/N1024", "EngineSendArray/stereo/N1024"},
  };
  for (const auto& [name, anchor] : pairs) {
    if (t.count(name) && t.count(anchor) && t[anchor] > 0) std::printf("  %-30s %8.3f x %s\n", name, t[name] / t[anchor], anchor);
  }
  benchmark::Shutdown();
  return 0;
}
