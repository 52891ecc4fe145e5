#include "tools/spectrel/CommandLine.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tools/spectrel/ColourNames.h"

// For a repeatable option this is the last value given; a flag that was given yields an empty
// string, not nullopt.
std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

// Filled for repeatable options only; an option that was given but is not repeatable yields an
// empty list here.
std::vector<std::string> ParsedArguments::Values(const std::string& name) const {
  auto it = m_repeated.find(name);
  if (it == m_repeated.end()) return {};
  return it->second;
}

ParsedArguments ParsedArguments::Without(std::initializer_list<const char*> names) const {
  ParsedArguments kept = *this;
  for (const char* name : names) {
    kept.m_values.erase(name);
    kept.m_repeated.erase(name);
  }
  return kept;
}

bool ParseArguments(const std::vector<std::string>& args, std::span<const Option> known, ParsedArguments* out,
                    std::string* error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (!optionsEnded && arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
      for (const Option& candidate : known) {
        if (candidate.shortName == arg[1]) arg = "--" + candidate.name;
      }
    }
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
        *error = arg + ": unknown option";
        return false;
      }
      out->m_positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg.substr(2), value;
    bool inlineValue = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    const Option* match = nullptr;
    for (const Option& candidate : known) {
      if (name == candidate.name) match = &candidate;
    }
    if (!match) {
      *error = "--" + name + ": unknown option";
      return false;
    }
    if (match->TakesValue() && !inlineValue) {
      const bool follows = i + 1 < args.size();
      if (match->implicitValue) {
        const bool named = follows && !args[i + 1].empty() && args[i + 1][0] != '-';
        value = named ? args[++i] : *match->implicitValue;
      } else if (!follows) {
        *error = "--" + name + ": needs a value";
        return false;
      } else {
        value = args[++i];
      }
    } else if (!match->TakesValue() && inlineValue) {
      *error = "--" + name + ": takes no value";
      return false;
    }
    if (match->repeatable) {
      out->m_values[name] = value;
      out->m_repeated[name].push_back(value);
      continue;
    }
    if (out->m_values.count(name)) {
      *error = "--" + name + ": given more than once";
      return false;
    }
    out->m_values[name] = value;
  }
  return true;
}

// Writes to out only when the result is Valid, so a caller's default survives a failure.
IntegerText ReadInteger(const std::string& text, bool hexAllowed, long long min, long long max, long long* out) {
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t at = negative ? 1 : 0;
  // Hexadecimal needs at least one digit after the prefix and no minus sign. "0x" and "-0x10"
  // therefore fall to the decimal branch and end as Malformed at the 'x'.
  const bool hex = hexAllowed && !negative && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) at = 2;
  // Catches the empty text and a lone "-".
  if (at >= text.size()) return IntegerText::Malformed;
  const unsigned base = hex ? 16 : 10;
  // The magnitude, saturated once it passes what any 64-bit value can be.
  constexpr unsigned long long Saturated = ~0ull;
  unsigned long long magnitude = 0;
  for (; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    unsigned digit = 0;
    if (std::isdigit(c)) digit = c - '0';
    else if (hex && std::isxdigit(c)) digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    else return IntegerText::Malformed;
    // The test is made before multiplying, so the product cannot wrap. A saturated magnitude stays
    // saturated, yet scanning goes on so that a bad character still counts: twenty nines are
    // OutOfRange, twenty nines and an "x" are Malformed.
    if (magnitude > (Saturated - digit) / base) magnitude = Saturated;
    else magnitude = magnitude * base + digit;
  }
  // −2^63 is the one magnitude a negative value has and a positive one lacks.
  constexpr unsigned long long Largest = static_cast<unsigned long long>(LLONG_MAX);
  if (magnitude > Largest + (negative ? 1 : 0)) return IntegerText::OutOfRange;
  // 2^63 does not fit in a long long, so it cannot be converted and then negated; LLONG_MIN is
  // named directly.
  const long long value = negative ? (magnitude == Largest + 1 ? LLONG_MIN : -static_cast<long long>(magnitude))
                                   : static_cast<long long>(magnitude);
  if (value < min || value > max) return IntegerText::OutOfRange;
  *out = value;
  return IntegerText::Valid;
}

bool ParseWholeNumber(const std::string& option, const std::string& text, long long min, long long max, long long* out,
                      std::string* error) {
  switch (ReadInteger(text, false, min, max, out)) {
    case IntegerText::Valid:
      return true;
    case IntegerText::Malformed:
      *error = "--" + option + ": '" + text + "' is not a whole number";
      return false;
    case IntegerText::OutOfRange:
      break;
  }
  *error = "--" + option + ": " + text + " is outside " + std::to_string(min) + " to " + std::to_string(max);
  return false;
}

namespace {

// Digits with at most one point and an optional exponent: what strtod reads besides
// hexadecimal, infinities and NaNs, which no option takes.
bool DecimalText(const std::string& text, std::size_t from) {
  // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." does
  // not.
  std::size_t i = from, digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
    // An exponent letter must be followed by digits: "1e3" passes, "1e" and "1e+" fail.
    if (exponent == 0) return false;
  }
  return i == text.size();
}

bool ReadReal(const std::string& option, const std::string& text, bool negativeAllowed, double* out,
              std::string* error) {
  const bool negative = !text.empty() && text[0] == '-';
  // Where no negative is allowed the scan starts at the sign itself, which is no digit, so even
  // "-0" is refused.
  if (!DecimalText(text, negative && negativeAllowed ? 1 : 0)) {
    *error = "--" + option + ": '" + text + "' is not " + (negative && !negativeAllowed ? "a number at least 0" : "a number");
    return false;
  }
  const double v = std::strtod(text.c_str(), nullptr);
  // The spelling is already known to be good, so only overflow can get here: "1e999" becomes
  // infinity.
  if (!std::isfinite(v)) {
    *error = "--" + option + ": " + text + " is too large";
    return false;
  }
  *out = v;
  return true;
}

}  // namespace

bool ParseNonNegativeReal(const std::string& option, const std::string& text, double* out, std::string* error) {
  return ReadReal(option, text, false, out, error);
}

bool ParseReal(const std::string& option, const std::string& text, double* out, std::string* error) {
  return ReadReal(option, text, true, out, error);
}

namespace {

// One field of a clock time: digits, and for the seconds a fraction after a point.
bool ClockField(const std::string& field, bool seconds, double* value) {
  const std::size_t point = seconds ? field.find('.') : std::string::npos;
  const std::string whole = field.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : field.substr(point + 1);
  auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(whole) || (point != std::string::npos && !digits(fraction))) return false;
  *value = std::strtod(field.c_str(), nullptr);
  return std::isfinite(*value);
}

}  // namespace

bool ParseTime(const std::string& option, const std::string& text, double* seconds, std::string* error) {
  if (text.find(':') == std::string::npos) return ReadReal(option, text, false, seconds, error);
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Hours or minutes lead with any number of digits; the fields after them are two digits at most
  // and under 60, as on a clock.
  bool valid = fields.size() <= 3;
  double total = 0;
  for (std::size_t i = 0; valid && i < fields.size(); ++i) {
    const bool last = i + 1 == fields.size();
    double value = 0;
    valid = ClockField(fields[i], last, &value);
    if (valid && i > 0) valid = fields[i].substr(0, fields[i].find('.')).size() <= 2 && value < 60;
    total = total * 60 + value;
  }
  if (!valid || !std::isfinite(total)) {
    *error = "--" + option + ": '" + text + "' is not a time (seconds, or [[HH:]MM:]SS[.frac] like 1:30 or 0:01:30.5)";
    return false;
  }
  *seconds = total;
  return true;
}

const char* const ColourForms =
    "#RRGGBB, #RGB, a name like steelblue, or the control's own value, red in the low byte, like 0x40FF40";

bool ReadColour(const std::string& text, unsigned long* out) {
  std::uint32_t rgb = 0;
  if (!text.empty() && text[0] == '#') {
    std::string digits = text.substr(1);
    if ((digits.size() != 6 && digits.size() != 3) ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    // #RGB is #RRGGBB with each digit doubled.
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    rgb = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
  } else if (!ColourByName(text, &rgb)) {
    long long value = 0;
    if (ReadInteger(text, true, 0, 0xFFFFFFFFll, &value) != IntegerText::Valid) return false;
    *out = static_cast<unsigned long>(value);
    return true;
  }
  // The control's value keeps red in the low byte and blue in the third.
  *out = (rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  return true;
}

bool ParseColour(const std::string& option, const std::string& text, unsigned long* out, std::string* error) {
  if (ReadColour(text, out)) return true;
  *error = "--" + option + ": '" + text + "' is not a colour (" + ColourForms + ")";
  return false;
}

bool ParseOnOff(const std::string& option, const std::string& text, bool* out, std::string* error) {
  if (text == "on" || text == "off") {
    *out = text == "on";
    return true;
  }
  *error = "--" + option + ": '" + text + "' is neither on nor off";
  return false;
}

bool ParseNumberPair(const std::string& option, const std::string& text, char separator, long long min,
                     long long max, long long* first, long long* second, std::string* error) {
  // Splits at the first separator; in "600x300x2" the second part is "300x2", which is Malformed.
  const std::size_t at = text.find(separator);
  IntegerText a = IntegerText::Malformed, b = IntegerText::Malformed;
  if (at != std::string::npos) {
    a = ReadInteger(text.substr(0, at), false, min, max, first);
    b = ReadInteger(text.substr(at + 1), false, min, max, second);
  }
  // Without a separator both results keep their initial Malformed. Bad spelling on either side is
  // reported ahead of a range error on the other. When only one part is valid its output has
  // already been written, so use neither after a failure.
  if (a == IntegerText::Malformed || b == IntegerText::Malformed) {
    *error = "--" + option + ": '" + text + "' is not two whole numbers like 10" + separator + "20";
    return false;
  }
  if (a == IntegerText::OutOfRange || b == IntegerText::OutOfRange) {
    *error = "--" + option + ": " + text + " is outside " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  return true;
}
