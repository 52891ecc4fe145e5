// Saving one control into a memory stream and loading it back, beside a plain copy of the same
// bytes (and the same bytes written to and read from a memory stream, the least a stream round
// trip costs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "component/Spectrel2.h"
#include "platform/gdi/Gdi.h"

namespace {

// Each benchmark builds its own Saved, whose constructor makes a control, saves it once into a
// stream and keeps a copy of the saved bytes. The timed loops then work on that stream, rewinding
// it before each pass, or on the copied bytes alone. The two copy benchmarks are the anchors: main
// reads all four times from the reporter after the run and divides the save and load times by each
// anchor.
struct Saved {
  ComPtr<ISpectrel2> control;
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> stream;
  std::vector<BYTE> bytes;

  Saved() {
    ComObject<CSpectrel2>* created = nullptr;
    // Returning here leaves persist null, which the save and load benchmarks test before their
    // loops.
    if (FAILED(ComObject<CSpectrel2>::CreateInstance(&created))) return;
    control = static_cast<ISpectrel2*>(created);
    control->QueryInterface(IID_IPersistStreamInit, OutVoid(persist));
    CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream));
    // Gives the stream its content, so that the first load has something to read.
    persist->Save(stream.Get(), TRUE);
    ReadStreamContents(stream.Get(), &bytes);
  }
  // Saves and loads go on from the stream's current position: without this, each save would append
  // to the last and a second load would start past the data.
  void Rewind() {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
  }
};

void SaveBench(benchmark::State& state) {
  Saved saved;
  if (!saved.persist) return state.SkipWithError("no control");
  for (auto _ : state) {
    saved.Rewind();
    if (FAILED(saved.persist->Save(saved.stream.Get(), TRUE))) return state.SkipWithError("save failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.bytes.size()));
}

void LoadBench(benchmark::State& state) {
  Saved saved;
  if (!saved.persist) return state.SkipWithError("no control");
  for (auto _ : state) {
    saved.Rewind();
    if (FAILED(saved.persist->Load(saved.stream.Get()))) return state.SkipWithError("load failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.bytes.size()));
}

void PlainCopyBench(benchmark::State& state) {
  Saved saved;
  std::vector<BYTE> copy(saved.bytes.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(saved.bytes.data());
    std::memcpy(copy.data(), saved.bytes.data(), saved.bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.bytes.size()));
}

void StreamCopyBench(benchmark::State& state) {
  Saved saved;
  std::vector<BYTE> copy(saved.bytes.size());
  const ULONG size = static_cast<ULONG>(saved.bytes.size());
  for (auto _ : state) {
    saved.Rewind();
    saved.stream->Write(saved.bytes.data(), size, nullptr);
    // The write leaves the position after the bytes, so the read needs its own rewind.
    saved.Rewind();
    saved.stream->Read(copy.data(), size, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  GdiSetScreenResolution(96, 96);
  // All four share one unit, so their times divide directly: 600 ns against a 20 ns copy prints
  // 30.0.
  benchmark::RegisterBenchmark("PlainCopy/142B", PlainCopyBench)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("StreamCopy/142B", StreamCopyBench)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("SaveControl/stream", SaveBench)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("LoadControl/stream", LoadBench)->Unit(benchmark::kNanosecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  const double copy = t["PlainCopy/142B"], stream = t["StreamCopy/142B"];
  // Looking up a benchmark that was filtered out inserts 0, so this also prevents dividing by it.
  if (copy > 0 && stream > 0) {
    std::printf("\nRatios (same run):\n");
    for (const char* name : {"SaveControl/stream", "LoadControl/stream"}) {
      if (t.count(name))
        std::printf("  %-20s %9.1f x plain copy   %7.1f x stream copy\n", name, t[name] / copy, t[name] / stream);
    }
  }
  benchmark::Shutdown();
  return 0;
}
