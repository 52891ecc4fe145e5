// The spectrel subcommands. Each lives in a file of its own and registers itself there with a
// CommandRegistration at namespace scope, so a new command is a new file:
//
//   const CommandTable& SaveTable();  // its usage, what it does, its options (OptionTable.h)
//   bool RunSave(const ParsedArguments& parsed, std::string* error);
//   const CommandRegistration SaveCommand{{"save", "save the control's properties", RunSave, SaveTable}};
//
// The arguments after a command's name are parsed by its table; --help prints the help made from
// the table, and anything else goes to the command. It returns true when it did its job (exit
// status 0) and false with a message when it could not: the tool then prints "spectrel NAME:
// message" as the one line on standard error and exits with status 2, whatever the failure (bad
// options, an unreadable input, a file that cannot be written).
#pragma once

#include <string>
#include <vector>

#include "tools/spectrel/OptionTable.h"

constexpr int ExitOk = 0;
constexpr int ExitFailed = 2;

struct Command {
  const char* name;
  const char* summary;  // one line for the tool's usage
  bool (*run)(const ParsedArguments& parsed, std::string* error);
  // Made on first use, so that a table may take its words from other tables.
  const CommandTable& (*table)();
};

class CommandRegistration {
 public:
  explicit CommandRegistration(const Command& command);
};

// Every registered command, by name.
std::vector<Command> RegisteredCommands();

// What "spectrel --version" prints: "spectrel 2.0".
std::string VersionText();
// What "spectrel --help" prints: how the tool is called, and every command with its summary.
std::string ToolUsage();

// Runs the named command as the tool does: its arguments parsed, its help or its message printed
// (a message as one line), its exit status returned; an unknown name is a failure too.
int RunCommand(const std::string& name, const std::vector<std::string>& args);
