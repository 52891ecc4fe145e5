// A control state for render tests: the engine with its buffers writable, owning the default
// scale font a pass creates, as the control class does.
#pragma once

#include <algorithm>

#include "engine/Spectrel2Engine.h"
#include "platform/gdi/Gdi.h"

class FontOwningEngine : public CSpectrel2Engine {
 public:
  ~FontOwningEngine() {
    if (ScaleFontHandle()) DeleteObject(ScaleFontHandle());
  }
  void FillDisplay(float left, float right) {
    std::fill_n(WritableLeftDisplay(), AnalysisSize(), left);
    std::fill_n(WritableRightDisplay(), AnalysisSize(), right);
  }
  void FillSamples(float left, float right) {
    std::fill_n(WritableLeftSamples(), AnalysisSize(), left);
    std::fill_n(WritableRightSamples(), AnalysisSize(), right);
  }
  float* LeftDisplayData() { return WritableLeftDisplay(); }
  float* RightDisplayData() { return WritableRightDisplay(); }
  float* LeftSampleData() { return WritableLeftSamples(); }
};

// "-00" in a fresh surface's default font: what the label margins come from.
inline SIZE DefaultLabelSize() {
  HDC dc = CreateCompatibleDC(nullptr);
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, "-00", 3, &size);
  DeleteDC(dc);
  return size;
}
