// Fills are stored in the widest stores the active kernel path allows; every path must set
// exactly the pixels the plain loop sets, whatever the start's alignment and the run's length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/platform/KernelPathScope.h"

namespace {

// Fills runs of every length from 0 to 80 pixels at starts 0 … 9, row by row, a block and whole
// rows, then returns the bitmap's pixels.
std::vector<std::uint32_t> FilledPixels() {
  constexpr int Width = 97, Height = 90;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, Width, Height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  for (int y = 0; y < 81; ++y) {
    SetBkColor(dc, RGB(y * 3, 255 - y, 7 * (y % 9)));
    const RECT run{y % 10, y, y % 10 + y, y + 1};
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &run, nullptr, 0, nullptr);
  }
  SetBkColor(dc, RGB(9, 200, 90));
  const RECT block{3, 81, Width - 2, 85};  // several rows, each an odd length
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &block, nullptr, 0, nullptr);
  SetBkColor(dc, RGB(90, 20, 190));
  const RECT rows{0, 85, Width, Height};  // whole rows, filled as one run
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rows, nullptr, 0, nullptr);
  std::vector<std::uint32_t> pixels;
  GdiPixels p{};
  if (GdiGetPixels(bitmap, &p)) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) pixels.push_back(p.bits[static_cast<std::size_t>(y) * p.stride + x]);
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

TEST(KernelPaths, FillsSetTheSamePixelsOnEveryPath) {
  std::vector<std::uint32_t> plain;
  {
    KernelPathScope scalar(KernelPath::Scalar);
    ASSERT_TRUE(scalar.Ok());
    plain = FilledPixels();
  }
  ASSERT_FALSE(plain.empty());
  for (KernelPath path : SupportedKernelPaths()) {
    KernelPathScope scope(path);
    const std::vector<std::uint32_t> got = FilledPixels();
    ASSERT_EQ(got.size(), plain.size());
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != plain[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "path " << static_cast<int>(path) << ", first at pixel " << first;
  }
}

TEST(KernelPaths, TheWidestSupportedPathIsChosenAndOnlySupportedOnesCanBeForced) {
  const std::vector<KernelPath> supported = SupportedKernelPaths();
  EXPECT_EQ(ActiveKernelPath(), supported.back());
  EXPECT_TRUE(KernelPathIncludes(KernelPath::Scalar));
  for (KernelPath path : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2}) {
    KernelPathScope scope(path);
    EXPECT_EQ(scope.Ok(), KernelPathSupported(path));
    if (scope.Ok()) {
      EXPECT_EQ(ActiveKernelPath(), path);
      EXPECT_EQ(KernelPathIncludes(KernelPath::Sse2), path != KernelPath::Scalar);
    }
  }
  EXPECT_EQ(ActiveKernelPath(), supported.back());
}

}  // namespace
