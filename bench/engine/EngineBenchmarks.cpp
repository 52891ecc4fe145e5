// The transform and the per-block analysis against FFTW, in one run, with the ratios
// ours / anchor printed at the end:
// - the transform (scalar and wide paths) against FFTW's Hartley plan and against FFTW's fastest
//   route to the same values (real-to-complex, then H[k] = Re X[k] − Im X[k]), each FFTW's best
//   plan (see BestPlans);
// - SendArray per channel against the best per-block pipeline a user could build on FFTW: a
//   window table made once, the real-to-complex transform, the same level formula.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "engine/HartleyTransform.h"
#include "engine/AnalysisEngine.h"
#include "platform/KernelPath.h"

namespace {

constexpr VARTYPE VtI2 = 2;

// FFTW's plans come from its strongest planner (FFTW_EXHAUSTIVE), which times every algorithm it
// has and keeps the fastest. That takes a while, so what it learns (its wisdom) is kept in a file
// of the build tree and read back on the next run: every run measures against the same best
// plans, found once, instead of whatever a quicker planner happens to pick that time.
class BestPlans {
 public:
  static BestPlans& Get() {
    static BestPlans plans;
    return plans;
  }
  fftwf_plan RealToComplex(int n, float* in, fftwf_complex* out) {
    return Keep(fftwf_plan_dft_r2c_1d(n, in, out, FFTW_EXHAUSTIVE));
  }
  fftwf_plan Hartley(int n, float* in, float* out) { return Keep(fftwf_plan_r2r_1d(n, in, out, FFTW_DHT, FFTW_EXHAUSTIVE)); }
  bool FromFile() const { return m_fromFile; }

 private:
  BestPlans() {
    m_fromFile = fftwf_import_wisdom_from_filename(ONDREL_FFTW_WISDOM) != 0;
    if (char* loaded = fftwf_export_wisdom_to_string()) {
      m_written = loaded;
      fftwf_free(loaded);
    }
  }
  // Writes the wisdom back when a plan taught FFTW something the file did not hold.
  fftwf_plan Keep(fftwf_plan plan) {
    char* now = fftwf_export_wisdom_to_string();
    if (!now) return plan;
    const std::string wisdom(now);
    fftwf_free(now);
    if (wisdom == m_written) return plan;
    // Written whole, then renamed: a run cut short never leaves a torn file for the next.
    const std::string temporary = std::string(ONDREL_FFTW_WISDOM) + ".tmp";
    if (fftwf_export_wisdom_to_filename(temporary.c_str()) && std::rename(temporary.c_str(), ONDREL_FFTW_WISDOM) == 0) {
      m_written = wisdom;
    } else {
      std::remove(temporary.c_str());
    }
    return plan;
  }
  bool m_fromFile = false;
  std::string m_written;
};

std::vector<float> NoiseFloats(int n) {
  std::vector<float> v(n);
  std::uint32_t s = 1;
  for (float& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<std::int32_t>(s) >> 16);
  }
  return v;
}

std::vector<short> NoiseSamples(std::size_t count) {
  std::vector<short> v(count);
  std::uint32_t s = 7;
  for (std::size_t i = 0; i < count; ++i) {
    s = s * 1664525u + 1013904223u;
    v[i] = static_cast<short>((s >> 16) / 2 + std::lround(8000 * std::sin(0.01 * i)));
  }
  return v;
}

void Transform(benchmark::State& state, KernelPath path) {
  const int n = static_cast<int>(state.range(0));
  KernelPath saved = ActiveKernelPath();
  if (!SetActiveKernelPath(path)) {
    state.SkipWithError("path not supported here");
    return;
  }
  auto t = HartleyTransform::Create(n);
  // The transform works in place, so each call starts from a fresh copy of the input; the copy
  // is counted in our time.
  std::vector<float> input = NoiseFloats(n);
  float* work = fftwf_alloc_real(n);
  for (auto _ : state) {
    for (int i = 0; i < n; i += 4) _mm_store_ps(work + i, _mm_loadu_ps(input.data() + i));
    t->Transform(work);
    benchmark::DoNotOptimize(work);
    benchmark::ClobberMemory();
  }
  fftwf_free(work);
  SetActiveKernelPath(saved);
}

void BM_TransformScalar(benchmark::State& state) { Transform(state, KernelPath::Scalar); }
void BM_TransformAvx2(benchmark::State& state) { Transform(state, KernelPath::Avx2); }

void BM_FftwHartleyPlan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  float* in = fftwf_alloc_real(n);
  float* out = fftwf_alloc_real(n);
  fftwf_plan plan = BestPlans::Get().Hartley(n, in, out);
  std::vector<float> input = NoiseFloats(n);
  std::memcpy(in, input.data(), n * sizeof(float));
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

void BM_FftwRealToComplexHartley(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  float* in = fftwf_alloc_real(n);
  fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
  std::vector<float> h(n);
  fftwf_plan plan = BestPlans::Get().RealToComplex(n, in, spectrum);
  std::vector<float> input = NoiseFloats(n);
  std::memcpy(in, input.data(), n * sizeof(float));
  for (auto _ : state) {
    fftwf_execute(plan);
    // H[k] = Re X[k] − Im X[k]; X[N − k] is the conjugate of X[k].
    h[0] = spectrum[0][0];
    h[n / 2] = spectrum[n / 2][0];
    for (int k = 1; k < n / 2; ++k) {
      h[k] = spectrum[k][0] - spectrum[k][1];
      h[n - k] = spectrum[k][0] + spectrum[k][1];
    }
    benchmark::DoNotOptimize(h.data());
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(spectrum);
}

// The best per-block pipeline on FFTW for one channel: Hanning table made once, the
// real-to-complex transform, the same level formula per bin.
void BM_FftwPipelineHanning(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  float* in = fftwf_alloc_real(n);
  fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = BestPlans::Get().RealToComplex(n, in, spectrum);
  std::vector<float> window(n), levels(n / 2);
  for (int i = 0; i < n; ++i) {
    window[i] = static_cast<float>(std::cos((i - n / 2.0) * 6.283185307179586 / n) * 0.5 + 0.5);
  }
  std::vector<short> samples = NoiseSamples(n);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) in[i] = samples[i] * window[i];
    fftwf_execute(plan);
    for (int k = 1; k < n / 2; ++k) {
      const float re = 2.0f * spectrum[k][0] / n, im = 2.0f * spectrum[k][1] / n;
      const float p = im * im + re * re;
      levels[k] = p == 0.0f ? -200.0f : static_cast<float>(20.0 * static_cast<float>(std::log10(std::sqrt(p) / 32767.0f)));
    }
    benchmark::DoNotOptimize(levels.data());
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(spectrum);
}

// SendArray on a full block; args: N, window type, channels. Reported per block; the ratios
// divide by the channel count.
void BM_SendArray(benchmark::State& state) {
  const LONG n = static_cast<LONG>(state.range(0));
  const LONG window = static_cast<LONG>(state.range(1));
  const LONG channels = static_cast<LONG>(state.range(2));
  AnalysisEngine control;
  control.Reallocate(n, vtFFTNormal);
  const IntakeFormat format{vtFFTNormal, channels, window};
  std::vector<short> samples = NoiseSamples(static_cast<std::size_t>(n) * channels);
  SAFEARRAY* array = SafeArrayCreateVector(VtI2, 0, static_cast<ULONG>(samples.size()));
  std::memcpy(array->pvData, samples.data(), samples.size() * sizeof(short));
  // The window's weights are made by the first block weighted with it, outside the timing.
  control.SendArray(&array, format);
  for (auto _ : state) {
    control.SendArray(&array, format);
    benchmark::DoNotOptimize(control.LeftSamples());
    benchmark::ClobberMemory();
  }
  SafeArrayDestroy(array);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n = 64; n <= 16384; n *= 4) b->Arg(n);
}

BENCHMARK(BM_TransformScalar)->Apply(Sizes);
BENCHMARK(BM_TransformAvx2)->Apply(Sizes);
BENCHMARK(BM_FftwHartleyPlan)->Apply(Sizes);
BENCHMARK(BM_FftwRealToComplexHartley)->Apply(Sizes);
BENCHMARK(BM_FftwPipelineHanning)->Arg(1024)->Arg(16384);
BENCHMARK(BM_SendArray)->ArgsProduct({{1024, 16384}, {0, 1, 2, 3, 4}, {1, 2}});

void PrintRatio(const std::map<std::string, double>& t, const std::string& ours, const std::string& anchor, double divide = 1.0) {
  auto a = t.find(ours), b = t.find(anchor);
  if (a == t.end() || b == t.end()) return;
  std::printf("  %-34s / %-34s = %6.3f\n", ours.c_str(), anchor.c_str(), a->second / divide / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const bool fromFile = BestPlans::Get().FromFile();
  std::printf("FFTW plans: exhaustive planner, wisdom %s %s\n", fromFile ? "read from" : "to be learnt and kept in",
              ONDREL_FFTW_WISDOM);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times;
  std::printf("\nthe wide transform against FFTW's real-to-complex route, best plan:\n");
  for (int n : {1024, 16384}) {
    const std::string s = std::to_string(n);
    PrintRatio(t, "BM_TransformAvx2/" + s, "BM_FftwRealToComplexHartley/" + s);
  }
  std::printf("\nratios, ours / anchor (time per call; SendArray per channel):\n");
  for (int n = 64; n <= 16384; n *= 4) {
    const std::string s = std::to_string(n);
    for (const char* ours : {"BM_TransformAvx2/", "BM_TransformScalar/"}) {
      PrintRatio(t, ours + s, "BM_FftwHartleyPlan/" + s);
      PrintRatio(t, ours + s, "BM_FftwRealToComplexHartley/" + s);
    }
  }
  for (int n : {1024, 16384}) {
    const std::string s = std::to_string(n);
    for (int window = 0; window <= 4; ++window) {
      for (int channels = 1; channels <= 2; ++channels) {
        PrintRatio(t, "BM_SendArray/" + s + "/" + std::to_string(window) + "/" + std::to_string(channels),
                   "BM_FftwPipelineHanning/" + s, channels);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
