// The drawing layer's quick ways (lines with both ends inside, narrow copies, cached surface
// lookups, large images cleared on first use) held against the general ways they stand in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "GdiFixture.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"

namespace {

constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF Ink = RGB(255, 80, 10);

struct Buffer {
  Buffer(int w, int h) : pixels(std::size_t(w) * h, 0), raster{nullptr, w, h, w} { raster.bits = pixels.data(); }
  std::vector<std::uint32_t> pixels;
  gdi::Raster raster;
};

// Segments with both ends inside the raster, drawn by the unclipped way and by the general
// clipping way, must set the same pixels. Lengths run from nothing to the whole raster, with
// many short steep ones as a dense trace makes.
TEST(GdiLineFastPath, SegmentsInsideMatchTheClippingPathPixelForPixel) {
  std::mt19937 random(2024);
  const int sizes[][2] = {{1, 1}, {2, 7}, {64, 48}, {131, 17}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    std::uniform_int_distribution<int> xs(0, w - 1), ys(0, h - 1), near(-3, 3);
    for (int i = 0; i < 3000; ++i) {
      int x0 = xs(random), y0 = ys(random), x1, y1;
      if (i % 2) {
        // Mostly vertical: one or two columns apart, any rows.
        x1 = std::clamp(x0 + near(random) / 2, 0, w - 1);
        y1 = ys(random);
      } else {
        x1 = xs(random);
        y1 = i % 3 ? ys(random) : std::clamp(y0 + near(random), 0, h - 1);
      }
      Buffer fast(w, h), general(w, h);
      gdi::DrawLineInside(fast.raster, x0, y0, x1, y1, 0xABCDEF);
      gdi::DrawLineClipped(general.raster, x0, y0, x1, y1, 0xABCDEF);
      ASSERT_EQ(fast.pixels, general.pixels) << w << "x" << h << " (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
    }
  }
}

// The way is chosen by the end points: a line from an edge pixel or ending one pixel outside
// must still come out as the general rule draws it.
TEST(GdiLineFastPath, EndsOnAndJustBeyondTheEdgesMatchTheClippingPath) {
  const int w = 9, h = 6;
  const int xs[] = {-1, 0, 1, 4, w - 2, w - 1, w};
  const int ys[] = {-1, 0, 1, 3, h - 2, h - 1, h};
  for (int x0 : xs)
    for (int y0 : ys)
      for (int x1 : xs)
        for (int y1 : ys) {
          Buffer chosen(w, h), general(w, h);
          gdi::DrawLine(chosen.raster, x0, y0, x1, y1, 0x123456);
          gdi::DrawLineClipped(general.raster, x0, y0, x1, y1, 0x123456);
          ASSERT_EQ(chosen.pixels, general.pixels) << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
        }
}

// A trace drawn in one call must set the pixels that LineTo point by point sets and end at the
// same position: vertical chains that turn back or stand still, one-column steps of every
// height, wide jumps, and points off every edge and far outside.
TEST(GdiPolylineFastPath, TraceInOneCallMatchesLineToPointByPoint) {
  constexpr int W = 9, H = 7;
  const int M = INT_MAX, m = INT_MIN;
  struct Case {
    const char* what;
    POINT start;
    std::vector<POINT> points;
  };
  const std::vector<Case> cases = {
      {"up, down and back on one column", {3, 1}, {{3, 5}, {3, 2}, {3, 6}, {3, 0}}},
      {"standing still keeps the end pixel out", {2, 2}, {{2, 2}, {2, 4}, {2, 4}, {2, 4}}},
      {"standing still first", {2, 3}, {{2, 3}, {3, 3}}},
      {"one-column steps of 0 … 4 rows", {0, 3}, {{1, 3}, {2, 4}, {3, 2}, {4, 5}, {5, 1}, {4, 1}, {3, 0}}},
      {"steps left and right in turn", {4, 0}, {{5, 3}, {4, 6}, {5, 2}, {4, 2}, {5, 5}}},
      {"chain ending on its lowest row", {1, 5}, {{1, 2}, {1, 4}, {1, 1}, {2, 6}}},
      {"wide jumps between chains", {0, 0}, {{0, 6}, {8, 0}, {8, 6}, {2, 3}, {2, 5}}},
      {"through the top and bottom edges", {4, -3}, {{4, 9}, {5, -8}, {5, 20}, {6, -1}, {7, 7}}},
      {"columns left and right of the image", {-1, 2}, {{-1, 5}, {0, 1}, {-1, 4}, {W, 3}, {W - 1, 0}, {W, 6}}},
      {"far outside and back", {3, 3}, {{3, m}, {4, M}, {m, 2}, {M, M}, {2, 4}, {2, m}, {1, M}}},
      {"huge one-column step", {6, m}, {{7, M}, {6, m}, {5, 0}}},
      {"no points", {2, 2}, {}},
  };
  std::mt19937 random(7);
  std::vector<Case> all = cases;
  for (int t = 0; t < 200; ++t) {
    // A dense trace: mostly the same column or the next, rows anywhere around the image.
    std::uniform_int_distribution<int> step(-1, 2), row(-3, H + 2), kind(0, 9);
    Case c{"random dense trace", {0, row(random)}, {}};
    int x = c.start.x;
    for (int i = 0; i < 40; ++i) {
      const int k = kind(random);
      x = k == 0 ? x - 3 + k : x + std::max(step(random), 0) - (k == 1);
      c.points.push_back({x, k == 2 ? c.points.empty() ? 0 : c.points.back().y : row(random)});
    }
    all.push_back(c);
  }
  for (const Case& c : all) {
    SurfaceFixture one(W, H), each(W, H);
    HPEN pen = CreatePen(PS_SOLID, 1, Ink);
    HGDIOBJ oldOne = SelectObject(one.dc(), pen), oldEach = SelectObject(each.dc(), pen);
    MoveToEx(one.dc(), c.start.x, c.start.y, nullptr);
    MoveToEx(each.dc(), c.start.x, c.start.y, nullptr);
    ASSERT_TRUE(PolylineTo(one.dc(), c.points.data(), DWORD(c.points.size())));
    for (POINT p : c.points) LineTo(each.dc(), p.x, p.y);
    POINT atOne{}, atEach{};
    MoveToEx(one.dc(), 0, 0, &atOne);
    MoveToEx(each.dc(), 0, 0, &atEach);
    EXPECT_EQ(one.Picture(), each.Picture()) << c.what;
    EXPECT_TRUE(atOne.x == atEach.x && atOne.y == atEach.y) << c.what;
    SelectObject(one.dc(), oldOne);
    SelectObject(each.dc(), oldEach);
    DeleteObject(pen);
  }
}

// Copies from one to four pixels wide take a pixel loop; together with wider ones they must copy
// exactly the pixels whose source and target both lie inside, whatever the clipping.
TEST(GdiBitBltFastPath, NarrowAndWideCopiesMatchThePerPixelRule) {
  constexpr int SW = 7, SH = 9, DW = 11, DH = 8;
  auto sourceAt = [](int x, int y) { return RGB(x * 30 + 3, y * 25 + 1, 77); };
  std::mt19937 random(99);
  std::uniform_int_distribution<int> pos(-4, 12), width(1, 6), height(0, 12);
  SurfaceFixture src(SW, SH);
  for (int y = 0; y < SH; ++y)
    for (int x = 0; x < SW; ++x) SetPixel(src.dc(), x, y, sourceAt(x, y));
  for (int i = 0; i < 600; ++i) {
    const int x = pos(random), y = pos(random), cx = width(random), cy = height(random);
    const int sx = pos(random), sy = pos(random);
    SurfaceFixture dst(DW, DH);
    ASSERT_TRUE(BitBlt(dst.dc(), x, y, cx, cy, src.dc(), sx, sy, SRCCOPY));
    ASSERT_TRUE(dst.Matches([&](int px, int py) {
      const int i = px - x, j = py - y, fx = sx + i, fy = sy + j;
      const bool copied = i >= 0 && j >= 0 && i < cx && j < cy && fx >= 0 && fy >= 0 && fx < SW && fy < SH;
      return copied ? sourceAt(fx, fy) : Black;
    })) << cx << "x" << cy << " at " << x << "," << y << " from " << sx << "," << sy;
  }
}

// A one-pixel column copied within one bitmap onto rows it overlaps reads the original pixels,
// as wider copies do.
TEST(GdiBitBltFastPath, NarrowCopyWithinOneBitmapReadsTheOriginalPixels) {
  auto at = [](int x, int y) { return RGB(x * 40 + 1, y * 20 + 1, 5); };
  for (int dy : {-3, -1, 1, 3}) {
    SurfaceFixture f(4, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 4; ++x) SetPixel(f.dc(), x, y, at(x, y));
    ASSERT_TRUE(BitBlt(f.dc(), 1, 3 + dy, 1, 4, f.dc(), 1, 3, SRCCOPY));
    EXPECT_TRUE(f.Matches([&](int x, int y) {
      const int j = y - (3 + dy);
      return x == 1 && j >= 0 && j < 4 ? at(1, 3 + j) : at(x, y);
    })) << dy;
  }
}

// A surface used a moment ago and then deleted must be refused at once by every call, even when a
// new surface takes its place in the table; three surfaces used in turn must each get their own
// pixels.
TEST(GdiSurfaceLookup, DeletedSurfaceIsRefusedRightAfterUse) {
  for (int round = 0; round < 50; ++round) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(dc, bm);
    ASSERT_TRUE(MoveToEx(dc, 0, 0, nullptr));
    ASSERT_TRUE(LineTo(dc, 3, 0));
    SelectObject(dc, old);
    DeleteObject(bm);
    ASSERT_TRUE(DeleteDC(dc));
    HDC next = CreateCompatibleDC(nullptr);  // may reuse the slot
    EXPECT_FALSE(LineTo(dc, 1, 1));
    EXPECT_FALSE(MoveToEx(dc, 1, 1, nullptr));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, next, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(next, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    const POINT to{1, 1};
    EXPECT_FALSE(PolylineTo(dc, &to, 1));
    GdiPixels pixels{};
    EXPECT_FALSE(GdiGetSurfacePixels(dc, &pixels));
    // Calls that keep the surface for their whole length (colours, text, selection) too.
    EXPECT_EQ(SetBkColor(dc, RGB(1, 2, 3)), CLR_INVALID);
    const RECT box{0, 0, 2, 2};
    EXPECT_FALSE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &box, "x", 1, nullptr));
    SIZE size{};
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "x", 1, &size));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), nullptr);
    // A fresh surface has no bitmap of its own to be drawn into.
    EXPECT_FALSE(GdiGetSurfacePixels(next, &pixels));
    DeleteDC(next);
  }
}

TEST(GdiSurfaceLookup, SurfacesUsedInTurnKeepTheirOwnPixelsAndPositions) {
  SurfaceFixture a(5, 3), b(5, 3), c(5, 3);
  SurfaceFixture* all[] = {&a, &b, &c};
  HPEN pens[] = {CreatePen(PS_SOLID, 1, RGB(10, 0, 0)), CreatePen(PS_SOLID, 1, RGB(20, 0, 0)),
                 CreatePen(PS_SOLID, 1, RGB(30, 0, 0))};
  HGDIOBJ old[3];
  for (int i = 0; i < 3; ++i) {
    old[i] = SelectObject(all[i]->dc(), pens[i]);
    MoveToEx(all[i]->dc(), 0, i, nullptr);
  }
  // Each step draws one pixel on each surface in turn, continuing from its own position.
  for (int x = 1; x <= 5; ++x)
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(LineTo(all[i]->dc(), x, i));
  // And copies between all of them, two surfaces a call.
  ASSERT_TRUE(BitBlt(b.dc(), 0, 0, 5, 1, a.dc(), 0, 0, SRCCOPY));
  ASSERT_TRUE(BitBlt(c.dc(), 0, 1, 5, 1, b.dc(), 0, 1, SRCCOPY));
  ASSERT_TRUE(BitBlt(a.dc(), 0, 2, 5, 1, c.dc(), 0, 2, SRCCOPY));
  EXPECT_TRUE(a.Matches([](int, int y) { return y == 0 ? RGB(10, 0, 0) : y == 2 ? RGB(30, 0, 0) : Black; }));
  EXPECT_TRUE(b.Matches([](int, int y) { return y == 0 ? RGB(10, 0, 0) : y == 1 ? RGB(20, 0, 0) : Black; }));
  EXPECT_TRUE(c.Matches([](int, int y) { return y == 1 ? RGB(20, 0, 0) : y == 2 ? RGB(30, 0, 0) : Black; }));
  for (int i = 0; i < 3; ++i) {
    SelectObject(all[i]->dc(), old[i]);
    DeleteObject(pens[i]);
  }
}

// Large bitmaps are cleared when first seen rather than when made. Memory that held another
// image a moment ago must never show through, whichever way the pixels are first reached.
TEST(GdiLargeBitmap, FreshBitmapReadsBlackWhereverItIsFirstReached) {
  constexpr int W = 400, H = 300;  // beyond the size cleared at creation
  auto dirtyThenFresh = [] {
    HBITMAP used = GdiCreateBitmap(W, H);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, used);
    SetBkColor(dc, Ink);
    RECT all{0, 0, W, H};
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(used);
    return GdiCreateBitmap(W, H);
  };
  auto allBlack = [](const std::uint32_t* bits, int stride) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (bits[std::size_t(y) * stride + x] != 0) return false;
    return true;
  };
  {  // raw pixels
    HBITMAP bm = dirtyThenFresh();
    GdiPixels px{};
    ASSERT_TRUE(GdiGetPixels(bm, &px));
    EXPECT_TRUE(allBlack(px.bits, px.stride));
    DeleteObject(bm);
  }
  {  // the bitmap's description
    HBITMAP bm = dirtyThenFresh();
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
    EXPECT_TRUE(allBlack(static_cast<const std::uint32_t*>(info.bmBits), W));
    DeleteObject(bm);
  }
  {  // a partial fill, a pixel read and a copy out of it
    HBITMAP bm = dirtyThenFresh();
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    SetBkColor(dc, RGB(0, 0, 255));
    RECT part{0, 0, W - 1, H};
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &part, nullptr, 0, nullptr);
    EXPECT_EQ(GetPixel(dc, W - 1, H - 1), Black);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
    SurfaceFixture copy(2, 2, Ink);
    ASSERT_TRUE(BitBlt(copy.dc(), 0, 0, 2, 2, dc, W - 2, 0, SRCCOPY));
    EXPECT_TRUE(copy.Matches([](int x, int) { return x == 0 ? RGB(0, 0, 255) : Black; }));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  {  // a line drawn first
    HBITMAP bm = dirtyThenFresh();
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 1, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    GdiPixels px{};
    ASSERT_TRUE(GdiGetPixels(bm, &px));
    EXPECT_TRUE(allBlack(px.bits, px.stride));
    DeleteObject(bm);
  }
}

// A fill of the whole image is the one first use that need not clear: it leaves only its colour.
TEST(GdiLargeBitmap, WholeImageFillFirstLeavesOnlyTheFillColour) {
  constexpr int W = 512, H = 256;
  HBITMAP bm = GdiCreateBitmap(W, H);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  SetBkColor(dc, Ink);
  RECT beyond{-5, -5, W + 5, H + 5};
  ASSERT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &beyond, nullptr, 0, nullptr));
  GdiPixels px{};
  ASSERT_TRUE(GdiGetPixels(bm, &px));
  int other = 0;
  for (int i = 0; i < W * H; ++i) other += px.bits[i] != 0x00FF500A;
  EXPECT_EQ(other, 0);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);
}

}  // namespace
