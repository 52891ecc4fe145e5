// What the spectrel commands do to the files they are told to write: a file is replaced only by a
// complete one, a failure leaves everything as it was, devices and pipes are written and never
// removed, folders are refused, "-" is standard output; and the demo that uses them all ends well.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <thread>
#include <vector>

#include "SpectrelFixture.h"
#include "platform/gdi/Gdi.h"

namespace {

namespace fs = std::filesystem;

// A PNG's size and pixels; empty when it cannot be read.
std::vector<std::uint32_t> PngPixels(const std::string& path) {
  std::vector<std::uint32_t> out;
  HBITMAP picture = GdiLoadPng(path.c_str());
  GdiPixels pixels{};
  if (picture && GdiGetPixels(picture, &pixels)) {
    out.push_back(static_cast<std::uint32_t>(pixels.width));
    out.push_back(static_cast<std::uint32_t>(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
      out.insert(out.end(), pixels.bits + static_cast<std::size_t>(y) * pixels.stride,
                 pixels.bits + static_cast<std::size_t>(y) * pixels.stride + pixels.width);
  }
  if (picture) DeleteObject(picture);
  return out;
}

class SpectrelOutput : public SpectrelFixture {
 protected:
  void SetUp() override {
    SpectrelFixture::SetUp();
    // The sheet's one picture.
    ASSERT_EQ(Spectrel("render --geometry 200x120 -o" + Quoted("picture.png")).status, 0);
  }

  // The three commands that write a file, each told to write to path.
  std::vector<std::string> Writers(const std::string& path) const {
    const std::string quoted = " '" + path + "'";
    return {"render --geometry 300x200 --mode fire -o" + quoted, "levels --window hanning --out" + quoted,
            "sheet -o" + quoted + " a=" + Path("picture.png")};
  }

  // What each command writes when all goes well.
  std::vector<std::string> Expected() {
    std::vector<std::string> bytes;
    for (const std::string& command : Writers(Path("expected"))) {
      EXPECT_EQ(Spectrel(command).status, 0) << command;
      bytes.push_back(ReadFile(Path("expected")));
      fs::remove(Path("expected"));
    }
    return bytes;
  }
};

// A write past 1 KB fails as on a full disk (the limit counts 512-byte blocks).
const std::string FullDisk = "ulimit -f 2; trap '' XFSZ;";

TEST_F(SpectrelOutput, FailedWritesLeaveTheOldFileAndNothingElse) {
  const std::vector<std::string> expected = Expected();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string command = Writers(Path("kept"))[i];
    SCOPED_TRACE(command);
    ASSERT_GT(expected[i].size(), 1024u);
    // A good run replaces the file whole.
    { std::ofstream(Path("kept")) << "old"; }
    Outcome good = Spectrel(command);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(ReadFile(Path("kept")), expected[i]);
    // On a full disk the old file stays as it was, and no temporary file is left beside it.
    { std::ofstream(Path("kept")) << "old"; }
    Outcome full = Spectrel(command, "", FullDisk);
    EXPECT_EQ(full.status, 2);
    ASSERT_EQ(Lines(full.err).size(), 1u) << full.err;
    EXPECT_NE(full.err.find(Path("kept") + ": cannot be written: File too large"), std::string::npos) << full.err;
    EXPECT_EQ(ReadFile(Path("kept")), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept", "picture.png"}));
  }
}

TEST_F(SpectrelOutput, ReadOnlyFilesAndFoldersAreRefusedAndKept) {
  fs::create_directory(Path("folder"));
  { std::ofstream(Path("read-only")) << "keep"; }
  chmod(Path("read-only").c_str(), 0444);
  struct Case {
    std::string target, says;
    bool skip;
  } cases[] = {
      {"folder", "is a folder", false},
      // The superuser may write any file, as the file system lets it.
      {"read-only", "cannot be written: Permission denied", geteuid() == 0},
      {"missing/out", "cannot be written: No such file or directory", false},
  };
  for (const Case& c : cases) {
    if (c.skip) continue;
    for (const std::string& command : Writers(Path(c.target))) {
      Outcome r = Spectrel(command);
      EXPECT_EQ(r.status, 2) << command;
      ASSERT_EQ(Lines(r.err).size(), 1u) << command << ": " << r.err;
      EXPECT_NE(r.err.find(Path(c.target) + ": " + c.says), std::string::npos) << command << ": " << r.err;
    }
  }
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  EXPECT_TRUE(fs::is_empty(Path("folder")));
  EXPECT_EQ(ReadFile(Path("read-only")), "keep");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "picture.png", "read-only"}));
}

TEST_F(SpectrelOutput, DevicesAreWrittenInPlaceAndNeverRemoved) {
  // The always-full device, reached through a link, and a node of it of our own when this
  // process may make one; a write fails with the device's own error and neither is removed.
  fs::create_symlink("/dev/full", Path("full-link"));
  std::vector<std::string> devices = {"full-link"};
  if (mknod(Path("full-node").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) devices.push_back("full-node");
  for (const std::string& device : devices) {
    for (const std::string& command : Writers(Path(device))) {
      Outcome r = Spectrel(command);
      EXPECT_EQ(r.status, 2) << command;
      ASSERT_EQ(Lines(r.err).size(), 1u) << command << ": " << r.err;
      EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << command << ": " << r.err;
    }
  }
  struct stat st {};
  ASSERT_EQ(lstat(Path("full-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  if (devices.size() > 1) {
    ASSERT_EQ(lstat(Path("full-node").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

TEST_F(SpectrelOutput, PipesAndStandardOutputGetTheSameBytesAsAFile) {
  const std::vector<std::string> expected = Expected();
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string got;
    std::thread reader([&] { got = ReadFile(Path("pipe")); });
    Outcome piped = Spectrel(Writers(Path("pipe"))[i]);
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(got, expected[i]);
    Outcome standard = Spectrel(Writers("-")[i]);
    EXPECT_EQ(standard.status, 0) << standard.err;
    EXPECT_EQ(standard.out, expected[i]);
  }
  struct stat st {};
  ASSERT_EQ(lstat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The events of --probe own standard output.
  Outcome both = Spectrel("render --probe 10,10 -o -");
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.out, "");
}

TEST_F(SpectrelOutput, DemoEndsWellAndDrawsTheReadmePicture) {
  Outcome r = Run(std::string("SPECTREL='") + SPECTREL_BINARY + "' bash '" + DEMO_SCRIPT + "'" + Quoted("demo"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("strongest bins, right channel:"), std::string::npos) << r.out;
  EXPECT_EQ(Names("demo"), (std::vector<std::string>{"analog.png", "fire.png", "glass.png", "kryptonite.png",
                                                      "levels.csv", "linear.png", "log.png", "sheet.png"}));
  // The same picture, pixel for pixel (the encoder's choices may change the bytes).
  EXPECT_EQ(PngPixels(Path("demo/sheet.png")), PngPixels(DEMO_SHEET));
}

}  // namespace
