// The control created by its name (the registry read for its class and its module, the class
// object found, the instance made) beside the same instance made through a class factory
// already in hand, the anchor. The module is registered in a temporary store of this run's own.
// Read the figures as the ratio to the anchor, of CPU times: the machine may be shared.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "OndrelSpectrel2.h"
#include "bench/RatioReporter.h"
#include "platform/com/Creation.h"
#include "platform/registry/Registry.h"

namespace {

using EntryPoint = HRESULT (*)();
using GetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);

void ByName(benchmark::State& state) {
  for (auto _ : state) {
    CLSID clsid{};
    IUnknown* control = nullptr;
    if (FAILED(CLSIDFromProgID(u"OndrelSpectrel2.Spectrel2", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control)))) {
      state.SkipWithError(CreationErrorText().c_str());
      break;
    }
    control->Release();
  }
}

void ThroughFactoryInHand(benchmark::State& state) {
  IClassFactory* factory = nullptr;
  if (FAILED(CoGetClassObject(CLSID_Spectrel2, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory)))) {
    state.SkipWithError("no class object");
    return;
  }
  for (auto _ : state) {
    IUnknown* control = nullptr;
    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control)))) {
      state.SkipWithError("no instance");
      break;
    }
    control->Release();
  }
  factory->Release();
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/ondrel-creation-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("ONDREL_REGISTRY", (std::string(folder) + "/registry.db").c_str(), 1);
  CoInitialize(nullptr);
  int status = 0;
  {
    // Registered by the module itself, then closed again: only the registry leads to it.
    void* module = dlopen(ONDREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    auto registerServer = module ? reinterpret_cast<EntryPoint>(dlsym(module, "DllRegisterServer")) : nullptr;
    if (!registerServer || registerServer() != S_OK) {
      std::fprintf(stderr, "the module could not be registered: %s\n", RegStoreErrorText().c_str());
      status = 1;
    }
    if (module) dlclose(module);
  }
  if (status == 0) {
    benchmark::RegisterBenchmark("ThroughFactoryInHand", ThroughFactoryInHand)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ByName", ByName)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t["ThroughFactoryInHand"] > 0 && t.count("ByName"))
      std::printf("\nRatio of CPU times (same run): ByName %.2f x ThroughFactoryInHand\n", t["ByName"] / t["ThroughFactoryInHand"]);
    benchmark::Shutdown();
  }
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
