// The spectrel subcommands. Each lives in a file of its own and registers itself there with a
// CommandRegistration at namespace scope, so a new command is a new file:
//
//   bool RunSave(const std::vector<std::string>& args, std::string* error);
//   const CommandRegistration SaveCommand{{"save", "save the control's properties", RunSave}};
//
// A command gets the arguments after its name. It returns true when it did its job (exit status
// 0) and false with a message when it could not: the tool then prints "spectrel NAME: message" as
// the one line on standard error and exits with status 2, whatever the failure (bad options, an
// unreadable input, a file that cannot be written).
#pragma once

#include <string>
#include <vector>

constexpr int ExitOk = 0;
constexpr int ExitFailed = 2;

struct Command {
  const char* name;
  const char* summary;  // one line for the tool's usage
  bool (*run)(const std::vector<std::string>& args, std::string* error);
};

class CommandRegistration {
 public:
  explicit CommandRegistration(const Command& command);
};

// Every registered command, by name.
std::vector<Command> RegisteredCommands();

// Runs the named command as the tool does: its message printed as one line, its exit status
// returned; an unknown name is a failure too.
int RunCommand(const std::string& name, const std::vector<std::string>& args);
