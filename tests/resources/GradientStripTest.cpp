/*
 * Checks the three gradient strips as resources, first as raw bytes and then as a loaded bitmap.
 * The suite registers them under a made-up module handle, and each test finds them through that
 * same handle. The colour table counts rows from the top while the bytes store the bottom row
 * first, so the byte tests convert with 184 − row. The last test reads pixels through a device
 * context, where row 0 is the top again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/Resources.h"
#include "platform/gdi/Gdi.h"
#include "resources/SpectrelResources.h"

namespace {

// No module is loaded behind this value. It serves as the key for registering, finding and
// unregistering, so all of these calls must use the same one.
HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x5E1F)); }

struct Rgb {
  int r, g, b;
};
struct TellingRow {
  int row;
  Rgb fire, glass, kryptonite;
};

// Rows counted top-down.
constexpr TellingRow TellingRows[] = {
    {0, {227, 85, 78}, {167, 160, 199}, {56, 170, 106}},
    {1, {219, 42, 31}, {141, 133, 184}, {0, 147, 63}},
    {20, {227, 98, 62}, {113, 137, 191}, {73, 176, 51}},
    {40, {237, 147, 100}, {76, 143, 199}, {147, 201, 30}},
    {60, {241, 167, 99}, {0, 145, 207}, {181, 215, 0}},
    {80, {244, 183, 87}, {0, 148, 216}, {220, 231, 0}},
    {100, {248, 201, 68}, {0, 153, 224}, {255, 246, 0}},
    {120, {252, 219, 18}, {0, 169, 231}, {255, 247, 77}},
    {140, {255, 239, 0}, {90, 188, 238}, {255, 249, 127}},
    {160, {255, 248, 85}, {152, 210, 244}, {255, 251, 172}},
    {180, {255, 251, 174}, {232, 244, 253}, {255, 254, 236}},
    {183, {255, 252, 187}, {244, 250, 254}, {255, 255, 246}},
    {184, {255, 254, 213}, {255, 255, 255}, {255, 255, 255}},
};

class GradientStrips : public ::testing::Test {
 protected:
  // Registered once for the whole suite, since the tests only read the resources; the matching
  // teardown removes them again.
  static void SetUpTestSuite() { RegisterSpectrelResources(Module()); }
  static void TearDownTestSuite() { UnregisterModuleResources(Module()); }

  // The resource bytes of a strip.
  static const std::uint8_t* Bytes(WORD id, DWORD* size) {
    HRSRC info = FindResourceA(Module(), MakeIntResource(id), RT_BITMAP);
    // On this path *size keeps its old value, so callers must check the pointer before relying on
    // the size.
    if (!info) return nullptr;
    *size = SizeofResource(Module(), info);
    // The pointer refers to the resource data itself; the caller does not free it.
    return static_cast<const std::uint8_t*>(LockResource(LoadResource(Module(), info)));
  }
};

// Copying the bytes avoids a misaligned read through a cast pointer. The header is little-endian,
// so this expects a host of the same byte order.
std::int32_t Read32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::int16_t Read16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

TEST_F(GradientStrips, EachIsAnInformationHeaderAndBottomUpRowsOnly) {
  for (WORD id : {GradientStripFireId, GradientStripGlassId, GradientStripKryptoniteId}) {
    SCOPED_TRACE(id);
    DWORD size = 0;
    const std::uint8_t* b = Bytes(id, &size);
    ASSERT_NE(b, nullptr);
    // A row is one pixel of 3 bytes padded to 4, which makes 40 + 740 = 780 bytes in all. A bitmap
    // resource has no file header in front. Stopping here on a wrong size keeps the reads below
    // inside the data.
    ASSERT_EQ(size, 40u + 185u * 4u);
    EXPECT_EQ(Read32(b + 0), 40);     // header size
    EXPECT_EQ(Read32(b + 4), 1);      // width
    EXPECT_EQ(Read32(b + 8), 185);    // positive height: bottom-up
    EXPECT_EQ(Read16(b + 12), 1);     // planes
    EXPECT_EQ(Read16(b + 14), 24);    // bits per pixel
    EXPECT_EQ(Read32(b + 16), 0);     // no compression
    EXPECT_EQ(Read32(b + 20), 740);   // image size
    EXPECT_EQ(Read32(b + 24), 3780);  // pixels per metre
    EXPECT_EQ(Read32(b + 28), 3780);
    EXPECT_EQ(Read32(b + 32), 0);  // colours used
    EXPECT_EQ(Read32(b + 36), 0);  // colours important
    // The fourth byte of each row is the padding.
    for (int row = 0; row < 185; ++row) EXPECT_EQ(b[40 + row * 4 + 3], 0) << row;
  }
}

TEST_F(GradientStrips, TellingRowsHoldTheirColoursByteForByte) {
  DWORD size = 0;
  const std::uint8_t* strips[] = {Bytes(GradientStripFireId, &size), Bytes(GradientStripGlassId, &size),
                                  Bytes(GradientStripKryptoniteId, &size)};
  // All three pointers are checked before the loop, which uses them without further tests.
  for (const std::uint8_t* s : strips) ASSERT_NE(s, nullptr);
  for (const TellingRow& t : TellingRows) {
    const Rgb colours[] = {t.fire, t.glass, t.kryptonite};
    for (int k = 0; k < 3; ++k) {
      // Top-down row r is stored row 184 − r, as blue, green, red, 0.
      const std::uint8_t* p = strips[k] + 40 + (184 - t.row) * 4;
      EXPECT_EQ(p[2], colours[k].r) << "strip " << k << " row " << t.row;
      EXPECT_EQ(p[1], colours[k].g) << "strip " << k << " row " << t.row;
      EXPECT_EQ(p[0], colours[k].b) << "strip " << k << " row " << t.row;
    }
  }
}

TEST_F(GradientStrips, ChannelsChangeGraduallyBetweenTellingRows) {
  // Below row 0 (a lighter tint of row 1) no channel jumps: the largest steps of the table
  // itself (fire's blue between rows 183 and 184) bound every other one.
  for (WORD id : {GradientStripFireId, GradientStripGlassId, GradientStripKryptoniteId}) {
    DWORD size = 0;
    const std::uint8_t* b = Bytes(id, &size);
    ASSERT_NE(b, nullptr);
    // Compares rows 1 to 182 with the row beneath each. The step from 183 to 184 is left out
    // because it supplies the bound: fire's blue goes from 187 to 213, which is 26.
    for (int row = 1; row < 183; ++row) {
      const std::uint8_t* p = b + 40 + (184 - row) * 4;
      // Bottom-up storage puts the lower row 4 bytes earlier. At row 182 this is offset 44, still
      // past the header.
      const std::uint8_t* q = p - 4;  // the row below
      for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(p[c] - q[c]), 26) << id << " row " << row;
    }
  }
}

TEST_F(GradientStrips, LoadAsOneByHundredEightyFiveBitmaps) {
  HBITMAP strip = LoadBitmapA(Module(), MAKEINTRESOURCEA(GradientStripGlassId));
  ASSERT_NE(strip, nullptr);
  BITMAP info{};
  ASSERT_GT(GetObjectA(strip, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmHeight, 185);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, strip);
  // GetPixel counts from the top, so these are the glass colours of table rows 0, 60 and 184. A
  // strip loaded upside down would swap the first and the last.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(167, 160, 199));
  EXPECT_EQ(GetPixel(dc, 0, 60), RGB(0, 145, 207));
  EXPECT_EQ(GetPixel(dc, 0, 184), RGB(255, 255, 255));
  // The strip must leave the device context before it is deleted, because GDI does not delete a
  // bitmap that is still selected.
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(strip);
}

}  // namespace
