// spectrel: host programs for the control, one subcommand per job.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/spectrel/Command.h"
#include "tools/spectrel/Temporaries.h"

namespace {

void PrintUsage(std::FILE* to) {
  std::fputs("usage: spectrel COMMAND [options] [arguments]\n\ncommands:\n", to);
  for (const Command& c : RegisteredCommands()) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
  std::fputs("\n'spectrel COMMAND --help' describes a command.\n", to);
}

}  // namespace

int main(int argc, char** argv) {
  // From the start, so that every command removes its temporaries when interrupted and ends the
  // same way when its reader goes away.
  InstallInterruptHandlers();
  // Like every failure, a missing command is one line on standard error.
  if (argc < 2) {
    std::fputs("spectrel: a command is needed (try 'spectrel --help')\n", stderr);
    return ExitFailed;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    PrintUsage(stdout);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
  }
  return RunCommand(argv[1], std::vector<std::string>(argv + 2, argv + argc));
}
