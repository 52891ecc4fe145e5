// spectrel: host programs for the control, one subcommand per job.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/spectrel/Command.h"
#include "tools/spectrel/Temporaries.h"

int main(int argc, char** argv) {
  // From the start, so that every command removes its temporaries when interrupted and ends the
  // same way when its reader goes away.
  InstallProgramHandlers();
  // Like every failure, a missing command is one line on standard error.
  if (argc < 2) {
    std::fputs("spectrel: a command is needed (try 'spectrel --help')\n", stderr);
    return ExitFailed;
  }
  const bool help = !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help");
  if (help || !std::strcmp(argv[1], "--version")) {
    std::fputs((help ? ToolUsage() : VersionText() + "\n").c_str(), stdout);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
  }
  return RunCommand(argv[1], std::vector<std::string>(argv + 2, argv + argc));
}
