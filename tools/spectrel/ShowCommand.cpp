// spectrel show: what a saved control holds, as lines --set takes back.
#include <cstdio>
#include <string>

#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/SavedControl.h"
#include "tools/spectrel/SavedProperties.h"

namespace {

const CommandTable& ShowTable() {
  static const CommandTable table{
      .usage = {"spectrel show FILE"},
      .about = "Prints the properties a saved control holds (a compound file or a bare property stream, as "
               "spectrel save writes them; - reads standard input) as Name=Value lines in the order they are "
               "stored, in the form --set takes, so that a saved control can be read, compared and replayed:\n"
               "  spectrel show FILE | sed 's/^/--set=/' | xargs -d '\\n' spectrel save OUT\n"
               "\n"
               "The values:\n"
               "  _cx, _cy          the extent in HIMETRIC (0.01 mm)\n"
               "  colours           hexadecimal, 0x8000000F and the like naming system colours\n"
               "  enumerations      by name, or as a number when the value lies outside them\n"
               "  booleans          true (-1) or false (0); any other stored value as a number\n"
               "  ScaleFont.Name    the font's face, then .Size (points), .Weight, .Charset,\n"
               "                    .Italic, .Underline and .Strikethrough",
      .notes = "A file that is missing, not a saved control or damaged ends with one line naming it and what is "
               "wrong, and exit status 2.",
      .operands = Completion::Files,
  };
  return table;
}

bool RunShow(const ParsedArguments& parsed, std::string* error) {
  if (parsed.Positional().size() != 1) {
    *error = parsed.Positional().empty() ? "a saved control to show is needed (- for standard input)"
                                         : "one file to show, not " + std::to_string(parsed.Positional().size());
    return false;
  }
  SavedControl saved;
  std::vector<std::string> lines;
  if (!ReadSavedControl(parsed.Positional()[0], &saved, error) || !SavedControlLines(saved, &lines, error))
    return false;
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0) {
    *error = "standard output cannot be written";
    return false;
  }
  return true;
}

const CommandRegistration Show{{"show", "print what a saved control holds, as --set lines", RunShow, ShowTable}};

}  // namespace
