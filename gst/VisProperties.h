// The element's properties: the control's own (display mode, window function, analysis size,
// colours, grid, scales, border, level range, a saved control to start from, Name=Value lines),
// and post-messages, which is the element's. The application's values are kept here until the
// control exists and put to it when it does; from then on each change goes to the control as it
// comes, and reads come from the control.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "gst/SpectrelLibrary.h"

// In the order spectrel puts its options to the control (the saved control, analysis size,
// window function, mode, border, grid, scales, level band, colours, then the Name=Value lines),
// which is the order in which the values set before READY are put, so that the same settings give
// the same pictures as spectrel render: putting the analysis size resets the levels to a fill
// that depends on the mode at that moment.
enum VisPropertyId : guint {
  PROP_0,
  PROP_LOCATION,
  PROP_ANALYSIS_SIZE,
  PROP_WINDOW,
  PROP_MODE,
  PROP_BORDER,
  PROP_GRID,
  PROP_SCALE_X,
  PROP_SCALE_Y,
  PROP_MIN_LEVEL,
  PROP_MAX_LEVEL,
  PROP_BACK_COLOR,
  PROP_GRID_COLOR,
  PROP_SCALE_COLOR,
  PROP_TEXT_COLOR,
  PROP_LEFT_COLOR,
  PROP_RIGHT_COLOR,
  PROP_BORDER_COLOR,
  PROP_SETTINGS,
  PROP_POST_MESSAGES,
  PROP_COUNT
};

// The enumerations of the mode, window and border properties.
GType SpectrelVisModeType();
GType SpectrelVisWindowType();
GType SpectrelVisBorderType();

void InstallVisProperties(GObjectClass* klass);

// Whether a property belongs to the control (all but post-messages).
bool IsControlProperty(guint id);

// The application's values: every property's, its default until set, and which were set.
class VisSettings {
 public:
  explicit VisSettings(GObjectClass* klass);
  ~VisSettings();
  VisSettings(const VisSettings&) = delete;
  VisSettings& operator=(const VisSettings&) = delete;

  void Set(guint id, const GValue* value);
  const GValue* Value(guint id) const { return &m_values[id]; }
  bool WasSet(guint id) const { return m_set[id]; }

 private:
  GValue m_values[PROP_COUNT] = {};
  bool m_set[PROP_COUNT] = {};
};

// Gives the control the value of a property, as its own put takes it; false with a message.
// location loads the saved control it names (empty loads nothing), settings applies its lines
// in order and stops at the first the control refuses.
bool ApplyVisProperty(const SpectrelLibrary& library, spectrel* control, guint id, const GValue* value,
                      std::string* error);
// The control's own value of a property (not location, settings or post-messages) into value,
// which holds the property's type; false when the control cannot tell.
bool ReadVisProperty(const SpectrelLibrary& library, spectrel* control, guint id, GValue* value);

// The lines of a settings text: Name=Value each, separated by new lines or semicolons; blank
// ones and those starting with # are left out. False, with a message naming the line, for a line
// without a name and an =.
struct SettingLine {
  int number;  // from 1
  std::string name, value;
};
bool ParseSettings(const std::string& text, std::vector<SettingLine>* lines, std::string* error);
