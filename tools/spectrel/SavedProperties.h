// The text form of a saved control, one Name=Value line per stored entry, in the form --set takes
// back, so that a saved document can be read, compared and replayed:
//   _cx=5080  _cy=3810            the extent in HIMETRIC (0.01 mm)
//   BackColor=0x000000            colours in hexadecimal; 0x8000000F and the like are system colours
//   VisType=vtFFTNormal           enumerators by name; a stored value outside its enumeration as a number
//   GridVisible=true              booleans: true for -1, false for 0, any other stored value as a
//                                 number (a new control stores 1)
//   WindowArraySize=1024          numbers as they are
//   ScaleFont.Name=Small Fonts    the font's parts: Name, Size in points (7, 8.25), Weight, Charset,
//   ScaleFont.Size=7 ...          Italic, Underline, Strikethrough; nothing for a stored null font
#pragma once

#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "tools/spectrel/SavedControl.h"

// The lines of a saved control, in stream order. False with a message naming the file.
bool SavedControlLines(const SavedControl& saved, std::vector<std::string>* lines, std::string* error);

// The assignments only this form has, for --set: _cx and _cy, and ScaleFont.PART (the parts above
// and Bold). *handled is false, and nothing happens, for any other name. False with a message
// starting "--set: " when the value is not one the part takes or the control refused it.
bool SetSavedFormProperty(IDispatch* control, const std::string& name, const std::string& text, bool* handled,
                          std::string* error);

// Whether the name is one only this form has: _cx, _cy or ScaleFont.PART of a part above.
bool IsSavedFormName(const std::string& name);

// One property of a live control in the same text form, for hosts that read properties by name:
// a property of the control's type description that has a getter, _cx, _cy or ScaleFont.PART.
enum class PropertyTextResult {
  Done,
  UnknownName,  // no such property or part
  NoTextForm,   // ScaleFont itself: an object, whose parts have the text forms
  Failed,       // the control did not answer; *error says how
};
PropertyTextResult GetPropertyText(IDispatch* control, const std::string& name, std::string* text, std::string* error);
