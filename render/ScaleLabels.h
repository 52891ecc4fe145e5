// Label values and positions of the two scales, and their unit captions.
#pragma once

#include <array>

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"

struct ScaleLabel {
  char text[12];  // decimal, at most 11 characters
  int x;
  int y;
};

// At most one label per grid division (13 octaves at the largest analysis size).
struct ScaleLabelList {
  std::array<ScaleLabel, 32> items{};
  int count = 0;
  void Add(int value, int x, int y);
};

// Text sizes measured in the scale font.
struct ScaleFontMetrics {
  int height = 0;            // fh: any text's height
  int width22000 = 0;        // width("22000")
  int widthMinus00 = 0;      // width("-00")
  int widthAnalysisSize = 0; // width(dec(N))
};

// Horizontal labels (centred on x, top at y) and vertical labels (top left at x, y) of a mode.
// Plots too small for a label step (no width or height, or a first index whose divisor is not
// positive) get no labels: only the captions are shown.
ScaleLabelList HorizontalScaleLabels(const RenderSnapshot& in, const PlotLayout& layout,
                                     const ScaleFontMetrics& font);
ScaleLabelList VerticalScaleLabels(const RenderSnapshot& in, const PlotLayout& layout,
                                   const ScaleFontMetrics& font);

// The horizontal scale's caption of a mode: "Hz" or "smpl".
const char* HorizontalCaption(LONG visType);

// The amplitude label of waveform grid line g, before placement, from the band's top and scale.
int AmplitudeLabel(int g, const LevelBand& band);

