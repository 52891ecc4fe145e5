// An engine with its protected state opened up for tests, and a switch that makes the next
// buffer allocations fail.
#pragma once

#include "engine/AnalysisStorage.h"
#include "engine/Spectrel2Engine.h"

class InspectableEngine : public CSpectrel2Engine {
 public:
  using CSpectrel2Engine::SetPendingUpdate;
  using CSpectrel2Engine::WritableLeftDisplay;
  using CSpectrel2Engine::WritableLeftSamples;
  using CSpectrel2Engine::WritableRightDisplay;
  using CSpectrel2Engine::WritableRightSamples;

  bool failAllocations = false;

  // Fills every buffer element with a value telling buffer and index apart.
  void MarkBuffers() {
    float* buffers[] = {WritableLeftSamples(), WritableRightSamples(), WritableLeftDisplay(), WritableRightDisplay()};
    for (int b = 0; b < 4; ++b) {
      for (LONG i = 0; i < AnalysisSize(); ++i) buffers[b][i] = static_cast<float>(b * 100000 + i + 1);
    }
  }
  static float Mark(int buffer, LONG i) { return static_cast<float>(buffer * 100000 + i + 1); }
  const float* Buffer(int b) const {
    const float* buffers[] = {LeftSamples(), RightSamples(), LeftDisplay(), RightDisplay()};
    return buffers[b];
  }

 protected:
  std::unique_ptr<AnalysisStorage> CreateStorage(LONG size) override {
    if (failAllocations) return nullptr;
    return CSpectrel2Engine::CreateStorage(size);
  }
};
