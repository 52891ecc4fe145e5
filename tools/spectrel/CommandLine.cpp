#include "tools/spectrel/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

bool ParseArguments(const std::vector<std::string>& args, const std::vector<KnownOption>& known, ParsedArguments* out,
                    std::string* error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
