#include "gst/VisProperties.h"

namespace {

// The control's colour defaults as GStreamer writes colours (0xAARRGGBB, opaque); the scale
// strips and their labels default to the system's button face and button text.
constexpr guint DefaultBackColor = 0xFF000000;
constexpr guint DefaultGridColor = 0xFF707070;
constexpr guint DefaultScaleColor = 0xFFC0C0C0;
constexpr guint DefaultTextColor = 0xFF000000;
constexpr guint DefaultLeftColor = 0xFF40FF40;
constexpr guint DefaultRightColor = 0xFFFFFF40;
constexpr guint DefaultBorderColor = 0xFF000000;
constexpr guint OpaqueAlpha = 0xFF000000;
constexpr guint RgbMask = 0x00FFFFFF;

constexpr int DefaultAnalysisSize = 1024;
constexpr double DefaultMinLevelDb = -90.0;
constexpr double DefaultMaxLevelDb = 0.0;
constexpr double LevelLimitDb = 1e6;  // what the control's level range takes at either end

constexpr auto Flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

int ColorOf(guint id) {
  switch (id) {
    case PROP_BACK_COLOR: return SPECTREL_COLOR_BACK;
    case PROP_GRID_COLOR: return SPECTREL_COLOR_GRID;
    case PROP_SCALE_COLOR: return SPECTREL_COLOR_SCALE;
    case PROP_TEXT_COLOR: return SPECTREL_COLOR_TEXT;
    case PROP_LEFT_COLOR: return SPECTREL_COLOR_LEFT;
    case PROP_RIGHT_COLOR: return SPECTREL_COLOR_RIGHT;
    case PROP_BORDER_COLOR: return SPECTREL_COLOR_BORDER;
    default: return -1;
  }
}

// The C API's message for a call that failed, after what was being done.
bool Failed(const SpectrelLibrary& library, const std::string& what, std::string* error) {
  *error = what + ": " + library.errmsg();
  return false;
}

bool ApplySettings(const SpectrelLibrary& library, spectrel* control, const std::string& text, std::string* error) {
  std::vector<SettingLine> lines;
  if (!ParseSettings(text, &lines, error)) return false;
  for (const SettingLine& line : lines) {
    if (library.set(control, line.name.c_str(), line.value.c_str()) != SPECTREL_OK)
      return Failed(library, "settings, assignment " + std::to_string(line.number) + " (" + line.name + ")", error);
  }
  return true;
}

// One end of the level range, the other kept as the control has it.
bool ApplyLevel(const SpectrelLibrary& library, spectrel* control, bool lowest, double db, std::string* error) {
  double low = 0, high = 0;
  if (library.get_level_range(control, &low, &high) != SPECTREL_OK) return Failed(library, "level range", error);
  (lowest ? low : high) = db;
  if (library.set_level_range(control, low, high) != SPECTREL_OK)
    return Failed(library, lowest ? "min-level" : "max-level", error);
  return true;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Registers an enumeration the first time it is asked for.
GType EnumType(GType* type, const char* name, const GEnumValue* values) {
  if (g_once_init_enter(type)) g_once_init_leave(type, g_enum_register_static(name, values));
  return *type;
}

// An enumerated property as the control has it.
bool ReadEnum(decltype(&spectrel_get_mode) get, spectrel* control, GValue* value) {
  int number = 0;
  if (get(control, &number) != SPECTREL_OK) return false;
  g_value_set_enum(value, number);
  return true;
}

}  // namespace

GType SpectrelVisModeType() {
  static const GEnumValue values[] = {
      {SPECTREL_MODE_WAVEFORM, "The waveform of the last block", "waveform"},
      {SPECTREL_MODE_LINEAR, "A spectrum line over a linear frequency axis", "linear"},
      {SPECTREL_MODE_LOG, "A spectrum line over a logarithmic frequency axis", "log"},
      {SPECTREL_MODE_FIRE, "Spectrum bars in a fire gradient", "fire"},
      {SPECTREL_MODE_GLASS, "Spectrum bars in a glass gradient", "glass"},
      {SPECTREL_MODE_KRYPTONITE, "Spectrum bars in a kryptonite gradient", "kryptonite"},
      {0, nullptr, nullptr},
  };
  static GType type = 0;
  return EnumType(&type, "GstSpectrelVisMode", values);
}

GType SpectrelVisWindowType() {
  static const GEnumValue values[] = {
      {SPECTREL_WINDOW_NONE, "No window function", "none"}, {SPECTREL_WINDOW_WELCH, "Welch", "welch"},
      {SPECTREL_WINDOW_BARTLETT, "Bartlett", "bartlett"},   {SPECTREL_WINDOW_HANNING, "Hanning", "hanning"},
      {SPECTREL_WINDOW_HAMMING, "Hamming", "hamming"},      {0, nullptr, nullptr},
  };
  static GType type = 0;
  return EnumType(&type, "GstSpectrelVisWindow", values);
}

GType SpectrelVisBorderType() {
  static const GEnumValue values[] = {
      {SPECTREL_BORDER_NONE, "No border", "none"},
      {SPECTREL_BORDER_SINGLE, "A line in the border colour", "single"},
      {SPECTREL_BORDER_LOWERED, "A lowered edge", "lowered"},
      {SPECTREL_BORDER_RAISED, "A raised edge", "raised"},
      {0, nullptr, nullptr},
  };
  static GType type = 0;
  return EnumType(&type, "GstSpectrelVisBorder", values);
}

void InstallVisProperties(GObjectClass* klass) {
  GParamSpec* params[PROP_COUNT] = {};
  params[PROP_MODE] =
      g_param_spec_enum("mode", "Mode", "What the control draws", SpectrelVisModeType(), SPECTREL_MODE_LOG, Flags);
  params[PROP_WINDOW] = g_param_spec_enum("window", "Window", "The window function applied before the transform",
                                          SpectrelVisWindowType(), SPECTREL_WINDOW_NONE, Flags);
  params[PROP_ANALYSIS_SIZE] = g_param_spec_int(
      "analysis-size", "Analysis size",
      "Samples per channel in each analysed block: 64, 256, 1024, 4096 or 16384; the control takes other values "
      "to the power of four it chooses (1000 gives 1024)",
      64, 16384, DefaultAnalysisSize, Flags);
  params[PROP_BACK_COLOR] =
      g_param_spec_uint("back-color", "Background colour", "Fill of the whole picture, as 0xAARRGGBB (alpha ignored)",
                        0, G_MAXUINT, DefaultBackColor, Flags);
  params[PROP_GRID_COLOR] = g_param_spec_uint("grid-color", "Grid colour", "Grid lines, as 0xAARRGGBB (alpha ignored)",
                                              0, G_MAXUINT, DefaultGridColor, Flags);
  params[PROP_SCALE_COLOR] =
      g_param_spec_uint("scale-color", "Scale colour", "The scale strips, as 0xAARRGGBB (alpha ignored)", 0, G_MAXUINT,
                        DefaultScaleColor, Flags);
  params[PROP_TEXT_COLOR] =
      g_param_spec_uint("text-color", "Text colour", "The scale labels, as 0xAARRGGBB (alpha ignored)", 0, G_MAXUINT,
                        DefaultTextColor, Flags);
  params[PROP_LEFT_COLOR] = g_param_spec_uint("left-color", "Left colour",
                                              "The trace of the left or only channel, as 0xAARRGGBB (alpha ignored)", 0,
                                              G_MAXUINT, DefaultLeftColor, Flags);
  params[PROP_RIGHT_COLOR] =
      g_param_spec_uint("right-color", "Right colour", "The trace of the right channel, as 0xAARRGGBB (alpha ignored)",
                        0, G_MAXUINT, DefaultRightColor, Flags);
  params[PROP_BORDER_COLOR] =
      g_param_spec_uint("border-color", "Border colour", "The single border line, as 0xAARRGGBB (alpha ignored)", 0,
                        G_MAXUINT, DefaultBorderColor, Flags);
  params[PROP_GRID] = g_param_spec_boolean("grid", "Grid", "Whether the grid is drawn", TRUE, Flags);
  params[PROP_SCALE_X] =
      g_param_spec_boolean("scale-x", "Horizontal scale", "Whether the horizontal scale strip is drawn", TRUE, Flags);
  params[PROP_SCALE_Y] =
      g_param_spec_boolean("scale-y", "Vertical scale", "Whether the vertical scale strip is drawn", TRUE, Flags);
  params[PROP_BORDER] =
      g_param_spec_enum("border", "Border", "The border style", SpectrelVisBorderType(), SPECTREL_BORDER_NONE, Flags);
  params[PROP_MIN_LEVEL] =
      g_param_spec_double("min-level", "Lowest level",
                          "The level at the bottom of the picture, in dB on the labels' scale (below max-level)",
                          -LevelLimitDb, LevelLimitDb, DefaultMinLevelDb, Flags);
  params[PROP_MAX_LEVEL] =
      g_param_spec_double("max-level", "Highest level", "The level at the top of the picture, in dB (above min-level)",
                          -LevelLimitDb, LevelLimitDb, DefaultMaxLevelDb, Flags);
  params[PROP_LOCATION] = g_param_spec_string(
      "location", "Saved control",
      "A saved control (as spectrel save writes it) to start from; the other properties apply after it", nullptr,
      Flags);
  params[PROP_SETTINGS] = g_param_spec_string(
      "settings", "Settings",
      "Name=Value assignments as spectrel render --set takes them, one a line or separated by ';', applied in "
      "order after the other properties (e.g. \"VisType=vtFFTGlass;ScaleFont.Size=9\")",
      nullptr, Flags);
  params[PROP_POST_MESSAGES] = g_param_spec_boolean(
      "post-messages", "Post messages",
      "Post a \"spectrum\" element message with the shown levels of each channel for every output frame", FALSE, Flags);
  g_object_class_install_properties(klass, PROP_COUNT, params);
}

bool IsControlProperty(guint id) { return id > PROP_0 && id < PROP_COUNT && id != PROP_POST_MESSAGES; }

VisSettings::VisSettings(GObjectClass* klass) {
  guint count = 0;
  GParamSpec** params = g_object_class_list_properties(klass, &count);
  for (guint i = 0; i < count; ++i) {
    const guint id = params[i]->param_id;
    if (params[i]->owner_type != G_TYPE_FROM_CLASS(klass) || id <= PROP_0 || id >= PROP_COUNT) continue;
    g_value_init(&m_values[id], params[i]->value_type);
    g_param_value_set_default(params[i], &m_values[id]);
  }
  g_free(params);
}

VisSettings::~VisSettings() {
  for (GValue& value : m_values)
    if (G_IS_VALUE(&value)) g_value_unset(&value);
}

void VisSettings::Set(guint id, const GValue* value) {
  g_value_copy(value, &m_values[id]);
  m_set[id] = true;
}

bool ApplyVisProperty(const SpectrelLibrary& library, spectrel* control, guint id, const GValue* value,
                      std::string* error) {
  switch (id) {
    case PROP_MODE:
      return library.set_mode(control, g_value_get_enum(value)) == SPECTREL_OK || Failed(library, "mode", error);
    case PROP_WINDOW:
      return library.set_window(control, g_value_get_enum(value)) == SPECTREL_OK || Failed(library, "window", error);
    case PROP_BORDER:
      return library.set_border(control, g_value_get_enum(value)) == SPECTREL_OK || Failed(library, "border", error);
    case PROP_ANALYSIS_SIZE: {
      // Through the control's own put, which takes any size to the power of four it chooses.
      const std::string size = std::to_string(g_value_get_int(value));
      return library.set(control, "WindowArraySize", size.c_str()) == SPECTREL_OK ||
             Failed(library, "analysis-size", error);
    }
    case PROP_BACK_COLOR:
    case PROP_GRID_COLOR:
    case PROP_SCALE_COLOR:
    case PROP_TEXT_COLOR:
    case PROP_LEFT_COLOR:
    case PROP_RIGHT_COLOR:
    case PROP_BORDER_COLOR:
      return library.set_color(control, ColorOf(id), g_value_get_uint(value) & RgbMask) == SPECTREL_OK ||
             Failed(library, "colour", error);
    case PROP_GRID:
      return library.set_grid(control, g_value_get_boolean(value)) == SPECTREL_OK || Failed(library, "grid", error);
    case PROP_SCALE_X:
    case PROP_SCALE_Y: {
      const char* name = id == PROP_SCALE_X ? "ScaleXVisible" : "ScaleYVisible";
      return library.set(control, name, g_value_get_boolean(value) ? "true" : "false") == SPECTREL_OK ||
             Failed(library, id == PROP_SCALE_X ? "scale-x" : "scale-y", error);
    }
    case PROP_MIN_LEVEL:
    case PROP_MAX_LEVEL: return ApplyLevel(library, control, id == PROP_MIN_LEVEL, g_value_get_double(value), error);
    case PROP_LOCATION: {
      const char* path = g_value_get_string(value);
      if (!path || !*path) return true;
      return library.load_file(control, path) == SPECTREL_OK || Failed(library, std::string("location ") + path, error);
    }
    case PROP_SETTINGS: {
      const char* text = g_value_get_string(value);
      return !text || ApplySettings(library, control, text, error);
    }
    default: return true;
  }
}

bool ReadVisProperty(const SpectrelLibrary& library, spectrel* control, guint id, GValue* value) {
  int number = 0;
  switch (id) {
    case PROP_MODE: return ReadEnum(library.get_mode, control, value);
    case PROP_WINDOW: return ReadEnum(library.get_window, control, value);
    case PROP_BORDER: return ReadEnum(library.get_border, control, value);
    case PROP_ANALYSIS_SIZE:
      if (library.get_analysis_size(control, &number) != SPECTREL_OK) return false;
      g_value_set_int(value, number);
      return true;
    case PROP_BACK_COLOR:
    case PROP_GRID_COLOR:
    case PROP_SCALE_COLOR:
    case PROP_TEXT_COLOR:
    case PROP_LEFT_COLOR:
    case PROP_RIGHT_COLOR:
    case PROP_BORDER_COLOR: {
      uint32_t rgb = 0;
      if (library.get_color(control, ColorOf(id), &rgb) != SPECTREL_OK) return false;
      g_value_set_uint(value, OpaqueAlpha | rgb);
      return true;
    }
    case PROP_GRID:
      if (library.get_grid(control, &number) != SPECTREL_OK) return false;
      g_value_set_boolean(value, number != 0);
      return true;
    case PROP_SCALE_X:
    case PROP_SCALE_Y: {
      int x = 0, y = 0;
      if (library.get_scales(control, &x, &y) != SPECTREL_OK) return false;
      g_value_set_boolean(value, (id == PROP_SCALE_X ? x : y) != 0);
      return true;
    }
    case PROP_MIN_LEVEL:
    case PROP_MAX_LEVEL: {
      double low = 0, high = 0;
      if (library.get_level_range(control, &low, &high) != SPECTREL_OK) return false;
      g_value_set_double(value, id == PROP_MIN_LEVEL ? low : high);
      return true;
    }
    default: return false;
  }
}

bool ParseSettings(const std::string& text, std::vector<SettingLine>* lines, std::string* error) {
  int number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\n;", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    ++number;
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string::npos) {
      *error = "settings, assignment " + std::to_string(number) + ": '" + line + "' is not Name=Value";
      return false;
    }
    lines->push_back({number, Trim(line.substr(0, equals)), line.substr(equals + 1)});
  }
  return true;
}
