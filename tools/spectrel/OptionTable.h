// A command's table: what it is for, how it is called, and its options, in one place. Its parsing,
// its --help, the man page and the bash completion are all made from it, so none of them can
// name an option the others lack. Options that several commands share (the input, the control's
// settings, the frame outputs) are groups of their own, which a command's table lists.
//
// Texts are written as paragraphs separated by a blank line. A line that starts with two spaces
// is kept as it stands (an example, a list); the other lines of a paragraph flow together and
// are wrapped to the width they are shown at. A no-break space (U+00A0) joins two words that
// must stay on one line ("90 dB", "--frames -"); it is shown as a space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/spectrel/CommandLine.h"

inline constexpr std::string_view NoBreakSpace = "\u00A0";

using OptionGroup = std::vector<Option>;

struct CommandTable {
  std::vector<std::string> usage{};          // whole lines: "spectrel show FILE"
  std::string about{};                       // what the command does, before its options
  std::vector<const OptionGroup*> groups{};  // in the order the help lists them; --help follows
  std::string notes{};                       // after the options: exit status, keys and the like
  // What the command's operands are, for completion.
  Completion operands = Completion::Nothing;
  std::vector<std::string> operandWords{};

  // Every option the command takes, --help last.
  std::vector<Option> Options() const;
};

// --help and -h, which every command takes.
const Option& HelpOption();

// The command's --help: its usage lines, what it does, its options, its notes.
std::string HelpText(const CommandTable& table);

// An option as the help heads it: "-o, --out FILE", "--capture [DEV]".
std::string OptionHead(const Option& option);

// A text split into its paragraphs, and each into flowing text and lines kept as they stand.
struct TextPiece {
  bool verbatim = false;  // a line kept as it stands, else a run of flowing text
  std::string text;
};
std::vector<std::vector<TextPiece>> Paragraphs(const std::string& text);

// Flowing text broken between words into lines of at most width columns (a word longer than
// that stands alone), the first starting at column firstColumn and the others at indent; no-break
// spaces become spaces.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width, std::size_t firstColumn,
                                   std::size_t indent);
