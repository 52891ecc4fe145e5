// Compound files on disk: an independent reader sees what we write, roots commit and revert as
// their mode says, a failed write leaves the file as it was, and damaged or foreign files are
// refused with a clear status and nothing else.
#include "platform/ole/Storage.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "tests/platform/ole/StorageSupport.h"

namespace {

using namespace storage_test;

// Writes compound files through the storage calls and checks the result by other routes: a Python
// reader, raw bytes, and the state of the folder. CreateFile and OpenFile wrap the two entry
// calls, and clearing or dropping the returned pointer is the release, at which a direct root
// writes its changes. The damage test takes an image built in memory by SampleFile, patches fields
// found through the offset helpers, and expects each result to be refused without being altered.
constexpr CLSID kClass = {0x0BADF00D, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

// Ignoring the returned pointer releases the root at once, which is how tests below make an empty
// file in one statement.
ComPtr<IStorage> CreateFile(const std::u16string& name, DWORD mode = CreateNew) {
  ComPtr<IStorage> storage;
  EXPECT_EQ(StgCreateDocfile(name.c_str(), mode, 0, OutPtr(storage)), S_OK);
  return storage;
}

// Used as a temporary, the storage stays open until the end of the full expression and is closed
// before the next statement, so a later open does not meet it.
ComPtr<IStorage> OpenFile(const std::u16string& name, DWORD mode = STGM_READ | Exclusive) {
  ComPtr<IStorage> storage;
  EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, OutPtr(storage)), S_OK);
  return storage;
}

// Only standard output is collected. A command that cannot start gives an empty string, and the
// exit status is dropped, so a failure shows up as wrong output.
std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace

TEST(CompoundFile, AnIndependentReaderSeesTheStreamsStoragesAndClassesWeWrite) {
  ASSERT_STRNE(OLEFILE_PYTHON, "") << "no python3 with the olefile module (Debian python3-olefile)";
  ScratchDir dir;
  {
    ComPtr<IStorage> root = CreateFile(dir.File("doc.cfb"));
    ASSERT_EQ(root->SetClass(kClass), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"Contents", Bytes("small stream")), S_OK);
    std::vector<BYTE> large(10000);
    // The bytes are 7 * i modulo 256. Each run of 256 holds every value once and adds up to 32640;
    // 39 runs give 1272960 and the last 16 bytes add 7 * 120 = 840, which makes the 1273800
    // expected below.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(PutStream(root.Get(), u"Large", large), S_OK);
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Objekt \u00e9", CreateNew, 0, 0, OutPtr(sub)), S_OK);
    ASSERT_EQ(sub->SetClass(kClass), S_OK);
    // The literal is split because a hex escape takes every hex digit that follows, and the C of
    // CompObj is one.
    ASSERT_EQ(PutStream(sub.Get(), u"\x01" u"CompObj", Bytes("x")), S_OK);
    sub = nullptr;
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  const std::string listing = RunCommand(std::string("'") + OLEFILE_PYTHON + "' '" + OLEFILE_LISTING + "' '" +
                                         (dir.path / "doc.cfb").string() + "'");
  // The small stream is listed as the hex of its bytes, the large one as a byte sum. The accented
  // letter comes back as UTF-8.
  EXPECT_EQ(listing,
            "sectors 512 version 3\n"
            "root clsid 0BADF00D-1234-5678-9ABC-DEF012345678\n"
            "stream Contents 12 736d616c6c2073747265616d\n"
            "stream Large 10000 sum 1273800\n"
            "storage Objekt \xc3\xa9 clsid 0BADF00D-1234-5678-9ABC-DEF012345678\n"
            "stream Objekt \xc3\xa9/\\x01CompObj 1 78\n");
}

TEST(CompoundFile, TransactedRootWritesItsFileOnlyWhenItCommits) {
  ScratchDir dir;
  const std::u16string name = dir.File("doc.cfb");
  ComPtr<IStorage> root = CreateFile(name, CreateNew | STGM_TRANSACTED);
  ASSERT_EQ(PutStream(root.Get(), u"first", Bytes("1")), S_OK);
  // The file already opens as a valid empty storage while the transacted root is still held, so
  // creation itself reaches the disk and the stream does not.
  EXPECT_EQ(Listing(OpenFile(name).Get()), "") << "created empty, not yet committed";
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(Listing(OpenFile(name).Get()), "first stream 1\n");

  ASSERT_EQ(PutStream(root.Get(), u"second", Bytes("22")), S_OK);
  ASSERT_EQ(root->Revert(), S_OK);
  // Revert goes back to the last commit, not to the beginning, so the first stream remains.
  EXPECT_EQ(Listing(root.Get()), "first stream 1\n");
  ASSERT_EQ(PutStream(root.Get(), u"third", Bytes("333")), S_OK);
  root = nullptr;
  EXPECT_EQ(Listing(OpenFile(name).Get()), "first stream 1\n") << "released without a commit";

  // A direct root writes what changed when it is released.
  root = OpenFile(name, ReadWrite);
  ASSERT_EQ(PutStream(root.Get(), u"fourth", Bytes("4444")), S_OK);
  root = nullptr;
  EXPECT_EQ(Listing(OpenFile(name).Get()), "first stream 1\nfourth stream 4\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.cfb"}) << "no temporary file stays behind";
}

TEST(CompoundFile, AFailedCommitLeavesTheFileAsItWasAndNoTemporaryFile) {
  ScratchDir dir;
  const std::u16string name = dir.File("doc.cfb");
  ComPtr<IStorage> root = CreateFile(name);
  ASSERT_EQ(PutStream(root.Get(), u"Contents", Bytes("before")), S_OK);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  // Kept to compare byte for byte after the failed commit.
  const std::vector<BYTE> before = FileBytes(dir.path / "doc.cfb");
  ASSERT_FALSE(before.empty());

  // Files of this process may not grow past 8 KiB: writing the bigger file fails part way.
  ASSERT_EQ(PutStream(root.Get(), u"Large", std::vector<BYTE>(64 * 1024, 1)), S_OK);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error that the commit can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 8192;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const HRESULT hr = root->Commit(STGC_DEFAULT);
  // The limit and the signal handler are restored before the checks, so that a failing assertion
  // cannot leave the process with them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(hr, STG_E_MEDIUMFULL);
  EXPECT_EQ(FileBytes(dir.path / "doc.cfb"), before);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.cfb"});
  // The elements are still there, and the next commit that can succeed writes them.
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  root = nullptr;
  // A compound file orders shorter names first, so Large precedes Contents although it was added
  // later.
  EXPECT_EQ(Listing(OpenFile(name).Get()), "Large stream 65536\nContents stream 6\n");
}

TEST(CompoundFile, ReplacingAFileKeepsItsPermissionsAndTheLinkToIt) {
  ScratchDir dir;
  const std::filesystem::path real = dir.path / "real.cfb";
  const std::filesystem::path link = dir.path / "link.cfb";
  CreateFile(Utf8ToUtf16(real.string()));
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink(real, link);
  {
    ComPtr<IStorage> root = OpenFile(Utf8ToUtf16(link.string()), ReadWrite);
    ASSERT_EQ(PutStream(root.Get(), u"Contents", Bytes("x")), S_OK);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(OpenFile(Utf8ToUtf16(real.string())).Get()), "Contents stream 1\n");
  // A set-user-id or set-group-id bit is not passed on to the new bytes.
  ASSERT_EQ(::chmod(real.c_str(), 06750), 0);
  {
    ComPtr<IStorage> root = OpenFile(Utf8ToUtf16(real.string()), ReadWrite);
    ASSERT_EQ(PutStream(root.Get(), u"Second", Bytes("y")), S_OK);
  }
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  // Delete on release: the file goes with the storage.
  const std::u16string scratch = dir.File("scratch.cfb");
  ComPtr<IStorage> temporary = CreateFile(scratch, CreateNew | STGM_DELETEONRELEASE);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "scratch.cfb"));
  temporary = nullptr;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "scratch.cfb"));
}

TEST(CompoundFile, CreateAndOpenAnswerThePlatformsStatuses) {
  ScratchDir dir;
  const std::u16string existing = dir.File("existing.cfb");
  CreateFile(existing);
  WriteFileBytes(dir.path / "text.txt", Bytes("not a compound file at all"));
  std::filesystem::create_directory(dir.path / "folder");
  const std::u16string missing = dir.File("missing.cfb");
  const std::u16string inMissingFolder = dir.File("none/doc.cfb");
  const std::u16string text = dir.File("text.txt");
  const std::u16string folder = dir.File("folder");

  // Each row wraps its call in a lambda, so calls with different arguments run through one loop.
  // The lambdas hold the names above by reference, so those strings must outlive the table.
  struct Case {
    const char* what;
    std::function<HRESULT(IStorage**)> call;
    HRESULT expected;
  } cases[] = {
      {"create over an existing file", [&](IStorage** s) { return StgCreateDocfile(existing.c_str(), ReadWrite, 0, s); },
       STG_E_FILEALREADYEXISTS},
      {"create in a missing folder", [&](IStorage** s) { return StgCreateDocfile(inMissingFolder.c_str(), CreateNew, 0, s); },
       STG_E_PATHNOTFOUND},
      {"create over a folder", [&](IStorage** s) { return StgCreateDocfile(folder.c_str(), CreateNew, 0, s); },
       STG_E_ACCESSDENIED},
      {"create read-only", [&](IStorage** s) { return StgCreateDocfile(missing.c_str(), STGM_READ | STGM_CREATE, 0, s); },
       STG_E_INVALIDFLAG},
      {"create converting", [&](IStorage** s) { return StgCreateDocfile(missing.c_str(), CreateNew | STGM_CONVERT, 0, s); },
       STG_E_INVALIDFLAG},
      {"open a missing file",
       [&](IStorage** s) { return StgOpenStorage(missing.c_str(), nullptr, STGM_READ, nullptr, 0, s); },
       STG_E_FILENOTFOUND},
      {"open a file that is no compound file",
       [&](IStorage** s) { return StgOpenStorage(text.c_str(), nullptr, STGM_READ, nullptr, 0, s); },
       STG_E_FILEALREADYEXISTS},
      {"open a folder", [&](IStorage** s) { return StgOpenStorage(folder.c_str(), nullptr, STGM_READ, nullptr, 0, s); },
       STG_E_ACCESSDENIED},
      {"open with the create flag",
       [&](IStorage** s) { return StgOpenStorage(existing.c_str(), nullptr, CreateNew, nullptr, 0, s); },
       STG_E_INVALIDFLAG},
      {"open with a reserved argument",
       [&](IStorage** s) { return StgOpenStorage(existing.c_str(), nullptr, STGM_READ, nullptr, 1, s); },
       STG_E_INVALIDPARAMETER},
  };
  for (const Case& c : cases) {
    // Starts as a dummy value that is never dereferenced. A call that fails without clearing its
    // out parameter would leave it and fail the null check.
    IStorage* storage = reinterpret_cast<IStorage*>(0x1);
    EXPECT_EQ(c.call(&storage), c.expected) << c.what;
    EXPECT_EQ(storage, nullptr) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing.cfb")) << "refused creations made no file";
  EXPECT_EQ(StgIsStorageFile(existing.c_str()), S_OK);
  // A readable file of another kind is a plain no, S_FALSE, while a missing file is an error.
  EXPECT_EQ(StgIsStorageFile(text.c_str()), S_FALSE);
  EXPECT_EQ(StgIsStorageFile(missing.c_str()), STG_E_FILENOTFOUND);
}

namespace {

// The sample file the damage cases start from: a stream in the small-sector stream, one in
// ordinary sectors, and a storage with a stream.
std::vector<BYTE> SampleFile() {
  ComPtr<ILockBytes> bytes;
  // Null asks for a new block, and TRUE ties it to the byte array, which frees it on its last
  // release. The contents must therefore be copied out before bytes goes away.
  EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)), S_OK);
  {
    ComPtr<IStorage> root;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), CreateNew, 0, OutPtr(root)), S_OK);
    // 142 bytes lie below the format's 4096-byte cutoff, so the stream goes into 64-byte small
    // sectors and takes 3 of them.
    EXPECT_EQ(PutStream(root.Get(), u"Contents", std::vector<BYTE>(142, 0x41)), S_OK);
    // Above the cutoff: 5000 bytes take 10 ordinary sectors of 512.
    EXPECT_EQ(PutStream(root.Get(), u"big", std::vector<BYTE>(5000, 0x42)), S_OK);
    ComPtr<IStorage> sub;
    EXPECT_EQ(root->CreateStorage(u"Sub", CreateNew, 0, 0, OutPtr(sub)), S_OK);
    EXPECT_EQ(PutStream(sub.Get(), u"inner", Bytes("0123456789")), S_OK);
  }
  // The inner scope has released the root by now, so its changes are in the block; no commit was
  // made.
  HGLOBAL block = nullptr;
  EXPECT_EQ(GetHGlobalFromILockBytes(bytes.Get(), &block), S_OK);
  const auto* data = static_cast<const BYTE*>(GlobalLock(block));
  std::vector<BYTE> file(data, data + GlobalSize(block));
  GlobalUnlock(block);
  return file;
}

// Little-endian. The top byte is widened before its shift, because shifting an int by 24 would run
// into the sign bit for values of 0x80 and more. The caller must keep at + 4 within the buffer.
DWORD Read32(const std::vector<BYTE>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}
// Stores the low byte first, so 0x00FFFFFF becomes FF FF FF 00. Like Read32 it checks no bounds.
void Write32(std::vector<BYTE>& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
// Header fields of a file of 512-byte sectors, and where its sectors start.
constexpr std::size_t SectorShiftAt = 0x1E, FatSectorCountAt = 0x2C, DirectoryStartAt = 0x30, FirstFatSectorAt = 0x4C;
// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048.
std::size_t SectorOffset(DWORD sector) { return (static_cast<std::size_t>(sector) + 1) * 512; }
// Directory entries are 128 bytes; the root entry is the first, its child link at 76, an
// entry's size at 120.
std::size_t DirectoryEntry(const std::vector<BYTE>& b, int index) {
  // A sector holds 4 entries. The chain is not followed, so an index above 3 is right only if the
  // next directory sector lies directly behind the first.
  return SectorOffset(Read32(b, DirectoryStartAt)) + 128 * static_cast<std::size_t>(index);
}
// The entry whose name (UTF-16, at the entry's start) is name.
std::size_t EntryNamed(const std::vector<BYTE>& b, const std::u16string& name) {
  // Stops at the last entry that fits in the buffer. The caller has to pass a name that exists,
  // since the 0 returned otherwise is the offset of the header.
  for (int i = 0; DirectoryEntry(b, i) + 128 <= b.size(); ++i) {
    const std::size_t at = DirectoryEntry(b, i);
    bool same = true;
    // Compares the low byte and wants a zero high byte, so it works for ASCII names. Only the
    // given characters are compared, so the name must not also begin an earlier entry's name.
    for (std::size_t k = 0; k < name.size() && same; ++k) same = b[at + 2 * k] == name[k] && b[at + 2 * k + 1] == 0;
    if (same) return at;
  }
  return 0;
}

}  // namespace

TEST(CompoundFile, DamagedFilesAreRefusedWithAClearStatus) {
  const std::vector<BYTE> sample = SampleFile();
  ASSERT_GT(sample.size(), 2048u);
  // Without the signature a file counts as foreign, STG_E_FILEALREADYEXISTS; with it, damage is
  // STG_E_DOCFILECORRUPT. In the last row 3000 stays under the 4096 cutoff, so the stream is still
  // looked up in small sectors, of which it has only 3 * 64 = 192 bytes.
  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> damage;
    HRESULT expected;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }, STG_E_FILEALREADYEXISTS},
      {"another format", [](auto& b) { b[0] = 0x89; }, STG_E_FILEALREADYEXISTS},
      {"the signature alone", [](auto& b) { b.resize(8); }, STG_E_DOCFILECORRUPT},
      {"the header alone", [](auto& b) { b.resize(512); }, STG_E_DOCFILECORRUPT},
      {"cut in half", [](auto& b) { b.resize(b.size() / 2); }, STG_E_DOCFILECORRUPT},
      {"absurd sector size", [](auto& b) { b[SectorShiftAt] = 30; }, STG_E_DOCFILECORRUPT},
      {"absurd allocation table count", [](auto& b) { Write32(b, FatSectorCountAt, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT},
      {"directory past the end", [](auto& b) { Write32(b, DirectoryStartAt, 0x00FFFFFF); }, STG_E_DOCFILECORRUPT},
      {"directory chain loops",
       [](auto& b) {
         const DWORD directory = Read32(b, DirectoryStartAt);
         // The allocation table holds 4 bytes for each sector, naming the next one in its chain.
         // Naming the directory's own sector there gives a chain without an end, which a reader
         // that merely follows links would never leave.
         Write32(b, SectorOffset(Read32(b, FirstFatSectorAt)) + 4 * directory, directory);
       },
       STG_E_DOCFILECORRUPT},
      {"root is its own child", [](auto& b) { Write32(b, DirectoryEntry(b, 0) + 76, 0); }, STG_E_DOCFILECORRUPT},
      {"stream larger than the file", [](auto& b) { Write32(b, DirectoryEntry(b, 1) + 120, 0x7FFFFFFF); },
       STG_E_DOCFILECORRUPT},
      {"small stream longer than its sectors", [](auto& b) { Write32(b, EntryNamed(b, u"Contents") + 120, 3000); },
       STG_E_DOCFILECORRUPT},
  };
  ScratchDir dir;
  // The library's own complaints about damaged files never reach standard error.
  std::fflush(stderr);
  // Keeps the real standard error so that it can be restored after the loop.
  const int savedError = ::dup(STDERR_FILENO);
  const std::string errorPath = (dir.path / "stderr").string();
  FILE* captured = std::fopen(errorPath.c_str(), "w");
  ASSERT_NE(captured, nullptr);
  ::dup2(::fileno(captured), STDERR_FILENO);
  // The loop uses expectations, not assertions: an early return would leave standard error
  // redirected.
  for (const Case& c : cases) {
    // A fresh copy for each case, so that damage does not add up.
    std::vector<BYTE> damaged = sample;
    c.damage(damaged);
    WriteFileBytes(dir.path / "damaged.cfb", damaged);
    IStorage* storage = nullptr;
    EXPECT_EQ(StgOpenStorage(dir.File("damaged.cfb").c_str(), nullptr, STGM_READ | Exclusive, nullptr, 0, &storage),
              c.expected)
        << c.what;
    EXPECT_EQ(storage, nullptr) << c.what;
    // Reached with a storage only if a damaged file was opened after all; the release then keeps
    // it from staying open into the next case.
    if (storage) storage->Release();
    EXPECT_EQ(FileBytes(dir.path / "damaged.cfb"), damaged) << "opening never writes: " << c.what;
  }
  // Buffered text has to go out while the descriptor still points at the capture file, or it would
  // miss the check below.
  std::fflush(stderr);
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);
  std::fclose(captured);
  // Read after fclose, when the captured text is complete on disk.
  const std::vector<BYTE> said = FileBytes(errorPath);
  EXPECT_EQ(std::string(said.begin(), said.end()), "");
}
