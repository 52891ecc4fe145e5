// The viewer's status strip: what lies under the pointer, from the control's own pointer events,
// and how the control is set up, as one line of text under the control.
#pragma once

#include <optional>
#include <string>

#include "platform/gdi/Gdi.h"

// The strip's height in pixels, under the control.
constexpr int StatusStripHeight = 20;

struct NearestNote {
  std::string name;  // "A4", "C#5": equal temperament, A4 = 440 Hz, octaves numbered from C
  int cents = 0;     // how far the frequency lies from it, −50 … +50
};
// None for frequencies that are not positive or lie outside the notes C-1 … G9.
std::optional<NearestNote> NoteOf(double hz);

// The readout of a pointer event: in waveform mode the sample index and the level, in the
// spectrum modes the frequency, its nearest note and the level.
std::string PointerText(long visType, long xValue, long yValue);
// The set-up: the mode, the window function and the analysis size, then notes such as "paused".
std::string SettingsText(long visType, long window, long analysisSize, const std::string& notes);

// Draws the strip across width pixels from row top of dc: the pointer readout on the left, the
// set-up on the right.
void DrawStatusStrip(HDC dc, int width, int top, const std::string& pointer, const std::string& settings);
