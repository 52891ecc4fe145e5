// What a font object describes, read through its IFont getters in one place, for hosts and tests
// that print, save or compare a control's fonts.
#pragma once

#include <string>

#include "platform/automation/Font.h"

struct FontFacts {
  std::string name;   // UTF-8
  LONGLONG size = 0;  // 1/10000 point
  SHORT weight = 0;
  SHORT charset = 0;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
};

// False when object is null, is no font, or one of its getters fails (facts is then unchanged).
bool ReadFontFacts(IUnknown* object, FontFacts* facts);
