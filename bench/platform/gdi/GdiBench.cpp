// Fills and full-image copies against memset and memcpy of the same bytes (the limit), and a long
// polyline across a wide image. Ratios against the anchors of the same run are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/gdi/Gdi.h"

namespace {

// Times opaque fills and image copies beside memset and memcpy over the same number of bytes, at
// four bytes a pixel. The benchmark argument is an index into Sizes and becomes the suffix of the
// result name, which main uses to pair a drawing time with its anchor. Adding a size therefore
// also means widening the DenseRange calls and the loop in main. The polyline has one fixed size
// and is compared with the memset at index 2, so the order of Sizes matters too.
struct Size { int w, h; };
constexpr Size Sizes[] = {{300, 200}, {800, 400}, {1920, 1080}};

struct Image {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  explicit Image(Size s) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, s.w, s.h);
    // Kept so that the destructor can select it back: GDI does not delete a bitmap that is still
    // selected into a device context.
    old = SelectObject(dc, bitmap);
  }
  ~Image() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

void BM_MemsetAnchor(benchmark::State& state) {
  Size s = Sizes[state.range(0)];
  std::vector<std::uint32_t> buf(std::size_t(s.w) * s.h);
  int v = 0;
  for (auto _ : state) {
    // The increment comes first and the mask second, so the fill byte runs 1, 2, up to 255, then
    // 0.
    std::memset(buf.data(), ++v & 0xFF, buf.size() * 4);
    benchmark::DoNotOptimize(buf.data());
    // Makes the compiler assume the buffer is read, so it cannot drop a memset whose result
    // nothing uses.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buf.size()) * 4);
}

void BM_Fill(benchmark::State& state) {
  Size s = Sizes[state.range(0)];
  Image img(s);
  RECT r{0, 0, s.w, s.h};
  COLORREF c = 0;
  for (auto _ : state) {
    SetBkColor(img.dc, ++c & 0xFFFFFF);
    // With no string and a zero length, ETO_OPAQUE just fills the rectangle with the background
    // colour, so no brush is needed.
    ExtTextOutA(img.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * s.w * s.h * 4);
}

void BM_MemcpyAnchor(benchmark::State& state) {
  Size s = Sizes[state.range(0)];
  // Both vectors are written when constructed, so first-touch page costs stay outside the timing.
  std::vector<std::uint32_t> a(std::size_t(s.w) * s.h, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(a.size()) * 4);
}

void BM_BitBlt(benchmark::State& state) {
  Size s = Sizes[state.range(0)];
  Image src(s), dst(s);
  // Write both images first: untouched pages would all read from one shared zero page.
  RECT r{0, 0, s.w, s.h};
  SetBkColor(src.dc, RGB(1, 2, 3));
  ExtTextOutA(src.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  // The destination's colour is left alone; this fill only has to touch its pages.
  ExtTextOutA(dst.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, s.w, s.h, src.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * s.w * s.h * 4);
}

// 8192 segments across 1920 columns, rows swinging over the height, as a dense spectrum trace.
void BM_Polyline8192(benchmark::State& state) {
  Image img({1920, 1080});
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(64, 255, 64));
  HGDIOBJ old = SelectObject(img.dc, pen);
  std::vector<POINT> points(8193);
  // x advances a column about every 4.27 points: i = 4 gives 0 and i = 5 gives 1. y stays within
  // 40 to 1039, inside the 1080 rows: i = 1 gives 540 + 919 - 500 = 959, and i = 2 gives 878. The
  // last x is 1920, one past the image, but LineTo leaves out its end point.
  for (int i = 0; i <= 8192; ++i) points[i] = POINT{i * 1920 / 8192, 540 + ((i * 7919) % 1000) - 500};
  for (auto _ : state) {
    MoveToEx(img.dc, points[0].x, points[0].y, nullptr);
    for (int i = 1; i <= 8192; ++i) LineTo(img.dc, points[i].x, points[i].y);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 8192);
  // The pen must be out of the device context before it is deleted.
  SelectObject(img.dc, old);
  DeleteObject(pen);
}

BENCHMARK(BM_MemsetAnchor)->DenseRange(0, 2);
BENCHMARK(BM_Fill)->DenseRange(0, 2);
BENCHMARK(BM_MemcpyAnchor)->DenseRange(0, 2);
BENCHMARK(BM_BitBlt)->DenseRange(0, 2);
BENCHMARK(BM_Polyline8192);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  std::printf("\nRatios against the anchors of this run (target: at most 1.5):\n");
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i);
    // A benchmark left out by a filter reads as 0 here, because operator[] inserts it; a missing
    // anchor then prints as 0.00 instead of dividing by zero.
    double fill = t["BM_Fill/" + n], set = t["BM_MemsetAnchor/" + n];
    double blt = t["BM_BitBlt/" + n], cpy = t["BM_MemcpyAnchor/" + n];
    std::printf("  %4d x %-4d fill / memset = %.2f   copy / memcpy = %.2f\n", Sizes[i].w, Sizes[i].h,
                set > 0 ? fill / set : 0.0, cpy > 0 ? blt / cpy : 0.0);
  }
  double poly = t["BM_Polyline8192"];
  // Index 2 is 1920 x 1080, the size of the polyline's image.
  double set = t["BM_MemsetAnchor/2"];
  std::printf("  polyline of 8192 segments / memset of 1920 x 1080 = %.2f\n", set > 0 ? poly / set : 0.0);
  benchmark::Shutdown();
  return 0;
}
