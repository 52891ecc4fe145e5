#include <cstdio>
#include <memory>
#include <string>

#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/Commands.h"
#include "tools/spectrel/InputOptions.h"
#include "tools/spectrel/LevelsHost.h"

const char* const LevelsUsage =
    "usage: spectrel levels [options] [INPUT]\n"
    "\n"
    "Analyses audio as a host drives the control and prints the spectrum levels of the last\n"
    "block sent, as CSV: bin,hz,left_db[,right_db], one row per bin 1 ... N/2-1. With --shown\n"
    "the levels the control shows at that moment follow: left_shown_db[,right_shown_db], the\n"
    "smoothed levels after a refresh tick every 30 ms of audio time.\n"
    "\n";

namespace {

const char* const LevelsOptionsUsage =
    "  --at SECONDS      the block starting at that time is the last one sent, and the moment\n"
    "                    the shown levels are taken (default: the last full block is the last,\n"
    "                    and the moment is the end of the input)\n"
    "  --shown           add the shown levels as columns\n"
    "  --out FILE        write the CSV to FILE instead of standard output\n"
    "  --help            print this text\n"
    "\n"
    "Bad input or options end with one line on standard error and exit status 2.\n";

int BadInput(const std::string& message) {
  std::fprintf(stderr, "spectrel levels: %s\n", message.c_str());
  return ExitBadInput;
}

std::string FormatCsv(const LevelsResult& r, bool shown) {
  const bool stereo = r.channels == 2;
  std::string out = stereo ? "bin,hz,left_db,right_db" : "bin,hz,left_db";
  if (shown) out += stereo ? ",left_shown_db,right_shown_db" : ",left_shown_db";
  out += "\n";
  char line[256];
  for (long k = 1; k < r.analysisSize / 2; ++k) {
    const double hz = static_cast<double>(k) * r.rate / r.analysisSize;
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

}  // namespace

int RunLevels(const std::vector<std::string>& args) {
  std::vector<KnownOption> known = InputOptions();
  known.insert(known.end(), {{"at", true}, {"shown", false}, {"out", true}, {"help", false}});
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, known, &parsed, &error)) return BadInput(error);
  if (parsed.Has("help")) {
    std::fputs(LevelsUsage, stdout);
    std::fputs(InputUsage, stdout);
    std::fputs("\noptions:\n", stdout);
    std::fputs(InputOptionsUsage, stdout);
    std::fputs(LevelsOptionsUsage, stdout);
    return ExitOk;
  }

  LevelsRequest request;
  if (auto at = parsed.Value("at")) {
    double seconds = 0;
    if (!ParseNonNegativeReal("at", *at, &seconds, &error)) return BadInput(error);
    request.at = seconds;
  }
  InputSettings settings;
  std::unique_ptr<AudioSource> source;
  std::string name;
  if (!OpenInput(parsed, &settings, &source, &name, &error)) return BadInput(error);
  request.analysisSize = settings.analysisSize;
  request.window = settings.window;
  request.blockFrames = settings.blockFrames;
  request.sets = settings.sets;

  LevelsResult result;
  if (!DriveLevels(request, *source, &result, &error)) {
    return BadInput(error.rfind("--", 0) == 0 || error.find(':') != std::string::npos ? error : name + ": " + error);
  }
  const std::string csv = FormatCsv(result, parsed.Has("shown"));

  // The output file is opened only now, so that a failed run leaves it as it was.
  if (auto out = parsed.Value("out")) {
    std::FILE* file = std::fopen(out->c_str(), "wb");
    if (!file) return BadInput(*out + ": cannot be written");
    bool ok = std::fwrite(csv.data(), 1, csv.size(), file) == csv.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, "spectrel levels: %s: write failed\n", out->c_str());
      return ExitFailure;
    }
  } else if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "spectrel levels: standard output: write failed\n");
    return ExitFailure;
  }
  return ExitOk;
}
