#include "platform/com/Stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Memory.h"
#include "tests/platform/com/StreamSupport.h"

namespace {

LARGE_INTEGER Move(LONGLONG v) {
  LARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}
ULARGE_INTEGER Size(ULONGLONG v) {
  ULARGE_INTEGER u;
  u.QuadPart = v;
  return u;
}

using stream_test::Contents;
using stream_test::Position;

// A unique scratch file, removed afterwards.
struct ScratchFile {
  std::string path;
  ScratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-stream-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    path = pattern;
  }
  ~ScratchFile() { std::remove(path.c_str()); }
};

// Each stream kind behaves the same at its edges; the fixture runs every check on both.
struct StreamKind {
  const char* name;
  std::function<ComPtr<IStream>(ScratchFile&)> make;
  friend void PrintTo(const StreamKind& kind, std::ostream* os) { *os << kind.name; }
};

ComPtr<IStream> MakeMemory(ScratchFile&) { return stream_test::NewMemoryStream(); }
ComPtr<IStream> MakeFile(ScratchFile& file) {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnFile(file.path.c_str(), STGM_READWRITE | STGM_CREATE, OutPtr(s)), S_OK);
  return s;
}

class EveryStream : public ::testing::TestWithParam<StreamKind> {
 protected:
  void SetUp() override {
    m_stream = GetParam().make(m_file);
    ASSERT_TRUE(m_stream);
  }
  IStream* S() { return m_stream.Get(); }
  void Write(const std::string& text) {
    ULONG written = 0;
    ASSERT_EQ(S()->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
    ASSERT_EQ(written, text.size());
  }

  ScratchFile m_file;
  ComPtr<IStream> m_stream;
};

}  // namespace

TEST_P(EveryStream, ShortReadReportsWhatWasThereAndThenNothing) {
  Write("hello");
  ASSERT_EQ(S()->Seek(Move(2), STREAM_SEEK_SET, nullptr), S_OK);
  char buffer[16];
  std::memset(buffer, '#', sizeof(buffer));
  ULONG read = 99;
  ASSERT_EQ(S()->Read(buffer, sizeof(buffer), &read), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::string(buffer, 3), "llo");
  EXPECT_EQ(buffer[3], '#') << "a short read must not write past what it read";
  read = 99;
  ASSERT_EQ(S()->Read(buffer, sizeof(buffer), &read), S_OK);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(S()->Read(buffer, 1, nullptr), S_OK);  // the count is optional
}

TEST_P(EveryStream, SeekPastTheEndThenWriteFillsTheGapWithZeros) {
  Write("ab");
  ULARGE_INTEGER at{};
  ASSERT_EQ(S()->Seek(Move(3), STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 5u);
  STATSTG stat{};
  ASSERT_EQ(S()->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 2u) << "seeking alone does not grow the stream";
  Write("z");
  EXPECT_EQ(Contents(S()), (std::vector<BYTE>{'a', 'b', 0, 0, 0, 'z'}));
  EXPECT_EQ(Position(S()), 6u);
}

TEST_P(EveryStream, SeekBeforeTheStartFailsAndKeepsThePosition) {
  Write("abcd");
  ASSERT_EQ(S()->Seek(Move(1), STREAM_SEEK_SET, nullptr), S_OK);
  struct Case {
    LONGLONG move;
    DWORD origin;
  } cases[] = {{-1, STREAM_SEEK_SET}, {-2, STREAM_SEEK_CUR}, {-5, STREAM_SEEK_END}, {0, 7}};
  for (const Case& c : cases) {
    ULARGE_INTEGER at = Size(1234);
    EXPECT_EQ(S()->Seek(Move(c.move), c.origin, &at), STG_E_INVALIDFUNCTION) << c.move << " from " << c.origin;
    EXPECT_EQ(at.QuadPart, 1234u) << "a failed seek reports no position";
    EXPECT_EQ(Position(S()), 1u);
  }
  ULARGE_INTEGER at{};
  ASSERT_EQ(S()->Seek(Move(-4), STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 0u);
}

TEST_P(EveryStream, SetSizeGrowsWithZerosAndTruncates) {
  Write("abcdef");
  ASSERT_EQ(S()->SetSize(Size(8)), S_OK);
  EXPECT_EQ(Contents(S()), (std::vector<BYTE>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));
  ASSERT_EQ(S()->SetSize(Size(3)), S_OK);
  EXPECT_EQ(Contents(S()), (std::vector<BYTE>{'a', 'b', 'c'}));
  EXPECT_EQ(Position(S()), 6u) << "resizing keeps the seek position";
}

TEST_P(EveryStream, GrowsAcrossManyWritesWithoutLosingBytes) {
  std::vector<BYTE> expected;
  for (int i = 0; i < 5000; ++i) {
    BYTE chunk[7];
    for (int k = 0; k < 7; ++k) chunk[k] = static_cast<BYTE>(i * 7 + k);
    ULONG written = 0;
    ASSERT_EQ(S()->Write(chunk, sizeof(chunk), &written), S_OK);
    expected.insert(expected.end(), chunk, chunk + 7);
  }
  EXPECT_EQ(Contents(S()), expected);
}

TEST_P(EveryStream, CloneSharesBytesButSeeksAlone) {
  Write("0123456789");
  ASSERT_EQ(S()->Seek(Move(4), STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> clone;
  ASSERT_EQ(S()->Clone(OutPtr(clone)), S_OK);
  EXPECT_EQ(Position(clone.Get()), 4u);
  char c = 0;
  ASSERT_EQ(clone->Read(&c, 1, nullptr), S_OK);
  EXPECT_EQ(c, '4');
  EXPECT_EQ(Position(S()), 4u);
  ASSERT_EQ(clone->Write("X", 1, nullptr), S_OK);
  m_stream.Reset();  // the clone keeps the bytes alive
  EXPECT_EQ(Contents(clone.Get()), (std::vector<BYTE>{'0', '1', '2', '3', '4', 'X', '6', '7', '8', '9'}));
}

TEST_P(EveryStream, CopyToMovesBothPositionsAndReportsShortCopies) {
  Write("abcdefgh");
  ASSERT_EQ(S()->Seek(Move(2), STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(target)), S_OK);
  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(S()->CopyTo(target.Get(), Size(3), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(written.QuadPart, 3u);
  ASSERT_EQ(S()->CopyTo(target.Get(), Size(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u) << "only what was left";
  EXPECT_EQ(written.QuadPart, 3u);
  EXPECT_EQ(Contents(target.Get()), (std::vector<BYTE>{'c', 'd', 'e', 'f', 'g', 'h'}));
  EXPECT_EQ(Position(S()), 8u);
  EXPECT_EQ(S()->CopyTo(nullptr, Size(1), &read, &written), STG_E_INVALIDPOINTER);
}

TEST_P(EveryStream, StatAndTheUnsupportedMembersAnswerAsThePlatformDoes) {
  Write("abc");
  STATSTG stat{};
  ASSERT_EQ(S()->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize.QuadPart, 3u);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(S()->LockRegion(Size(0), Size(1), 1), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(S()->UnlockRegion(Size(0), Size(1), 1), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(S()->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(S()->Revert(), S_OK);
  EXPECT_EQ(Contents(S()).size(), 3u) << "direct streams keep their bytes through commit and revert";
}

TEST_P(EveryStream, AnswersToBothStreamInterfacesWithOneIdentity) {
  ComPtr<ISequentialStream> sequential;
  ASSERT_EQ(m_stream.As(&sequential), S_OK);
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(m_stream.As(&a), S_OK);
  ASSERT_EQ(sequential.As(&b), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  ASSERT_EQ(sequential->Write("q", 1, nullptr), S_OK);
  EXPECT_EQ(Contents(S()), (std::vector<BYTE>{'q'}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryStream,
                         ::testing::Values(StreamKind{"Memory", &MakeMemory}, StreamKind{"File", &MakeFile}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryStream, StartsWithTheBlocksBytesAndWritesThrough) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  std::memcpy(bytes, "wxyz", 4);
  GlobalUnlock(block);
  {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, OutPtr(stream)), S_OK);
    EXPECT_EQ(Contents(stream.Get()), (std::vector<BYTE>{'w', 'x', 'y', 'z'}));
    ASSERT_EQ(stream->Seek(Move(0), STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(stream->Write("!", 1, nullptr), S_OK);
    HGLOBAL behind = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &behind), S_OK);
    EXPECT_EQ(behind, block);
  }
  // Not deleted on release: the caller's block now holds the stream's bytes.
  ASSERT_EQ(GlobalSize(block), 5u);
  EXPECT_EQ(std::memcmp(GlobalLock(block), "wxyz!", 5), 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(MemoryStream, DeleteOnReleaseFreesTheBlockWithTheLastClone) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ComPtr<IStream> stream, clone;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, OutPtr(stream)), S_OK);
  ASSERT_EQ(stream->Clone(OutPtr(clone)), S_OK);
  stream.Reset();
  EXPECT_NE(GlobalLock(block), nullptr) << "the clone still uses the block";
  GlobalUnlock(block);
  clone.Reset();
  EXPECT_EQ(GlobalLock(block), nullptr) << "freed with the last stream";
}

TEST(MemoryStream, RefusesForeignHandlesAndHugeSizes) {
  ComPtr<IStream> stream;
  int notABlock = 0;
  EXPECT_EQ(CreateStreamOnHGlobal(&notABlock, FALSE, OutPtr(stream)), E_INVALIDARG);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream)), S_OK);
  EXPECT_EQ(stream->SetSize(Size(~0ull)), STG_E_MEDIUMFULL);
  ASSERT_EQ(stream->Seek(Move(0x7FFFFFFFFFFFFFF0ll), STREAM_SEEK_SET, nullptr), S_OK);
  ULONG written = 7;
  EXPECT_EQ(stream->Write("x", 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Contents(stream.Get()).empty());
  HGLOBAL other = nullptr;
  ComPtr<IStream> file;
  ScratchFile scratch;
  ASSERT_EQ(CreateStreamOnFile(scratch.path.c_str(), STGM_READ, OutPtr(file)), S_OK);
  EXPECT_EQ(GetHGlobalFromStream(file.Get(), &other), E_INVALIDARG);
}

TEST(FileStream, OpenModesAndErrors) {
  ScratchFile scratch;
  {
    std::ofstream out(scratch.path, std::ios::binary);
    out << "persisted";
  }
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnFile(scratch.path.c_str(), STGM_READ, OutPtr(stream)), S_OK);
  EXPECT_EQ(Contents(stream.Get()), (std::vector<BYTE>{'p', 'e', 'r', 's', 'i', 's', 't', 'e', 'd'}));
  ULONG written = 5;
  EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream->SetSize(Size(0)), STG_E_ACCESSDENIED);

  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  const std::string base = scratch.path.substr(scratch.path.rfind('/') + 1);
  EXPECT_EQ(std::u16string(stat.pwcsName), std::u16string(base.begin(), base.end()));
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(stat.grfMode, STGM_READ);

  // Opening without create keeps the bytes; with create it starts empty.
  ASSERT_EQ(CreateStreamOnFile(scratch.path.c_str(), STGM_READWRITE, OutPtr(stream)), S_OK);
  EXPECT_EQ(Contents(stream.Get()).size(), 9u);
  ASSERT_EQ(CreateStreamOnFile(scratch.path.c_str(), STGM_WRITE | STGM_CREATE, OutPtr(stream)), S_OK);
  char c;
  EXPECT_EQ(stream->Read(&c, 1, nullptr), STG_E_ACCESSDENIED);
  stream.Reset();
  ASSERT_EQ(CreateStreamOnFile(scratch.path.c_str(), STGM_READ, OutPtr(stream)), S_OK);
  EXPECT_TRUE(Contents(stream.Get()).empty());

  const std::string missing = scratch.path + ".missing";
  EXPECT_EQ(CreateStreamOnFile(missing.c_str(), STGM_READ, OutPtr(stream)), STG_E_FILENOTFOUND);
  EXPECT_FALSE(stream);
  EXPECT_EQ(CreateStreamOnFile((missing + "/x").c_str(), STGM_READ, OutPtr(stream)), STG_E_PATHNOTFOUND);
  EXPECT_EQ(CreateStreamOnFile((scratch.path + "/x").c_str(), STGM_READ, OutPtr(stream)), STG_E_PATHNOTFOUND);
  const std::string folder = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(CreateStreamOnFile(folder.c_str(), STGM_READ, OutPtr(stream)), STG_E_ACCESSDENIED);
  EXPECT_EQ(CreateStreamOnFile("", STGM_READ, OutPtr(stream)), STG_E_INVALIDNAME);
  EXPECT_EQ(CreateStreamOnFile(scratch.path.c_str(), STGM_READ | STGM_CREATE, OutPtr(stream)), STG_E_INVALIDFLAG);
}

TEST(ClassStream, WritesTheSixteenByteLittleEndianForm) {
  constexpr CLSID StdFont = {0x0BE35203, 0x8F91, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream)), S_OK);
  ASSERT_EQ(WriteClassStm(stream.Get(), StdFont), S_OK);
  ASSERT_EQ(WriteClassStm(stream.Get(), CLSID_NULL), S_OK);
  const std::vector<BYTE> expected = {0x03, 0x52, 0xE3, 0x0B, 0x91, 0x8F, 0xCE, 0x11, 0x9D, 0xE3, 0x00,
                                      0xAA, 0x00, 0x4B, 0xB8, 0x51, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Contents(stream.Get()), expected);

  ASSERT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  CLSID back{};
  ASSERT_EQ(ReadClassStm(stream.Get(), &back), S_OK);
  EXPECT_TRUE(IsEqualCLSID(back, StdFont));
  ASSERT_EQ(ReadClassStm(stream.Get(), &back), S_OK);
  EXPECT_TRUE(IsEqualCLSID(back, CLSID_NULL));
}

TEST(ClassStream, ShortReadIsAReadFault) {
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream)), S_OK);
  ASSERT_EQ(stream->Write("\x03\x52\xE3\x0B\x91\x8F\xCE\x11\x9D\xE3", 10, nullptr), S_OK);
  ASSERT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  CLSID back = {1, 2, 3, {4}};
  EXPECT_EQ(ReadClassStm(stream.Get(), &back), STG_E_READFAULT);
  EXPECT_TRUE(IsEqualCLSID(back, CLSID_NULL));
}

// A sequential stream that moves at most `limit` bytes a call, or fails every call with `failure`.
struct ShortStream : ISequentialStream {
  ULONG limit = 0;
  HRESULT failure = S_OK;
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(Read)(void* buffer, ULONG cb, ULONG* read) override {
    const ULONG n = std::min(cb, limit);
    std::memset(buffer, 'r', n);
    if (read) *read = FAILED(failure) ? 0 : n;
    return FAILED(failure) ? failure : (n < cb ? S_FALSE : S_OK);
  }
  STDMETHOD(Write)(const void*, ULONG cb, ULONG* written) override {
    if (written) *written = FAILED(failure) ? 0 : std::min(cb, limit);
    return FAILED(failure) ? failure : S_OK;
  }
};

TEST(ExactTransfer, FewerBytesThanAskedIsAFaultAndAStreamsOwnFailurePassesThrough) {
  struct Case {
    const char* what;
    ULONG limit;
    HRESULT failure;
    HRESULT read, written;
  } cases[] = {
      {"every byte moves", 8, S_OK, S_OK, S_OK},
      {"one byte short", 7, S_OK, STG_E_READFAULT, STG_E_WRITEFAULT},
      {"nothing moves", 0, S_OK, STG_E_READFAULT, STG_E_WRITEFAULT},
      {"the stream fails", 8, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    ShortStream stream;
    stream.limit = c.limit;
    stream.failure = c.failure;
    char buffer[8] = {};
    EXPECT_EQ(ReadExactly(&stream, buffer, sizeof buffer), c.read) << c.what;
    EXPECT_EQ(WriteExactly(&stream, buffer, sizeof buffer), c.written) << c.what;
  }
}

TEST(MemoryStream, StreamsDoNotKeepAModuleLoaded) {
  const LONG before = CurrentComModule().ObjectCount();
  ComPtr<IStream> stream, clone;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream)), S_OK);
  ASSERT_EQ(stream->Clone(OutPtr(clone)), S_OK);
  EXPECT_EQ(CurrentComModule().ObjectCount(), before);
}
