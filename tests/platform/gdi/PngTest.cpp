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

}  // namespace
