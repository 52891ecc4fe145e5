#include "engine/AnalysisStorage.h"

#include <new>

#include "engine/WindowFunction.h"

namespace {

constexpr std::align_val_t BlockAlignment{64};

}  // namespace

std::unique_ptr<AnalysisStorage> AnalysisStorage::Create(LONG analysisSize) {
  std::unique_ptr<AnalysisStorage> s(new (std::nothrow) AnalysisStorage);
  if (!s) return nullptr;
  const std::size_t n = static_cast<std::size_t>(analysisSize);
  const std::size_t bytes = n * sizeof(double) + 4 * n * sizeof(float);
  s->m_block = ::operator new(bytes, BlockAlignment, std::nothrow);
  if (!s->m_block) return nullptr;
  s->m_size = analysisSize;
  s->m_weights = static_cast<double*>(s->m_block);
  float* buffers = reinterpret_cast<float*>(s->m_weights + n);
  s->m_leftSamples = buffers;
  s->m_rightSamples = buffers + n;
  s->m_leftDisplay = buffers + 2 * n;
  s->m_rightDisplay = buffers + 3 * n;
  s->m_transform = HartleyTransform::Create(analysisSize);
  if (!s->m_transform) return nullptr;
  return s;
}

AnalysisStorage::~AnalysisStorage() {
  if (m_block) ::operator delete(m_block, BlockAlignment);
}

void AnalysisStorage::SelectWindow(LONG windowType) {
  if (windowType == m_windowType) return;
  m_windowType = windowType;
  m_windowed = FillWindowWeights(windowType, m_size, m_weights);
}
