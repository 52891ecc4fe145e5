// A full render pass in each display mode and size, beside two anchors measured in the same
// run: the fill-and-copy limit of the same image (one fill and one full-image copy through the
// drawing layer) and Cairo stroking the same two polylines (one pixel, no anti-aliasing).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/Resources.h"
#include "platform/gdi/Gdi.h"
#include "render/GdiScope.h"
#include "render/GradientBars.h"
#include "render/GradientTables.h"
#include "render/LevelMapping.h"
#include "render/PlotLayout.h"
#include "render/RenderPass.h"
#include "render/SpectrumLines.h"
#include "resources/SpectrelResources.h"

namespace {

struct Size {
  int w, h;
};
constexpr Size Sizes[] = {{300, 200}, {800, 400}, {1920, 1080}};
constexpr int AnalysisSizes[] = {1024, 16384};
const char* const ModeNames[] = {"waveform", "linear", "octave", "fire", "glass", "kryptonite",
                                 "waveform-fullscale-noise"};

HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0xB3)); }

// The snapshot of a control whose buffers a busy stereo signal filled: samples of a few tones
// with a little noise at about half scale, and a spectrum falling from −20 to −80 dB with ±6 dB
// of bin-to-bin roughness and a few peaks. With worstCase the samples are full-scale white noise
// instead, so that every segment of the waveform spans a third of the plot. As the control makes
// it for a pass into target: the label margin measured in a fresh surface's default font, and
// the default scale font, which the snapshot's owner keeps and deletes.
class BenchSnapshot {
 public:
  BenchSnapshot(int mode, int n, bool worstCase, HDC target) {
    snapshot.windowArraySize = n;
    snapshot.visType = mode;
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> rough(-6.0f, 6.0f);
    std::uniform_int_distribution<int> noise(-32768, 32767);
    std::vector<float> levels[2], samples[2];
    const double pi = 3.14159265358979323846;
    for (int c = 0; c < 2; ++c) {
      levels[c].resize(n);
      samples[c].resize(n);
      for (int i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / n;
        double level = -20.0 - 60.0 * std::sqrt(2.0 * f) + rough(random);
        if (i % 97 == 13) level = -6.0 - c * 3.0;
        levels[c][i] = static_cast<float>(level);
        const double t = i / 44100.0;
        const double tone = 9000.0 * std::sin(2 * pi * 220.0 * t + c) + 5000.0 * std::sin(2 * pi * 1000.0 * t) +
                            2000.0 * std::sin(2 * pi * 5000.0 * t) + 0.03 * noise(random);
        samples[c][i] = worstCase ? static_cast<float>(noise(random)) : static_cast<float>(std::round(tone));
      }
    }
    // What the mode draws: the first N / 2 levels of each channel, or the N samples.
    const bool spectrum = IsSpectrumMode(mode);
    for (int c = 0; c < 2; ++c) {
      std::vector<float>& drawn = c == 0 ? snapshot.left : snapshot.right;
      drawn = spectrum ? std::vector<float>(levels[c].begin(), levels[c].begin() + n / 2) : samples[c];
    }
    HDC surface = CreateCompatibleDC(target);
    snapshot.labelSize = MeasureLabelText(surface);
    const int height = -MulDiv(7, GetDeviceCaps(surface, LOGPIXELSY), 72);
    snapshot.scaleFont = CreateFontA(height, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Small Fonts");
    DeleteDC(surface);
  }
  ~BenchSnapshot() {
    if (snapshot.scaleFont) DeleteObject(snapshot.scaleFont);
  }
  BenchSnapshot(const BenchSnapshot&) = delete;
  BenchSnapshot& operator=(const BenchSnapshot&) = delete;

  RenderSnapshot snapshot;
};

GradientTables& Tables() {
  static GradientTables* tables = [] {
    RegisterSpectrelResources(Module());
    auto* t = new GradientTables;
    t->Build(GdiGetScreenDC(), Module());
    return t;
  }();
  return *tables;
}

struct Target {
  explicit Target(Size s) : surface(nullptr, s.w, s.h) {}
  render::ScopedMemorySurface surface;
};

// Passes as the control makes them: each keeps its image and trace points for the next. The
// tables the control covers before the first pass at this size.
void RenderPassBench(benchmark::State& state, int mode, Size size, int n, bool worstCase) {
  Target target(size);
  const BenchSnapshot made(mode, n, worstCase, target.surface.Dc());
  const RECT bounds{0, 0, size.w, size.h};
  RenderPassCache cache;
  CoverGradientTable(Tables(), made.snapshot, size.w, size.h, target.surface.Dc());
  RenderPass(made.snapshot, &Tables(), target.surface.Dc(), bounds, &cache);
  for (auto _ : state) {
    RenderPass(made.snapshot, &Tables(), target.surface.Dc(), bounds, &cache);
    benchmark::ClobberMemory();
  }
}

// What the memory allows: the same bytes set with memset and copied with memcpy, the C
// library's own fastest ways.
void MemoryBench(benchmark::State& state, Size size) {
  const std::size_t bytes = static_cast<std::size_t>(size.w) * size.h * 4;
  std::vector<std::uint32_t> image(bytes / 4), target(bytes / 4);
  unsigned char value = 0;
  for (auto _ : state) {
    std::memset(image.data(), value++, bytes);
    std::memcpy(target.data(), image.data(), bytes);
    benchmark::ClobberMemory();
  }
}

// The least a pass can cost: one fill of the image and one full-image copy to the target. The
// image is made once, outside the timing; with allocate it is made (and released) every time,
// as a pass makes its own.
void FillAndCopyBench(benchmark::State& state, Size size, bool allocate) {
  Target target(size);
  render::ScopedMemorySurface kept(target.surface.Dc(), size.w, size.h);
  for (auto _ : state) {
    if (allocate) {
      render::ScopedMemorySurface image(target.surface.Dc(), size.w, size.h);
      render::FillRect(image.Dc(), 0, 0, size.w, size.h, RGB(0, 0, 0));
      BitBlt(target.surface.Dc(), 0, 0, size.w, size.h, image.Dc(), 0, 0, SRCCOPY);
    } else {
      render::FillRect(kept.Dc(), 0, 0, size.w, size.h, RGB(0, 0, 0));
      BitBlt(target.surface.Dc(), 0, 0, size.w, size.h, kept.Dc(), 0, 0, SRCCOPY);
    }
    benchmark::ClobberMemory();
  }
}

// The two polylines of the linear spectrum at N = 16384, as points.
std::vector<std::vector<POINT>> LinearPolylines(Size size, int n) {
  Target probe(size);
  const BenchSnapshot made(1, n, false, probe.surface.Dc());
  const RenderSnapshot& in = made.snapshot;
  const PlotLayout l = ComputePlotLayout(in, size.w, size.h, in.labelSize);
  const int V = n / 2 - 1;
  std::vector<std::vector<POINT>> lines;
  for (const std::vector<float>* channel : {&in.left, &in.right}) {
    const float* levels = channel->data();
    std::vector<POINT> points;
    points.push_back({0, LevelToRow(levels[1], l.plotHeight, l.band)});
    for (int k = 1; k <= V; ++k)
      points.push_back({LinearSpectrumX(k, l.plotWidth, V), LevelToRow(levels[k], l.plotHeight, l.band)});
    points.push_back({l.plotWidth + 1, LevelToRow(levels[V], l.plotHeight, l.band)});
    lines.push_back(points);
  }
  return lines;
}

void CairoBench(benchmark::State& state, Size size) {
  const auto lines = LinearPolylines(size, 16384);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.w, size.h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  for (auto _ : state) {
    for (const auto& points : lines) {
      cairo_set_source_rgb(cr, 0.25, 1.0, 0.25);
      // Pixel centres, so that one-pixel lines cover whole pixels.
      cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
      for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Our drawing layer stroking the same two polylines alone.
void LineToBench(benchmark::State& state, Size size) {
  const auto lines = LinearPolylines(size, 16384);
  Target target(size);
  HDC dc = target.surface.Dc();
  for (auto _ : state) {
    for (const auto& points : lines) {
      render::ScopedPen pen(dc, RGB(64, 255, 64));
      MoveToEx(dc, points[0].x, points[0].y, nullptr);
      for (std::size_t i = 1; i < points.size(); ++i) LineTo(dc, points[i].x, points[i].y);
    }
    benchmark::ClobberMemory();
  }
}

// The bars' share of a pass at full screen: 1920 column copies of 540 rows from a table,
// through BitBlt and, for comparison, as plain pixel copies of the same bitmaps.
void ColumnCopiesBench(benchmark::State& state, bool direct) {
  Target target(Size{1920, 1080});
  Tables().Cover(0, 1080, target.surface.Dc());
  HDC table = Tables().Surface(0);
  GdiPixels src{}, dst{};
  if (!table || !GdiGetPixels(Tables().Image(0), &src) || !GdiGetPixels(target.surface.Bitmap(), &dst)) {
    state.SkipWithError("no table");
    return;
  }
  constexpr int h = 540;
  for (auto _ : state) {
    for (int i = 0; i < 1920; ++i) {
      if (direct) {
        for (int r = 0; r < h; ++r) dst.bits[(1080 - h + r) * dst.stride + i] = src.bits[r * src.stride + h];
      } else {
        BitBlt(target.surface.Dc(), i, 1080 - h, 1, h, table, h, 0, SRCCOPY);
      }
    }
    benchmark::ClobberMemory();
  }
}

std::string SizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

}  // namespace

int main(int argc, char** argv) {
  for (Size s : Sizes) {
    benchmark::RegisterBenchmark(("FillAndCopy/" + SizeName(s)).c_str(), FillAndCopyBench, s, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("AllocateFillAndCopy/" + SizeName(s)).c_str(), FillAndCopyBench, s, true)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("MemsetMemcpy/" + SizeName(s)).c_str(), MemoryBench, s)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("CairoStroke2x8191/" + SizeName(s)).c_str(), CairoBench, s)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("LineTo2x8191/" + SizeName(s)).c_str(), LineToBench, s)->Unit(benchmark::kMicrosecond);
    for (int n : AnalysisSizes) {
      for (int mode = 0; mode < 6; ++mode) {
        const std::string name = std::string("RenderPass/") + ModeNames[mode] + "/" + SizeName(s) + "/N" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), RenderPassBench, mode, s, n, false)->Unit(benchmark::kMicrosecond);
      }
      const std::string noisy = "RenderPass/waveform-fullscale-noise/" + SizeName(s) + "/N" + std::to_string(n);
      benchmark::RegisterBenchmark(noisy.c_str(), RenderPassBench, 0, s, n, true)->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("ColumnCopies1920x540/BitBlt", ColumnCopiesBench, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ColumnCopies1920x540/PlainLoop", ColumnCopiesBench, true)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  std::printf("\nRatios (same run):\n");
  for (Size s : Sizes) {
    const std::string sz = SizeName(s);
    const double limit = t["FillAndCopy/" + sz];
    const double cairo = t["CairoStroke2x8191/" + sz];
    if (limit <= 0) continue;
    std::printf("  %-40s %7.2f x fill-and-copy\n", ("AllocateFillAndCopy/" + sz).c_str(),
                t["AllocateFillAndCopy/" + sz] / limit);
    if (t["MemsetMemcpy/" + sz] > 0) {
      std::printf("  %-40s %7.2f x memset and memcpy of the same bytes\n", ("FillAndCopy/" + sz).c_str(),
                  limit / t["MemsetMemcpy/" + sz]);
    }
    for (int n : AnalysisSizes) {
      for (int mode = 0; mode < 7; ++mode) {
        const std::string name = std::string("RenderPass/") + ModeNames[mode] + "/" + sz + "/N" + std::to_string(n);
        if (!t.count(name)) continue;
        std::printf("  %-40s %7.2f x fill-and-copy", name.c_str(), t[name] / limit);
        if ((mode == 1 || mode == 2) && n == 16384 && cairo > 0) std::printf("   %6.3f x Cairo stroke", t[name] / cairo);
        std::printf("\n");
      }
    }
    if (cairo > 0 && t.count("LineTo2x8191/" + sz)) {
      std::printf("  %-40s %7.3f x Cairo stroke\n", ("LineTo2x8191/" + sz).c_str(), t["LineTo2x8191/" + sz] / cairo);
    }
  }
  if (t["ColumnCopies1920x540/PlainLoop"] > 0) {
    std::printf("  %-40s %7.2f x a plain pixel loop\n", "ColumnCopies1920x540/BitBlt",
                t["ColumnCopies1920x540/BitBlt"] / t["ColumnCopies1920x540/PlainLoop"]);
  }
  benchmark::Shutdown();
  return 0;
}
