// Option parsing shared by the spectrel subcommands: "--name value", "--name=value", flags,
// positional arguments ("-" is one), and "--" to end the options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct KnownOption {
  const char* name;  // without the leading dashes
  bool takesValue;
};

class ParsedArguments {
 public:
  bool Has(const std::string& name) const { return m_values.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return m_positional; }

 private:
  friend bool ParseArguments(const std::vector<std::string>&, const std::vector<KnownOption>&, ParsedArguments*,
                             std::string*);
  std::map<std::string, std::string> m_values;
  std::vector<std::string> m_positional;
};

// False with a one-line message for an unknown option or a missing value.
bool ParseArguments(const std::vector<std::string>& args, const std::vector<KnownOption>& known, ParsedArguments* out,
                    std::string* error);

// Conversions of option values; false with a message naming the option.
bool ParseWholeNumber(const std::string& option, const std::string& text, long long min, long long max, long long* out,
                      std::string* error);
bool ParseNonNegativeReal(const std::string& option, const std::string& text, double* out, std::string* error);
