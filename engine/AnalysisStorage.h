// Everything that belongs to one analysis size: the four level buffers and the tables made once
// per size (transform twiddles, window weights), allocated together and replaced together.
#pragma once

#include <memory>

#include "engine/HartleyTransform.h"
#include "platform/WinTypes.h"

class AnalysisStorage {
 public:
  // Null when the memory cannot be had.
  static std::unique_ptr<AnalysisStorage> Create(LONG analysisSize);
  ~AnalysisStorage();
  AnalysisStorage(const AnalysisStorage&) = delete;
  AnalysisStorage& operator=(const AnalysisStorage&) = delete;

  LONG Size() const { return m_size; }
  float* LeftSamples() { return m_leftSamples; }
  float* RightSamples() { return m_rightSamples; }
  float* LeftDisplay() { return m_leftDisplay; }
  float* RightDisplay() { return m_rightDisplay; }
  const HartleyTransform& Transform() const { return *m_transform; }

  // Weights of the window currently chosen; false when that window weights nothing.
  void SelectWindow(LONG windowType);
  bool Windowed() const { return m_windowed; }
  const double* WindowWeights() const { return m_weights; }

 private:
  AnalysisStorage() = default;

  LONG m_size = 0;
  void* m_block = nullptr;  // one aligned allocation for the buffers and the weights
  float* m_leftSamples = nullptr;
  float* m_rightSamples = nullptr;
  float* m_leftDisplay = nullptr;
  float* m_rightDisplay = nullptr;
  double* m_weights = nullptr;
  LONG m_windowType = -1;
  bool m_windowed = false;
  std::unique_ptr<HartleyTransform> m_transform;
};
