// Option parsing shared by the spectrel subcommands: "--name value", "--name=value", a short
// form "-x value" where an option has one, flags, positional arguments ("-" is one), and "--" to
// end the options. The options a command takes are rows of its table (see OptionTable.h), which
// its help, the man page and the shell completion are made from as well.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a shell's completion offers where an option's value or a command's operand goes.
enum class Completion { Nothing, Files, Folders, Words };

struct Option {
  std::string name{};   // the long name, without the leading dashes
  std::string value{};  // what the value is called in the help ("FILE", "on|off"); empty for a flag
  // What the option does, in sentences that the help wraps. Empty: the option is described
  // together with the one before it ("--grid on|off, --scale-x on|off: ...").
  std::string help{};
  char shortName = 0;       // "-o" for "--out"; 0 for none
  bool repeatable = false;  // may be given more than once; every value is kept in order
  // A value that may be left out: the option alone takes this one, and the next argument is its
  // value only when it does not start with "-" ("--capture" or "--capture hw:1").
  std::optional<std::string> implicitValue{};
  Completion completion = Completion::Nothing;
  std::vector<std::string> words{};  // the values completion offers (Completion::Words)

  bool TakesValue() const { return !value.empty(); }
};

class ParsedArguments {
 public:
  bool Has(const std::string& name) const { return m_values.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> Values(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return m_positional; }

  // The same arguments without the named options, as if they had not been given.
  ParsedArguments Without(std::initializer_list<const char*> names) const;

 private:
  friend bool ParseArguments(const std::vector<std::string>&, std::span<const Option>, ParsedArguments*, std::string*);
  std::map<std::string, std::string> m_values;
  std::map<std::string, std::vector<std::string>> m_repeated;
  std::vector<std::string> m_positional;
};

// False with a one-line message for an unknown option or a missing value.
bool ParseArguments(const std::vector<std::string>& args, std::span<const Option> known, ParsedArguments* out,
                    std::string* error);

// A whole number as a user writes it: decimal digits after an optional minus sign or, where hex
// is allowed, 0x and hexadecimal digits; no plus sign, no spaces, nothing before or after. The
// value is checked against min … max in 64 bits, before anything narrows it.
enum class IntegerText { Valid, Malformed, OutOfRange };
IntegerText ReadInteger(const std::string& text, bool hexAllowed, long long min, long long max, long long* out);

// A colour as a user writes it, turned into the control's colour value: #RRGGBB, #RGB or a
// colour name (see ColourNames.h), red first; or a bare number, which is the control's own value
// (red in the low byte, blue in the third, the high bit naming a system colour: 0x40FF40,
// 0x8000000F), hexadecimal with 0x or decimal. False for anything else.
bool ReadColour(const std::string& text, unsigned long* out);
// What ReadColour takes, for messages.
extern const char* const ColourForms;

// Conversions of option values; false with a message naming the option.
bool ParseColour(const std::string& option, const std::string& text, unsigned long* out, std::string* error);
// A time as seconds ("90", "2.5", "1e3") or [[HH:]MM:]SS[.frac] ("1:30", "01:02:03.25"); below
// the first field, minutes and seconds are under 60. Not negative.
bool ParseTime(const std::string& option, const std::string& text, double* seconds, std::string* error);
// "on" or "off".
bool ParseOnOff(const std::string& option, const std::string& text, bool* out, std::string* error);
// Two whole numbers with a separator between them ("600x300", "10,20").
bool ParseNumberPair(const std::string& option, const std::string& text, char separator, long long min,
                     long long max, long long* first, long long* second, std::string* error);
bool ParseWholeNumber(const std::string& option, const std::string& text, long long min, long long max, long long* out,
                      std::string* error);
// A decimal number, finite and not negative ("2", "0.5", "1e3"; no sign, no hexadecimal).
bool ParseNonNegativeReal(const std::string& option, const std::string& text, double* out, std::string* error);
// A decimal number that may be negative ("-60", "-7.5").
bool ParseReal(const std::string& option, const std::string& text, double* out, std::string* error);
