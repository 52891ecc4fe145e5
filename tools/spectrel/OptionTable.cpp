#include "tools/spectrel/OptionTable.h"

namespace {

constexpr std::size_t HelpWidth = 80;   // columns of the help text
constexpr std::size_t OptionIndent = 2;  // where an option's head starts
constexpr std::size_t TextColumn = 20;   // where what an option does starts

// Columns a word takes on a terminal: a no-break space is one.
std::size_t Width(const std::string& word) {
  std::size_t width = word.size();
  for (std::size_t at = word.find(NoBreakSpace); at != std::string::npos; at = word.find(NoBreakSpace, at + 1))
    --width;
  return width;
}

std::string Spaced(const std::string& line) {
  std::string spaced;
  for (std::size_t at = 0; at < line.size();) {
    if (line.compare(at, NoBreakSpace.size(), NoBreakSpace) == 0) {
      spaced += ' ';
      at += NoBreakSpace.size();
    } else {
      spaced += line[at++];
    }
  }
  return spaced;
}

void AppendText(const std::string& text, std::string* out) {
  bool first = true;
  for (const std::vector<TextPiece>& paragraph : Paragraphs(text)) {
    if (!first) *out += "\n";
    first = false;
    for (const TextPiece& piece : paragraph) {
      if (piece.verbatim) {
        *out += piece.text + "\n";
        continue;
      }
      for (const std::string& line : WrapWords(piece.text, HelpWidth, 0, 0)) *out += line + "\n";
    }
  }
}

// One entry of the options list: the heads of the options it describes, then its text.
void AppendEntry(const std::vector<const Option*>& options, std::string* out) {
  std::string line(OptionIndent, ' ');
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string head = OptionHead(*options[i]) + (i + 1 < options.size() ? "," : "");
    if (line.size() > OptionIndent && line.size() + 1 + head.size() > HelpWidth) {
      *out += line + "\n";
      line.assign(OptionIndent, ' ');
    } else if (line.size() > OptionIndent) {
      line += ' ';
    }
    line += head;
  }
  // A short head has its text beside it, a long one under it.
  if (line.size() + 2 <= TextColumn) {
    line.resize(TextColumn, ' ');
  } else {
    *out += line + "\n";
    line.assign(TextColumn, ' ');
  }
  std::vector<std::string> text = WrapWords(options.front()->help, HelpWidth, TextColumn, TextColumn);
  if (text.empty()) text.emplace_back();
  for (std::size_t i = 0; i < text.size(); ++i) *out += (i == 0 ? line : std::string(TextColumn, ' ')) + text[i] + "\n";
}

}  // namespace

std::vector<Option> CommandTable::Options() const {
  std::vector<Option> all;
  for (const OptionGroup* group : groups) all.insert(all.end(), group->begin(), group->end());
  all.push_back(HelpOption());
  return all;
}

const Option& HelpOption() {
  static const Option help{.name = "help", .help = "print this text", .shortName = 'h'};
  return help;
}

std::string OptionHead(const Option& option) {
  std::string head;
  if (option.shortName) head = std::string("-") + option.shortName + ", ";
  head += "--" + option.name;
  if (option.TakesValue()) head += option.implicitValue ? " [" + option.value + "]" : " " + option.value;
  return head;
}

std::string HelpText(const CommandTable& table) {
  std::string out;
  for (std::size_t i = 0; i < table.usage.size(); ++i) out += (i == 0 ? "usage: " : "       ") + table.usage[i] + "\n";
  if (!table.about.empty()) {
    out += "\n";
    AppendText(table.about, &out);
  }
  out += "\noptions:\n";
  const std::vector<Option> options = table.Options();
  for (std::size_t i = 0; i < options.size();) {
    std::vector<const Option*> entry{&options[i]};
    for (++i; i < options.size() && options[i].help.empty(); ++i) entry.push_back(&options[i]);
    AppendEntry(entry, &out);
  }
  if (!table.notes.empty()) {
    out += "\n";
    AppendText(table.notes, &out);
  }
  return out;
}

std::vector<std::vector<TextPiece>> Paragraphs(const std::string& text) {
  std::vector<std::vector<TextPiece>> paragraphs(1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::vector<TextPiece>& paragraph = paragraphs.back();
    if (line.empty()) {
      if (!paragraph.empty()) paragraphs.emplace_back();
    } else if (line.rfind("  ", 0) == 0) {
      paragraph.push_back({true, line});
    } else if (!paragraph.empty() && !paragraph.back().verbatim) {
      paragraph.back().text += " " + line;
    } else {
      paragraph.push_back({false, line});
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

std::vector<std::string> WrapWords(const std::string& text, std::size_t width, std::size_t firstColumn,
                                   std::size_t indent) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = firstColumn, lineWidth = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(' ', at);
    if (begin == std::string::npos) break;
    std::size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(begin, end - begin);
    at = end;
    if (!line.empty() && column + lineWidth + 1 + Width(word) > width) {
      lines.push_back(Spaced(line));
      line.clear();
      lineWidth = 0;
      column = indent;
    }
    if (!line.empty()) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += Width(word);
  }
  if (!line.empty()) lines.push_back(Spaced(line));
  return lines;
}
