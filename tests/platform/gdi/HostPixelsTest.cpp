// Bitmaps on a host's memory: drawing lands in the host's rows, at its stride, and nowhere else.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

constexpr std::uint32_t Guard = 0xA5A5A5A5;

TEST(HostPixels, DrawingWritesTheHostsRowsAtItsStrideAndLeavesThePaddingAlone) {
  // 5 x 3 pixels in rows of 8: the three pixels past each row are padding the drawing must not touch.
  constexpr int W = 5, H = 3, Stride = 8;
  std::vector<std::uint32_t> memory(Stride * H, Guard);
  HBITMAP bitmap = GdiCreateBitmapOnPixels(memory.data(), W, H, Stride * 4);
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  ASSERT_NE(previous, nullptr);
  // The host's memory is used as it is found, not cleared.
  EXPECT_EQ(GetPixel(dc, 0, 0), 0xA5A5A5u);
  SetBkColor(dc, RGB(0x10, 0x20, 0x30));
  RECT all{-10, -10, 100, 100};
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  SetPixel(dc, 4, 2, RGB(0xFF, 0, 0));
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < Stride; ++x) {
      const std::uint32_t expected = x >= W ? Guard : (x == 4 && y == 2) ? 0x00FF0000u : 0x00102030u;
      EXPECT_EQ(memory[y * Stride + x], expected) << "at " << x << "," << y;
    }
  }
  // What readers of pixels see is the host's memory with its stride.
  GdiPixels pixels{};
  ASSERT_TRUE(GdiGetPixels(bitmap, &pixels));
  EXPECT_EQ(pixels.bits, memory.data());
  EXPECT_EQ(pixels.width, W);
  EXPECT_EQ(pixels.stride, Stride);
  BITMAP info{};
  ASSERT_TRUE(GetObjectA(bitmap, sizeof info, &info));
  EXPECT_EQ(info.bmWidthBytes, Stride * 4);

  // A copy from an ordinary bitmap lands row by row.
  HBITMAP source = GdiCreateBitmap(W, H);
  HDC from = CreateCompatibleDC(nullptr);
  HGDIOBJ fromPrevious = SelectObject(from, source);
  SetPixel(from, 1, 1, RGB(0, 0xFF, 0));
  ASSERT_TRUE(BitBlt(dc, 0, 0, W, H, from, 0, 0, SRCCOPY));
  EXPECT_EQ(memory[1 * Stride + 1], 0x0000FF00u);
  EXPECT_EQ(memory[1 * Stride + 0], 0u);
  EXPECT_EQ(memory[1 * Stride + W], Guard);
  SelectObject(from, fromPrevious);
  DeleteDC(from);
  DeleteObject(source);

  SelectObject(dc, previous);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(bitmap));
  // Deleting the bitmap leaves the memory as the drawing left it.
  EXPECT_EQ(memory[0], 0u);
}

TEST(HostPixels, MemoryThatDoesNotFitIsRefused) {
  alignas(4) unsigned char memory[4 * 16 + 1] = {};
  struct Case {
    void* pixels;
    int width, height, strideBytes;
  } cases[] = {
      {nullptr, 4, 4, 16},            // no memory
      {memory + 1, 4, 4, 16},         // not 4-byte aligned
      {memory, 4, 4, 14},             // a stride that is not whole pixels
      {memory, 4, 4, 12},             // rows shorter than the width
      {memory, 0, 4, 16},             // no width
      {memory, 4, -1, 16},            // no height
      {memory, 1 << 15, 1 << 15, 1 << 17},  // beyond the largest bitmap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GdiCreateBitmapOnPixels(c.pixels, c.width, c.height, c.strideBytes), nullptr)
        << c.width << "x" << c.height << " stride " << c.strideBytes;
  }
}

}  // namespace
