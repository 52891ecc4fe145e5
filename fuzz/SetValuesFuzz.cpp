// The control-setting options as a command line gives them (one argument per line): parsed,
// read, put to a control and drawn. Options that name files or modules are left out, so an
// input never reads from the disk or loads code.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzControl.h"
#include "tools/spectrel/ControlOptions.h"

namespace {

std::vector<Option> FuzzedOptions() {
  std::vector<Option> known;
  for (const Option& option : AnalysisOptions()) {
    if (option.name != "load" && option.name != "module") known.push_back(option);
  }
  for (const Option& option : PictureOptions()) known.push_back(option);
  return known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Option> known = FuzzedOptions();
  std::vector<std::string> args;
  std::stringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ParsedArguments parsed;
  ControlSettings settings;
  std::string error;
  if (!ParseArguments(args, known, &parsed, &error) || !ReadControlSettings(parsed, &settings, &error)) {
    if (error.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  GdiSetScreenResolution(settings.dpi, settings.dpi);
  FuzzControl control(settings.width, settings.height);
  if (!ApplyControlSettings(settings, control.Control(), &error) && error.empty()) __builtin_trap();
  control.Draw();
  GdiSetScreenResolution(96, 96);
  return 0;
}
