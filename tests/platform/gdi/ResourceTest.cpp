// Bitmap resources in every supported depth and orientation, malformed bitmap resources, and PNG
// export and import.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "platform/gdi/Gdi.h"

namespace {

// Builds bitmap resources byte by byte, decodes them directly or through the module resource
// table, and compares the pixels with the formulas that filled them. Module handles here are plain
// numbers that act as keys. The table is shared by the whole process and keeps pointers to the
// registered bytes, so a test unregisters its modules when done and its data must live until then.
// The PNG tests write to the temporary directory and read the picture back from there.
HINSTANCE Module(std::uintptr_t v) { return reinterpret_cast<HINSTANCE>(v); }

// Stores the lowest byte first whatever the host's byte order, as the bitmap format requires. The
// caller makes sure that four bytes exist at that offset.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
}

// A device-independent bitmap in resource form whose pixel (x, y), counted top-down, is
// Expected(x, y) (through the palette for the indexed depths).
std::uint32_t Expected(int x, int y) { return std::uint32_t(((x * 37 + y * 11) & 0xFF) << 16 | (y * 50) << 8 | (x * 3 + 1)); }
// The remainder keeps the index within the depth: at 4 bits, (3, 4) gives 11.
int IndexAt(int x, int y, int bits) { return (x + 2 * y) % (1 << bits); }
// The blue byte is the index itself, so no two of the 256 possible entries share a colour.
std::uint32_t PaletteColor(int i) { return std::uint32_t((i * 13) & 0xFF) << 16 | std::uint32_t((255 - i) & 0xFF) << 8 | std::uint32_t(i & 0xFF); }

std::vector<std::uint8_t> MakeDib(int width, int height, int bits, bool topDown, int colorsUsed = 0) {
  // For indexed depths a count of 0 means a full palette of 2^bits entries. For 24 and 32 bits it
  // means no colour table at all.
  int entries = bits <= 8 ? (colorsUsed ? colorsUsed : 1 << bits) : colorsUsed;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, which round up to 3
  // words or 12 bytes, and 9 pixels of 1 bit take 4 bytes.
  std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
  std::vector<std::uint8_t> b(40 + entries * 4 + rowBytes * height, 0);
  Put32(b, 0, 40);
  Put32(b, 4, std::uint32_t(width));
  // A negative height marks rows stored from the top down.
  Put32(b, 8, std::uint32_t(topDown ? -height : height));
  Put16(b, 12, 1);
  Put16(b, 14, std::uint16_t(bits));
  Put32(b, 20, std::uint32_t(rowBytes * height));
  Put32(b, 24, 3780);
  Put32(b, 28, 3780);
  Put32(b, 32, std::uint32_t(colorsUsed));
  for (int i = 0; i < entries; ++i) {
    std::uint32_t c = PaletteColor(i);
    b[40 + i * 4] = std::uint8_t(c), b[41 + i * 4] = std::uint8_t(c >> 8), b[42 + i * 4] = std::uint8_t(c >> 16);
  }
  std::size_t pixels = 40 + entries * 4;
  for (int y = 0; y < height; ++y) {
    // Bottom-up storage puts image row 0 last, so row y goes to position height − 1 − y.
    std::uint8_t* row = &b[pixels + rowBytes * std::size_t(topDown ? y : height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      if (bits >= 24) {
        std::uint32_t c = Expected(x, y);
        // At 32 bits the fourth byte of the pixel stays zero.
        std::uint8_t* q = row + x * (bits / 8);
        q[0] = std::uint8_t(c), q[1] = std::uint8_t(c >> 8), q[2] = std::uint8_t(c >> 16);
      } else {
        int bitPos = x * bits;
        // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 shifts by 4 and
        // x = 1 by 0. The OR relies on the buffer starting out as zeros.
        row[bitPos / 8] |= std::uint8_t(IndexAt(x, y, bits) << (8 - bits - bitPos % 8));
      }
    }
  }
  return b;
}

TEST(GdiBitmapResource, EveryDepthAndOrientationDecodesTopDown) {
  for (int bits : {1, 4, 8, 24, 32})
    for (bool topDown : {false, true})
      for (int width : {1, 3, 7, 9}) {
        // Odd widths leave rows that end inside a byte or need padding. At 1 bit, a width of 9
        // spills one pixel into a second byte.
        auto dib = MakeDib(width, 5, bits, topDown);
        HBITMAP bm = GdiBitmapFromDib(dib.data(), dib.size());
        ASSERT_NE(bm, nullptr) << bits << " bits, width " << width;
        GdiPixels px{};
        ASSERT_TRUE(GdiGetPixels(bm, &px));
        ASSERT_EQ(px.width, width);
        ASSERT_EQ(px.height, 5);
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < width; ++x) {
            std::uint32_t want = bits >= 24 ? Expected(x, y) : PaletteColor(IndexAt(x, y, bits));
            ASSERT_EQ(px.bits[y * px.stride + x], want) << bits << " bits " << (topDown ? "top-down" : "bottom-up") << " at " << x << "," << y;
          }
        DeleteObject(bm);
      }
}

TEST(GdiBitmapResource, GradientStripLoadsByNumberWithItsTopAsTheLastStoredRow) {
  auto dib = MakeDib(1, 185, 24, false);
  // A row of one 24-bit pixel takes 3 bytes padded to 4, and 185 · 4 = 740.
  ASSERT_EQ(dib.size(), 40u + 740u);
  HINSTANCE module = Module(0x5100);
  RegisterModuleResource(module, RT_BITMAP, MakeIntResource(202), dib.data(), DWORD(dib.size()));
  HBITMAP strip = LoadBitmapA(module, MAKEINTRESOURCEA(202));
  ASSERT_NE(strip, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  // Row 0 of the image is the last row stored in the resource.
  const std::uint8_t* last = &dib[40 + 184 * 4];
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(last[2], last[1], last[0]));
  // Expected holds red in the high byte while COLORREF holds it in the low one, so the channels
  // are taken apart and put back together. From y = 6 on, y · 50 exceeds 255 and runs into the red
  // bits, which does no harm because MakeDib stored its bytes from the same value.
  for (int y = 0; y < 185; ++y) EXPECT_EQ(GetPixel(dc, 0, y), RGB(Expected(0, y) >> 16, (Expected(0, y) >> 8) & 0xFF, Expected(0, y) & 0xFF));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(strip);
  EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCEA(203)), nullptr);  // absent
  EXPECT_EQ(LoadBitmapA(Module(0x5200), MAKEINTRESOURCEA(202)), nullptr);  // another module's
  // Has to come before dib goes out of scope, since the table would otherwise keep a pointer to
  // freed bytes.
  UnregisterModuleResources(module);
  EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCEA(202)), nullptr);
}

TEST(GdiBitmapResource, MalformedResourcesGiveNullWithoutReadingPastTheirBytes) {
  // Every truncation of a valid resource, copied into a buffer of exactly that size so that a
  // read past it is caught by the address sanitizer.
  for (int bits : {1, 8, 24, 32}) {
    auto dib = MakeDib(5, 4, bits, false);
    for (std::size_t n = 0; n < dib.size(); ++n) {
      // A cut buffer is passed with its exact length, and length 0 goes in as a null pointer,
      // which must be refused as well.
      std::vector<std::uint8_t> cut(dib.begin(), dib.begin() + std::ptrdiff_t(n));
      EXPECT_EQ(GdiBitmapFromDib(n ? cut.data() : nullptr, n), nullptr) << bits << " bits cut to " << n;
    }
  }
  // One header field to overwrite: at is its byte offset, width its size in bytes (2 or 4), value
  // what to store.
  struct Bad { const char* what; std::size_t at; int width; std::uint32_t value; };
  const Bad cases[] = {
      {"header size below 40", 0, 4, 12},     {"header size past the bytes", 0, 4, 100000},
      {"zero width", 4, 4, 0},                {"negative width", 4, 4, 0xFFFFFFFB},
      {"zero height", 8, 4, 0},               {"height of INT_MIN", 8, 4, 0x80000000},
      {"two planes", 12, 2, 2},               {"16 bits per pixel", 14, 2, 16},
      {"run-length compressed", 16, 4, 1},    {"bit fields", 16, 4, 3},
      {"more colours than the depth has", 32, 4, 257},
      {"huge width", 4, 4, 0x7FFFFFFF},       {"huge height", 8, 4, 0x7FFFFFFF},
  };
  for (const Bad& c : cases) {
    // Starts from a valid 5 × 4 picture with 8 bits, so the one changed field is the reason for
    // the refusal. The huge sizes must not wrap round to a small byte count, and a height of
    // INT_MIN has no positive counterpart to flip to.
    auto dib = MakeDib(5, 4, 8, false);
    if (c.width == 4) Put32(dib, c.at, c.value);
    else Put16(dib, c.at, std::uint16_t(c.value));
    EXPECT_EQ(GdiBitmapFromDib(dib.data(), dib.size()), nullptr) << c.what;
  }
  // A palette of 2 colours while the pixels use up to index 8.
  auto shortPalette = MakeDib(5, 4, 8, false, 2);
  // Pixels start after the 40-byte header and two 4-byte colours. The length is still right for
  // the header, so what has to be caught is the index 8 in a palette of 2.
  for (std::size_t i = 40 + 8; i < shortPalette.size(); ++i) shortPalette[i] = 8;
  EXPECT_EQ(GdiBitmapFromDib(shortPalette.data(), shortPalette.size()), nullptr);
  // A true-colour image may carry a colour table as a hint; it is skipped.
  auto hinted = MakeDib(3, 2, 24, true, 4);
  HBITMAP ok = GdiBitmapFromDib(hinted.data(), hinted.size());
  ASSERT_NE(ok, nullptr);
  GdiPixels px{};
  GdiGetPixels(ok, &px);
  // Four colours put 16 bytes between header and pixels. A decoder that did not skip them would
  // read the wrong bytes for this last pixel.
  EXPECT_EQ(px.bits[1 * px.stride + 2], Expected(2, 1));
  DeleteObject(ok);
}

std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

TEST(GdiPng, SavedBitmapReadsBackPixelForPixel) {
  HBITMAP bm = GdiCreateBitmap(13, 7);
  GdiPixels px{};
  GdiGetPixels(bm, &px);
  // GdiGetPixels gives access to the bitmap's own memory, so these writes are what gets saved.
  // Rows are stride apart, which need not equal the width.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) px.bits[y * px.stride + x] = Expected(x, y);
  std::string path = TempPath("gdi_roundtrip.png");
  ASSERT_EQ(GdiSaveBitmapPng(bm, path.c_str()), S_OK);
  HBITMAP back = GdiLoadPng(path.c_str());
  ASSERT_NE(back, nullptr);
  GdiPixels bp{};
  GdiGetPixels(back, &bp);
  ASSERT_EQ(bp.width, 13);
  ASSERT_EQ(bp.height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(bp.bits[y * bp.stride + x], Expected(x, y)) << x << "," << y;
  DeleteObject(bm);
  DeleteObject(back);
  std::remove(path.c_str());
}

TEST(GdiPng, UnreadableFilesAndBadArgumentsAreReported) {
  EXPECT_EQ(GdiLoadPng(TempPath("no_such_file.png").c_str()), nullptr);
  EXPECT_EQ(GdiLoadPng(nullptr), nullptr);
  std::string garbage = TempPath("gdi_garbage.png");
  {
    // The inner scope closes the stream, so the bytes have reached the file before GdiLoadPng
    // opens it.
    std::ofstream out(garbage, std::ios::binary);
    // The PNG signature is correct, so the refusal has to come from what follows it.
    out << "\x89PNG\r\n\x1a\n" << std::string(40, 'x');
  }
  EXPECT_EQ(GdiLoadPng(garbage.c_str()), nullptr);
  std::remove(garbage.c_str());
  HBITMAP bm = GdiCreateBitmap(2, 2);
  EXPECT_EQ(GdiSaveBitmapPng(bm, nullptr), E_POINTER);
  EXPECT_NE(GdiSaveBitmapPng(bm, TempPath("no_such_dir/x.png").c_str()), S_OK);
  DeleteObject(bm);
  // The handle is dead after DeleteObject, and that is reported as E_HANDLE.
  EXPECT_EQ(GdiSaveBitmapPng(bm, TempPath("dead.png").c_str()), E_HANDLE);
  // A bitmap without columns still gets a valid handle, so saving it reports a bad argument and
  // not a bad handle.
  HBITMAP empty = GdiCreateBitmap(0, 3);
  EXPECT_EQ(GdiSaveBitmapPng(empty, TempPath("empty.png").c_str()), E_INVALIDARG);
  DeleteObject(empty);
}

}  // namespace
