// The manual page and the bash completion the build makes: each names every option of every
// command, the page sets without a warning, and the completion offers what each place takes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SpectrelFixture.h"
#include "OndrelSpectrel2Constants.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/ControlOptions.h"

namespace {

std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Standard output of a shell command, its standard error after it when asked for.
std::string Output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int raw = pclose(pipe);
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// What the completion offers for the words typed so far (the last one being completed), run in
// folder.
std::vector<std::string> Complete(const std::vector<std::string>& words, const std::string& folder = ".") {
  std::string command = "cd " + ShellQuoted(folder) + " && bash -c " +
                        ShellQuoted("source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); _spectrel; "
                                    "printf '%s\\n' \"${COMPREPLY[@]}\"") +
                        " " + ShellQuoted(SPECTREL_BASH_COMPLETION);
  for (const std::string& w : words) command += " " + ShellQuoted(w);
  std::vector<std::string> offered = Lines(Output(command));
  std::erase(offered, "");
  std::sort(offered.begin(), offered.end());
  return offered;
}

// The page as a reader sees it: set in plain text on wide lines, so that an option is never
// broken across two.
std::string SetPage(std::string* warnings) {
  const std::string errors = ::testing::TempDir() + "groff-errors";
  const std::string text = Output("groff -man -Tutf8 -ww -rLL=250n -P-cbou " + ShellQuoted(SPECTREL_MAN_PAGE) +
                                  " 2>" + ShellQuoted(errors));
  *warnings = ReadFile(errors);
  return text;
}

TEST(SpectrelDocs, TheManualPageSetsCleanlyAndEachCommandsSectionNamesEveryOption) {
  std::string warnings;
  const std::string page = SetPage(&warnings);
  ASSERT_FALSE(page.empty()) << "groff set nothing";
  EXPECT_EQ(warnings, "");
  const std::vector<Command> commands = RegisteredCommands();
  // Each command's section, by the commands its heading names ("spectrel register, spectrel
  // unregister"): from its heading to the next.
  std::map<std::string, std::string> sections;
  const std::vector<std::string> lines = Lines(page);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("   spectrel ", 0) != 0) continue;
    std::string section;
    for (std::size_t j = i + 1; j < lines.size() && lines[j].rfind("   spectrel ", 0) != 0 && lines[j] != "EXIT STATUS";
         ++j)
      section += lines[j] + "\n";
    std::stringstream titles(lines[i].substr(3));
    for (std::string title; std::getline(titles, title, ',');) sections[title.substr(title.find("spectrel "))] = section;
  }
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sections.count("spectrel " + std::string(c.name))) << "no section for " << c.name;
    const std::string& section = sections["spectrel " + std::string(c.name)];
    for (const std::string& usage : c.table().usage) EXPECT_NE(section.find(usage), std::string::npos) << usage;
    // Options are listed as tags at the left of their text: "-o, --out FILE   the PNG ...".
    std::string tags;
    for (const std::string& line : Lines(section)) {
      if (line.rfind("       -", 0) == 0) tags += line.substr(7) + "\n";
    }
    for (const Option& option : c.table().Options()) {
      EXPECT_NE(tags.find(OptionHead(option)), std::string::npos) << OptionHead(option) << " in\n" << tags;
    }
  }
  // The page's header carries the tool's version.
  EXPECT_NE(page.find(VersionText()), std::string::npos);
}

TEST(SpectrelDocs, TheCompletionOffersEveryOptionOfEveryCommand) {
  const std::vector<Command> commands = RegisteredCommands();
  std::vector<std::string> names;
  for (const Command& c : commands) names.push_back(c.name);
  names.insert(names.end(), {"--help", "--version"});
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Complete({"spectrel", ""}), names);
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> spellings;
    for (const Option& option : c.table().Options()) {
      spellings.push_back("--" + option.name);
      if (option.shortName) spellings.push_back(std::string("-") + option.shortName);
    }
    std::sort(spellings.begin(), spellings.end());
    EXPECT_EQ(Complete({"spectrel", c.name, "-"}), spellings);
  }
}

TEST(SpectrelDocs, TheCompletionOffersWhatEachPlaceTakes) {
  const std::string folder = ::testing::TempDir() + "completion-folder";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/songs");
  std::ofstream(folder + "/song.wav") << "";
  using Words = std::vector<std::string>;
  struct Case {
    Words typed;
    Words offered;
  } cases[] = {
      {{"spectrel", "re"}, {"register", "registry", "render"}},
      {{"spectrel", "levels", "--sh"}, {"--shown"}},
      {{"spectrel", "render", "--mode", "f"}, {"fire"}},
      {{"spectrel", "render", "--mode", "=", "gl"}, {"glass"}},
      {{"spectrel", "render", "--mode", "="}, {"analog", "fire", "glass", "kryptonite", "linear", "log"}},
      {{"spectrel", "save", "--grid", ""}, {"off", "on"}},
      {{"spectrel", "view", "--display", "h"}, {"headless"}},
      {{"spectrel", "registry", "HKC"}, {"HKCR", "HKCU"}},
      // Files where a file goes, folders where a folder goes, nothing for a number or a time.
      {{"spectrel", "render", "so"}, {"song.wav", "songs"}},
      {{"spectrel", "render", "-o", "so"}, {"song.wav", "songs"}},
      {{"spectrel", "render", "--frames", "so"}, {"songs"}},
      {{"spectrel", "render", "--at", ""}, {}},
      {{"spectrel", "render", "--mode", "fire", "so"}, {"song.wav", "songs"}},
      // A value that may be left out gives way to the next option.
      {{"spectrel", "view", "--capture", "--mu"}, {"--mute"}},
      {{"spectrel", "view", "--capture", "hw"}, {}},
      {{"spectrel", "nonsense", "-"}, {}},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const std::string& w : c.typed) typed += w + " ";
    EXPECT_EQ(Complete(c.typed, folder), c.offered) << typed;
  }
}

TEST(SpectrelDocs, TheViewersHelpGivesAKeyToEachOfTheControlsModesInItsOrder) {
  // Key k selects the k-th mode of the control's list; the help says which, by the --mode words.
  std::string modes;
  for (const EnumeratorName& mode : VisTypeConstantsNames)
    modes += (modes.empty() ? "" : ", ") + ModeOption.WordOf(mode.value);
  const std::string keys = "1 ... " + std::to_string(std::size(VisTypeConstantsNames));
  std::string line;
  for (const std::string& l : Lines(Output(ShellQuoted(SPECTREL_BINARY) + " view --help"))) {
    if (l.find(keys + " ") != std::string::npos) line = l;
  }
  ASSERT_FALSE(line.empty()) << "no line for the keys " << keys;
  EXPECT_EQ(line.substr(line.find_first_not_of(' ', line.find(keys) + keys.size())), modes);
}

TEST(SpectrelDocs, VersionIsOneLineWithTheNumber) {
  int status = -1;
  const std::string out = Output(ShellQuoted(SPECTREL_BINARY) + " --version", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, VersionText() + "\n");
  // "spectrel" and a dotted number.
  const std::string number = VersionText().substr(VersionText().find(' ') + 1);
  EXPECT_EQ(VersionText(), "spectrel " + number);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
  EXPECT_NE(number.find('.'), std::string::npos) << number;
}

}  // namespace
