#include "tools/spectrel/ViewStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "OndrelSpectrel2.h"
#include "tools/spectrel/ControlOptions.h"

namespace {

constexpr const char* NoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr COLORREF StripFace = RGB(36, 36, 40);
constexpr COLORREF StripEdge = RGB(70, 70, 78);
constexpr COLORREF StripText = RGB(220, 220, 220);
constexpr int TextHeight = 12;  // pixels
constexpr int Margin = 6;

}  // namespace

std::optional<NearestNote> NoteOf(double hz) {
  // Written as a negated comparison so that NaN is turned away along with zero and negatives.
  if (!(hz > 0)) return std::nullopt;
  // The note number counts semitones with A4 = 440 Hz as 69; C-1 is 0 and G9 is 127.
  const double number = 69 + 12 * std::log2(hz / 440.0);
  const long nearest = std::lround(number);
  // This bound also keeps the table index below valid. For 450 Hz the number is about 69.39, so
  // nearest is 69: 69 % 12 = 9 gives "A", 69 / 12 - 1 gives octave 4, and the remainder gives +39
  // cents.
  if (nearest < 0 || nearest > 127) return std::nullopt;
  NearestNote note;
  note.name = std::string(NoteNames[nearest % 12]) + std::to_string(nearest / 12 - 1);
  note.cents = static_cast<int>(std::lround((number - static_cast<double>(nearest)) * 100));
  return note;
}

std::string PointerText(long visType, long xValue, long yValue) {
  char text[96];
  if (!IsSpectrumMode(visType)) {
    std::snprintf(text, sizeof text, "sample %ld   %ld dB", xValue, yValue);
    return text;
  }
  if (auto note = NoteOf(static_cast<double>(xValue))) {
    std::snprintf(text, sizeof text, "%ld Hz   %s %+d cents   %ld dB", xValue, note->name.c_str(), note->cents, yValue);
  } else {
    std::snprintf(text, sizeof text, "%ld Hz   %ld dB", xValue, yValue);
  }
  return text;
}

std::string SettingsText(long visType, long window, long analysisSize, const std::string& notes) {
  std::string text = ModeOption.WordOf(visType) + "   " + WindowOption.WordOf(window) + "   N " +
                     std::to_string(analysisSize);
  if (!notes.empty()) text += "   " + notes;
  return text;
}

void DrawStatusStrip(HDC dc, int width, int top, const std::string& pointer, const std::string& settings) {
  const RECT strip{0, top, width, top + StatusStripHeight};
  const RECT edge{0, top, width, top + 1};
  const COLORREF previousBack = SetBkColor(dc, StripFace);
  // With ETO_OPAQUE and no text, this fills the rectangle with the background colour, so no brush
  // has to be created or freed.
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &strip, nullptr, 0, nullptr);
  SetBkColor(dc, StripEdge);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &edge, nullptr, 0, nullptr);
  SetBkColor(dc, previousBack);
  HFONT font = CreateFontA(-TextHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  HGDIOBJ previousFont = font ? SelectObject(dc, font) : nullptr;
  const int previousMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF previousText = SetTextColor(dc, StripText);
  const int y = top + 1 + (StatusStripHeight - 1 - TextHeight) / 2 - 1;
  // The set-up keeps its place at the right; the readout is cut where the two would meet.
  SIZE settingsSize{};
  // Measured after the font is selected, since the width depends on it.
  GetTextExtentPoint32A(dc, settings.c_str(), static_cast<int>(settings.size()), &settingsSize);
  // With width 400 and text 150 wide, this is 244 and the readout is clipped at 232.
  const int settingsLeft = std::max(Margin, width - Margin - static_cast<int>(settingsSize.cx));
  const RECT pointerClip{Margin, top, std::max(Margin, settingsLeft - 2 * Margin), top + StatusStripHeight};
  ExtTextOutA(dc, Margin, y, ETO_CLIPPED, &pointerClip, pointer.c_str(), static_cast<UINT>(pointer.size()), nullptr);
  TextOutA(dc, settingsLeft, y, settings.c_str(), static_cast<int>(settings.size()));
  SetTextColor(dc, previousText);
  SetBkMode(dc, previousMode);
  if (font) {
    // A font must be out of the device context before it is deleted.
    SelectObject(dc, previousFont);
    DeleteObject(font);
  }
}
