// Sets a test's levels straight into an engine's buffers. The engine names this class its friend,
// and only tests define it: no other code writes the buffers but the engine's own intake and tick.
#pragma once

#include "engine/AnalysisEngine.h"
#include "engine/AnalysisStorage.h"

class AnalysisEngineTestAccess {
 public:
  static float* LeftSamples(AnalysisEngine& e) { return e.m_storage->LeftSamples(); }
  static float* RightSamples(AnalysisEngine& e) { return e.m_storage->RightSamples(); }
  static float* LeftDisplay(AnalysisEngine& e) { return e.m_storage->LeftDisplay(); }
  static float* RightDisplay(AnalysisEngine& e) { return e.m_storage->RightDisplay(); }
  static void SetPendingUpdate(AnalysisEngine& e, LONG value) { e.m_pendingUpdate = value; }
};
