// What a control keeps and hands to a render pass, for render tests: its properties (set
// directly), its buffers, and its default scale font, made, as the control makes it, the first
// time a pass shows a scale, and deleted with the state. Draw takes the snapshot a control would
// take and, as a control does, covers the bar table before the pass.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "render/GradientBars.h"
#include "render/RenderPass.h"

class ControlState {
 public:
  ControlState() { SetAnalysisSize(properties.windowArraySize); }
  ~ControlState() {
    if (m_font && m_ownsFont) DeleteObject(m_font);
  }
  ControlState(const ControlState&) = delete;
  ControlState& operator=(const ControlState&) = delete;

  Spectrel2PropertyRecord properties;

  // N elements per buffer, every one the reset fill of the display mode.
  void SetAnalysisSize(LONG n) {
    properties.windowArraySize = n;
    const float fill = static_cast<float>(properties.visType * -200.0);
    for (std::vector<float>* b : {&leftSamples, &rightSamples, &leftDisplay, &rightDisplay}) b->assign(n, fill);
  }
  LONG AnalysisSize() const { return properties.windowArraySize; }
  void FillDisplay(float left, float right) {
    std::fill(leftDisplay.begin(), leftDisplay.end(), left);
    std::fill(rightDisplay.begin(), rightDisplay.end(), right);
  }
  void FillSamples(float left, float right) {
    std::fill(leftSamples.begin(), leftSamples.end(), left);
    std::fill(rightSamples.begin(), rightSamples.end(), right);
  }
  // A font of the test's in place of the default one; the test keeps and deletes it.
  void UseScaleFont(HFONT font) {
    if (m_font && m_ownsFont) DeleteObject(m_font);
    m_font = font;
    m_ownsFont = false;
  }
  HFONT ScaleFontHandle() const { return m_font; }

  // The snapshot of a pass into target: the mode's levels or samples, the label margin in a fresh
  // surface's default font, and the scale font when a scale is shown.
  RenderSnapshot Snapshot(HDC target) {
    RenderSnapshot s;
    static_cast<Spectrel2PropertyRecord&>(s) = properties;
    const bool spectrum = IsSpectrumMode(properties.visType);
    s.left = spectrum ? leftDisplay : leftSamples;
    s.right = spectrum ? rightDisplay : rightSamples;
    if (properties.scaleXVisible || properties.scaleYVisible) {
      HDC surface = CreateCompatibleDC(target);
      s.labelSize = MeasureLabelText(surface);
      if (!m_font) {
        const int height = -MulDiv(7, GetDeviceCaps(surface, LOGPIXELSY), 72);
        m_font = CreateFontA(height, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Small Fonts");
        m_ownsFont = true;
      }
      DeleteDC(surface);
      s.scaleFont = m_font;
    }
    return s;
  }
  RenderPassInfo Draw(HDC target, const RECT& bounds, GradientTables* tables = nullptr,
                      RenderPassCache* cache = nullptr) {
    const RenderSnapshot s = Snapshot(target);
    if (tables) CoverGradientTable(*tables, s, bounds.right - bounds.left, bounds.bottom - bounds.top, target);
    return RenderPass(s, tables, target, bounds, cache);
  }

  std::vector<float> leftSamples, rightSamples, leftDisplay, rightDisplay;

 private:
  HFONT m_font = nullptr;
  bool m_ownsFont = false;
};

// "-00" in a fresh surface's default font: what the label margins come from.
inline SIZE DefaultLabelSize() {
  HDC dc = CreateCompatibleDC(nullptr);
  const SIZE size = MeasureLabelText(dc);
  DeleteDC(dc);
  return size;
}
