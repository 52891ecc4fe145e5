// The commands' tables: what the parser takes from them, and the help made from them, for every
// registered command.
#include "tools/spectrel/OptionTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/spectrel/Command.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

const OptionGroup Capture{
    {.name = "capture", .value = "DEV", .help = "record", .implicitValue = "default"},
    {.name = "mute", .help = "no sound"},
    {.name = "out", .value = "FILE", .help = "where", .shortName = 'o'},
    {.name = "set", .value = "NAME=VALUE", .help = "sets", .repeatable = true},
};

TEST(OptionTable, AValueThatMayBeLeftOutIsTakenOnlyWhenOneFollows) {
  struct Case {
    std::vector<std::string> args;
    std::string capture;
    std::vector<std::string> positional;
  } cases[] = {
      {{"--capture"}, "default", {}},
      {{"--capture", "hw:1"}, "hw:1", {}},
      {{"--capture", "--mute"}, "default", {}},
      {{"--capture=plughw:0,0"}, "plughw:0,0", {}},
      {{"--capture", "-"}, "default", {"-"}},
      {{"--capture", "--", "song.wav"}, "default", {"song.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ParsedArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseArguments(c.args, Capture, &parsed, &error)) << error;
    EXPECT_EQ(parsed.Value("capture"), c.capture);
    EXPECT_EQ(parsed.Positional(), c.positional);
  }
}

TEST(OptionTable, ArgumentsWithoutSomeOptionsKeepTheRest) {
  ParsedArguments parsed;
  std::string error;
  ASSERT_TRUE(ParseArguments({"--capture", "hw:1", "-o", "x.csv", "--set", "A=1", "--set", "B=2", "in.wav"}, Capture,
                             &parsed, &error))
      << error;
  const ParsedArguments kept = parsed.Without({"capture", "set"});
  EXPECT_FALSE(kept.Has("capture"));
  EXPECT_FALSE(kept.Has("set"));
  EXPECT_TRUE(kept.Values("set").empty());
  EXPECT_EQ(kept.Value("out"), "x.csv");
  EXPECT_EQ(kept.Positional(), std::vector<std::string>{"in.wav"});
  EXPECT_EQ(parsed.Values("set"), (std::vector<std::string>{"A=1", "B=2"}));
}

TEST(OptionTable, WrappingBreaksBetweenWordsButNeverAtANoBreakSpace) {
  const std::vector<std::string> lines = WrapWords("one two three 90\u00A0dB four", 14, 0, 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"one two three", "90 dB four"}));
  // The first line starts further right; a word longer than a line stands alone.
  EXPECT_EQ(WrapWords("aa bb cc", 8, 4, 0), (std::vector<std::string>{"aa", "bb cc"}));
  EXPECT_EQ(WrapWords("abcdefghij k", 5, 0, 0), (std::vector<std::string>{"abcdefghij", "k"}));
}

TEST(OptionTable, TextsKeepIndentedLinesAndFlowTheRest) {
  const auto paragraphs = Paragraphs("first\nline\n  kept as is\nafter\n\n\nsecond");
  ASSERT_EQ(paragraphs.size(), 2u);
  ASSERT_EQ(paragraphs[0].size(), 3u);
  EXPECT_FALSE(paragraphs[0][0].verbatim);
  EXPECT_EQ(paragraphs[0][0].text, "first line");
  EXPECT_TRUE(paragraphs[0][1].verbatim);
  EXPECT_EQ(paragraphs[0][1].text, "  kept as is");
  EXPECT_EQ(paragraphs[0][2].text, "after");
  EXPECT_EQ(paragraphs[1][0].text, "second");
}

// Every command's help names each of its options with its value and fits in 80 columns (but
// for lines its texts keep as they stand), and the parser takes every option the help names.
TEST(OptionTable, EveryCommandsHelpListsEachOfItsOptionsAndFitsATerminal) {
  const std::vector<Command> commands = RegisteredCommands();
  ASSERT_GE(commands.size(), 9u);
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    const CommandTable& table = command.table();
    const std::string help = HelpText(table);
    ASSERT_FALSE(table.usage.empty());
    EXPECT_EQ(help.rfind("usage: " + table.usage[0] + "\n", 0), 0u) << help;
    std::set<std::string> names;
    for (const Option& option : table.Options()) {
      EXPECT_TRUE(names.insert(option.name).second) << option.name << " is in the table twice";
      EXPECT_NE(help.find(OptionHead(option)), std::string::npos) << OptionHead(option);
      std::vector<std::string> spellings{"--" + option.name};
      if (option.shortName) spellings.push_back(std::string("-") + option.shortName);
      for (const std::string& spelling : spellings) {
        std::vector<std::string> args{spelling};
        if (option.TakesValue()) args.push_back("value");
        ParsedArguments parsed;
        std::string error;
        EXPECT_TRUE(ParseArguments(args, table.Options(), &parsed, &error)) << error;
        EXPECT_EQ(parsed.Value(option.name), option.TakesValue() ? "value" : "") << spelling;
      }
    }
    std::set<std::string> kept;
    for (const std::string* text : {&table.about, &table.notes}) {
      for (const auto& paragraph : Paragraphs(*text)) {
        for (const TextPiece& piece : paragraph) {
          if (piece.verbatim) kept.insert(piece.text);
        }
      }
    }
    for (const std::string& line : Lines(help)) {
      if (!kept.count(line)) {
        EXPECT_LE(line.size(), 80u) << line;
      }
    }
  }
}

}  // namespace
