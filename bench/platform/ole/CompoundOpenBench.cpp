// Opening compound files of growing directories: the time per byte of the file stays flat, so
// opening is linear in the file's size, for directories that open (balanced, up to the widest
// storage) and for directories refused as beyond the bounds (long chains, deep nesting, more
// entries than any file may hold). Each is set against copying the same bytes into the
// storage's memory, the least an open does; the ratios of this run are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/com/Memory.h"
#include "platform/ole/Storage.h"
#include "tests/platform/ole/CompoundFileBuilder.h"

namespace {

using namespace compound_test;

struct Shape {
  const char* name;
  std::vector<Entry> (*make)(std::size_t);
  std::size_t count;
};

std::vector<Entry> RightChain(std::size_t n) { return Chain(n); }

const Shape Shapes[] = {
    {"balanced 256", Balanced, 256},      {"balanced 1024", Balanced, 1024},
    {"balanced 4096", Balanced, 4096},    {"chain 1024", RightChain, 1024},
    {"chain 34000", RightChain, 34000},   {"nested 120000", Nested, 120000},
    {"balanced 125000", Balanced, 125000},
};
constexpr int ShapeCount = sizeof Shapes / sizeof *Shapes;

const std::vector<std::uint8_t>& FileOf(int shape) {
  static std::vector<std::vector<std::uint8_t>> files(ShapeCount);
  if (files[shape].empty()) files[shape] = BuildCompoundFile(Shapes[shape].make(Shapes[shape].count));
  return files[shape];
}

ComPtr<ILockBytes> BytesOf(const std::vector<std::uint8_t>& file) {
  ComPtr<ILockBytes> bytes;
  CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes));
  bytes->WriteAt(ULARGE_INTEGER{}, file.data(), ULONG(file.size()), nullptr);
  return bytes;
}

void BM_CopyAnchor(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = FileOf(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BytesOf(file).Get());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void BM_Open(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = FileOf(int(state.range(0)));
  for (auto _ : state) {
    ComPtr<ILockBytes> bytes = BytesOf(file);
    ComPtr<IStorage> storage;
    const HRESULT hr = StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                                                  0, OutPtr(storage));
    benchmark::DoNotOptimize(hr);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

BENCHMARK(BM_CopyAnchor)->DenseRange(0, ShapeCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open)->DenseRange(0, ShapeCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  std::printf("\nOpening against copying the same bytes, in this run (flat: linear in the file's size):\n");
  for (int i = 0; i < ShapeCount; ++i) {
    const std::string n = std::to_string(i);
    const double open = t["BM_Open/" + n], copy = t["BM_CopyAnchor/" + n];
    ComPtr<ILockBytes> bytes = BytesOf(FileOf(i));
    ComPtr<IStorage> storage;
    const bool opens = SUCCEEDED(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                                            nullptr, 0, OutPtr(storage)));
    std::printf("  %-16s %9zu bytes %-8s open / copy = %7.2f   %8.1f ns a byte\n", Shapes[i].name, FileOf(i).size(),
                opens ? "opens" : "refused", copy > 0 ? open / copy : 0.0,
                open * 1000.0 / double(FileOf(i).size()));
  }
  benchmark::Shutdown();
  return 0;
}
