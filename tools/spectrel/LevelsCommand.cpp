#include <cstdio>
#include <memory>
#include <string>

#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/Commands.h"
#include "tools/spectrel/DemoSignal.h"
#include "tools/spectrel/LevelsHost.h"

const char* const LevelsUsage =
    "usage: spectrel levels [options] [INPUT]\n"
    "\n"
    "Analyses audio as a host drives the control and prints the spectrum levels of the last\n"
    "block sent, as CSV: bin,hz,left_db[,right_db], one row per bin 1 ... N/2-1.\n"
    "\n"
    "INPUT is a sound file (WAV, FLAC, Ogg and whatever else libsndfile reads; other sample\n"
    "formats are converted to 16 bits; of more than two channels the first two are used), or -\n"
    "for raw signed 16-bit little-endian PCM on standard input. Without INPUT a built-in demo\n"
    "signal is analysed: 4 s of stereo with tones, a sweep and noise.\n"
    "\n"
    "options:\n"
    "  --size N          analysis size: 64, 256, 1024 (default), 4096 or 16384\n"
    "  --window W        none (default), welch, bartlett, hanning or hamming\n"
    "  --mono            analyse one channel: stereo frames are mixed to their mean\n"
    "  --block FRAMES    frames per block sent (default: the analysis size)\n"
    "  --at SECONDS      the block starting at that time is the last one sent\n"
    "                    (default: the last full block)\n"
    "  --rate HZ         sample rate of raw input (default 44100)\n"
    "  --channels C      channels of raw input, 1 or 2 (default 2)\n"
    "  --out FILE        write the CSV to FILE instead of standard output\n"
    "  --help            print this text\n"
    "\n"
    "Bad input or options end with one line on standard error and exit status 2.\n";

namespace {

constexpr long long MaxBlockFrames = 1 << 20;  // keeps a block's memory bounded
constexpr long long MaxRawRate = 1000000;

int BadInput(const std::string& message) {
  std::fprintf(stderr, "spectrel levels: %s\n", message.c_str());
  return ExitBadInput;
}

bool ParseWindow(const std::string& text, long* window) {
  const char* names[] = {"none", "welch", "bartlett", "hanning", "hamming"};
  for (long i = 0; i < 5; ++i) {
    if (text == names[i]) {
      *window = i;
      return true;
    }
  }
  return false;
}

std::string FormatCsv(const LevelsResult& r) {
  std::string out = r.channels == 2 ? "bin,hz,left_db,right_db\n" : "bin,hz,left_db\n";
  char line[128];
  for (long k = 1; k < r.analysisSize / 2; ++k) {
    const double hz = static_cast<double>(k) * r.rate / r.analysisSize;
    int len = r.channels == 2 ? std::snprintf(line, sizeof line, "%ld,%.12g,%.9g,%.9g\n", k, hz,
                                              static_cast<double>(r.left[k]), static_cast<double>(r.right[k]))
                              : std::snprintf(line, sizeof line, "%ld,%.12g,%.9g\n", k, hz, static_cast<double>(r.left[k]));
    out.append(line, static_cast<std::size_t>(len));
  }
  return out;
}

}  // namespace

int RunLevels(const std::vector<std::string>& args) {
  const std::vector<KnownOption> known = {{"size", true},  {"window", true},   {"mono", false}, {"block", true},
                                         {"at", true},    {"rate", true},     {"channels", true}, {"out", true},
                                         {"help", false}};
  ParsedArguments parsed;
  std::string error;
  if (!ParseArguments(args, known, &parsed, &error)) return BadInput(error);
  if (parsed.Has("help")) {
    std::fputs(LevelsUsage, stdout);
    return ExitOk;
  }
  if (parsed.Positional().size() > 1) return BadInput(parsed.Positional()[1] + ": only one input can be analysed");

  LevelsRequest request;
  long long value = 0;
  if (auto size = parsed.Value("size")) {
    if (!ParseWholeNumber("size", *size, 1, 1 << 30, &value, &error)) return BadInput(error);
    if (value != 64 && value != 256 && value != 1024 && value != 4096 && value != 16384) {
      return BadInput("--size: " + *size + " is not an analysis size (64, 256, 1024, 4096 or 16384)");
    }
    request.analysisSize = static_cast<long>(value);
  }
  if (auto window = parsed.Value("window")) {
    if (!ParseWindow(*window, &request.window)) {
      return BadInput("--window: '" + *window + "' is not one of none, welch, bartlett, hanning, hamming");
    }
  }
  if (auto block = parsed.Value("block")) {
    if (!ParseWholeNumber("block", *block, 2, MaxBlockFrames, &value, &error)) return BadInput(error);
    request.blockFrames = value;
  }
  if (auto at = parsed.Value("at")) {
    double seconds = 0;
    if (!ParseNonNegativeReal("at", *at, &seconds, &error)) return BadInput(error);
    request.at = seconds;
  }

  const std::string input = parsed.Positional().empty() ? "" : parsed.Positional()[0];
  const bool raw = input == "-";
  if (!raw && (parsed.Has("rate") || parsed.Has("channels"))) {
    return BadInput(std::string(parsed.Has("rate") ? "--rate" : "--channels") + ": only applies to raw input (-)");
  }
  std::unique_ptr<AudioSource> source;
  if (raw) {
    long long rate = 44100, channels = 2;
    if (auto r = parsed.Value("rate"); r && !ParseWholeNumber("rate", *r, 1, MaxRawRate, &rate, &error)) return BadInput(error);
    if (auto c = parsed.Value("channels"); c && !ParseWholeNumber("channels", *c, 1, 2, &channels, &error)) return BadInput(error);
    source = OpenRawInput(static_cast<int>(rate), static_cast<int>(channels));
  } else if (input.empty()) {
    source = OpenDemoSignal();
  } else {
    source = OpenSoundFile(input, &error);
    if (!source) return BadInput(error);
  }
  if (parsed.Has("mono") && source->Channels() == 2) source = MixToMono(std::move(source));

  LevelsResult result;
  if (!DriveLevels(request, *source, &result, &error)) {
    const std::string name = raw ? "standard input" : input.empty() ? "demo signal" : input;
    return BadInput(error.rfind("--", 0) == 0 || error.find(':') != std::string::npos ? error : name + ": " + error);
  }
  const std::string csv = FormatCsv(result);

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
