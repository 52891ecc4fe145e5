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

const char* const SaveUsage =
    "usage: spectrel save [options] FILE\n"
    "       spectrel save --stream [options] FILE\n"
    "\n"
    "Configures the control as the other commands do (--load first, then the options, then each\n"
    "--set in order) and saves it as a container keeps it in its document: a compound file whose\n"
    "root storage holds the control's \"Contents\" stream, or with --stream that property stream\n"
    "alone. FILE - writes to standard output. --load, render and levels read either form back;\n"
    "spectrel show prints what a file holds.\n"
    "\n"
    "options:\n"
    "  --stream          write the bare property stream instead of a compound file\n";

const char* const SaveTrailer =
    "  --help            print this text\n"
    "\n"
    "Bad input or options end with one line on standard error and exit status 2; no file is\n"
    "written then, and a file that was there is left as it was.\n";

// Builds the control from the same settings as render, but plays no audio and draws nothing: it
// goes straight from the applied settings to the saved bytes.
bool RunSave(const std::vector<std::string>& args, std::string* error) {
  // Starts from the shared analysis and picture options, so that a setting is spelled the same
  // here as in the other commands. Only --stream and --help are added.
  std::vector<KnownOption> known = AnalysisOptions();
  for (const KnownOption& option : PictureOptions()) known.push_back(option);
  known.insert(known.end(), {{"stream", false}, {"help", false}});
  ParsedArguments parsed;
  if (!ParseArguments(args, known, &parsed, error)) return false;
  if (parsed.Has("help")) {
    std::fputs(SaveUsage, stdout);
    std::fputs(AnalysisOptionsUsage, stdout);
    std::fputs(PictureOptionsUsage, stdout);
    std::fputs(SaveTrailer, stdout);
    return true;
  }
  // Exactly one name is required. There is no default, and with several the message gives the
  // count, as in "one file to save to, not 2".
  if (parsed.Positional().size() != 1) {
    *error = parsed.Positional().empty() ? "a file to save to is needed (- for standard output)"
                                         : "one file to save to, not " + std::to_string(parsed.Positional().size());
    return false;
  }
  const std::string& path = parsed.Positional()[0];
  ControlSettings settings;
  // Read before the control is created, because its size and resolution come from here.
  if (!ReadControlSettings(parsed, &settings, error)) return false;

  ControlHost host(settings.dpi);
  if (!host.Create(settings.width, settings.height, error)) return false;
  // Must precede SaveControl, which stores the control's state as it is at that moment.
  if (!ApplyControlSettings(settings, host.Control(), error)) return false;
  std::vector<BYTE> bytes;
  // The third form of the choice is not needed: true asks for the compound file, and --stream
  // turns it to false for the bare stream. The bytes are complete in memory before FILE is opened,
  // so a control that can't be saved never touches it.
  if (!SaveControl(host.Control(), !parsed.Has("stream"), &bytes, error)) return false;
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, error);
  // Stops at the first failure, so a partial write is never committed; error then holds the reason
  // of the step that failed.
  return out && out->Write(bytes.data(), bytes.size(), error) && out->Commit(error);
}

const CommandRegistration Save{{"save", "save the configured control as a compound file or a property stream", RunSave}};

}  // namespace
