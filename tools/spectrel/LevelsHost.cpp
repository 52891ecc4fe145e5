#include "tools/spectrel/LevelsHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Spectrel2Engine.h"

namespace {

constexpr VARTYPE VtI2 = 2;  // the variant type code of 16-bit integers

// One block's safe array, reused for every block of the same length.
class BlockArray {
 public:
  ~BlockArray() { SafeArrayDestroy(m_array); }
  SAFEARRAY** Fill(const std::int16_t* values, long long count) {
    if (!m_array || m_count != count) {
      SafeArrayDestroy(m_array);
      m_array = SafeArrayCreateVector(VtI2, 0, static_cast<ULONG>(count));
      m_count = count;
    }
    if (m_array && count > 0) std::memcpy(m_array->pvData, values, static_cast<std::size_t>(count) * sizeof(std::int16_t));
    return &m_array;
  }

 private:
  SAFEARRAY* m_array = nullptr;
  long long m_count = -1;
};

}  // namespace

bool DriveLevels(const LevelsRequest& request, AudioSource& source, LevelsResult* result, std::string* error) {
  CSpectrel2Engine control;
  const int channels = source.Channels();
  control.SetFormatArray(source.Rate(), channels);
  if (FAILED(control.put_WindowArraySize(request.analysisSize))) {
    *error = "out of memory for the analysis buffers";
    return false;
  }
  control.put_WindowFFTType(request.window);
  control.put_VisType(EngineConstants::VisFFTNormal);
  const long n = control.AnalysisSize();
  const long long block = request.blockFrames > 0 ? request.blockFrames : n;

  std::vector<std::int16_t> samples(static_cast<std::size_t>(block * channels));
  BlockArray array;
  long long sent = 0;  // blocks sent
  auto read = [&](long long frames) { return source.Read(samples.data(), frames, error); };

  if (request.at) {
    const long long start = std::llround(*request.at * source.Rate());
    // Skip the frames before the first block of the aligned sequence.
    for (long long skip = start % block; skip > 0;) {
      long long got = read(skip < block ? skip : block);
      if (got < 0) return false;
      if (got == 0) break;
      skip -= got;
    }
    for (long long blockStart = start % block; blockStart <= start; blockStart += block) {
      long long got = read(block);
      if (got < 0) return false;
      // The block at the time needs two frames to be analysed; an earlier one cut short means
      // the input ends before the time.
      const bool last = blockStart + block > start;
      if (got == 0 || (!last && got < block) || (last && got < 2)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", *request.at);
        *error = std::string("--at: ") + text + " s is past the end of the input";
        return false;
      }
      control.SendArray(array.Fill(samples.data(), got * channels));
      ++sent;
    }
  } else {
    for (;;) {
      long long got = read(block);
      if (got < 0) return false;
      if (got == block || (got > 0 && sent == 0)) {
        control.SendArray(array.Fill(samples.data(), got * channels));
        ++sent;
      }
      if (got < block) break;
    }
    if (sent == 0 || control.PendingUpdate() == 0) {
      *error = "the input holds fewer than two frames of audio";
      return false;
    }
  }

  result->analysisSize = n;
  result->rate = control.ArrayFrequency();
  result->channels = channels;
  result->left.assign(control.LeftSamples(), control.LeftSamples() + n / 2);
  if (channels == 2) result->right.assign(control.RightSamples(), control.RightSamples() + n / 2);
  else result->right.clear();
  return true;
}
