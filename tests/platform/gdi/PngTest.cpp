// PNG encoding into a caller's sink and decoding from memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

std::uint32_t Pattern(int x, int y) { return std::uint32_t((x * 29 + y * 7) & 0xFF) << 16 | std::uint32_t(y * 3) << 8 | std::uint32_t(x ^ y); }

HBITMAP PatternBitmap(int width, int height) {
  HBITMAP bitmap = GdiCreateBitmap(width, height);
  GdiPixels px{};
  GdiGetPixels(bitmap, &px);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) px.bits[y * px.stride + x] = Pattern(x, y);
  return bitmap;
}

struct MemorySink {
  std::string bytes;
  std::size_t failAfter = SIZE_MAX;  // refuses the write that would pass this many bytes
  int callsAfterFailure = 0;
  bool failed = false;
  static BOOL Write(void* context, const void* data, std::size_t size) {
    auto* sink = static_cast<MemorySink*>(context);
    if (sink->failed) ++sink->callsAfterFailure;
    if (sink->bytes.size() + size > sink->failAfter) {
      sink->failed = true;
      return FALSE;
    }
    sink->bytes.append(static_cast<const char*>(data), size);
    return TRUE;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GdiPngSink, SinkGetsTheSameBytesAsAFileAndTheyDecodeToThePixels) {
  // Wide enough that the compressed rows span several chunks.
  HBITMAP bitmap = PatternBitmap(700, 300);
  MemorySink sink;
  ASSERT_EQ(GdiWriteBitmapPng(bitmap, &MemorySink::Write, &sink), S_OK);
  const std::string path = ::testing::TempDir() + "gdi_sink.png";
  ASSERT_EQ(GdiSaveBitmapPng(bitmap, path.c_str()), S_OK);
  EXPECT_EQ(sink.bytes, ReadFile(path));
  std::remove(path.c_str());

  HBITMAP back = GdiPngFromMemory(sink.bytes.data(), sink.bytes.size(), nullptr, nullptr);
  ASSERT_NE(back, nullptr);
  GdiPixels px{};
  ASSERT_TRUE(GdiGetPixels(back, &px));
  ASSERT_EQ(px.width, 700);
  ASSERT_EQ(px.height, 300);
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) ASSERT_EQ(px.bits[y * px.stride + x], Pattern(x, y)) << x << "," << y;
  DeleteObject(back);

  // Pixels straight, with a stride wider than the picture: the same file.
  GdiPixels whole{};
  GdiGetPixels(bitmap, &whole);
  std::vector<std::uint32_t> wide(std::size_t(900) * 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 700; ++x) wide[std::size_t(y) * 900 + x] = whole.bits[y * whole.stride + x];
  const GdiPixels strided{wide.data(), 700, 300, 900};
  MemorySink again;
  ASSERT_EQ(GdiWritePng(&strided, &MemorySink::Write, &again), S_OK);
  EXPECT_EQ(again.bytes, sink.bytes);
  DeleteObject(bitmap);
}

TEST(GdiPngSink, ARefusingSinkStopsTheEncoder) {
  HBITMAP bitmap = PatternBitmap(300, 200);
  MemorySink whole;
  ASSERT_EQ(GdiWriteBitmapPng(bitmap, &MemorySink::Write, &whole), S_OK);
  const std::size_t size = whole.bytes.size();
  // At the signature, in the header, among the rows, at the very end.
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{10}, size / 2, size - 1}) {
    MemorySink sink;
    sink.failAfter = failAfter;
    EXPECT_EQ(GdiWriteBitmapPng(bitmap, &MemorySink::Write, &sink), STG_E_WRITEFAULT) << failAfter;
    EXPECT_TRUE(sink.failed) << failAfter;
    EXPECT_EQ(sink.callsAfterFailure, 0) << failAfter;
  }
  EXPECT_EQ(GdiWriteBitmapPng(bitmap, nullptr, nullptr), E_POINTER);
  const GdiPixels narrow{nullptr, 4, 4, 4};
  EXPECT_EQ(GdiWritePng(&narrow, &MemorySink::Write, nullptr), E_POINTER);
  std::uint32_t one = 0;
  const GdiPixels badStride{&one, 4, 1, 2};
  EXPECT_EQ(GdiWritePng(&badStride, &MemorySink::Write, nullptr), E_INVALIDARG);
  DeleteObject(bitmap);
  EXPECT_EQ(GdiWriteBitmapPng(bitmap, &MemorySink::Write, nullptr), E_HANDLE);
}

// The largest resident size this process has had, in megabytes.
long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

TEST(GdiPngRead, HeaderSizesAreCheckedBeforeAnythingIsAllocated) {
  // 69 bytes whose header declares 16384 x 16384 pixels (a gigabyte as a bitmap).
  const std::string forged = ReadFile(FORGED_PNG);
  ASSERT_EQ(forged.size(), 69u);
  const std::string path = ::testing::TempDir() + "gdi_forged.png";
  std::ofstream(path, std::ios::binary) << forged;
  const long before = PeakMegabytes();
  HRESULT status = S_OK;
  EXPECT_EQ(GdiLoadPng(path.c_str()), nullptr);
  EXPECT_EQ(GdiLoadPngWithin(path.c_str(), nullptr, &status), nullptr);
  EXPECT_EQ(status, E_INVALIDARG);  // the file is far too short for what it declares
  const GdiImageLimit small{8192, 8192, std::uint64_t{1} << 26};
  EXPECT_EQ(GdiPngFromMemory(forged.data(), forged.size(), &small, &status), nullptr);
  EXPECT_EQ(status, DISP_E_OVERFLOW);
  EXPECT_LT(PeakMegabytes() - before, 100);
  std::remove(path.c_str());

  // A real picture against limits it meets and limits it breaks, side by side and in all.
  HBITMAP bitmap = PatternBitmap(40, 30);
  MemorySink sink;
  ASSERT_EQ(GdiWriteBitmapPng(bitmap, &MemorySink::Write, &sink), S_OK);
  DeleteObject(bitmap);
  const struct {
    GdiImageLimit limit;
    HRESULT status;
  } cases[] = {
      {{40, 30, 1200}, S_OK}, {{39, 30, 1200}, DISP_E_OVERFLOW}, {{40, 29, 1200}, DISP_E_OVERFLOW},
      {{40, 30, 1199}, DISP_E_OVERFLOW}, {{0, 0, 0}, DISP_E_OVERFLOW},
  };
  for (const auto& c : cases) {
    HBITMAP read = GdiPngFromMemory(sink.bytes.data(), sink.bytes.size(), &c.limit, &status);
    EXPECT_EQ(status, c.status) << c.limit.maxWidth << "x" << c.limit.maxHeight << " " << c.limit.maxPixels;
    EXPECT_EQ(read != nullptr, c.status == S_OK);
    if (read) DeleteObject(read);
  }
  // Cut short, the rows are missing: refused, whatever the limit.
  for (std::size_t keep : {sink.bytes.size() / 2, std::size_t{40}, std::size_t{8}}) {
    EXPECT_EQ(GdiPngFromMemory(sink.bytes.data(), keep, nullptr, &status), nullptr) << keep;
    EXPECT_EQ(status, E_INVALIDARG) << keep;
  }
  EXPECT_EQ(GdiLoadPngWithin((::testing::TempDir() + "no_such.png").c_str(), nullptr, &status), nullptr);
  EXPECT_EQ(status, STG_E_FILENOTFOUND);
}

// A chunk as the format frames it: length, type, data, and the checksum of type and data.
std::string Chunk(const char* type, const std::string& data, std::uint32_t declared) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : std::string(type, 4) + data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return be32(declared) + std::string(type, 4) + data + be32(~crc);
}

std::string Header(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  for (std::uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) ihdr.push_back(char(v >> shift));
  ihdr += std::string{8, 2, 0, 0, 0};  // 8-bit RGB
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr, 13);
}

TEST(GdiPngRead, AChunkDeclaringGigabytesIsRefusedWithoutAllocatingThem) {
  // A 1 x 1 header, then an ancillary chunk that declares 2 GB and holds 16 bytes: the library
  // would allocate what it declares before finding the file too short.
  const long before = PeakMegabytes();
  for (const char* type : {"sPLT", "iCCP", "zTXt", "iTXt", "tEXt", "eXIf", "prVt"}) {
    const std::string file = Header(1, 1) + Chunk(type, std::string(16, 'x'), 0x7FFFFFF0);
    HRESULT status = S_OK;
    EXPECT_EQ(GdiPngFromMemory(file.data(), file.size(), nullptr, &status), nullptr) << type;
    EXPECT_EQ(status, E_INVALIDARG) << type;
    const std::string path = ::testing::TempDir() + "gdi_chunk.png";
    std::ofstream(path, std::ios::binary) << file;
    int width = -1, height = -1;
    EXPECT_EQ(GdiReadPngSize(path.c_str(), nullptr, &width, &height), E_INVALIDARG) << type;
    EXPECT_EQ(width, 0) << type;
    std::remove(path.c_str());
  }
  EXPECT_LT(PeakMegabytes() - before, 100);
}

TEST(GdiPngRead, TheSizeIsReadFromTheHeaderUnderTheSameLimitAsADecode) {
  HBITMAP bitmap = PatternBitmap(40, 30);
  const std::string path = ::testing::TempDir() + "gdi_size.png";
  ASSERT_EQ(GdiSaveBitmapPng(bitmap, path.c_str()), S_OK);
  DeleteObject(bitmap);
  // Cut after the first row chunk's header: the rows are missing, yet the size is known.
  const std::string whole = ReadFile(path);
  const std::string cut = ::testing::TempDir() + "gdi_size_cut.png";
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.find("IDAT") + 4);
  const struct {
    std::string path;
    GdiImageLimit limit;
    HRESULT status;
    int width, height;
  } cases[] = {
      {path, {40, 30, 1200}, S_OK, 40, 30},
      {path, {39, 30, 1200}, DISP_E_OVERFLOW, 0, 0},
      {path, {40, 30, 1199}, DISP_E_OVERFLOW, 0, 0},
      {cut, {40, 30, 1200}, S_OK, 40, 30},
      {::testing::TempDir() + "gdi_no_such.png", {40, 30, 1200}, STG_E_FILENOTFOUND, 0, 0},
  };
  for (const auto& c : cases) {
    int width = -1, height = -1;
    EXPECT_EQ(GdiReadPngSize(c.path.c_str(), &c.limit, &width, &height), c.status) << c.path;
    EXPECT_EQ(width, c.width) << c.path;
    EXPECT_EQ(height, c.height) << c.path;
  }
  HRESULT status = S_OK;
  EXPECT_EQ(GdiLoadPngWithin(cut.c_str(), nullptr, &status), nullptr);
  EXPECT_EQ(status, E_INVALIDARG);
  std::remove(path.c_str());
  std::remove(cut.c_str());
}

}  // namespace
