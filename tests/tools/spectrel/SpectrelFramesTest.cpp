// Frame sequences of the built spectrel binary: numbered pictures, raw frames and video, the same
// bytes whatever the number of workers, in order, in flat memory however long the input.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>

#include "SpectrelFixture.h"
#include "VideoDecoder.h"

extern char** environ;

namespace {

// 1.5 s of stereo that moves: a rising tone on the left, a tone with noise on the right.
std::vector<short> Music(int rate = 44100, double seconds = 1.5) {
  const int frames = static_cast<int>(rate * seconds);
  std::vector<short> v(static_cast<std::size_t>(frames) * 2);
  std::uint32_t noise = 5;
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    phase += 6.283185307179586 * (200.0 + 3000.0 * i / frames) / rate;
    noise = noise * 1664525u + 1013904223u;
    v[2 * i] = static_cast<short>(std::lround(12000 * std::sin(phase)));
    v[2 * i + 1] = static_cast<short>(std::lround(9000 * std::sin(6.283185307179586 * 700.0 * i / rate)) +
                                      static_cast<short>(static_cast<std::int32_t>(noise) >> 20));
  }
  return v;
}

// rgb24 bytes of a decoded picture, rows top down.
std::string Rgb(const Image& image) {
  std::string bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (std::uint32_t p : image.pixels) {
    bytes.push_back(static_cast<char>(p >> 16));
    bytes.push_back(static_cast<char>(p >> 8));
    bytes.push_back(static_cast<char>(p));
  }
  return bytes;
}

class SpectrelFrames : public SpectrelFixture {
 protected:
  void SetUp() override {
    SpectrelFixture::SetUp();
    WriteSound("in.wav", Music(), 2);
  }
  std::string Common(const std::string& mode, const std::string& size = "160x100") const {
    return "render" + Quoted("in.wav") + " --mode " + mode + " --window hanning --geometry " + size + " --fps 20";
  }
  std::vector<std::string> Frames(const std::string& folder) const {
    std::vector<std::string> names = Names(folder);
    std::erase_if(names, [](const std::string& n) { return n.rfind("frame-", 0) != 0; });
    return names;
  }
};

// 1.5 s at 20 frames a second in three modes, on one thread, on three and on one per core: the
// same files with the same bytes, and the index lists them in order.
TEST_F(SpectrelFrames, PicturesAreTheSameBytesWhateverTheNumberOfWorkers) {
  for (const char* mode : {"log", "fire", "analog"}) {
    const std::string reference = std::string("one-") + mode;
    ASSERT_EQ(Spectrel(Common(mode) + " --jobs 1 --frames" + Quoted(reference)).status, 0) << mode;
    const std::vector<std::string> frames = Frames(reference);
    ASSERT_EQ(frames.size(), 30u) << mode;
    for (const char* jobs : {" --jobs 3", ""}) {
      const std::string folder = std::string("many-") + mode + (*jobs ? "-3" : "-all");
      const Outcome r = Spectrel(Common(mode) + jobs + " --frames" + Quoted(folder));
      ASSERT_EQ(r.status, 0) << mode << jobs << ": " << r.err;
      ASSERT_EQ(Frames(folder), frames) << mode << jobs;
      for (const std::string& name : frames)
        ASSERT_EQ(ReadFile(Path(folder + "/" + name)), ReadFile(Path(reference + "/" + name))) << mode << jobs << " " << name;
      EXPECT_EQ(ReadFile(Path(folder + "/frames.csv")), ReadFile(Path(reference + "/frames.csv"))) << mode << jobs;
    }
    const std::vector<std::string> index = Lines(ReadFile(Path(reference + "/frames.csv")));
    ASSERT_EQ(index.size(), frames.size() + 1);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_NE(index[i + 1].find(frames[i]), std::string::npos) << index[i + 1];
  }
}

// The highest PNG level writes smaller files of the same pixels.
TEST_F(SpectrelFrames, PngLevelsKeepThePixels) {
  ASSERT_EQ(Spectrel(Common("fire") + " --frames" + Quoted("fast")).status, 0);
  ASSERT_EQ(Spectrel(Common("fire") + " --png-level 9 --frames" + Quoted("small")).status, 0);
  std::size_t fast = 0, small = 0;
  for (const std::string& name : Frames("fast")) {
    Image a, b;
    ASSERT_TRUE(LoadImage(Path("fast/" + name), &a));
    ASSERT_TRUE(LoadImage(Path("small/" + name), &b));
    ASSERT_EQ(a.pixels, b.pixels) << name;
    fast += ReadFile(Path("fast/" + name)).size();
    small += ReadFile(Path("small/" + name)).size();
  }
  EXPECT_LT(small, fast);
}

// Raw frames, into a file or onto standard output, are the pictures' pixels as rgb24, frame after
// frame, nothing else; an odd size leaves no padding in the rows.
TEST_F(SpectrelFrames, RawFramesAreThePicturesPixelsBackToBack) {
  const std::string size = "161x101";
  ASSERT_EQ(Spectrel(Common("log", size) + " --frames" + Quoted("pictures")).status, 0);
  std::string expected;
  const std::vector<std::string> frames = Frames("pictures");
  ASSERT_EQ(frames.size(), 30u);
  for (const std::string& name : frames) {
    Image image;
    ASSERT_TRUE(LoadImage(Path("pictures/" + name), &image));
    expected += Rgb(image);
  }
  ASSERT_EQ(expected.size(), 30u * 161 * 101 * 3);
  Outcome file = Spectrel(Common("log", size) + " --jobs 4 --raw" + Quoted("frames.rgb"));
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(file.out.empty());
  EXPECT_TRUE(ReadFile(Path("frames.rgb")) == expected) << "raw file";
  for (const char* option : {" --raw -", " --frames -"}) {
    Outcome piped = Spectrel(Common("log", size) + option);
    ASSERT_EQ(piped.status, 0) << option << ": " << piped.err;
    EXPECT_TRUE(piped.out == expected) << option;
  }
}

// A video of the same input has every frame at the control's size, lasts as long as the input,
// carries its sound, and each of its pictures is the PNG frame of the same moment within the
// codec's loss.
TEST_F(SpectrelFrames, VideoHoldsTheFramesAndTheSound) {
  ASSERT_EQ(Spectrel(Common("fire") + " --frames" + Quoted("pictures")).status, 0);
  const std::vector<std::string> frames = Frames("pictures");
  for (const char* file : {"clip.mp4", "clip.webm"}) {
    const Outcome r = Spectrel(Common("fire") + " --video" + Quoted(file));
    ASSERT_EQ(r.status, 0) << file << ": " << r.err;
    const DecodedVideo d = DecodeVideo(Path(file));
    ASSERT_TRUE(d.ok) << file << ": " << d.error;
    EXPECT_EQ(d.width, 160);
    EXPECT_EQ(d.height, 100);
    ASSERT_EQ(d.frames.size(), frames.size()) << file;
    EXPECT_NEAR(d.videoSeconds, 1.5, 0.06) << file;
    EXPECT_NEAR(static_cast<double>(d.soundSamples) / d.soundRate, 1.5, 0.1) << file;
    EXPECT_EQ(d.soundChannels, 2);
    EXPECT_GT(d.peakSound, 0.2) << file;
    for (std::size_t f : {std::size_t{5}, frames.size() - 1}) {
      Image png;
      ASSERT_TRUE(LoadImage(Path("pictures/" + frames[f]), &png));
      const std::string want = Rgb(png);
      const std::vector<std::uint8_t>& got = d.frames[f];
      ASSERT_EQ(got.size(), want.size());
      double total = 0;
      for (std::size_t i = 0; i < got.size(); ++i) total += std::abs(got[i] - static_cast<std::uint8_t>(want[i]));
      EXPECT_LT(total / got.size(), 8.0) << file << " frame " << f;
    }
  }
}

// Conflicting or misplaced options end with one line naming the option, status 2, and no file.
TEST_F(SpectrelFrames, BadSequenceOptionsAreRefusedAndWriteNothing) {
  const struct {
    const char* args;
    const char* names;
  } cases[] = {
      {" --frames f --raw r.rgb", "--raw"},
      {" --raw r.rgb --video v.mp4", "--video"},
      {" --video v.avi", "--video"},
      {" --raw r.rgb --png-level 3", "--png-level"},
      {" --frames f --png-level 10", "--png-level"},
      {" --raw r.rgb --jobs 0", "--jobs"},
      {" --raw r.rgb --jobs many", "--jobs"},
      {" -o one.png --jobs 2", "--jobs"},
      {" --video v.mp4 --force", "--force"},
      {" --raw r.rgb --at 1", "--at"},
      {" -o one.png --raw r.rgb", "--raw"},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    for (const char* name : {"f", "r.rgb", "v.mp4", "v.avi", "one.png"}) {
      const std::string plain = std::string(" ") + name;
      for (std::size_t at = args.find(plain); at != std::string::npos; at = args.find(plain, at + 1)) {
        if (at + plain.size() == args.size() || args[at + plain.size()] == ' ') {
          args.replace(at, plain.size(), Quoted(name));
          break;
        }
      }
    }
    const Outcome r = Spectrel(Common("log") + args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(Lines(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(Names(), std::vector<std::string>{"in.wav"}) << c.args;
  }
}

// A reader that stops early (a pipe closed): the run ends with one line about standard output
// and status 2, not silently by a signal.
// A reader that goes away early ends the run as it ends cat or sort: quietly, by SIGPIPE (the
// shell's 141).
TEST_F(SpectrelFrames, AReaderThatGoesAwayEndsTheRunQuietlyByTheBrokenPipe) {
  for (const std::string jobs : {"1", "4"}) {
    const std::string command = std::string("{ '") + SPECTREL_BINARY + "' " + Common("log") + " --jobs " + jobs +
                                " --raw - 2>" + Quoted("err").substr(1) + "; echo $? >" + Quoted("status").substr(1) +
                                "; } | head -c 1000 >/dev/null";
    ASSERT_EQ(Run(command).status, 0);
    EXPECT_EQ(ReadFile(Path("status")), "141\n") << jobs;
    EXPECT_EQ(ReadFile(Path("err")), "") << jobs;
  }
}

// Every file under folder with its bytes, hidden ones included, so that any change shows.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    contents[std::filesystem::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? ReadFile(entry.path().string()) : std::string("(folder)");
  return contents;
}

// Starts the binary on args, waits until the frames it is writing beside their place number at
// least count, then sends it signal; its exit status as the shell gives it.
int RunAndSignal(const std::string& args, const std::string& staging, int signal, std::size_t count) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl("/bin/sh", "sh", "-c", ("exec '" + std::string(SPECTREL_BINARY) + "' " + args).c_str(), nullptr);
    _exit(127);
  }
  // Waits up to 20 s for the run to be under way; one that ended early is reported as it ended.
  int status = 0;
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::size_t frames = 0;
    std::error_code none;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging, none)) {
      const std::string path = entry.path().string();
      if (path.find(".spectrel-") != std::string::npos && entry.path().filename().string().rfind("frame-", 0) == 0)
        ++frames;
    }
    if (frames >= count) break;
    usleep(10000);
  }
  kill(pid, signal);
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A run over an earlier sequence with --force, or into a folder that does not exist yet, that
// is interrupted, killed, or fails on a full disk, leaves everything as it was: the old frames
// and index, no new folder, nothing half written beside them; what a kill leaves hidden goes
// with the next run into the same place.
TEST_F(SpectrelFrames, ARunThatDoesNotFinishLeavesTheFolderAsItWas) {
  WriteSound("long.wav", Music(44100, 30.0), 2);
  const std::string old = Common("log") + " --frames" + Quoted("seq");
  ASSERT_EQ(Spectrel(old).status, 0);
  std::ofstream(Path("seq/notes.txt")) << "the user's own";
  const auto before = Contents(Path("seq"));
  const std::string later = "render" + Quoted("long.wav") + " --mode fire --geometry 320x200 --fps 50 --jobs 3";
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    EXPECT_EQ(RunAndSignal(later + " --force --frames" + Quoted("seq"), Path("seq"), signal, 20), 128 + signal);
    EXPECT_EQ(RunAndSignal(later + " --frames" + Quoted("new/seq"), Path("new"), signal, 20), 128 + signal);
    EXPECT_FALSE(std::filesystem::exists(Path("new/seq"))) << signal;
    if (signal != SIGKILL) {
      EXPECT_EQ(Contents(Path("seq")), before) << signal;
      EXPECT_TRUE(std::filesystem::is_empty(Path("new"))) << signal;
    }
  }
  // A full disk: no frame fits in the 8 KB a file may take.
  const Outcome full = Run("trap '' XFSZ; ulimit -f 8; exec '" + std::string(SPECTREL_BINARY) + "' " + later +
                           " --force --frames" + Quoted("seq"));
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("File too large"), std::string::npos) << full.err;
  // The next run into each place removes what the kills left.
  ASSERT_EQ(Spectrel(Common("log") + " --frames" + Quoted("new/other")).status, 0);
  EXPECT_EQ(Names("new"), std::vector<std::string>{"other"});
  ASSERT_EQ(Spectrel(Common("fire") + " --force --frames" + Quoted("seq")).status, 0);
  const auto after = Contents(Path("seq"));
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".spectrel-"), std::string::npos) << name;
  EXPECT_EQ(after.at("notes.txt"), "the user's own");
}

// The largest memory a run of the binary took (its peak resident size, in KB).
long PeakKilobytes(const std::vector<std::string>& args, const std::string& stdinFile) {
  std::vector<char*> argv;
  std::string binary = SPECTREL_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// Memory stays flat however long the input: a run four times as long as another, both long
// enough to fill every frame slot of two workers, peaks no higher than it, within a margin that
// tolerates a sanitizer's own bookkeeping and a busy machine, and that is a fraction of what the
// extra frames would take if they were kept (1500 frames of 110 KB: 160 MB).
TEST_F(SpectrelFrames, MemoryStaysFlatOnLongInputs) {
  const std::vector<short> second = Music(44100, 1.0);
  std::string raw(reinterpret_cast<const char*>(second.data()), second.size() * sizeof(short));
  for (const auto& [name, seconds] : {std::pair<const char*, int>{"ten.pcm", 10}, {"forty.pcm", 40}}) {
    std::ofstream out(Path(name), std::ios::binary);
    for (int i = 0; i < seconds; ++i) out << raw;
  }
  const std::vector<std::string> args = {"render", "-",  "--mode", "fire", "--geometry", "160x100",
                                         "--fps",  "50", "--jobs", "2",    "--raw",      "-"};
  const long shorterPeak = PeakKilobytes(args, Path("ten.pcm"));
  const long longerPeak = PeakKilobytes(args, Path("forty.pcm"));
  ASSERT_GT(shorterPeak, 0);
  ASSERT_GT(longerPeak, 0);
  EXPECT_LT(longerPeak, shorterPeak + 32 * 1024) << "10 s: " << shorterPeak << " KB, 40 s: " << longerPeak << " KB";
}

}  // namespace
