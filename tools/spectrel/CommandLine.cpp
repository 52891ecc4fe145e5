#include "tools/spectrel/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ParsedArguments::Values(const std::string& name) const {
  auto it = m_repeated.find(name);
  if (it == m_repeated.end()) return {};
  return it->second;
}

bool ParseArguments(const std::vector<std::string>& args, const std::vector<KnownOption>& known, ParsedArguments* out,
                    std::string* error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (!optionsEnded && arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
      for (const KnownOption& candidate : known) {
        if (candidate.shortName == arg[1]) arg = std::string("--") + candidate.name;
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
    const KnownOption* match = nullptr;
    for (const KnownOption& candidate : known) {
      if (name == candidate.name) match = &candidate;
    }
    if (!match) {
      *error = "--" + name + ": unknown option";
      return false;
    }
    if (match->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        *error = "--" + name + ": needs a value";
        return false;
      }
      value = args[++i];
    } else if (!match->takesValue && inlineValue) {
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

bool ParseWholeNumber(const std::string& option, const std::string& text, long long min, long long max, long long* out,
                      std::string* error) {
  errno = 0;
  char* end = nullptr;
  long long v = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || text[0] == ' ') {
    *error = "--" + option + ": '" + text + "' is not a whole number";
    return false;
  }
  if (v < min || v > max) {
    *error = "--" + option + ": " + text + " is outside " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  *out = v;
  return true;
}

bool ParseNonNegativeReal(const std::string& option, const std::string& text, double* out, std::string* error) {
  char* end = nullptr;
  double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || text[0] == ' ' || !std::isfinite(v)) {
    *error = "--" + option + ": '" + text + "' is not a number";
    return false;
  }
  if (v < 0) {
    *error = "--" + option + ": " + text + " is negative";
    return false;
  }
  *out = v;
  return true;
}

bool ParseColour(const std::string& option, const std::string& text, unsigned long* out, std::string* error) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = 0;
  const bool wellFormed = !digits.empty() && std::isxdigit(static_cast<unsigned char>(digits[0])) &&
                          (hex || std::isdigit(static_cast<unsigned char>(digits[0])));
  if (wellFormed) v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
  if (!wellFormed || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) {
    *error = "--" + option + ": '" + text + "' is not a colour (hexadecimal like 0x40FF40, or decimal)";
    return false;
  }
  *out = static_cast<unsigned long>(v);
  return true;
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
  const std::size_t at = text.find(separator);
  std::string ignored;
  if (at == std::string::npos || !ParseWholeNumber(option, text.substr(0, at), LLONG_MIN, LLONG_MAX, first, &ignored) ||
      !ParseWholeNumber(option, text.substr(at + 1), LLONG_MIN, LLONG_MAX, second, &ignored)) {
    *error = "--" + option + ": '" + text + "' is not two whole numbers like 10" + separator + "20";
    return false;
  }
  if (*first < min || *first > max || *second < min || *second > max) {
    *error = "--" + option + ": " + text + " is outside " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  return true;
}
