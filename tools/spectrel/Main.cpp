// spectrel: host programs for the control, one subcommand per job.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/spectrel/Commands.h"

namespace {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
};

// New subcommands are one line here.
const Command Commands[] = {
    {"levels", "print the spectrum levels of audio as CSV", RunLevels},
    {"render", "draw the control showing audio into a PNG, or a frame sequence", RunRender},
    {"sheet", "compose labelled pictures into one contact sheet", RunSheet},
    {"view", "show the control live in a window, playing or listening", RunView},
};

void PrintUsage(std::FILE* to) {
  std::fputs("usage: spectrel COMMAND [options] [arguments]\n\ncommands:\n", to);
  for (const Command& c : Commands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
  std::fputs("\n'spectrel COMMAND --help' describes a command.\n", to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return ExitBadInput;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    PrintUsage(stdout);
    return ExitOk;
  }
  for (const Command& c : Commands) {
    if (!std::strcmp(argv[1], c.name)) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "spectrel: %s: unknown command (try 'spectrel --help')\n", argv[1]);
  return ExitBadInput;
}
