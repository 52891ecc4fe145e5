#include "engine/SampleIntake.h"

#include <cmath>

#include "engine/AnalysisStorage.h"
#include "engine/KernelPath.h"
#include "engine/Spectrel2Engine.h"

namespace {

constexpr double FullScale = 32767.0;  // amplitude of a full-scale 16-bit sine

// What a block's array gives to read: its 16-bit values, locked while they are read.
class SampleBlock {
 public:
  // Only one-dimensional arrays of 16-bit elements are read. Such an array is counted by its
  // real element count whatever its lower bound (for the usual lower bound 0 that is the upper
  // bound plus one), so a one-based array from a host is analysed whole and nothing beyond its
  // elements is read. Arrays of other shapes or element sizes are taken as no block at all:
  // reading them as 16-bit samples would misread them or run past their end.
  explicit SampleBlock(SAFEARRAY* array) {
    LONG lower = 0, upper = 0;
    if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != sizeof(SHORT)) return;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return;
    const long long count = static_cast<long long>(upper) - lower + 1;
    if (count <= 0) return;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return;
    m_array = array;
    if (!data) return;
    m_values = static_cast<const SHORT*>(data);
    m_count = count;
  }
  ~SampleBlock() {
    if (m_array) SafeArrayUnaccessData(m_array);
  }
  SampleBlock(const SampleBlock&) = delete;
  SampleBlock& operator=(const SampleBlock&) = delete;

  bool Readable() const { return m_values != nullptr; }
  const SHORT* Values() const { return m_values; }
  long long Count() const { return m_count; }

 private:
  SAFEARRAY* m_array = nullptr;
  const SHORT* m_values = nullptr;
  long long m_count = 0;
};

}  // namespace

float BinLevel(float a, float b, LONG analysisSize) {
  const double n = static_cast<double>(analysisSize);
  const float re = static_cast<float>((static_cast<double>(a) + b) / n);
  const float im = static_cast<float>((static_cast<double>(a) - b) / n);
  const float p = static_cast<float>(static_cast<double>(im) * im + static_cast<double>(re) * re);
  if (p == 0.0f) return EngineConstants::SilenceDb;
  const float s = static_cast<float>(std::sqrt(static_cast<double>(p)));
  const float q = static_cast<float>(s / FullScale);
  const float lg = static_cast<float>(std::log10(static_cast<double>(q)));
  return static_cast<float>(20.0 * lg);
}

void ComputeLevelsScalar(float* channel, LONG analysisSize) {
  // Bin k reads H[N − k], which lies above N/2 − 1 and so is never overwritten by this loop.
  for (LONG k = 1; k < analysisSize / 2; ++k) {
    channel[k] = BinLevel(channel[k], channel[analysisSize - k], analysisSize);
  }
}

void AnalyseChannel(const AnalysisStorage& storage, float* channel, LONG n) {
  const LONG size = storage.Size();
  // A short block continues as a straight ramp from its last sample down toward 0 at element N.
  if (n < size) {
    const int last = static_cast<int>(channel[n - 1]);
    const double span = static_cast<double>(size - n);
    for (LONG i = n; i < size; ++i) channel[i] = static_cast<float>(static_cast<double>((size - i) * last) / span);
  }
  if (storage.Windowed()) {
    const double* w = storage.WindowWeights();
    for (LONG i = 0; i < size; ++i) channel[i] = static_cast<float>(static_cast<double>(channel[i]) * w[i]);
  }
  storage.Transform().Transform(channel);
  if (ActiveKernelPath() == KernelPath::Avx2) {
    ComputeLevelsAvx2(channel, size);
  } else {
    ComputeLevelsScalar(channel, size);
  }
}

HRESULT CSpectrel2Engine::SendArray(SAFEARRAY** InpArray) {
  SAFEARRAY* array = InpArray ? *InpArray : nullptr;
  if (!array) {
    ResetBuffers(0);
    RequestRedraw();
    return S_OK;
  }
  // Frames are one sample wide in mono and two in stereo. A wider layout is read as that many
  // interleaved channels of which the first two are shown; a channel count below 1 describes no
  // frame at all, so such blocks count as empty. Either way no read passes the array's end.
  const LONG width = m_arrayChannels;
  SampleBlock block(array);
  const long long frames = (block.Readable() && width >= 1) ? block.Count() / width : 0;
  if (frames <= 1) {
    ResetBuffers(0);
    RequestRedraw();
    return S_OK;
  }
  // Frames beyond the analysis size are ignored; a block of N frames or more resets nothing.
  const LONG n = frames >= m_analysisSize ? m_analysisSize : static_cast<LONG>(frames);
  ResetBuffers(n);
  const bool twoChannels = width != EngineConstants::Mono;
  const SHORT* values = block.Values();
  float* left = m_storage->LeftSamples();
  float* right = m_storage->RightSamples();
  if (!twoChannels) {
    for (LONG i = 0; i < n; ++i) left[i] = values[i];
  } else {
    for (LONG i = 0; i < n; ++i) {
      left[i] = values[static_cast<long long>(width) * i];
      right[i] = values[static_cast<long long>(width) * i + 1];
    }
  }
  if (m_visType < EngineConstants::VisFFTLinear || m_visType > EngineConstants::VisFFTKryptonite) {
    m_pendingUpdate = 0;
    RequestRedraw();
    return S_OK;
  }
  AnalyseChannel(*m_storage, left, n);
  if (twoChannels) AnalyseChannel(*m_storage, right, n);
  m_pendingUpdate = 1;
  return S_OK;
}
