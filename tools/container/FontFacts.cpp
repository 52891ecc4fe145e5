/*
 * Asks the object for IFont and gathers its values in a local copy, which reaches the caller only
 * once every getter has succeeded.
 */
#include "tools/container/FontFacts.h"

#include "platform/automation/Bstr.h"

bool ReadFontFacts(IUnknown* object, FontFacts* facts) {
  ComPtr<IFont> font;
  if (!object || !facts || FAILED(object->QueryInterface(IID_IFont, OutVoid(font)))) return false;
  Bstr name;
  CY size{};
  FontFacts read;
  BOOL italic = FALSE, underline = FALSE, strike = FALSE;
  if (FAILED(font->get_Name(name.Out())) || FAILED(font->get_Size(&size)) || FAILED(font->get_Weight(&read.weight)) ||
      FAILED(font->get_Charset(&read.charset)) || FAILED(font->get_Italic(&italic)) ||
      FAILED(font->get_Underline(&underline)) || FAILED(font->get_Strikethrough(&strike)))
    return false;
  read.name = name.Utf8();
  // CY is an integer scaled by 10,000, so its raw value needs no conversion: 9 points arrive as
  // 90000.
  read.size = size.int64;
  read.italic = italic != FALSE;
  read.underline = underline != FALSE;
  read.strikethrough = strike != FALSE;
  *facts = read;
  return true;
}
