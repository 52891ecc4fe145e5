// Sound in every form a user has it, made at test time with sox and FFmpeg: each must read at
// its level through the built binary, from the file and from standard input, and damaged or
// lying files must end with a clear line or the sound that is there, in bounded memory and time.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "SpectrelFixture.h"

namespace {

// The peak of a levels CSV: its bin and the level of every channel there.
struct Peak {
  int bin = -1;
  std::vector<double> levels;
};

Peak PeakOf(const std::string& csv) {
  Peak peak;
  double best = -1e9;
  const std::vector<std::string> lines = Lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<double> levels;
    std::stringstream row(lines[i]);
    std::string cell;
    for (int col = 0; std::getline(row, cell, ','); ++col)
      if (col >= 2) levels.push_back(std::stod(cell));
    if (!levels.empty() && levels[0] > best) {
      best = levels[0];
      peak.bin = static_cast<int>(i);
      peak.levels = levels;
    }
  }
  return peak;
}

class SpectrelInput : public SpectrelFixture {
 protected:
  // A shell command that must succeed: the sox and FFmpeg runs that make the inputs.
  void Make(const std::string& command) const {
    Outcome r = Run(command);
    ASSERT_EQ(r.status, 0) << command << ": " << r.err;
  }
  // The two-second −3 dBFS sine at 1 kHz every input carries, as 16-bit mono WAV at rate. It
  // fades in and out over 50 ms, so that no lossy encoder's ringing at a sudden start goes past
  // full scale (AAC's sometimes does, and is then rightly said to clip).
  void MakeTone(const std::string& name, int rate, const std::string& format = "-b 16") const {
    Make("sox -n -r " + std::to_string(rate) + " -c 1 " + format + Quoted(name) +
         " synth 2 sine 1000 gain -3 fade 0.05 2 0.05");
  }
  void Encode(const std::string& from, const std::string& codec, const std::string& to) const {
    Make("ffmpeg -nostdin -loglevel error -y -i" + Quoted(from) + " " + codec + Quoted(to));
  }
  Outcome Levels(const std::string& name, bool fromStdin, const std::string& options = "--at 1") const {
    const std::string command = "levels --window hanning " + options;
    return fromStdin ? Spectrel(command + " -", Path(name)) : Spectrel(command + Quoted(name));
  }
};

// Bytes of a file with a box of an MP4 found by its path ("moov/trak/mdia/mdhd"): the offset of
// its payload, or 0.
std::size_t BoxPayload(const std::string& bytes, std::initializer_list<const char*> path) {
  std::size_t from = 0, to = bytes.size();
  for (const char* name : path) {
    std::size_t at = from, found = 0;
    while (at + 8 <= to) {
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
      const std::size_t size = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
      if (size < 8 || at + size > to) return 0;
      if (std::memcmp(b + 4, name, 4) == 0) {
        found = at + 8;
        to = at + size;
        break;
      }
      at += size;
    }
    if (!found) return 0;
    from = found;
  }
  return from;
}

void PutBigEndian32(std::string* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// Every form reads as its 16-bit copy at the same rate does (the same peak bin, the level within
// a tolerance), and the same from standard input, where the second reader decodes the
// container. Formats that are exact after 16 bits (floating point, 24 bits, FLAC) must agree to
// a hundredth of a dB; 8 bits and A-law carry their quantisation noise, under a tenth. Lossy
// codecs may move a steady tone by a few tenths of a dB (LAME's MP3 of this tone reads 0.45 dB
// low, and FFmpeg's own decoder agrees); 0.75 dB still tells them from every fault this guards
// against: a floating-point file read unscaled is 90 dB down, a lost centre or surround share 3 dB.
TEST_F(SpectrelInput, EveryFormReadsAtTheLevelOfItsSixteenBitCopy) {
  MakeTone("tone44.wav", 44100);
  MakeTone("tone48.wav", 48000);
  Make("sox" + Quoted("tone44.wav") + Quoted("silence.wav") + " vol 0");
  MakeTone("f32.wav", 44100, "-e floating-point -b 32");
  MakeTone("f64.wav", 44100, "-e floating-point -b 64");
  MakeTone("s24.wav", 44100, "-b 24");
  MakeTone("u8.wav", 44100, "-b 8");
  MakeTone("alaw.wav", 44100, "-e a-law");
  Make("sox" + Quoted("tone44.wav") + Quoted("tone.flac"));
  // 5.1 with the tone on the front pair: it reads as stereo does; then the same as AAC.
  Make("sox -M" + Quoted("tone44.wav") + Quoted("tone44.wav") + Quoted("silence.wav") + Quoted("silence.wav") +
       Quoted("silence.wav") + Quoted("silence.wav") + Quoted("six.wav"));
  // With the index first, as a stream must have it (see the cut and lying files for the other).
  Encode("tone44.wav", "-c:a aac -b:a 128k -movflags +faststart", "tone.m4a");
  Encode("six.wav", "-c:a aac -b:a 384k -movflags +faststart", "six.m4a");
  Encode("tone44.wav", "-c:a libmp3lame -b:a 128k", "tone.mp3");
  Encode("tone44.wav", "-c:a libopus -b:a 96k", "tone.opus");
  Encode("tone44.wav", "-c:a libopus -b:a 96k", "tone.webm");
  Encode("tone44.wav", "-c:a aac -b:a 128k -f matroska", "tone.mkv");
  // The tool's own videos, whose sound is the input's: AAC in MP4, Opus in WebM, FLAC in Matroska.
  for (const char* video : {"own.mp4", "own.webm", "own.mkv"}) {
    const Outcome r = Spectrel("render --fps 5 --geometry 96x64 --video" + Quoted(video) + Quoted("tone44.wav"));
    ASSERT_EQ(r.status, 0) << video << ": " << r.err;
  }

  const std::string mixed = "6 channels mixed down to stereo (centre and surrounds at -3 dB, LFE dropped)";
  const struct Case {
    const char* name;
    const char* reference;  // the 16-bit copy at the rate it decodes at
    double tolerance;       // dB
    const char* notice;     // what standard error holds, or nothing
  } cases[] = {
      {"f32.wav", "tone44.wav", 0.01, ""},        {"f64.wav", "tone44.wav", 0.01, ""},
      {"s24.wav", "tone44.wav", 0.01, ""},        {"u8.wav", "tone44.wav", 0.1, ""},
      {"alaw.wav", "tone44.wav", 0.1, ""},        {"tone.flac", "tone44.wav", 0.01, ""},
      {"six.wav", "tone44.wav", 0.01, mixed.c_str()},
      {"tone.m4a", "tone44.wav", 0.75, ""},       {"six.m4a", "tone44.wav", 0.75, mixed.c_str()},
      {"tone.mp3", "tone44.wav", 0.75, ""},       {"tone.opus", "tone48.wav", 0.75, ""},
      {"tone.webm", "tone48.wav", 0.75, ""},      {"tone.mkv", "tone44.wav", 0.75, ""},
      {"own.mp4", "tone44.wav", 0.75, ""},        {"own.webm", "tone48.wav", 0.75, ""},
      {"own.mkv", "tone44.wav", 0.01, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome reference = Levels(c.reference, false);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const Peak want = PeakOf(reference.out);
    // The anchor itself: the 16-bit −3 dBFS sine at 44.1 kHz reads about −9.3 dB in Hann's window.
    if (std::string(c.reference) == "tone44.wav") {
      EXPECT_NEAR(want.levels.at(0), -9.29, 0.01);
    }
    Peak fromFile;
    for (bool fromStdin : {false, true}) {
      SCOPED_TRACE(fromStdin ? "from standard input" : "from the file");
      const Outcome r = Levels(c.name, fromStdin);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string notice = *c.notice ? std::string("spectrel: ") +
                                                 (fromStdin ? "standard input" : Path(c.name)) + ": " + c.notice + "\n"
                                           : "";
      EXPECT_EQ(r.err, notice);
      const Peak got = PeakOf(r.out);
      EXPECT_EQ(got.bin, want.bin);
      for (double level : got.levels) EXPECT_NEAR(level, want.levels.at(0), c.tolerance);
      // Both readers decode the same sound.
      if (!fromStdin) fromFile = got;
      if (fromStdin) {
        ASSERT_EQ(got.levels.size(), fromFile.levels.size());
        for (std::size_t i = 0; i < got.levels.size(); ++i) EXPECT_NEAR(got.levels[i], fromFile.levels[i], 0.01);
      }
    }
  }
}

TEST_F(SpectrelInput, FloatingPointBeyondFullScaleIsClippedCountedAndSaidOnce) {
  // A full-scale sine on bin 64 reads 0 dB as its 16-bit form does; then samples beyond full
  // scale (and a NaN), and the two values at full scale that are not clipped.
  std::vector<float> samples(1024);
  for (int i = 0; i < 1024; ++i) samples[i] = static_cast<float>(std::sin(6.283185307179586 * 64 * i / 1024));
  for (int format : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
    SCOPED_TRACE(format);
    for (const bool damaged : {false, true}) {
      std::vector<float> written = samples;
      if (damaged) {
        for (int i : {3, 5, 77, 300}) written[i] = 1.5f;
        written[700] = -4.0f;
        written[701] = std::numeric_limits<float>::quiet_NaN();
        written[2] = 1.0f;
        written[4] = -1.0f;
      }
      SF_INFO info{};
      info.samplerate = 1024;
      info.channels = 1;
      info.format = SF_FORMAT_WAV | format;
      SNDFILE* f = sf_open(Path("float.wav").c_str(), SFM_WRITE, &info);
      ASSERT_NE(f, nullptr);
      sf_writef_float(f, written.data(), 1024);
      sf_close(f);
      const Outcome r = Spectrel("levels" + Quoted("float.wav"));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, damaged ? "spectrel: " + Path("float.wav") + ": 6 samples beyond full scale were clipped\n" : "");
      const Peak peak = PeakOf(r.out);
      EXPECT_EQ(peak.bin, 64);
      if (!damaged) {
        EXPECT_NEAR(peak.levels.at(0), 0.0, 0.01);
      }
    }
  }
}

// Without --rate or --channels, standard input that starts like no container is raw PCM as it
// always was, also when its first bytes happen to look like an MPEG frame; with them, it is raw
// whatever it starts with.
TEST_F(SpectrelInput, StandardInputIsRawUnlessItsFirstBytesNameAContainer) {
  std::vector<short> tone = Tone(8192, 1000, 44100, 20000);
  std::vector<short> stereo;
  for (short s : tone) stereo.insert(stereo.end(), {s, s});
  stereo[0] = -1025;  // 0xFF 0xFB: an MPEG audio sync word
  WriteSound("tone.wav", stereo, 2);
  {
    std::ofstream raw(Path("tone.raw"), std::ios::binary);
    for (short s : stereo) raw.put(static_cast<char>(s & 0xFF)).put(static_cast<char>((s >> 8) & 0xFF));
  }
  const Outcome file = Spectrel("levels" + Quoted("tone.wav"));
  const Outcome raw = Spectrel("levels -", Path("tone.raw"));
  ASSERT_EQ(file.status, 0) << file.err;
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(raw.out, file.out);
  EXPECT_EQ(ReadFile(Path("tone.raw")).substr(0, 2), "\xFF\xFB");

  // The WAV file itself, told to be raw: its header is read as samples.
  const Outcome told = Spectrel("levels --rate 44100 -", Path("tone.wav"));
  ASSERT_EQ(told.status, 0) << told.err;
  EXPECT_NE(told.out, file.out);
  EXPECT_EQ(Spectrel("levels -", Path("tone.wav")).out, file.out);
}

// A video without sound, a stream that starts like a container and is none, and lists that name
// other inputs: a concatenation list and a session description, which FFmpeg would open on the
// list's word (a file beside it, a network address). The tool opens nothing an input names.
TEST_F(SpectrelInput, AVideoWithoutSoundAnUnknownStreamAndListsOfOtherInputsEndWithOneLine) {
  Make("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 -c:v mpeg4" +
       Quoted("silent.mp4"));
  {
    std::ofstream(Path("riff.bin"), std::ios::binary) << "RIFF\x10\0\0\0JUNKJUNKJUNKJUNK";
  }
  WriteSound("tone.wav", Tone(8192, 1000, 44100), 1);
  std::ofstream(Path("list.ffconcat")) << "ffconcat version 1.0\nfile 'tone.wav'\n";
  std::ofstream(Path("session.sdp")) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                        "m=audio 5004 RTP/AVP 0\r\n";
  const std::string here = "cd '" + m_dir + "' && exec '" + SPECTREL_BINARY + "' ";
  const struct {
    std::string args, stdinFile, says;
  } cases[] = {
      {"levels" + Quoted("silent.mp4"), "", Path("silent.mp4") + ": holds no sound (mov,mp4,m4a,3gp,3g2,mj2)"},
      {"levels -", Path("silent.mp4"), "standard input: holds no sound (mov,mp4,m4a,3gp,3g2,mj2)"},
      {"levels -", Path("riff.bin"), "standard input: "},
      {"levels list.ffconcat", "", "list.ffconcat: names other files or addresses to read (concat), which the tool"},
      {"levels session.sdp", "", "session.sdp: names other files or addresses to read (sdp), which the tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Run(here + c.args, c.stdinFile);
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("spectrel levels: " + c.says, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A WAVE or AIFF file cut short gives the sound there is and says once where it stops, as a cut
// M4A does; a whole file, and one written through a pipe (whose header states no length), say
// nothing.
TEST_F(SpectrelInput, CutWaveAndAiffFilesGiveTheSoundThereAndSayWhereItStops) {
  MakeTone("tone.wav", 44100);
  Make("sox" + Quoted("tone.wav") + Quoted("tone.aiff"));
  Make("sox" + Quoted("tone.wav") + " -t wav - >" + Quoted("streamed.wav"));
  for (const char* name : {"tone.wav", "tone.aiff"}) {
    const std::string whole = ReadFile(Path(name));
    std::ofstream(Path(std::string("cut-") + name), std::ios::binary) << whole.substr(0, whole.size() * 3 / 4);
  }
  const struct {
    const char* name;
    std::string says;  // standard error, whole
  } cases[] = {
      {"cut-tone.wav", "spectrel: " + Path("cut-tone.wav") +
                           ": the sound stops 1.5 s in, before the 2 s the file states: it was cut short\n"},
      {"cut-tone.aiff", "spectrel: " + Path("cut-tone.aiff") +
                            ": the sound stops 1.5 s in, before the 2 s the file states: it was cut short\n"},
      {"tone.wav", ""},
      {"tone.aiff", ""},
      {"streamed.wav", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = Levels(c.name, false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.says);
    const Peak peak = PeakOf(r.out);
    EXPECT_EQ(peak.bin, 23);
    EXPECT_NEAR(peak.levels.at(0), -9.29, 0.01);
  }
}

// Cut and lying M4A files: the sound that is there, with a line saying it was cut short, or one
// clear line and status 2; never unbounded memory or a hang. Outside the address sanitizer, whose
// shadow memory no address-space limit allows, the runs get 1 GB of address space, so a table
// the file claims (10^9 entries of 4 bytes) could not be allocated; every run is bounded in time.
TEST_F(SpectrelInput, CutAndLyingM4aFilesGiveTheSoundThereOrOneClearLine) {
  MakeTone("tone.wav", 44100);
  Encode("tone.wav", "-c:a aac -b:a 128k -movflags +faststart", "front.m4a");  // index first
  Encode("tone.wav", "-c:a aac -b:a 128k", "back.m4a");                        // index last
  // Longer than what a stream keeps to go back in.
  Make("sox -n -r 44100 -c 1 -b 16" + Quoted("long.wav") + " synth 10 sine 1000 gain -3");
  Encode("long.wav", "-c:a aac -b:a 128k", "long-back.m4a");
  const std::string front = ReadFile(Path("front.m4a")), back = ReadFile(Path("back.m4a"));
  std::ofstream(Path("front-cut.m4a"), std::ios::binary) << front.substr(0, front.size() * 3 / 4);
  std::ofstream(Path("back-cut.m4a"), std::ios::binary) << back.substr(0, back.size() / 2);
  // 10^9 samples claimed: in the durations and the time-to-sample table, which FFmpeg checks
  // against the sizes it has; and in the sample-size table, which it would have to hold.
  const std::size_t mdhd = BoxPayload(front, {"moov", "trak", "mdia", "mdhd"});
  const std::size_t stts = BoxPayload(front, {"moov", "trak", "mdia", "minf", "stbl", "stts"});
  const std::size_t stsz = BoxPayload(front, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
  ASSERT_TRUE(mdhd && stts && stsz);
  ASSERT_EQ(front[mdhd], '\0');  // version 0: 32-bit times
  std::string claimed = front;
  PutBigEndian32(&claimed, mdhd + 16, 1000000000);  // duration
  PutBigEndian32(&claimed, stts + 8, 1000000000);   // the first entry's sample count
  std::ofstream(Path("claims-duration.m4a"), std::ios::binary) << claimed;
  PutBigEndian32(&claimed, stsz + 8, 1000000000);   // sample count, each with a size to come
  std::ofstream(Path("claims-samples.m4a"), std::ios::binary) << claimed;

#if defined(__SANITIZE_ADDRESS__)
  const std::string limit = "";
#else
  const std::string limit = "ulimit -v 1048576; ";
#endif
  const struct {
    const char* name;
    bool fromStdin;
    const char* options;
    int status;
    std::string says;  // the start of standard error's one line, or nothing
  } cases[] = {
      // Read to its end, where it stops; the last full block is sound.
      {"front-cut.m4a", false, "", 0, "spectrel: " + Path("front-cut.m4a") + ": the sound stops 1."},
      {"front-cut.m4a", true, "", 0, "spectrel: standard input: the sound stops 1."},
      {"back-cut.m4a", false, "", 2, "spectrel levels: " + Path("back-cut.m4a") + ": is damaged or cut short ("},
      {"back.m4a", true, "--at 1", 0, ""},  // a file as standard input goes back as a file does
      {"long-back.m4a", true, "", 2, "spectrel levels: standard input: an MP4 whose index follows its sound"},
      {"claims-duration.m4a", false, "--at 1.5", 0, ""},
      {"claims-duration.m4a", false, "--at 2.5", 2, "spectrel levels: --at: 2.5 s is past the end"},
      {"claims-samples.m4a", false, "", 2,
       "spectrel levels: " + Path("claims-samples.m4a") + ": is damaged or cut short ("},
      {"claims-samples.m4a", true, "", 2, "spectrel levels: standard input: is damaged or cut short ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fromStdin ? " from standard input " : " ") + c.options);
    // Standard input from a pipe, except where a file is given as standard input.
    const std::string levels = "timeout 60 '" + std::string(SPECTREL_BINARY) + "' levels --window hanning " + c.options;
    const Outcome r = !c.fromStdin                        ? Run(limit + levels + Quoted(c.name))
                      : std::string(c.name) == "back.m4a" ? Run(limit + levels + " -", Path(c.name))
                                                          : Run(limit + "cat" + Quoted(c.name) + " | " + levels + " -");
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
      EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    }
    if (c.status == 0) {
      const Peak peak = PeakOf(r.out);
      EXPECT_EQ(peak.bin, 23);
      EXPECT_NEAR(peak.levels.at(0), -9.29, 0.75);
    }
  }
}

}  // namespace
