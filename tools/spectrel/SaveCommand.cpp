// spectrel save: the configured control saved as a container keeps it with its document.
#include <cstdio>
#include <memory>
#include <string>

#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/ControlHost.h"
#include "tools/spectrel/ControlOptions.h"
#include "tools/spectrel/OutputFile.h"
#include "tools/spectrel/SavedControl.h"

namespace {

const OptionGroup& SaveOwnOptions() {
  static const OptionGroup options{
      {.name = "stream", .help = "write the bare property stream instead of a compound file"},
  };
  return options;
}

const CommandTable& SaveTable() {
  static const CommandTable table{
      .usage = {"spectrel save [options] FILE", "spectrel save --stream [options] FILE"},
      .about = "Configures the control as the other commands do (--load first, then the options, then each --set "
               "in order) and saves it as a container keeps it in its document: a compound file whose root "
               "storage holds the control's \"Contents\" stream, or with --stream that property stream alone. "
               "FILE - writes to standard output. --load, render and levels read either form back; spectrel show "
               "prints what a file holds.",
      .groups = {&SaveOwnOptions(), &AnalysisOptions(), &PictureOptions()},
      .notes = "Bad input or options end with one line on standard error and exit status 2; no file is written "
               "then, and a file that was there is left as it was.",
      .operands = Completion::Files,
  };
  return table;
}

bool RunSave(const ParsedArguments& parsed, std::string* error) {
  if (parsed.Positional().size() != 1) {
    *error = parsed.Positional().empty() ? "a file to save to is needed (- for standard output)"
                                         : "one file to save to, not " + std::to_string(parsed.Positional().size());
    return false;
  }
  const std::string& path = parsed.Positional()[0];
  ControlSettings settings;
  if (!ReadControlSettings(parsed, &settings, error)) return false;

  ControlHost host(settings.dpi);
  if (!host.Create(settings.width, settings.height, error)) return false;
  if (!ApplyControlSettings(settings, host.Control(), error)) return false;
  std::vector<BYTE> bytes;
  if (!SaveControl(host.Control(), !parsed.Has("stream"), &bytes, error)) return false;
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, error);
  return out && out->Write(bytes.data(), bytes.size(), error) && out->Commit(error);
}

const CommandRegistration Save{{"save", "save the configured control as a compound file or a property stream", RunSave, SaveTable}};

}  // namespace
