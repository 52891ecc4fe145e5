#include "tools/spectrel/Command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Filled by registrations before main runs; a function's static so that the order in which the
// command files are initialised does not matter.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// The message on one line whatever it quotes (a file name, a library's text).
std::string OneLine(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { Registry().push_back(command); }

std::vector<Command> RegisteredCommands() {
  std::vector<Command> commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return commands;
}

std::string VersionText() { return std::string("spectrel ") + SPECTREL_VERSION; }

std::string ToolUsage() {
  std::string usage = "usage: spectrel COMMAND [options] [arguments]\n       spectrel --version\n\ncommands:\n";
  for (const Command& c : RegisteredCommands()) {
    std::string line = std::string("  ") + c.name;
    line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
    usage += line + c.summary + "\n";
  }
  return usage + "\n'spectrel COMMAND --help' describes a command.\n";
}

int RunCommand(const std::string& name, const std::vector<std::string>& args) {
  const Command* found = nullptr;
  for (const Command& c : Registry()) {
    if (name == c.name) found = &c;
  }
  if (!found) {
    std::fprintf(stderr, "spectrel: %s: unknown command (try 'spectrel --help')\n", OneLine(name).c_str());
    return ExitFailed;
  }
  std::string error;
  bool done = false;
  try {
    ParsedArguments parsed;
    done = ParseArguments(args, found->table().Options(), &parsed, &error);
    if (done && parsed.Has(HelpOption().name)) {
      std::fputs(HelpText(found->table()).c_str(), stdout);
    } else if (done) {
      done = found->run(parsed, &error);
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  // Whatever went to standard output must have arrived.
  if (done && std::fflush(stdout) != 0) {
    done = false;
    error = "standard output: cannot be written";
  }
  if (done) return ExitOk;
  std::fprintf(stderr, "spectrel %s: %s\n", found->name, OneLine(error.empty() ? "failed" : error).c_str());
  return ExitFailed;
}
