#include <cstdio>
#include <memory>
#include <string>

#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/ControlOptions.h"
#include "tools/spectrel/InputOptions.h"
#include "tools/spectrel/LevelsHost.h"
#include "tools/spectrel/OutputFile.h"

namespace {

const OptionGroup& LevelsOwnOptions() {
  static const OptionGroup options{
      {.name = "at",
       .value = "TIME",
       .help = "the block starting at TIME (seconds, or [[HH:]MM:]SS[.frac] like 1:30) is the last one sent, and "
               "the moment the shown levels are taken (default: the last full block is the last, and the moment is "
               "the end of the input)"},
      {.name = "shown", .help = "add the shown levels as columns"},
      {.name = "out",
       .value = "FILE",
       .help = "write the CSV to FILE instead of standard output",
       .shortName = 'o',
       .completion = Completion::Files},
  };
  return options;
}

const CommandTable& LevelsTable() {
  static const CommandTable table{
      .usage = {"spectrel levels [options] [INPUT]", "spectrel levels [options] --capture SOURCE --duration TIME"},
      .about = std::string("Analyses audio as a host drives the control and prints the spectrum levels of the last "
                           "block sent, as CSV: bin,hz,left_db[,right_db], one row per bin 1 ... N/2-1. With "
                           "--shown the levels the control shows at that moment follow: "
                           "left_shown_db[,right_shown_db], the smoothed levels after a refresh tick every 30 ms "
                           "of audio time.\n\n") +
               InputUsage,
      .groups = {&InputOptions(), &TimedCaptureOptions(), &AnalysisOptions(), &LevelsOwnOptions()},
      .notes = "Bad input or options end with one line on standard error and exit status 2.",
      .operands = Completion::Files,
  };
  return table;
}

// The level vectors are indexed without a check, so those for the channels in use need at least
// N/2 entries, and the shown ones too when shown is set.
std::string FormatCsv(const LevelsResult& r, bool shown) {
  const bool stereo = r.channels == 2;
  std::string out = stereo ? "bin,hz,left_db,right_db" : "bin,hz,left_db";
  if (shown) out += stereo ? ",left_shown_db,right_shown_db" : ",left_shown_db";
  out += "\n";
  char line[256];
  // An analysis size of 1024 gives rows 1 to 511; bin 0 is skipped because it holds no level.
  for (long k = 1; k < r.analysisSize / 2; ++k) {
    // Converting k first makes the whole expression floating point: bin 1 at 44100 Hz and size
    // 1024 is 43.06640625 Hz, where integer division would give 43.
    const double hz = static_cast<double>(k) * r.rate / r.analysisSize;
    // Nine significant digits are enough to restore a float exactly. The longest possible row
    // stays far below the 256 bytes of line, so len is also the number of characters stored.
    int len = stereo ? std::snprintf(line, sizeof line, "%ld,%.12g,%.9g,%.9g", k, hz, static_cast<double>(r.left[k]),
                                     static_cast<double>(r.right[k]))
                     : std::snprintf(line, sizeof line, "%ld,%.12g,%.9g", k, hz, static_cast<double>(r.left[k]));
    out.append(line, static_cast<std::size_t>(len));
    if (shown) {
      len = stereo ? std::snprintf(line, sizeof line, ",%.9g,%.9g", static_cast<double>(r.leftShown[k]),
                                   static_cast<double>(r.rightShown[k]))
                   : std::snprintf(line, sizeof line, ",%.9g", static_cast<double>(r.leftShown[k]));
      out.append(line, static_cast<std::size_t>(len));
    }
    out += "\n";
  }
  return out;
}

bool RunLevels(const ParsedArguments& parsed, std::string* error) {
  LevelsRequest request;
  if (auto at = parsed.Value("at")) {
    double seconds = 0;
    if (!ParseTime("at", *at, &seconds, error)) return false;
    request.at = seconds;
  }
  if (!ReadControlSettings(parsed, &request.control, error)) return false;
  InputSettings input;
  std::unique_ptr<AudioSource> source;
  std::string name;
  if (!OpenInput(parsed, &input, &source, &name, error)) return false;
  request.blockFrames = input.blockFrames;
  std::unique_ptr<OutputFile> out = OutputFile::Open(parsed.Value("out").value_or("-"), error);
  if (!out) return false;

  LevelsResult result;
  if (!DriveLevels(request, *source, &result, error)) {
    *error = AboutInput(name, *error);
    return false;
  }
  // A failed run drops the output, which leaves a file that was there as it was.
  const std::string csv = FormatCsv(result, parsed.Has("shown"));
  return out->Write(csv.data(), csv.size(), error) && out->Commit(error);
}

const CommandRegistration Levels{{"levels", "print the spectrum levels of audio as CSV", RunLevels, LevelsTable}};

}  // namespace
