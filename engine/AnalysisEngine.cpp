#include "engine/AnalysisEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/AnalysisStorage.h"
#include "engine/Smoothing.h"

AnalysisEngine::AnalysisEngine(std::function<void()> shownChanged) : m_shownChanged(std::move(shownChanged)) {
  // Construction does not fail. Without its first buffers the engine cannot work: it is left
  // without them, and its creator learns so from ConstructionStatus and destroys it unused.
  m_storage = CreateStorage(m_analysisSize);
  if (!m_storage) return;
  ResetBuffers(0, Spectrel2Defaults::VisType);
}

AnalysisEngine::~AnalysisEngine() = default;

std::unique_ptr<AnalysisStorage> AnalysisEngine::CreateStorage(LONG analysisSize) {
  return AnalysisStorage::Create(analysisSize);
}

LONG AnalysisEngine::SnappedAnalysisSize(LONG requested) {
  const LONG v = std::clamp(requested, Spectrel2Ranges::WindowArraySizeLowest, Spectrel2Ranges::WindowArraySizeHighest);
  const int e = static_cast<int>(std::log(static_cast<double>(v)) / std::log(4.0) + 0.5);
  return LONG{1} << (2 * e);
}

const float* AnalysisEngine::LeftSamples() const { return m_storage->LeftSamples(); }
const float* AnalysisEngine::RightSamples() const { return m_storage->RightSamples(); }
const float* AnalysisEngine::LeftDisplay() const { return m_storage->LeftDisplay(); }
const float* AnalysisEngine::RightDisplay() const { return m_storage->RightDisplay(); }

void AnalysisEngine::ResetBuffers(LONG first, LONG visType) {
  ONDREL_CHECK_THREAD(m_owner);
  // The display mode's number times −200, so every spectrum mode starts from its own depth.
  const float fill = static_cast<float>(static_cast<double>(visType) * -200.0);
  float* buffers[] = {m_storage->LeftSamples(), m_storage->RightSamples(), m_storage->LeftDisplay(),
                      m_storage->RightDisplay()};
  for (LONG i = first < 0 ? 0 : first; i < m_analysisSize; ++i) {
    for (float* b : buffers) b[i] = fill;
  }
}

HRESULT AnalysisEngine::Reallocate(LONG requestedSize, LONG visType) {
  ONDREL_CHECK_THREAD(m_owner);
  const LONG n = SnappedAnalysisSize(requestedSize);
  // The new buffers are had before the old ones go: when memory runs out the control keeps
  // working at its old size, and nothing changes.
  std::unique_ptr<AnalysisStorage> storage = CreateStorage(n);
  if (!storage) return E_OUTOFMEMORY;
  m_storage = std::move(storage);
  m_analysisSize = n;
  ResetBuffers(0, visType);
  return S_OK;
}

bool AnalysisEngine::SwitchMode(LONG oldVisType, LONG newVisType) {
  ONDREL_CHECK_THREAD(m_owner);
  const bool crosses = (oldVisType == 0 && newVisType > 0) || (oldVisType > 0 && newVisType == 0);
  if (crosses) ResetBuffers(0, newVisType);
  return crosses;
}

HRESULT AnalysisEngine::CopyLevels(LevelSet set, LONG channels, LONG channel, LONG first, LONG count,
                                   float* levels) const {
  ONDREL_CHECK_THREAD(m_owner);
  if (!levels) return E_POINTER;
  // The sum is taken in 64 bits, so no first and count wrap round into the kept range.
  const long long end = static_cast<long long>(first) + count;
  if (channel < 0 || channel >= LevelChannels(channels) || first < 0 || count < 0 || end > m_analysisSize / 2)
    return E_INVALIDARG;
  const bool left = channel == 0;
  const float* from = set == LevelSet::Latest ? (left ? m_storage->LeftSamples() : m_storage->RightSamples())
                                              : (left ? m_storage->LeftDisplay() : m_storage->RightDisplay());
  std::copy_n(from + first, count, levels);
  return S_OK;
}

void AnalysisEngine::Tick(LONG channels) {
  ONDREL_CHECK_THREAD(m_owner);
  if (m_pendingUpdate == 0) return;
  // A rising level closes half the gap per tick, a falling one a quarter. The animation is over
  // once every level agrees with its target in its integer part.
  const LONG count = m_analysisSize / 2;
  bool done = SmoothLevels(m_storage->LeftSamples(), m_storage->LeftDisplay(), count);
  if (channels != MONO) done = SmoothLevels(m_storage->RightSamples(), m_storage->RightDisplay(), count) && done;
  m_pendingUpdate = done ? 0 : 1;
  ShownChanged();
}
