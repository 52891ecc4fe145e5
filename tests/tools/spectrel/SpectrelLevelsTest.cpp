// Runs the built spectrel binary on small generated files and checks what it prints.
#include <string>
#include <vector>

#include "SpectrelFixture.h"

namespace {

class SpectrelLevels : public SpectrelFixture {};

// Turns one vector per channel into frame order: {1,2} and {3,4} become 1,3,2,4. The first channel
// sets the frame count and c[i] is unchecked, so there must be at least one channel and no other
// may be shorter than the first.
std::vector<short> Interleave(const std::vector<std::vector<short>>& channels) {
  std::vector<short> v;
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (const auto& c : channels) v.push_back(c[i]);
  }
  return v;
}

// The newline that ends the text adds no extra entry: "a\nb\n" gives two lines and empty text
// gives none. A blank line in between does count, so a size of 1 really means a single line of
// output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The level columns of a CSV row.
std::vector<double> Levels(const std::string& row) {
  std::vector<double> values;
  std::stringstream s(row);
  std::string cell;
  for (int col = 0; std::getline(s, cell, ','); ++col) {
    // Columns 0 and 1 hold the bin and its frequency, so index 0 of the result is the left level.
    // std::stod throws on text, so the header row must not be passed in.
    if (col >= 2) values.push_back(std::stod(cell));
  }
  return values;
}

// The bin of the highest level in a column (0 = left, 1 = right).
int PeakBin(const std::vector<std::string>& lines, std::size_t column) {
  int best = -1;
  double level = -1e9;
  // Row 0 is the header and the first data row is bin 1, so the line index is also the bin number.
  // With a header alone the result stays -1; on a tie the lower bin wins.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    double v = Levels(lines[i]).at(column);
    if (v > level) {
      level = v;
      best = static_cast<int>(i);
    }
  }
  return best;
}

TEST_F(SpectrelLevels, FullScaleSineOnBin64ReadsZeroDecibels) {
  WriteSound("sine.wav", Tone(1024, 64, 1024), 1);
  Outcome r = Spectrel("levels '" + Path("sine.wav") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  // The header plus bins 1 to 511: half of 1024, with no row for bin 0.
  ASSERT_EQ(lines.size(), 512u);
  EXPECT_EQ(lines[0], "bin,hz,left_db");
  // 64 · 44100 / 1024 = 2756.25 Hz. The compared prefix is 11 characters long and ends at the
  // comma before the level.
  EXPECT_EQ(lines[64].substr(0, 11), "64,2756.25,");
  EXPECT_NEAR(Levels(lines[64])[0], 0.0, 0.01);
  EXPECT_LT(Levels(lines[100])[0], -60.0);
}

TEST_F(SpectrelLevels, LevelsRoundTripAsSinglePrecision) {
  // 10.3 cycles per block fall between two bins, so the tone spreads over many bins and gives
  // levels with long fractions to print.
  WriteSound("sine.wav", Tone(1024, 10.3, 1024, 20000), 1);
  Outcome r = Spectrel("levels --window hanning '" + Path("sine.wav") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& line : Lines(r.out)) {
    if (line[0] == 'b') continue;
    const std::string cell = line.substr(line.rfind(',') + 1);
    float value = std::strtof(cell.c_str(), nullptr);
    char again[32];
    // Nine significant digits are enough to restore any float exactly. Reading the cell as a float
    // and printing it again must give the same text, so a cell with more or fewer digits than this
    // format yields would fail.
    std::snprintf(again, sizeof again, "%.9g", static_cast<double>(value));
    ASSERT_EQ(cell, again);
  }
}

TEST_F(SpectrelLevels, StereoFilesGiveTwoColumnsAndMonoMixesThem) {
  WriteSound("stereo.wav", Interleave({Tone(1024, 50, 1024, 16000), Tone(1024, 80, 1024, 16000)}), 2);
  Outcome stereo = Spectrel("levels '" + Path("stereo.wav") + "'");
  ASSERT_EQ(stereo.status, 0) << stereo.err;
  std::vector<std::string> lines = Lines(stereo.out);
  EXPECT_EQ(lines[0], "bin,hz,left_db,right_db");
  EXPECT_EQ(PeakBin(lines, 0), 50);
  EXPECT_EQ(PeakBin(lines, 1), 80);

  Outcome mono = Spectrel("levels --mono '" + Path("stereo.wav") + "'");
  ASSERT_EQ(mono.status, 0) << mono.err;
  lines = Lines(mono.out);
  // The mix goes into a single column that keeps the left heading, so index 0 reads it below.
  EXPECT_EQ(lines[0], "bin,hz,left_db");
  // Each tone at half amplitude in the mix: about −12 dB each below full scale.
  EXPECT_NEAR(Levels(lines[50])[0], 20 * std::log10(8000.0 / 32767), 0.05);
  EXPECT_NEAR(Levels(lines[80])[0], 20 * std::log10(8000.0 / 32767), 0.05);
}

// A 5.1 file with a tone of its own in each channel, read by libsndfile from the file and by
// FFmpeg from standard input: the front pair as it is, the centre into both sides and each
// surround into its own at -3 dB, the LFE dropped, and the mix said once.
TEST_F(SpectrelLevels, MoreChannelsAreMixedDownToStereo) {
  const int bins[6] = {50, 80, 120, 30, 160, 200};  // FL FR FC LFE BL BR
  std::vector<std::vector<short>> channels;
  for (int bin : bins) channels.push_back(Tone(1024, bin, 1024, 9000));
  WriteSound("six.wav", Interleave(channels), 6);
  const double full = 20 * std::log10(9000.0 / 32767), lowered = 20 * std::log10(9000.0 * std::sqrt(0.5) / 32767);
  const Outcome read[] = {Spectrel("levels '" + Path("six.wav") + "'"), Spectrel("levels -", Path("six.wav"))};
  for (const Outcome& r : read) {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("6 channels mixed down to stereo (centre and surrounds at -3 dB, LFE dropped)"),
              std::string::npos) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines[0], "bin,hz,left_db,right_db");
    const struct {
      int bin;
      double left, right;  // expected levels; below -100 for none
    } heard[] = {{50, full, -200}, {80, -200, full}, {120, lowered, lowered}, {30, -200, -200},
                 {160, lowered, -200}, {200, -200, lowered}};
    for (const auto& h : heard) {
      const std::vector<double> levels = Levels(lines[h.bin]);
      for (int side = 0; side < 2; ++side) {
        const double want = side == 0 ? h.left : h.right;
        if (want < -100) {
          EXPECT_LT(levels[side], -100.0) << "bin " << h.bin << " side " << side;
        } else {
          EXPECT_NEAR(levels[side], want, 0.01) << "bin " << h.bin << " side " << side;
        }
      }
    }
  }
  EXPECT_EQ(read[0].out, read[1].out);
}

TEST_F(SpectrelLevels, RawInputAndOtherFormatsMatchTheWaveFile) {
  std::vector<short> tone = Tone(2048, 37, 1024, 12000);
  WriteSound("tone.wav", tone, 1, 22050);
  WriteSound("tone.flac", tone, 1, 22050, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  {
    // The inner scope closes the stream, so all bytes are on disk before the program reads them.
    std::ofstream raw(Path("tone.raw"), std::ios::binary);
    for (short s : tone) {
      // Each sample is written as two bytes, low byte first: -2 is 0xFFFE and goes out as FE, FF.
      raw.put(static_cast<char>(s & 0xFF));
      raw.put(static_cast<char>((s >> 8) & 0xFF));
    }
  }
  Outcome wav = Spectrel("levels --size 256 '" + Path("tone.wav") + "'");
  Outcome flac = Spectrel("levels --size 256 '" + Path("tone.flac") + "'");
  // Raw samples carry no header, so the rate and channel count come from options. The rate also
  // decides the hz column, so a wrong one would break the text comparison below.
  Outcome raw = Spectrel("levels --size 256 --rate 22050 --channels 1 -", Path("tone.raw"));
  ASSERT_EQ(wav.status, 0) << wav.err;
  EXPECT_EQ(flac.status, 0) << flac.err;
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(Lines(wav.out).size(), 128u);
  // FLAC is lossless, so the decoded samples are identical and the output must match to the byte,
  // not just closely.
  EXPECT_EQ(flac.out, wav.out);
  EXPECT_EQ(raw.out, wav.out);
}

TEST_F(SpectrelLevels, AtChoosesTheLastBlockSent) {
  // At 8192 samples per second the file lasts one second and the tone changes at sample 4096,
  // which is 0.5 s. So 0.3 s (sample 2457) must still read bin 32, while 0.5 s must already read
  // bin 100.
  std::vector<short> first = Tone(4096, 32, 1024, 20000), second = Tone(4096, 100, 1024, 20000);
  std::vector<short> both = first;
  both.insert(both.end(), second.begin(), second.end());
  WriteSound("two.wav", both, 1, 8192);
  const std::string file = " '" + Path("two.wav") + "'";
  const std::pair<std::string, int> cases[] = {{"", 100},        {"--at 0", 32},   {"--at 0.3", 32},
                                               {"--at 0.5", 100}, {"--at 0.9", 100}, {"--at 0.45 --block 512", 32}};
  for (const auto& [options, peak] : cases) {
    Outcome r = Spectrel("levels " + options + file);
    ASSERT_EQ(r.status, 0) << options << ": " << r.err;
    EXPECT_EQ(PeakBin(Lines(r.out), 0), peak) << options;
  }
}

TEST_F(SpectrelLevels, DemoSignalIsStereoAndTheSameEveryRun) {
  Outcome a = Spectrel("levels --window hanning");
  Outcome b = Spectrel("levels --window hanning");
  ASSERT_EQ(a.status, 0) << a.err;
  std::vector<std::string> lines = Lines(a.out);
  ASSERT_EQ(lines.size(), 512u);
  EXPECT_EQ(lines[0], "bin,hz,left_db,right_db");
  EXPECT_EQ(a.out, b.out);
  // The right channel's 1 kHz tone stands out: bin 23 lies at 990.5 Hz.
  EXPECT_NEAR(PeakBin(lines, 1), 23, 1);
}

TEST_F(SpectrelLevels, OutWritesTheFileAndNothingElse) {
  WriteSound("sine.wav", Tone(1024, 64, 1024), 1);
  Outcome r = Spectrel("levels --out '" + Path("levels.csv") + "' '" + Path("sine.wav") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(ReadFile(Path("levels.csv"))).size(), 512u);
}

TEST_F(SpectrelLevels, BadInputEndsWithOneLineAndStatusTwoAndLeavesOutAlone) {
  WriteSound("sine.wav", Tone(1024, 64, 1024), 1);
  WriteSound("one.wav", {5}, 1);
  { std::ofstream(Path("notes.txt")) << "these are not samples\n"; }
  const std::string sine = " '" + Path("sine.wav") + "'";
  // The sine lasts 1024 / 44100 s, about 23 ms, so --at 5 lies past its end. --rate is refused
  // beside a wave file, though raw input on "-" accepts it.
  const std::pair<std::string, std::string> cases[] = {
      {"--size 100" + sine, "--size"},
      {"--size big" + sine, "--size"},
      {"--window square" + sine, "--window"},
      {"--block 0" + sine, "--block"},
      {"--at -1" + sine, "--at"},
      {"--at soon" + sine, "--at"},
      {"--at 5" + sine, "--at"},
      {"--bogus" + sine, "--bogus"},
      {"--size" , "--size"},
      {"--rate 8000" + sine, "--rate"},
      {"--channels 3 -", "--channels"},
      {"'" + Path("missing.wav") + "'", "missing.wav"},
      {"'" + Path("notes.txt") + "'", "notes.txt"},
      {"'" + Path("one.wav") + "'", "one.wav"},
      {sine + sine, "only one input"},
  };
  // kept.csv is written afresh for each case, so one that damaged it could not affect the next.
  for (const auto& [args, named] : cases) {
    { std::ofstream(Path("kept.csv")) << "keep"; }
    // args come last, so the bare "--size" case ends the command line with its value absent.
    Outcome r = Spectrel("levels --out '" + Path("kept.csv") + "' " + args);
    EXPECT_EQ(r.status, 2) << args;
    std::vector<std::string> errLines = Lines(r.err);
    // This has to be an ASSERT: the next check indexes errLines[0], which does not exist if
    // nothing was printed.
    ASSERT_EQ(errLines.size(), 1u) << args << ": " << r.err;
    EXPECT_NE(errLines[0].find(named), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(ReadFile(Path("kept.csv")), "keep") << args;
  }
}

TEST_F(SpectrelLevels, DamagedFilesGiveOneLineOfTheToolsOwnAndDecodersSayNothing) {
  SF_INFO mp3{};
  mp3.samplerate = 44100;
  mp3.channels = 1;
  mp3.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  // Whether MPEG can be written depends on how libsndfile was built. The check looks at rate and
  // channels as well as format, so all three are set first.
  if (!sf_format_check(&mp3)) GTEST_SKIP() << "this libsndfile writes no MPEG";
  WriteSound("tone.mp3", Tone(44100, 440, 44100, 10000), 1, 44100, mp3.format);
  const std::string whole = ReadFile(Path("tone.mp3"));
  // Makes sure that the 300-byte and 4-byte cuts below really shorten the file.
  ASSERT_GT(whole.size(), 3000u);
  // Damage that the decoder resyncs over, damage that leaves no stream, and no stream at all.
  std::string flipped = whole;
  // Inverts every 97th byte from offset 200 on (200, 297, 394 and so forth), leaving the start of
  // the file intact.
  for (std::size_t i = 200; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(~flipped[i]);
  std::string noise(4096, '\0');
  // Plain arithmetic on the index, so the noise is the same in every run: byte 0 is 0 and byte 1
  // is 187.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  struct Case {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"flipped.mp3", flipped, 0},
      {"cut.mp3", whole.substr(0, 300), 2},
      {"head.mp3", whole.substr(0, 4), 2},
      {"noise.mp3", noise, 2},
  };
  for (const Case& c : cases) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the run.
    std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
    Outcome r = Spectrel("levels" + std::string(" '") + Path(c.name) + "'");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    // Damage that can be read past counts as success, and then nothing at all may reach standard
    // error, including the decoder's own messages.
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << c.name;
      continue;
    }
    ASSERT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
    // rfind with position 0 can match only at the start, so the line must begin with the command
    // and the file's path.
    EXPECT_EQ(r.err.rfind("spectrel levels: " + Path(c.name) + ": ", 0), 0u) << r.err;
    // The file exists: a message saying otherwise would mislead.
    EXPECT_EQ(r.err.find("not exist"), std::string::npos) << r.err;
  }
}

TEST_F(SpectrelLevels, HelpDescribesTheCommands) {
  Outcome top = Spectrel("--help");
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("levels"), std::string::npos);
  Outcome levels = Spectrel("levels --help");
  EXPECT_EQ(levels.status, 0);
  EXPECT_NE(levels.out.find("--window"), std::string::npos);
  // An unknown command ends as bad input does, with status 2 and one line, and that line must
  // point the user to the help.
  for (const char* wrong : {"paint", ""}) {
    Outcome unknown = Spectrel(wrong);
    EXPECT_EQ(unknown.status, 2) << wrong;
    EXPECT_EQ(Lines(unknown.err).size(), 1u) << wrong << ": " << unknown.err;
    EXPECT_NE(unknown.err.find("spectrel --help"), std::string::npos) << unknown.err;
  }
}

}  // namespace
