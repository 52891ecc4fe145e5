#include "tools/spectrel/ControlOptions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "OndrelSpectrel2Constants.h"
#include "platform/ole/Himetric.h"
#include "tools/spectrel/ColourNames.h"
#include "tools/spectrel/ControlHost.h"
#include "tools/spectrel/ControlSource.h"
#include "tools/spectrel/PropertyAssignment.h"

namespace {

constexpr long long MaxSide = 8192;  // pixels; keeps one picture's memory bounded
// The level scale of the labels and the pointer: GridYMin 0 to GridYMax 100 read 0 to -90 dB.
constexpr double LabelScaleDb = 90.0;

// The tool's word for each enumerator an option takes, by the enumerator's name; the values,
// their order and the defaults are the automation surface's own.
constexpr OptionWord ModeWordList[] = {{"analog", "vtAnalog"}, {"linear", "vtFFTLinear"}, {"log", "vtFFTNormal"},
                                 {"fire", "vtFFTFire"},   {"glass", "vtFFTGlass"},   {"kryptonite", "vtFFTKryptonite"}};
constexpr OptionWord BorderWordList[] = {{"none", "bNone"}, {"single", "bSingle"}, {"lowered", "bLowered"}, {"raised", "bRaised"}};
// The windows also go by the names FFmpeg and sox give them (sox capitalises them).
constexpr OptionWord WindowWordList[] = {{"none", "fftWindowNone", "rect rectangular"},
                                         {"welch", "fftWindowWelch"},
                                         {"bartlett", "fftWindowBartlett"},
                                         {"hanning", "fftWindowHanning", "hann"},
                                         {"hamming", "fftWindowHamming"}};

const OptionWord* EntryFor(std::span<const OptionWord> words, const char* enumerator) {
  for (const OptionWord& w : words) {
    if (!std::strcmp(w.enumerator, enumerator)) return &w;
  }
  return nullptr;
}

const char* WordFor(std::span<const OptionWord> words, const char* enumerator) {
  const OptionWord* entry = EntryFor(words, enumerator);
  return entry ? entry->word : nullptr;
}

std::vector<std::string> Split(const char* aliases) {
  std::vector<std::string> list;
  std::string word;
  for (const char* c = aliases;; ++c) {
    if (*c && *c != ' ') {
      word += *c;
      continue;
    }
    if (!word.empty()) list.push_back(word);
    word.clear();
    if (!*c) break;
  }
  return list;
}

bool SameWord(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Each option joins a word list, the enumerators with their values, and the default. The join is
// by enumerator name, so a name in a word list that matches no enumerator simply never takes
// effect.
const EnumeratedOption ModeOption{"mode", ModeWordList, VisTypeConstantsNames, Spectrel2Defaults::VisType};
const EnumeratedOption BorderOption{"border", BorderWordList, BorderTypeConstantsNames, Spectrel2Defaults::BorderStyle};
const EnumeratedOption WindowOption{"window", WindowWordList, FFTWindowEnumNames, Spectrel2Defaults::WindowFFTType};

// Turns a value back into the word that Read accepts. If an enumerator with this value has no word
// the search goes on, since another name may share the value; failing that, the number itself is
// returned.
std::string EnumeratedOption::WordOf(LONG value) const {
  for (const EnumeratorName& e : enumerators) {
    if (e.value != value) continue;
    if (const char* word = WordFor(words, e.name)) return word;
  }
  return std::to_string(value);
}

bool EnumeratedOption::Read(const std::string& text, LONG* value, std::string* error) const {
  for (const EnumeratorName& e : enumerators) {
    const OptionWord* entry = EntryFor(words, e.name);
    if (!entry) continue;
    std::vector<std::string> spellings = Split(entry->aliases);
    spellings.push_back(entry->word);
    for (const std::string& spelling : spellings) {
      if (!SameWord(text, spelling)) continue;
      *value = e.value;
      return true;
    }
  }
  *error = "--" + std::string(option) + ": '" + text + "' is not one of " + WordList();
  return false;
}

// The words come in the order of the enumerators, not of the word list. The separator depends on
// whether anything has been written yet, so skipped enumerators at the start leave no stray comma.
std::string EnumeratedOption::WordList() const {
  std::string list;
  for (std::size_t i = 0; i < enumerators.size(); ++i) {
    const char* word = WordFor(words, enumerators[i].name);
    if (!word) continue;
    if (!list.empty()) list += i + 1 == enumerators.size() ? " or " : ", ";
    list += word;
    if (enumerators[i].value == defaultValue) list += " (default)";
  }
  return list;
}

std::string EnumeratedOption::AliasList() const {
  std::string list;
  for (const EnumeratorName& e : enumerators) {
    const OptionWord* entry = EntryFor(words, e.name);
    if (!entry) continue;
    const std::vector<std::string> aliases = Split(entry->aliases);
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      list += (i == 0 ? (list.empty() ? "" : ", ") : i + 1 == aliases.size() ? " and " : ", ") + aliases[i];
    }
    if (!aliases.empty()) list += std::string(" for ") + entry->word;
  }
  return list;
}

std::vector<std::string> EnumeratedOption::Words() const {
  std::vector<std::string> list;
  for (const EnumeratorName& e : enumerators) {
    const OptionWord* entry = EntryFor(words, e.name);
    if (!entry) continue;
    list.push_back(entry->word);
    for (const std::string& alias : Split(entry->aliases)) list.push_back(alias);
  }
  return list;
}

namespace {

// The analysis sizes a control takes: the powers of four between the least and the largest.
std::vector<long> AnalysisSizes() {
  std::vector<long> sizes;
  for (long n = 1; n <= Spectrel2Ranges::WindowArraySizeHighest; n *= 4) {
    if (n >= Spectrel2Ranges::WindowArraySizeLowest) sizes.push_back(n);
  }
  return sizes;
}

// Three sizes read as "A, B or C", with the default marked. Both the usage and the error for a bad
// --size use this list, so they cannot disagree with what is accepted.
std::string AnalysisSizeList() {
  const std::vector<long> sizes = AnalysisSizes();
  std::string list;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i) list += i + 1 == sizes.size() ? " or " : ", ";
    list += std::to_string(sizes[i]);
    if (sizes[i] == Spectrel2Defaults::WindowArraySize) list += " (default)";
  }
  return list;
}

std::vector<std::string> SizeWords() {
  std::vector<std::string> words;
  for (long n : AnalysisSizes()) words.push_back(std::to_string(n));
  return words;
}

const std::vector<std::string> OnOff = {"on", "off"};

std::vector<std::string> ColourWords() {
  std::vector<std::string> words;
  for (const ColourName& c : ColourNames()) words.push_back(c.name);
  return words;
}

}  // namespace

const OptionGroup& AnalysisOptions() {
  static const OptionGroup options{
      {.name = "load",
       .value = "FILE",
       .help = "restore a saved control (a compound file or a bare property stream, as spectrel save writes "
               "them) before the other options; without --geometry its stored extent gives the control's size",
       .completion = Completion::Files},
      {.name = "size",
       .value = "N",
       .help = "analysis size: " + AnalysisSizeList(),
       .completion = Completion::Words,
       .words = SizeWords()},
      {.name = "window",
       .value = "W",
       .help = WindowOption.WordList() + ", in any case; also " + WindowOption.AliasList() +
               ", as FFmpeg and sox name them",
       .completion = Completion::Words,
       .words = WindowOption.Words()},
      {.name = "set",
       .value = "NAME=VALUE",
       .help = "sets a property of the control by name, after the other options (repeatable): enumerators by "
               "name (VisType=vtFFTFire), booleans as true or false, colours as the colour options take them, "
               "numbers as they are; _cx and _cy set the extent in HIMETRIC, ScaleFont.Name, .Size (points), .Weight, "
               ".Charset, .Bold, .Italic, .Underline, .Strikethrough the font",
       .repeatable = true},
      {.name = "module",
       .value = "PATH",
       .help = "the control's module to use; without it the control is made by its name when registered "
               "(spectrel register), else from the module beside spectrel",
       .completion = Completion::Files},
  };
  return options;
}

const OptionGroup& PictureOptions() {
  auto colour = [](const char* name, std::string help = "") {
    return Option{.name = name, .value = "C", .help = std::move(help), .completion = Completion::Words,
                  .words = ColourWords()};
  };
  static const OptionGroup options{
      {.name = "mode",
       .value = "M",
       .help = ModeOption.WordList(),
       .completion = Completion::Words,
       .words = ModeOption.Words()},
      {.name = "border",
       .value = "B",
       .help = BorderOption.WordList(),
       .completion = Completion::Words,
       .words = BorderOption.Words()},
      {.name = "geometry",
       .value = "WxH",
       .help = "the control's size in pixels (default " + std::to_string(DefaultControlWidth) + "x" +
               std::to_string(DefaultControlHeight) + ", at least " + std::to_string(ControlHost::MinimumWidth()) +
               "x" + std::to_string(ControlHost::MinimumHeight()) + ")"},
      {.name = "dpi",
       .value = "D",
       .help = "the screen's resolution in pixels per inch (default " + std::to_string(DefaultDpi) + ")"},
      {.name = "grid",
       .value = "on|off",
       .help = "grid and scales (default on)",
       .completion = Completion::Words,
       .words = OnOff},
      {.name = "scale-x", .value = "on|off", .completion = Completion::Words, .words = OnOff},
      {.name = "scale-y", .value = "on|off", .completion = Completion::Words, .words = OnOff},
      {.name = "ymin",
       .value = "DB",
       .help = "the lowest and the highest level shown, in dB (default -90 and 0). They set "
               "GridYMax\u00A0=\u00A0round(-ymin\u00A0*\u00A0100\u00A0/\u00A090) and "
               "GridYMin\u00A0=\u00A0round(-ymax\u00A0*\u00A0100\u00A0/\u00A090), in hundredths of the 90\u00A0dB "
               "scale the level labels read, rounded half away from zero: multiples of 0.9 dB are exact. The "
               "waveform mode reads the same hundredths as a band of its amplitude range"},
      {.name = "ymax", .value = "DB"},
      colour("back-color",
             "colours as #RRGGBB or #RGB, red first, or by their CSS and X11 names (red, steelblue); a bare number "
             "is the control's own colour value, red in the low byte: 0x0000FF is red, 0x40FF40 light green, "
             "0x8000000F and the like name system colours (decimal too)"),
      colour("grid-color"),
      colour("scale-color"),
      colour("text-color"),
      colour("left-color"),
      colour("right-color"),
      colour("border-color"),
  };
  return options;
}

// Pairs each colour option with the setter that applies it, so reading and applying are plain
// loops over this table. A new colour needs an entry here and its name in PictureOptions, or
// ParseArguments refuses it.
ControlSettings::ControlSettings()
    : colours{{"back-color", &ISpectrel2::put_BackColor, {}},     {"grid-color", &ISpectrel2::put_GridColor, {}},
              {"scale-color", &ISpectrel2::put_ScaleColor, {}},   {"text-color", &ISpectrel2::put_TextColor, {}},
              {"left-color", &ISpectrel2::put_LineColorLeft, {}}, {"right-color", &ISpectrel2::put_LineColorRight, {}},
              {"border-color", &ISpectrel2::put_BorderColor, {}}} {}

// Stops at the first bad option with its message, leaving s partly filled. Options not given leave
// their members as they were.
bool ReadControlSettings(const ParsedArguments& parsed, ControlSettings* s, std::string* error) {
  long long value = 0;
  if (auto size = parsed.Value("size")) {
    const std::vector<long> sizes = AnalysisSizes();
    // This range is deliberately wider than the accepted sizes: 1000 passes it and then gets the
    // message that lists the sizes, which helps more than a bare range.
    if (!ParseWholeNumber("size", *size, 1, 1 << 30, &value, error)) return false;
    if (std::find(sizes.begin(), sizes.end(), value) == sizes.end()) {
      *error = "--size: " + *size + " is not an analysis size (" + AnalysisSizeList() + ")";
      return false;
    }
    s->analysisSize = static_cast<long>(value);
  }
  if (auto window = parsed.Value("window")) {
    LONG w = 0;
    if (!WindowOption.Read(*window, &w, error)) return false;
    s->window = w;
  }
  // Kept as text, because names and values can be checked only against the control itself.
  s->sets = parsed.Values("set");
  if (auto load = parsed.Value("load")) {
    // The file is read here, so an unreadable one fails early; its contents reach the control only
    // in ApplyControlSettings.
    SavedControl saved;
    if (!ReadSavedControl(*load, &saved, error)) {
      *error = "--load: " + *error;
      return false;
    }
    s->load = std::move(saved);
  }
  // The module is not part of the settings but is handed straight on, so this function has to run
  // before ControlHost::Create asks for the class object.
  if (auto module = parsed.Value("module")) SetControlModule(*module);

  if (auto g = parsed.Value("geometry")) {
    long long width = 0, height = 0;
    // Two checks with separate messages: 9000x300 fails here as outside 1 to 8192, while a size
    // below the control's minimum is refused next instead of being raised silently.
    if (!ParseNumberPair("geometry", *g, 'x', 1, MaxSide, &width, &height, error)) return false;
    if (width < ControlHost::MinimumWidth() || height < ControlHost::MinimumHeight()) {
      *error = "--geometry: " + *g + " is smaller than the control's least size, " +
               std::to_string(ControlHost::MinimumWidth()) + "x" + std::to_string(ControlHost::MinimumHeight());
      return false;
    }
    s->width = static_cast<int>(width);
    s->height = static_cast<int>(height);
  }
  if (auto d = parsed.Value("dpi")) {
    if (!ParseWholeNumber("dpi", *d, 24, 1200, &value, error)) return false;
    s->dpi = static_cast<int>(value);
  }
  LONG name = 0;
  if (auto m = parsed.Value("mode")) {
    if (!ModeOption.Read(*m, &name, error)) return false;
    s->mode = name;
  }
  if (auto b = parsed.Value("border")) {
    if (!BorderOption.Read(*b, &name, error)) return false;
    s->border = name;
  }
  // Each switch has an optional of its own, so "off" differs from not given: the first hides the
  // part, the second leaves it as the control has it.
  const std::pair<const char*, std::optional<bool>*> switches[] = {
      {"grid", &s->grid}, {"scale-x", &s->scaleX}, {"scale-y", &s->scaleY}};
  for (const auto& [option, target] : switches) {
    if (auto text = parsed.Value(option)) {
      bool on = false;
      if (!ParseOnOff(option, *text, &on, error)) return false;
      *target = on;
    }
  }
  // The lowest level shown is the band's lower edge, GridYMax; the highest its upper, GridYMin.
  const std::pair<const char*, std::optional<LONG>*> band[] = {{"ymin", &s->gridYMax}, {"ymax", &s->gridYMin}};
  for (const auto& [option, target] : band) {
    if (auto text = parsed.Value(option)) {
      double db = 0;
      if (!ParseReal(option, *text, &db, error)) return false;
      // The sign flips because the scale counts downwards from 0 dB: -90 gives 100, -45 gives 50,
      // -60 gives 66.67 and so 67, and a level above zero such as 9 gives -10.
      const double hundredths = std::round(-db * 100.0 / LabelScaleDb);
      // Guards the cast below, which is undefined for a value that does not fit. ParseReal lets in
      // any finite number, and the multiplication can still overflow to infinity; written as a
      // negated comparison, the test would refuse a NaN as well.
      if (!(std::fabs(hundredths) <= INT32_MAX)) {
        *error = "--" + std::string(option) + ": " + *text + " dB lies beyond the scale's reach";
        return false;
      }
      *target = static_cast<LONG>(hundredths);
    }
  }
  // Compares the rounded values, since those are what the control gets: --ymin -60.2 with --ymax
  // -60 gives 67 for both and is refused. With only one of the two given there is nothing to
  // compare, as the other edge is the control's own.
  if (parsed.Has("ymin") && parsed.Has("ymax") && !(*s->gridYMax > *s->gridYMin)) {
    *error = "--ymin " + *parsed.Value("ymin") + " and --ymax " + *parsed.Value("ymax") +
             " leave no band: the lowest level must lie below the highest";
    return false;
  }
  // Taken by reference, because the value is stored in the table entry itself.
  for (ControlSettings::Colour& c : s->colours) {
    if (auto text = parsed.Value(c.option)) {
      unsigned long colour = 0;
      if (!ParseColour(c.option, *text, &colour, error)) return false;
      c.value = static_cast<OLE_COLOR>(colour);
    }
  }
  // A saved control keeps its size: its extent at the screen's resolution, within what a
  // picture may be (the extent itself is restored as stored).
  if (s->load && !parsed.Has("geometry")) {
    auto pixels = [&](LONG himetric, int least) {
      const long long p = HimetricToPixels(himetric, s->dpi);
      // Clamped while still 64 bits wide, so an enormous stored extent becomes MaxSide and the
      // narrowing to int is exact.
      return static_cast<int>(p < least ? least : p > MaxSide ? MaxSide : p);
    };
    s->width = pixels(s->load->width, ControlHost::MinimumWidth());
    s->height = pixels(s->load->height, ControlHost::MinimumHeight());
  }
  return true;
}

// The order decides what wins: the saved control first, then the single options over it, then the
// --set assignments over both. Loading later would overwrite the options. A failure returns at
// once and leaves the control with the settings made so far.
bool ApplyControlSettings(const ControlSettings& s, ISpectrel2* control, std::string* error) {
  if (s.load && !LoadSavedControl(*s.load, control, error)) {
    *error = "--load: " + *error;
    return false;
  }
  // The size is the one numbered setting whose status is checked here, because changing it can
  // need new buffers.
  if (s.analysisSize && FAILED(control->put_WindowArraySize(*s.analysisSize))) {
    *error = "out of memory for the analysis buffers";
    return false;
  }
  if (s.window) control->put_WindowFFTType(static_cast<FFTWindowEnum>(*s.window));
  if (s.mode) control->put_VisType(static_cast<VisTypeConstants>(*s.mode));
  if (s.border) control->put_BorderStyle(static_cast<BorderTypeConstants>(*s.border));
  // VARIANT_TRUE is -1, not 1, so a bool is mapped explicitly instead of being converted.
  auto flag = [](bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; };
  if (s.grid) control->put_GridVisible(flag(*s.grid));
  if (s.scaleX) control->put_ScaleXVisible(flag(*s.scaleX));
  if (s.scaleY) control->put_ScaleYVisible(flag(*s.scaleY));
  if (s.gridYMin) control->put_GridYMin(*s.gridYMin);
  if (s.gridYMax) control->put_GridYMax(*s.gridYMax);
  for (const ControlSettings::Colour& c : s.colours) {
    // Calls the setter named in the table through its member pointer; colours not given are
    // skipped.
    if (c.value) (control->*c.put)(*c.value);
  }
  // Applied in the order given, stopping at the first that fails; the message is the one
  // SetPropertyByName wrote.
  for (const std::string& set : s.sets) {
    if (!SetPropertyByName(control, set, error)) return false;
  }
  return true;
}
