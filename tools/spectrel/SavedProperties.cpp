#include "tools/spectrel/SavedProperties.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "OndrelSpectrel2Constants.h"
#include "platform/automation/PropertyStream.h"
#include "OndrelSpectrel2Persistence.h"
#include "platform/automation/Font.h"
#include "platform/com/Memory.h"
#include "platform/ole/OleObject.h"
#include "tools/container/FontFacts.h"
#include "tools/spectrel/AutomationText.h"
#include "tools/spectrel/CommandLine.h"

namespace {

constexpr const char* FontPrefix = "ScaleFont.";
constexpr const char* FontParts[] = {"Name", "Size", "Weight", "Charset", "Bold", "Italic", "Underline", "Strikethrough"};
// The same scale as the automation type CY, a 64-bit integer counting ten-thousandths, so a size
// passes to and from CY without conversion.
constexpr LONGLONG SizeUnitsPerPoint = 10000;

const char* OnOff(bool value) { return value ? "true" : "false"; }

// A size in 1/10000 point as points, without trailing zeros: 70000 is "7", 82500 "8.25".
std::string Points(LONGLONG size) {
  std::string text = std::to_string(size / SizeUnitsPerPoint);
  if (LONGLONG fraction = size % SizeUnitsPerPoint) {
    char digits[8];
    // Padding to four digits keeps zeros right after the point: 70500 leaves 500, written "0500"
    // and trimmed to "05", giving 7.05 and not 7.5. The trimming stops by itself, since a fraction
    // that is not zero has a digit other than 0.
    std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(fraction));
    std::string tail(digits);
    while (tail.back() == '0') tail.pop_back();
    text += "." + tail;
  }
  return text;
}

// Works in whole numbers throughout, so no rounding creeps in and what Points prints reads back as
// the same size. Signs, exponents, "8." and ".5" are refused, and size is written only on success.
bool ParsePoints(const std::string& text, LONGLONG* size) {
  const std::size_t dot = text.find('.');
  // Without a point, dot is npos and substr takes the entire text as the whole part.
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  auto digitsOnly = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  // Seven digits at most keep std::stoll from throwing and the product far inside 64 bits: 9999999
  // * 10000 is 99999990000. More than four decimals could not be held in the unit.
  if (whole.empty() || whole.size() > 7 || !digitsOnly(whole) || fraction.size() > 4 || !digitsOnly(fraction) ||
      (dot != std::string::npos && fraction.empty()))
    return false;
  LONGLONG value = std::stoll(whole) * SizeUnitsPerPoint;
  // The weight of the first decimal, a tenth of a point. For "8.25" the value starts at 80000,
  // then 2 * 1000 and 5 * 100 bring it to 82500.
  LONGLONG scale = SizeUnitsPerPoint / 10;
  for (char c : fraction) {
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value > FontMaxSize) return false;
  *size = value;
  return true;
}

bool ParseInteger(const std::string& text, long long min, long long max, long long* out) {
  return ReadInteger(text, false, min, max, out) == IntegerText::Valid;
}

// Takes just these two lower-case words; "True" or "1" is refused and out is left as it was.
bool ParseBoolean(const std::string& text, BOOL* out) {
  if (text != "true" && text != "false") return false;
  *out = text == "true";
  return true;
}

// A part of a font as text; false for a name that is no part, and for Bold, which follows from
// the weight and is the font object's to say.
bool FontPartText(const FontFacts& font, const std::string& part, std::string* text) {
  if (part == "Name") *text = font.name;
  else if (part == "Size") *text = Points(font.size);
  else if (part == "Weight") *text = std::to_string(font.weight);
  else if (part == "Charset") *text = std::to_string(font.charset);
  else if (part == "Italic") *text = OnOff(font.italic);
  else if (part == "Underline") *text = OnOff(font.underline);
  else if (part == "Strikethrough") *text = OnOff(font.strikethrough);
  else return false;
  return true;
}

void FontLines(IUnknown* object, std::vector<std::string>* lines) {
  FontFacts font;
  if (!ReadFontFacts(object, &font)) return;
  for (const char* part : FontParts) {
    std::string text;
    if (FontPartText(font, part, &text)) lines->push_back(std::string(FontPrefix) + part + "=" + text);
  }
}

// One property's value as --set takes it; the value has been checked to be one the property takes.
std::string ValueText(const PropertyDescription& p, const VARIANT& value) {
  Variant converted;
  // The bits are copied because converting a negative number to an unsigned type would overflow. A
  // stored -2147483633 comes out as 0x8000000F.
  if (p.kind == PropertyKind::Colour && (value.vt == VT_I4 || value.vt == VT_INT)) {
    converted.vt = VT_UI4;
    converted.ulVal = static_cast<ULONG>(value.lVal);
  } else {
    // The result is not tested here: Checker already made this same conversion when the file was
    // read.
    VariantChangeType(&converted, &value, 0, p.variantType);
  }
  char text[32];
  switch (p.kind) {
    case PropertyKind::Colour:
      // Six digits is a minimum, not a limit: 255 prints as 0x0000FF, while a value with its top
      // bit set prints all eight digits.
      std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(converted.ulVal));
      return text;
    case PropertyKind::Boolean:
      if (converted.boolVal == VARIANT_TRUE) return "true";
      if (converted.boolVal == VARIANT_FALSE) return "false";
      return std::to_string(converted.boolVal);
    case PropertyKind::Enumeration:
      // The first name with the value wins if several share it.
      for (const EnumeratorName& e : p.enumerators)
        if (e.value == converted.lVal) return e.name;
      return std::to_string(converted.lVal);
    // The remaining kinds are read through lVal, so a kind whose variant type is not a 32-bit
    // integer needs its own case. Fonts do not come here; LineWriter handles them first.
    default:
      return std::to_string(converted.lVal);
  }
}

// Appends to the caller's vector during the walk, so the lines follow the order of the entries,
// and lines already written stay there if a later entry fails.
class LineWriter final : public PropertyStreamSink {
 public:
  explicit LineWriter(std::vector<std::string>* lines) : m_lines(lines) {}
  HRESULT Extent(const PropertyMapEntry& entry, LONG value) override {
    m_lines->push_back(std::string(entry.name) + "=" + std::to_string(value));
    return S_OK;
  }
  HRESULT Value(const PropertyMapEntry& entry, VARIANT& value) override {
    const PropertyDescription* p = Spectrel2Property(entry.dispid);
    if (!p) return E_FAIL;
    if (p->kind == PropertyKind::Font) {
      // Reading punkVal serves both object types, as the pointers share one place in the variant
      // and IDispatch derives from IUnknown. That the value is an object at all was settled by
      // Checker.
      FontLines(value.punkVal, m_lines);
    } else {
      m_lines->push_back(std::string(entry.name) + "=" + ValueText(*p, value));
    }
    return S_OK;
  }

 private:
  std::vector<std::string>* m_lines;
};

bool SetExtentPart(IDispatch* control, const std::string& name, const std::string& text, std::string* error) {
  long long value = 0;
  if (!ParseInteger(text, INT32_MIN, INT32_MAX, &value)) {
    *error = "--set: " + name + ": '" + text + "' is not a whole number of HIMETRIC (0.01 mm)";
    return false;
  }
  ComPtr<IOleObject> object;
  SIZEL extent{};
  HRESULT hr = control->QueryInterface(IID_IOleObject, OutVoid(object));
  if (SUCCEEDED(hr)) hr = object->GetExtent(DVASPECT_CONTENT, &extent);
  LONG& side = name == "_cx" ? extent.cx : extent.cy;
  side = static_cast<LONG>(value);
  if (SUCCEEDED(hr)) hr = object->SetExtent(DVASPECT_CONTENT, &extent);
  if (SUCCEEDED(hr)) hr = object->GetExtent(DVASPECT_CONTENT, &extent);
  if (FAILED(hr)) {
    *error = "--set: " + name + ": the control refused it (" + HexStatus(hr) + ")";
    return false;
  }
  if (side != value) {
    *error = "--set: " + name + "=" + text + " is " + (value < side ? "below the control's least" : "above the control's largest") +
             " size; it keeps " + std::to_string(side);
    return false;
  }
  return true;
}

// Fetches the control's font object, changes one part through IFont and assigns the object back.
// Text that does not parse returns before the font is touched.
bool SetFontPart(IDispatch* control, const std::string& name, const std::string& text, std::string* error) {
  const std::string part = name.substr(std::string(FontPrefix).size());
  const std::string prefix = "--set: " + name + ": '" + text + "' ";
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant current;
  HRESULT hr = control->Invoke(DISPID_SPECTREL2_SCALEFONT, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &current,
                               nullptr, nullptr);
  ComPtr<IFont> font;
  // A successful call that yields no object is made a failure, so that QueryInterface is not
  // called through a null pointer.
  if (SUCCEEDED(hr) && (current.vt != VT_DISPATCH || !current.pdispVal)) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = current.pdispVal->QueryInterface(IID_IFont, OutVoid(font));
  if (FAILED(hr)) {
    *error = "--set: " + name + ": the control's font cannot be read (" + HexStatus(hr) + ")";
    return false;
  }
  long long number = 0;
  BOOL flag = FALSE;
  if (part == "Name") {
    std::u16string face = Utf8ToUtf16(text);
    bool latin = !face.empty();
    // Tests UTF-16 units, so characters beyond Latin-1 fail, surrogate pairs included. The length
    // is also counted after conversion: an accented letter that takes two bytes in UTF-8 counts as
    // one.
    for (char16_t c : face) latin = latin && c <= 0xFF;
    if (!latin || face.size() > FontMaxNameBytes) {
      *error = prefix + "is not a face name of 1 to 31 Latin-1 characters";
      return false;
    }
    Bstr value(face);
    hr = font->put_Name(value.Get());
  } else if (part == "Size") {
    LONGLONG size = 0;
    if (!ParsePoints(text, &size)) {
      *error = prefix + "is not a size in points (7, 8.25; at most 4 decimals)";
      return false;
    }
    hr = font->put_Size(CY{size});
  } else if (part == "Weight") {
    if (!ParseInteger(text, 0, FontMaxWeight, &number)) {
      *error = prefix + "is not a weight from 0 to 1000";
      return false;
    }
    hr = font->put_Weight(static_cast<SHORT>(number));
  } else if (part == "Charset") {
    if (!ParseInteger(text, 0, 255, &number)) {
      *error = prefix + "is not a character set from 0 to 255";
      return false;
    }
    hr = font->put_Charset(static_cast<SHORT>(number));
  } else if (part == "Bold" || part == "Italic" || part == "Underline" || part == "Strikethrough") {
    if (!ParseBoolean(text, &flag)) {
      *error = prefix + "is not true or false";
      return false;
    }
    hr = part == "Bold"        ? font->put_Bold(flag)
         : part == "Italic"    ? font->put_Italic(flag)
         : part == "Underline" ? font->put_Underline(flag)
                               : font->put_Strikethrough(flag);
  } else {
    *error = "--set: " + name +
             " is not a part of the font (Name, Size, Weight, Charset, Bold, Italic, Underline, Strikethrough)";
    return false;
  }
  // The changed description goes back to the control as its new font object.
  DISPID named = DISPID_PROPERTYPUT;
  // Property assignments must pass the new value as an argument named DISPID_PROPERTYPUT. The
  // variant still holds the object that font was queried from, so it carries the change just made.
  DISPPARAMS params{&current, &named, 1, 1};
  // A failure from any put_ call above lands here as well: the assignment is skipped and the error
  // below reports it.
  if (SUCCEEDED(hr))
    hr = control->Invoke(DISPID_SPECTREL2_SCALEFONT, GUID_NULL, 0, DISPATCH_PROPERTYPUTREF, &params, nullptr,
                         nullptr, nullptr);
  if (FAILED(hr)) {
    *error = "--set: " + name + "=" + text + ": the control refused it (" + HexStatus(hr) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool SavedControlLines(const SavedControl& saved, std::vector<std::string>* lines, std::string* error) {
  lines->clear();
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream));
  if (SUCCEEDED(hr) && !saved.stream.empty())
    hr = stream->Write(saved.stream.data(), static_cast<ULONG>(saved.stream.size()), nullptr);
  LARGE_INTEGER start{};
  if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  LineWriter writer(lines);
  PropertyStreamFault fault;
  if (SUCCEEDED(hr)) hr = ReadPropertyStream(stream.Get(), Spectrel2PropertyMap(), writer, &fault);
  // If memory ran out before the walk began, the fault has neither entry nor text, and the message
  // falls back to the status code.
  if (FAILED(hr)) {
    *error = saved.name + ": " + (fault.entry ? std::string(fault.entry->name) + ": " : "") +
             (fault.what.empty() ? HexStatus(hr) : fault.what);
    return false;
  }
  return true;
}

bool SetSavedFormProperty(IDispatch* control, const std::string& name, const std::string& text, bool* handled,
                          std::string* error) {
  *handled = true;
  // These calls report through their return value with handled left true. For other names the
  // return is also true, so a caller must look at handled before taking the property as set.
  if (name == "_cx" || name == "_cy") return SetExtentPart(control, name, text, error);
  // Searching backwards from position 0 tests only the start of the name. "ScaleFont." gets
  // through and is refused for its empty part; "ScaleFont" without the point is not handled here.
  if (name.rfind(FontPrefix, 0) == 0) return SetFontPart(control, name, text, error);
  *handled = false;
  return true;
}

bool IsSavedFormName(const std::string& name) {
  if (name == "_cx" || name == "_cy") return true;
  if (name.rfind(FontPrefix, 0) != 0) return false;
  const std::string part = name.substr(std::string(FontPrefix).size());
  for (const char* known : FontParts)
    if (part == known) return true;
  return false;
}

PropertyTextResult GetPropertyText(IDispatch* control, const std::string& name, std::string* text, std::string* error) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (name == "_cx" || name == "_cy") {
    ComPtr<IOleObject> object;
    SIZEL extent{};
    HRESULT hr = control->QueryInterface(IID_IOleObject, OutVoid(object));
    if (SUCCEEDED(hr)) hr = object->GetExtent(DVASPECT_CONTENT, &extent);
    if (FAILED(hr)) {
      *error = name + ": the control's extent cannot be read (" + HexStatus(hr) + ")";
      return PropertyTextResult::Failed;
    }
    *text = std::to_string(name == "_cx" ? extent.cx : extent.cy);
    return PropertyTextResult::Done;
  }
  if (name.rfind(FontPrefix, 0) == 0) {
    if (!IsSavedFormName(name)) return PropertyTextResult::UnknownName;
    Variant current;
    HRESULT hr = control->Invoke(DISPID_SPECTREL2_SCALEFONT, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &current,
                                 nullptr, nullptr);
    FontFacts font;
    ComPtr<IFont> object;
    BOOL bold = FALSE;
    if (SUCCEEDED(hr) && (current.vt != VT_DISPATCH || !current.pdispVal)) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = current.pdispVal->QueryInterface(IID_IFont, OutVoid(object));
    if (SUCCEEDED(hr)) hr = object->get_Bold(&bold);
    if (SUCCEEDED(hr) && !ReadFontFacts(object.Get(), &font)) hr = E_UNEXPECTED;
    if (FAILED(hr)) {
      *error = name + ": the control's font cannot be read (" + HexStatus(hr) + ")";
      return PropertyTextResult::Failed;
    }
    const std::string part = name.substr(std::string(FontPrefix).size());
    if (part == "Bold") *text = OnOff(bold);
    else FontPartText(font, part, text);
    return PropertyTextResult::Done;
  }
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (FAILED(control->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispid))) return PropertyTextResult::UnknownName;
  const PropertyDescription* p = Spectrel2Property(dispid);
  if (!p || !p->canGet) return PropertyTextResult::UnknownName;
  if (p->kind == PropertyKind::Font) return PropertyTextResult::NoTextForm;
  Variant value;
  HRESULT hr = control->Invoke(dispid, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (FAILED(hr)) {
    *error = name + ": the control did not give it (" + HexStatus(hr) + ")";
    return PropertyTextResult::Failed;
  }
  *text = ValueText(*p, value);
  return PropertyTextResult::Done;
}
