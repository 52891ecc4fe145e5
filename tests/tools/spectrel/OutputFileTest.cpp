// Output files are written whole or not at all, and only regular files are ever replaced.
#include "tools/spectrel/OutputFile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "output-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_dir, ignored);
  }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // Every name in the folder, so that a temporary file left behind shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string m_dir;
};

bool WriteAll(OutputFile& out, const std::string& bytes, std::string* error) {
  return out.Write(bytes.data(), bytes.size(), error);
}

TEST_F(OutputFileTest, NewAndExistingFilesAppearOnlyWhenCommitted) {
  Put(Path("old.csv"), "old contents");
  chmod(Path("old.csv").c_str(), 0640);
  for (const std::string name : {"new.csv", "old.csv"}) {
    const std::string before = Read(Path(name));
    std::string error;
    std::unique_ptr<OutputFile> out = OutputFile::Open(Path(name), &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(out->Name(), Path(name));
    EXPECT_TRUE(out->Seekable());
    ASSERT_TRUE(WriteAll(*out, "first ", &error)) << error;
    ASSERT_TRUE(WriteAll(*out, "second", &error)) << error;
    // Until the commit the path shows what was there.
    EXPECT_EQ(Read(Path(name)), before) << name;
    ASSERT_TRUE(out->Commit(&error)) << error;
    EXPECT_EQ(Read(Path(name)), "first second") << name;
    out.reset();
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"new.csv", "old.csv"}));
  struct stat st {};
  ASSERT_EQ(stat(Path("old.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(Path("new.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << "a new file gets the usual permissions, not a temporary's";
}

TEST_F(OutputFileTest, DroppedOutputLeavesEverythingAsItWas) {
  Put(Path("keep.png"), "keep");
  for (const std::string name : {"keep.png", "fresh.png"}) {
    std::string error;
    std::unique_ptr<OutputFile> out = OutputFile::Open(Path(name), &error);
    ASSERT_TRUE(out) << error;
    ASSERT_TRUE(WriteAll(*out, "half a picture", &error));
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(Read(Path("keep.png")), "keep");
}

TEST_F(OutputFileTest, WhatIsNoRegularFileIsNeverReplaced) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", Path("null-link"));

  std::string error;
  EXPECT_FALSE(OutputFile::Open(Path("folder"), &error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
  EXPECT_FALSE(OutputFile::Open(Path("missing/out.png"), &error));
  EXPECT_NE(error.find("missing/out.png"), std::string::npos) << error;
  EXPECT_FALSE(OutputFile::Open("", &error));

  // A pipe is written in place, committed or dropped.
  for (bool commit : {true, false}) {
    std::string got;
    std::thread reader([&] { got = Read(Path("pipe")); });
    std::unique_ptr<OutputFile> out = OutputFile::Open(Path("pipe"), &error);
    ASSERT_TRUE(out) << error;
    EXPECT_FALSE(out->Seekable());
    EXPECT_TRUE(WriteAll(*out, "through the pipe", &error)) << error;
    if (commit) {
      EXPECT_TRUE(out->Commit(&error)) << error;
    }
    out.reset();
    reader.join();
    EXPECT_EQ(got, "through the pipe");
  }
  // A device behind a link: written through the link, neither of them replaced or removed.
  for (bool commit : {true, false}) {
    std::unique_ptr<OutputFile> out = OutputFile::Open(Path("null-link"), &error);
    ASSERT_TRUE(out) << error;
    EXPECT_TRUE(WriteAll(*out, "nothing", &error));
    if (commit) {
      EXPECT_TRUE(out->Commit(&error)) << error;
    }
  }
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(Path("null-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "null-link", "pipe"}));
}

TEST_F(OutputFileTest, ALinkedFileIsReplacedAndTheLinkStays) {
  fs::create_directory(Path("real"));
  Put(Path("real/picture.png"), "old");
  fs::create_symlink("real/picture.png", Path("link.png"));
  fs::create_symlink("link.png", Path("link-to-link.png"));
  std::string error;
  ASSERT_TRUE(WriteWholeFile(Path("link-to-link.png"), "new", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_TRUE(fs::is_symlink(Path("link-to-link.png")));
  EXPECT_EQ(Read(Path("real/picture.png")), "new");
  // A loop of links is refused.
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  EXPECT_FALSE(WriteWholeFile(Path("loop-a"), "x", &error));
  EXPECT_NE(error.find("loop-a"), std::string::npos);
}

// Runs body in a child process and returns its exit status (or 128 + the signal that ended it).
template <class Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file its user may not write is refused and kept as it is, although a rename from beside it
// would replace it. The superuser may write any file, so then the check runs in a child that has
// become an ordinary user (nobody) who owns the folder and the file.
TEST_F(OutputFileTest, AReadOnlyFileIsNotReplaced) {
  Put(Path("keep.png"), "keep");
  chmod(Path("keep.png").c_str(), 0444);
  auto refused = [&] {
    std::string error;
    if (OutputFile::Open(Path("keep.png"), &error)) return 10;
    return error.find("Permission denied") == std::string::npos ? 11 : 0;
  };
  const int status = geteuid() != 0 ? refused() : InChild([&] {
    constexpr uid_t Nobody = 65534;
    if (chown(m_dir.c_str(), Nobody, Nobody) != 0 || chown(Path("keep.png").c_str(), Nobody, Nobody) != 0) return 20;
    if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) return 21;
    // The folder must be open to that user, or the refusal could be the folder's.
    if (access(m_dir.c_str(), W_OK | X_OK) != 0) return 22;
    return refused();
  });
  EXPECT_EQ(status, 0) << "10: opened, 11: refused for another reason, 20-22: could not become that user";
  EXPECT_EQ(Read(Path("keep.png")), "keep");
}

TEST_F(OutputFileTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  Put(Path("levels.csv"), "old levels");
  // A file size limit fails writes past it as a full disk does.
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    std::unique_ptr<OutputFile> out = OutputFile::Open(Path("levels.csv"), &error);
    if (!out) return 10;
    const std::string row(1000, 'x');
    bool written = true;
    for (int i = 0; i < 10 && written; ++i) written = WriteAll(*out, row, &error);
    if (written || out->Commit(&error)) return 11;
    return error.find("levels.csv: cannot be written: File too large") != std::string::npos ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(Path("levels.csv")), "old levels");
  EXPECT_EQ(Names(), std::vector<std::string>{"levels.csv"});
}

TEST_F(OutputFileTest, AnInterruptRemovesTheTemporaryFiles) {
  // More outputs at once than one block of the table of temporaries holds, as 200 frame
  // workers have.
  Put(Path("a.png"), "old a");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const int status = InChild([&] {
      std::string error;
      std::vector<std::unique_ptr<OutputFile>> outputs;
      outputs.push_back(OutputFile::Open(Path("a.png"), &error));
      for (int i = 0; i < 200; ++i) outputs.push_back(OutputFile::Open(Path("b" + std::to_string(i) + ".png"), &error));
      for (auto& out : outputs)
        if (!out || !WriteAll(*out, "new", &error)) return 10;
      raise(signal);
      return 11;
    });
    EXPECT_EQ(status, 128 + signal) << "the interrupt still ends the process";
    EXPECT_EQ(Names(), std::vector<std::string>{"a.png"});
    EXPECT_EQ(Read(Path("a.png")), "old a");
  }
}

// The pid of a process that has ended.
pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(OutputFileTest, TemporariesOfRunsThatAreGoneAreRemovedByTheNextRunIntoTheirFolder) {
  const std::string gone = std::to_string(GonePid()), alive = std::to_string(getppid());
  Put(Path(".a.png.spectrel-" + gone + "-Ab3dE9"), "left by a kill");
  fs::create_directory(Path(".frames.spectrel-" + gone + "-xYz123"));
  Put(Path(".frames.spectrel-" + gone + "-xYz123/frame-000000.png"), "half a sequence");
  const std::vector<std::string> kept = {
      ".a.png.spectrel-" + alive + "-Ab3dE9",  // its run goes on
      ".a.png.spectrel-" + gone + "-short",    // not a temporary's name
      ".a.png.spectrel-" + gone + "-Ab3dE9x",
      "a.png.spectrel-" + gone + "-Ab3dE9",
      "notes.txt",
  };
  for (const std::string& name : kept) Put(Path(name), "kept");
  std::string error;
  std::unique_ptr<OutputFile> out = OutputFile::Open(Path("b.png"), &error);
  ASSERT_TRUE(out) << error;
  // This run's own temporary carries the target's name and this process.
  const std::string own = ".b.png.spectrel-" + std::to_string(getpid()) + "-";
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), kept.size() + 1) << ::testing::PrintToString(names);
  const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(own, 0) == 0; });
  ASSERT_NE(found, names.end()) << ::testing::PrintToString(names);
  EXPECT_EQ(found->size(), own.size() + 6);
  ASSERT_TRUE(WriteAll(*out, "b", &error) && out->Commit(&error)) << error;
  std::vector<std::string> expected = kept;
  expected.push_back("b.png");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

TEST_F(OutputFileTest, ALinkAnotherUserMadeInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user can be made only by the superuser";
  constexpr uid_t Nobody = 65534;
  // A shared folder as the temporary folder is: sticky, anyone may write.
  fs::create_directory(Path("shared"));
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  Put(Path("secret"), "only root reads this");
  ASSERT_EQ(chmod(Path("secret").c_str(), 0600), 0);
  fs::create_symlink(Path("secret"), Path("shared/planted.png"));
  ASSERT_EQ(lchown(Path("shared/planted.png").c_str(), Nobody, Nobody), 0);
  fs::create_symlink(Path("secret"), Path("shared/own.png"));
  std::string error;
  EXPECT_FALSE(WriteWholeFile(Path("shared/planted.png"), "a picture", &error));
  EXPECT_EQ(error, Path("shared/planted.png") + ": is a link another user made in a shared folder, which is not followed");
  EXPECT_EQ(Read(Path("secret")), "only root reads this");
  EXPECT_TRUE(fs::is_symlink(Path("shared/planted.png")));
  // The same link of the folder's owner, or in a folder that is not shared, is followed.
  ASSERT_EQ(lchown(Path("shared").c_str(), Nobody, Nobody), 0);
  EXPECT_TRUE(WriteWholeFile(Path("shared/planted.png"), "by the folder's owner", &error)) << error;
  EXPECT_EQ(Read(Path("secret")), "by the folder's owner");
  ASSERT_EQ(chmod(Path("shared").c_str(), 0777), 0);
  ASSERT_EQ(lchown(Path("shared").c_str(), 0, 0), 0);
  EXPECT_TRUE(WriteWholeFile(Path("shared/planted.png"), "not shared", &error)) << error;
  EXPECT_EQ(Read(Path("secret")), "not shared");
  EXPECT_TRUE(WriteWholeFile(Path("shared/own.png"), "own link", &error)) << error;
  EXPECT_EQ(Read(Path("secret")), "own link");
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsModeButNoSetIdBit) {
  const struct {
    mode_t before, after;
  } cases[] = {{04755, 0755}, {02750, 0750}, {06777, 0777}, {01644, 01644}, {0640, 0640}};
  for (const auto& c : cases) {
    Put(Path("tool"), "old");
    ASSERT_EQ(chmod(Path("tool").c_str(), c.before), 0);
    std::string error;
    ASSERT_TRUE(WriteWholeFile(Path("tool"), "new", &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(Path("tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

TEST_F(OutputFileTest, AnInputIsNeverReplacedByAnOutputWhateverItsName) {
  Put(Path("in.wav"), "sound");
  fs::create_hard_link(Path("in.wav"), Path("hard.wav"));
  fs::create_symlink("in.wav", Path("soft.wav"));
  const int input = open(Path("in.wav").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  NoteInputFile(input, Path("in.wav"));
  for (const std::string name : {"in.wav", "hard.wav", "soft.wav"}) {
    std::string error;
    EXPECT_FALSE(OutputFile::Open(Path(name), &error)) << name;
    EXPECT_NE(error.find(": is an input of this run, which its output never replaces"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(WriteWholeFile(Path("out.png"), "picture", &error)) << error;
  EXPECT_EQ(Read(Path("in.wav")), "sound");
  close(input);
}

}  // namespace
