// The plot geometry of the control, one for the picture and the pointer: the plot rectangle and
// its label margins, the frequency scale top, the pointer's plot extent, and the offset and
// scale of the visible level band. The render pass lays its picture out with it and the pointer
// mapping reads its values from it, so the two cannot drift apart.
//
// Products and differences of the band edges are taken exactly, in 64 bits, and only their
// results are rounded or saturated: extreme GridYMin and GridYMax give the values the rules
// define, never wrapped ones. A band with no height (GridYMax equal to GridYMin) has no scale of
// its own; it is taken as GridYMin … GridYMin + 100, the default band's height from the given
// top, by the traces, the bars, the labels and the pointer alike.
#pragma once

#include <cstdint>

#include "OndrelSpectrel2Constants.h"
#include "platform/WinTypes.h"

// The level labels' scale: the default band (GridYMin 0, GridYMax 100) spans 90 dB from its top
// row down, in nine divisions of 10 dB.
constexpr int LabelScaleDb = 90;
constexpr int LevelLabelDivisions = 9;

// The visible level band, from GridYMin and GridYMax (in hundredths of the full vertical scale):
// where levels and amplitudes land in the plot and what the vertical labels read.
struct LevelBand {
  float scale = 1.0f;              // 100 / (GridYMax − GridYMin): the band stretched over the plot
  std::int64_t offset = 0;         // rows the band starts below the full scale's top
  LONG top = 0;                    // the band's top row on the label scale in dB, negated
  float labelStep = 10.0f;         // dB from one level label to the next
  float heightRatio = 1.0f;        // the band's height over the default band's
  float centreShift = 0.0f;        // (GridYMin + GridYMax − 100) / 100, the band centre's shift
  float amplitudeTop = 0.0f;       // the band's top in eighths of the amplitude range
  float waveformCentre = 0.0f;     // the waveform's centre row before the band's scale
};

struct PlotLayout {
  int width = 0, height = 0;       // the image of a pass, or the control's position rectangle
  SIZE labelMargin{0, 0};          // "-00" in a surface's default font; 0 × 0 when no scale is visible
  // The plot rectangle: columns 0 … lastColumn, rows 0 … lastRow, which the grid is drawn with;
  // every mode drawing and the scales after it use its width and height, one more of each.
  int lastColumn = 0, lastRow = 0;
  int plotWidth = 0, plotHeight = 0;
  // The plot as the pointer maps it: its last column and row where their scale is shown, else
  // the whole width and height.
  int pointerWidth = 0, pointerHeight = 0;
  int frequencyTop = 0;            // Hz: half the sample rate, down to a multiple of 500
  int octaves = 0;                 // log2(N / 2), the octaves of the logarithmic axis
  LevelBand band;
};

// width × height is the image of a pass, or the control's position rectangle for the pointer;
// labelMargin is "-00" measured in a surface's default font, used only when a scale is visible.
PlotLayout ComputePlotLayout(const Spectrel2PropertyRecord& properties, int width, int height, SIZE labelMargin);

// "-00" measured in the font selected into dc: in a surface's default font it is the label
// margins' measure, in the scale font that of the labels themselves. 0 × 0 when it cannot be
// measured.
SIZE MeasureLabelText(HDC dc);

// log2(N / 2) as the octave count rule computes it.
int OctaveCount(LONG analysisSize);
