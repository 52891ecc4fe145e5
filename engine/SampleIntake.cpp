#include "engine/SampleIntake.h"

#include <cmath>

#include "engine/AnalysisStorage.h"
#include "engine/AnalysisEngine.h"
#include "platform/KernelPath.h"

namespace {

constexpr double FullScale = 32767.0;  // amplitude of a full-scale 16-bit sine

// What a block's array gives to read: its 16-bit values, locked while they are read.
class SampleBlock {
 public:
  // The values read are 16-bit integers from the start of the array's data, as many as
  // dimension 1 has elements. That count is taken from the real size of dimension 1 whatever its
  // lower bound (for the usual lower bound 0 it is the upper bound plus one), so a one-based
  // array from a host is analysed whole. Arrays of more dimensions or of wider elements hold at
  // least that many bytes and are read the same way, unless a further dimension is empty: then
  // the array has no bytes at all and is no block. Elements narrower than 16 bits are taken as no
  // block either: read as 16-bit samples they would run past the array's end.
  explicit SampleBlock(SAFEARRAY* array) {
    const UINT dims = SafeArrayGetDim(array);
    if (dims < 1 || SafeArrayGetElemsize(array) < sizeof(SHORT)) return;
    long long count = 0;
    for (UINT d = 1; d <= dims; ++d) {
      LONG lower = 0, upper = 0;
      if (FAILED(SafeArrayGetLBound(array, d, &lower)) || FAILED(SafeArrayGetUBound(array, d, &upper))) return;
      const long long extent = static_cast<long long>(upper) - lower + 1;
      if (extent <= 0) return;
      if (d == 1) count = extent;
    }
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
  if (p == 0.0f) return SilenceDb;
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
  // The transform weights the block itself: the wide path does it as its first pass reads the
  // block, so the window costs no pass of its own there.
  storage.Transform().Transform(channel, storage.Windowed() ? storage.WindowWeights() : nullptr);
  if (ActiveKernelPath() == KernelPath::Avx2) {
    ComputeLevelsAvx2(channel, size);
  } else {
    ComputeLevelsScalar(channel, size);
  }
}

HRESULT AnalysisEngine::SendArray(SAFEARRAY** InpArray, const IntakeFormat& format) {
  ONDREL_CHECK_THREAD(m_owner);
  SAFEARRAY* array = InpArray ? *InpArray : nullptr;
  if (!array) {
    ResetBuffers(0, format.visType);
    ShownChanged();
    return S_OK;
  }
  // Frames are one sample wide in mono and two in stereo. A wider layout is read as that many
  // interleaved channels of which the first two are shown; a channel count below 1 describes no
  // frame at all, so such blocks count as empty. Either way no read passes the array's end.
  const LONG width = format.channels;
  SampleBlock block(array);
  const long long frames = (block.Readable() && width >= 1) ? block.Count() / width : 0;
  if (frames <= 1) {
    ResetBuffers(0, format.visType);
    ShownChanged();
    return S_OK;
  }
  // Frames beyond the analysis size are ignored; a block of N frames or more resets nothing.
  const LONG n = frames >= m_analysisSize ? m_analysisSize : static_cast<LONG>(frames);
  ResetBuffers(n, format.visType);
  const bool twoChannels = width != MONO;
  const SHORT* values = block.Values();
  float* left = m_storage->LeftSamples();
  float* right = m_storage->RightSamples();
  if (width <= 2 && ActiveKernelPath() == KernelPath::Avx2) {
    ConvertSamplesAvx2(values, width, n, left, right);
  } else if (!twoChannels) {
    for (LONG i = 0; i < n; ++i) left[i] = values[i];
  } else {
    for (LONG i = 0; i < n; ++i) {
      left[i] = values[static_cast<long long>(width) * i];
      right[i] = values[static_cast<long long>(width) * i + 1];
    }
  }
  if (!IsSpectrumMode(format.visType)) {
    m_pendingUpdate = 0;
    ShownChanged();
    return S_OK;
  }
  // The window's weights are made for this size the first time a block is weighted with it.
  m_storage->SelectWindow(format.windowType);
  AnalyseChannel(*m_storage, left, n);
  if (twoChannels) AnalyseChannel(*m_storage, right, n);
  m_pendingUpdate = 1;
  return S_OK;
}
