// An engine as a control drives it, for tests: it keeps the intake's settings a control would
// hand it, counts what it announces, opens its buffers up, and has a switch that makes the next
// buffer allocations fail.
#pragma once

#include "engine/AnalysisEngine.h"
#include "engine/AnalysisStorage.h"
#include "tests/engine/AnalysisEngineTestAccess.h"

class InspectableEngine : public AnalysisEngine {
 public:
  InspectableEngine() : AnalysisEngine([this] { ++m_shownChanges; }) {}

  // What a control would hand the engine, as a new control has it.
  IntakeFormat format{Spectrel2Defaults::VisType, Spectrel2Defaults::ArrayChannels, Spectrel2Defaults::WindowFFTType};
  bool failAllocations = false;

  // The engine's side of a VisType put, a WindowArraySize put, a block and a tick.
  bool SetMode(LONG visType) {
    const bool reset = SwitchMode(format.visType, visType);
    format.visType = visType;
    return reset;
  }
  HRESULT SetSize(LONG requested) { return Reallocate(requested, format.visType); }
  HRESULT Send(SAFEARRAY** block) { return SendArray(block, format); }
  void TickOnce() { Tick(format.channels); }
  void Reset(LONG first) { ResetBuffers(first, format.visType); }
  // How often the engine said that what is shown changed.
  int ShownChanges() const { return m_shownChanges; }

  float* WritableLeftSamples() { return AnalysisEngineTestAccess::LeftSamples(*this); }
  float* WritableRightSamples() { return AnalysisEngineTestAccess::RightSamples(*this); }
  float* WritableLeftDisplay() { return AnalysisEngineTestAccess::LeftDisplay(*this); }
  float* WritableRightDisplay() { return AnalysisEngineTestAccess::RightDisplay(*this); }
  void SetPendingUpdate(LONG value) { AnalysisEngineTestAccess::SetPendingUpdate(*this, value); }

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
    return AnalysisEngine::CreateStorage(size);
  }

 private:
  int m_shownChanges = 0;
};
