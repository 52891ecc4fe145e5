// The options that set up the control, shared by every spectrel command that hosts one:
//  - analysis: --load FILE (a saved control, restored first), --size, --window, and --set
//    NAME=VALUE for any property by name;
//  - picture: --mode, --border, --geometry, --dpi, --grid, --scale-x, --scale-y, --ymin, --ymax
//    and the colours.
// A command lists the groups it needs in its table; ReadControlSettings reads whatever was given,
// and ApplyControlSettings puts it to a control in one fixed order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "tools/spectrel/OptionTable.h"
#include "tools/spectrel/SavedControl.h"

const OptionGroup& AnalysisOptions();
const OptionGroup& PictureOptions();

// An option that takes one of an enumeration's values by the tool's word for it (--mode fire):
// the words are the tool's own, the enumerators, their values and the default those of the
// automation surface.
struct OptionWord {
  const char* word;
  const char* enumerator;    // its name in the automation surface
  const char* aliases = "";  // other words for it, as other tools spell it, separated by spaces
};
struct EnumeratedOption {
  const char* option;
  std::span<const OptionWord> words;
  std::span<const EnumeratorName> enumerators;
  LONG defaultValue;

  // The word for a value, or the number itself for a value without one.
  std::string WordOf(LONG value) const;
  // A word or an alias in any case; false with a message listing the words.
  bool Read(const std::string& text, LONG* value, std::string* error) const;
  // "analog, linear, log (default), ... or kryptonite", in the enumeration's order.
  std::string WordList() const;
  // "rect and rectangular for none, hann for hanning": what the aliases stand for; empty without.
  std::string AliasList() const;
  // Every word it takes, each followed by its aliases, in the same order.
  std::vector<std::string> Words() const;
};
extern const EnumeratedOption ModeOption;    // VisType
extern const EnumeratedOption BorderOption;  // BorderStyle
extern const EnumeratedOption WindowOption;  // WindowFFTType

constexpr int DefaultControlWidth = 600;  // pixels
constexpr int DefaultControlHeight = 300;
constexpr int DefaultDpi = 96;

struct ControlSettings {
  // Where the control is created: its size in pixels and the screen's resolution.
  int width = DefaultControlWidth;
  int height = DefaultControlHeight;
  int dpi = DefaultDpi;

  // A saved control to restore before anything else; without --geometry its stored extent is
  // the control's size.
  std::optional<SavedControl> load;
  std::optional<long> analysisSize;  // WindowArraySize
  std::optional<long> window;        // WindowFFTType
  std::optional<LONG> mode;  // VisType
  std::optional<LONG> border;
  std::optional<bool> grid, scaleX, scaleY;
  // GridYMin and GridYMax, from --ymax and --ymin in dB.
  std::optional<LONG> gridYMin, gridYMax;
  struct Colour {
    const char* option;
    HRESULT (STDMETHODCALLTYPE ISpectrel2::*put)(OLE_COLOR);
    std::optional<OLE_COLOR> value;
  };
  std::vector<Colour> colours;
  std::vector<std::string> sets;  // "Name=Value", in the order given

  ControlSettings();
};

// Reads the options of both groups that were given; false with a message naming the option.
bool ReadControlSettings(const ParsedArguments& parsed, ControlSettings* settings, std::string* error);

// Puts the settings to the control: the saved control, analysis size, window function, mode,
// border, grid and scales, level band, colours, then every --set in the order given, so that a
// --set has the last word. Only what was given is put. False with a message.
bool ApplyControlSettings(const ControlSettings& settings, ISpectrel2* control, std::string* error);
