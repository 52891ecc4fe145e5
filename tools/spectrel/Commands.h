// The spectrel subcommands. Each takes the arguments after its name and returns the process's
// exit status: 0 on success, 2 for bad input or options (after one line on standard error),
// 1 when the work itself fails.
#pragma once

#include <string>
#include <vector>

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitBadInput = 2;

int RunLevels(const std::vector<std::string>& args);
extern const char* const LevelsUsage;
int RunRender(const std::vector<std::string>& args);
extern const char* const RenderUsage;
int RunSheet(const std::vector<std::string>& args);
int RunView(const std::vector<std::string>& args);
extern const char* const ViewUsage;
