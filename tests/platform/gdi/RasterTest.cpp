// Fills, lines, block copies and nearest-pixel stretching, each checked pixel by pixel.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "GdiFixture.h"
#include "platform/gdi/Gdi.h"

namespace {

// Draws through GDI calls on small SurfaceFixture bitmaps and compares the result with an answer
// the test works out for itself. A check either gives Matches a function from (x, y) to the wanted
// colour, with Black standing for an untouched pixel, or compares the text from Picture. The
// expected values use a plain per-pixel formula in wide integers, so they share no clipping or
// stepping with the calls under test. Line tests select a pen into the surface's context, draw,
// and put the old pen back before deleting theirs.
constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF Ink = RGB(255, 80, 10);

// ---- fills

struct FillCase { RECT rect; int l, t, r, b; };  // expected covered columns l … r − 1, rows t … b − 1

TEST(GdiFill, OpaqueFillCoversRightAndBottomExclusiveClippedToTheBitmap) {
  // The expected box is the rectangle cut to 0 … 10: {-5, -5, 3, 2} leaves columns 0 … 2 and rows
  // 0 … 1. The INT_MIN to INT_MAX rectangle has a width that does not fit in an int, so the edges
  // have to be clipped before any size is computed. Boxes of four zeros match no pixel.
  const FillCase cases[] = {
      {{2, 3, 5, 7}, 2, 3, 5, 7},
      {{0, 0, 10, 10}, 0, 0, 10, 10},
      {{-5, -5, 3, 2}, 0, 0, 3, 2},
      {{8, 8, 40, 40}, 8, 8, 10, 10},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, 10, 10},
      {{4, 4, 4, 9}, 0, 0, 0, 0},    // empty width
      {{6, 6, 2, 2}, 0, 0, 0, 0},    // inverted
      {{12, 0, 20, 10}, 0, 0, 0, 0}, // wholly outside
  };
  for (const FillCase& c : cases) {
    // A new surface for each case keeps pixels of an earlier rectangle from hiding a missing fill.
    SurfaceFixture f(10, 10);
    f.Fill(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, Ink);
    EXPECT_TRUE(f.Matches([&](int x, int y) {
      return x >= c.l && x < c.r && y >= c.t && y < c.b ? Ink : Black;
    })) << "rect " << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
}

TEST(GdiFill, OpaqueWithoutRectangleOrWithoutFlagFillsNothing) {
  SurfaceFixture f(4, 4);
  // The background colour is the one an opaque fill uses, so setting it to Ink would make an
  // unwanted fill visible. Both calls still report success.
  SetBkColor(f.dc(), Ink);
  RECT r{0, 0, 4, 4};
  EXPECT_TRUE(ExtTextOutA(f.dc(), 0, 0, 0, &r, nullptr, 0, nullptr));
  EXPECT_TRUE(ExtTextOutA(f.dc(), 0, 0, ETO_OPAQUE, nullptr, nullptr, 0, nullptr));
  EXPECT_TRUE(f.Matches([](int, int) { return Black; }));
}

// ---- lines

// The line rule evaluated directly for every pixel of the bitmap, with no clipping or
// stepping: major offset i = 0 … b − 1, minor offset floor((2ia + b) / 2b).
std::set<std::pair<int, int>> ExpectedLine(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                           std::int64_t y1, int w, int h) {
  std::set<std::pair<int, int>> pixels;
  std::int64_t dx = x1 - x0, dy = y1 - y0;
  // Equal distances count as x major, which is how an exact diagonal is settled.
  bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  std::int64_t dM = xMajor ? dx : dy, dm = xMajor ? dy : dx;
  std::int64_t b = dM < 0 ? -dM : dM, a = dm < 0 ? -dm : dm;
  int sM = dM < 0 ? -1 : 1, sm = dm < 0 ? -1 : 1;
  std::int64_t m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
  int majorSize = xMajor ? w : h;
  for (int m = 0; m < majorSize; ++m) {
    // Counts the steps along the major axis from the start to m. Negative means before the start,
    // and b or more means at or past the excluded end. A line of zero length has b = 0, so this
    // test skips all of it and the division below never sees a zero.
    std::int64_t i = (m - m0) * sM;
    if (i < 0 || i >= b) continue;
    // For (0,0)-(4,2), b = 4 and a = 2: i = 1 gives (4 + 4) / 8 = 1, i = 2 gives 12 / 8 = 1 and i
    // = 3 gives 16 / 8 = 2. Nothing here is negative, so the division is a true floor, and the
    // sign applied afterwards sends ties away from the start in both directions. With end points
    // at the int limits 2ia comes near 2^65, hence the 128 bits.
    __int128 off = (2 * (__int128)i * a + b) / (2 * (__int128)b);
    __int128 minor = n0 + sm * off;
    int x = xMajor ? m : int(minor), y = xMajor ? int(minor) : m;
    // The range test uses the wide value, so a coordinate that lost bits in the conversion to int
    // is never inserted.
    if (minor >= 0 && minor < (xMajor ? h : w)) pixels.insert({x, y});
  }
  return pixels;
}

::testing::AssertionResult LineMatches(int x0, int y0, int x1, int y1, int w = 10, int h = 10) {
  SurfaceFixture f(w, h);
  HPEN pen = CreatePen(PS_SOLID, 1, Ink);
  HGDIOBJ old = SelectObject(f.dc(), pen);
  MoveToEx(f.dc(), x0, y0, nullptr);
  LineTo(f.dc(), x1, y1);
  POINT now{};
  // MoveToEx hands back the position LineTo left behind. It has to be the requested end point even
  // if the line was clipped or lay wholly off the bitmap.
  MoveToEx(f.dc(), 0, 0, &now);
  SelectObject(f.dc(), old);
  DeleteObject(pen);
  if (now.x != x1 || now.y != y1) return ::testing::AssertionFailure() << "end point is not the new position";
  auto want = ExpectedLine(x0, y0, x1, y1, w, h);
  auto r = f.Matches([&](int x, int y) { return want.count({x, y}) ? Ink : Black; });
  if (!r) r << "line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
  return r;
}

// The rows run from top to bottom, '#' for a drawn pixel and '.' for an untouched one, with a
// newline after each row including the last.
struct Picture { POINT from, to; const char* rows; };

// Swapping the end points does not give the same pixels. (4,0) to (0,2) passes through (3,1),
// (2,1) and (1,2), while (0,2) to (4,0) passes through (1,1), (2,1) and (3,0), since both the
// included end and the direction of ties depend on the start.
TEST(GdiLine, EveryOctantFollowsTheRoundToNearestRuleWithTiesAwayFromTheStart) {
  // 5 × 5 pictures: the start point is included, the end point excluded, an exact half steps
  // the minor axis away from the start.
  const Picture cases[] = {
      {{0, 0}, {4, 2}, "#....\n.##..\n...#.\n.....\n.....\n"},   // ENE: ties at i = 1, 3
      {{4, 0}, {0, 2}, "....#\n..##.\n.#...\n.....\n.....\n"},   // WSW mirror
      {{0, 4}, {4, 2}, ".....\n.....\n...#.\n.##..\n#....\n"},   // ENE upward
      {{0, 0}, {2, 4}, "#....\n.#...\n.#...\n..#..\n.....\n"},   // SSE, y major
      {{0, 4}, {2, 0}, ".....\n..#..\n.#...\n.#...\n#....\n"},   // NNE
      {{4, 4}, {0, 0}, ".....\n.#...\n..#..\n...#.\n....#\n"},   // exact diagonal, x major
      {{0, 2}, {5, 2}, ".....\n.....\n#####\n.....\n.....\n"},   // horizontal, reaches the edge
      {{3, 4}, {3, 0}, ".....\n...#.\n...#.\n...#.\n...#.\n"},   // vertical upward
      {{1, 1}, {2, 1}, ".....\n.#...\n.....\n.....\n.....\n"},   // one pixel
      {{2, 2}, {2, 2}, ".....\n.....\n.....\n.....\n.....\n"},   // zero length: nothing
  };
  for (const Picture& c : cases) {
    SurfaceFixture f(5, 5);
    HPEN pen = CreatePen(PS_SOLID, 1, Ink);
    HGDIOBJ old = SelectObject(f.dc(), pen);
    MoveToEx(f.dc(), c.from.x, c.from.y, nullptr);
    LineTo(f.dc(), c.to.x, c.to.y);
    EXPECT_EQ(f.Picture(), c.rows) << "(" << c.from.x << "," << c.from.y << ")-(" << c.to.x << "," << c.to.y << ")";
    SelectObject(f.dc(), old);
    DeleteObject(pen);
  }
}

// One end stays at (4, 5) inside the 10 × 10 bitmap while the other runs from 3 pixels before it
// to 3 pixels past its last column and row. Drawing both ways covers starts as well as ends
// outside, and x1 = 4, y1 = 5 covers zero length.
TEST(GdiLine, AllDirectionsAndLengthsMatchTheRuleEvaluatedPerPixel) {
  for (int x1 = -3; x1 <= 12; ++x1)
    for (int y1 = -3; y1 <= 12; ++y1) {
      ASSERT_TRUE(LineMatches(4, 5, x1, y1));
      ASSERT_TRUE(LineMatches(x1, y1, 4, 5));
    }
}

// Restarting the line at the point where it enters the bitmap would lose the fraction built up so
// far and shift later steps. The huge cases also have differences such as INT_MAX − INT_MIN = 2^32
// − 1, which overflow 32-bit arithmetic.
TEST(GdiLine, ClippingKeepsExactlyThePixelsOfTheUnclippedLine) {
  const int G = 1 << 30;
  struct C { int x0, y0, x1, y1; };
  const C cases[] = {
      {-20, 3, 30, 8}, {30, 8, -20, 3}, {5, -40, 7, 50}, {7, 50, 5, -40},  // through two edges
      {-7, -9, 23, 17}, {23, -9, -7, 17},                                  // through corners
      {-G, 5, G, 7}, {G, 7, -G, 5}, {5, -G, 6, G},                         // huge, crossing
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
      {INT_MIN, 0, INT_MAX, 9}, {0, INT_MAX, 9, INT_MIN},
      {INT_MIN, INT_MIN + 3, INT_MIN + 5, INT_MIN},                        // far away: nothing
      {-G, -G + 7, G, G + 11}, {3, 3, INT_MAX, 4},
  };
  for (const C& c : cases) EXPECT_TRUE(LineMatches(c.x0, c.y0, c.x1, c.y1));
}

TEST(GdiLine, HugeHorizontalLineCrossesTheBitmapOnOneRow) {
  // From (−2^30, 5) to (2^30, 7): the middle third of the rise lands on row 6.
  SurfaceFixture f(10, 10);
  HPEN pen = CreatePen(PS_SOLID, 1, Ink);
  HGDIOBJ old = SelectObject(f.dc(), pen);
  MoveToEx(f.dc(), -(1 << 30), 5, nullptr);
  LineTo(f.dc(), 1 << 30, 7);
  // Here b = 2^31 and a = 2. At column x the step is i = 2^30 + x, so the offset is (2^32 + 4x +
  // 2^31) / 2^32 = 1 for x = 0 … 9.
  EXPECT_TRUE(f.Matches([](int, int y) { return y == 6 ? Ink : Black; }));
  SelectObject(f.dc(), old);
  DeleteObject(pen);
}

TEST(GdiLine, PolylineJoinsSegmentsWithEachCornerDrawnOnce) {
  // A closed frame the way the border draws it: every pixel once, corners included.
  SurfaceFixture f(6, 4);
  HPEN pen = CreatePen(PS_SOLID, 1, Ink);
  HGDIOBJ old = SelectObject(f.dc(), pen);
  MoveToEx(f.dc(), 5, 0, nullptr);
  // LineTo leaves its end point undrawn and the next call starts there, so a corner belongs to the
  // segment that leaves it. The last segment stops short of (5, 0), which the first one has
  // already drawn.
  for (POINT p : {POINT{5, 3}, POINT{0, 3}, POINT{0, 0}, POINT{5, 0}}) LineTo(f.dc(), p.x, p.y);
  EXPECT_EQ(f.Picture(), "######\n#....#\n#....#\n######\n");
  SelectObject(f.dc(), old);
  DeleteObject(pen);
}

// ---- block copies

void Gradient(SurfaceFixture& f) {
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) SetPixel(f.dc(), x, y, RGB(x * 10 + 1, y * 10 + 1, 7));
}
// Red tells the column and green the row, so a pixel copied from the wrong place shows up. The
// added 1 and the fixed blue keep the colour from ever being Black.
COLORREF GradientAt(int x, int y) { return RGB(x * 10 + 1, y * 10 + 1, 7); }

TEST(GdiBitBlt, CopiesExactlyAndClipsAgainstBothBitmaps) {
  struct C { int x, y, cx, cy, sx, sy; };
  const C cases[] = {
      {0, 0, 8, 6, 0, 0},   {2, 1, 3, 2, 4, 3},   {-2, -1, 5, 4, 0, 0},  {6, 4, 10, 10, 0, 0},
      {0, 0, 8, 6, -3, -2}, {1, 1, 8, 6, 5, 4},   {0, 0, INT_MAX, INT_MAX, 0, 0},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {3, 3, 0, 2, 0, 0},
      {INT_MAX, 0, 5, 5, 0, 0}, {0, 0, 5, 5, INT_MAX, INT_MAX},
  };
  // A source start outside the bitmap shifts what arrives: with source (-3, -2), destination (3,
  // 2) receives source (0, 0) and the columns and rows before it stay black. A width of INT_MAX
  // from INT_MIN ends before column 0, so that case copies nothing yet still succeeds, as does a
  // width of zero.
  for (const C& c : cases) {
    SurfaceFixture src(8, 6), dst(8, 6);
    Gradient(src);
    ASSERT_TRUE(BitBlt(dst.dc(), c.x, c.y, c.cx, c.cy, src.dc(), c.sx, c.sy, SRCCOPY));
    EXPECT_TRUE(dst.Matches([&](int x, int y) {
      // Widened first because x − INT_MIN does not fit in an int.
      std::int64_t i = std::int64_t{x} - c.x, j = std::int64_t{y} - c.y;
      std::int64_t sx = c.sx + i, sy = c.sy + j;
      bool copied = i >= 0 && j >= 0 && i < c.cx && j < c.cy && sx >= 0 && sy >= 0 && sx < 8 && sy < 6;
      return copied ? GradientAt(int(sx), int(sy)) : Black;
    })) << c.x << "," << c.y << " " << c.cx << "x" << c.cy << " from " << c.sx << "," << c.sy;
  }
}

TEST(GdiBitBlt, OverlappingCopyWithinOneBitmapReadsTheOriginalPixels) {
  // The shifts cover both directions on both axes, so no single copying order works for all. With
  // dx = 1 and dy = 0, going left to right would overwrite column 3 before it is read as the
  // source of column 4.
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -2; dy <= 2; ++dy) {
      SurfaceFixture f(8, 6);
      Gradient(f);
      ASSERT_TRUE(BitBlt(f.dc(), 2 + dx, 2 + dy, 4, 3, f.dc(), 2, 2, SRCCOPY));
      EXPECT_TRUE(f.Matches([&](int x, int y) {
        int i = x - (2 + dx), j = y - (2 + dy);
        return i >= 0 && j >= 0 && i < 4 && j < 3 ? GradientAt(2 + i, 2 + j) : GradientAt(x, y);
      })) << dx << "," << dy;
    }
}

// A negative size is refused, not taken as a mirrored copy. That differs from a zero size, which
// succeeds and draws nothing.
TEST(GdiBitBlt, RefusesOtherOperationsAndNegativeSizes) {
  SurfaceFixture a(2, 2), b(2, 2);
  EXPECT_FALSE(BitBlt(a.dc(), 0, 0, 2, 2, b.dc(), 0, 0, 0x00EE0086));
  EXPECT_FALSE(BitBlt(a.dc(), 0, 0, -2, 2, b.dc(), 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(a.dc(), 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
}

// ---- stretching

// A 1 × 185 strip whose rows are all different, as the gradient tables use it.
COLORREF StripRow(int r) { return RGB(r, 255 - r, r / 2); }

TEST(GdiStretchBlt, StripScaledToEveryHeightPicksTheRowUnderEachCentre) {
  SurfaceFixture strip(1, 185);
  for (int r = 0; r < 185; ++r) SetPixel(strip.dc(), 0, r, StripRow(r));
  SurfaceFixture table(500, 500);
  SetStretchBltMode(table.dc(), COLORONCOLOR);
  // Column c holds the strip stretched to height c + 1, so one table tests 500 different heights.
  for (int c = 0; c < 500; ++c)
    ASSERT_TRUE(StretchBlt(table.dc(), c, 0, 1, c + 1, strip.dc(), 0, 0, 1, 185, SRCCOPY));
  for (int c = 0; c < 500; ++c) {
    int previous = -1;
    for (int j = 0; j <= c; ++j) {
      // The centre of row j lies at (j + 1/2) · 185 / (c + 1) in the strip, doubled above and
      // below to stay in integers. At height 2 the rows pick 185 / 4 = 46 and 555 / 4 = 138.
      int want = int((2 * std::int64_t{j} + 1) * 185 / (2 * (c + 1)));
      ASSERT_EQ(table.At(c, j), StripRow(want)) << "column " << c << " row " << j;
      ASSERT_GE(want, previous);  // never flipped, never blended
      previous = want;
    }
    // From this height on both ends of the strip must appear. At 185 the last centre gives 369 ·
    // 185 / 370 = 184.
    if (c + 1 >= 185) {
      ASSERT_EQ(table.At(c, 0), StripRow(0));       // top of the strip at the top
      ASSERT_EQ(table.At(c, c), StripRow(184));     // bottom of the strip at the bottom
    }
    if (c + 1 < 500) {
      ASSERT_EQ(table.At(c, c + 1), Black) << "below the column is untouched";
    }
  }
  // At its own size the copy is exact.
  for (int r = 0; r < 185; ++r) ASSERT_EQ(table.At(184, r), StripRow(r));
}

TEST(GdiStretchBlt, ShrinkAndGrowInBothAxesAndClip) {
  SurfaceFixture src(4, 4);
  Gradient(src);
  struct C { int x, y, w, h, sx, sy, sw, sh; };
  const C cases[] = {
      {0, 0, 8, 8, 0, 0, 4, 4},  {0, 0, 2, 2, 0, 0, 4, 4},  {1, 1, 3, 5, 1, 0, 3, 4},
      {-3, -3, 10, 10, 0, 0, 4, 4}, {5, 5, 9, 9, 0, 0, 4, 4}, {0, 0, 8, 8, -2, -2, 8, 8},
  };
  for (const C& c : cases) {
    SurfaceFixture dst(8, 8);
    ASSERT_TRUE(StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    EXPECT_TRUE(dst.Matches([&](int x, int y) {
      int i = x - c.x, j = y - c.y;
      if (i < 0 || j < 0 || i >= c.w || j >= c.h) return Black;
      // Clipping must not change the scale: in the case placed at -3 with size 10, column 0 is i =
      // 3 and picks source column 7 · 4 / 20 = 1. Growing 4 rows to 5 picks rows 0, 1, 2, 2, 3. A
      // pick outside the source leaves the destination pixel as it was.
      int sx = c.sx + (2 * i + 1) * c.sw / (2 * c.w), sy = c.sy + (2 * j + 1) * c.sh / (2 * c.h);
      return sx >= 0 && sy >= 0 && sx < 4 && sy < 4 ? GradientAt(sx, sy) : Black;
    })) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  SurfaceFixture dst(8, 8);
  EXPECT_FALSE(StretchBlt(dst.dc(), 0, 0, -4, 4, src.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, INT_MAX, INT_MAX, src.dc(), 0, 0, 4, 4, SRCCOPY));
  // Scaled to INT_MAX, even pixel (7, 7) still lies within source pixel (0, 0), because 15 · 4 /
  // (2 · INT_MAX) is 0.
  EXPECT_EQ(dst.At(7, 7), GradientAt(0, 0));
}

// Extreme and random arguments to every raster call. Under the address sanitizer a touch outside
// the exactly sized bitmaps fails the test; in every build only the drawn colours may appear.
TEST(GdiRaster, ExtremeArgumentsNeverReachOutsideTheBitmap) {
  const int extremes[] = {INT_MIN, INT_MIN + 1, -1000000, -7, -1, 0, 1, 3, 6, 7, 1000000, INT_MAX - 1, INT_MAX};
  // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    std::uint32_t r = state >> 8;
    // An odd r picks one of the 13 extremes, an even one a value from -8 to 14, close around the 7
    // × 5 bitmap.
    return (r & 1) ? extremes[r % 13] : int(r % 23) - 8;
  };
  SurfaceFixture f(7, 5), src(6, 4, Ink);
  HPEN pen = CreatePen(PS_SOLID, 1, Ink);
  HGDIOBJ old = SelectObject(f.dc(), pen);
  SetBkColor(f.dc(), Ink);
  for (int i = 0; i < 20000; ++i) {
    int a = next(), b = next(), c = next(), d = next(), e = next(), g = next();
    switch (i % 6) {
      case 0: {
        RECT r{a, b, c, d};
        ExtTextOutA(f.dc(), 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
        break;
      }
      case 1:
        MoveToEx(f.dc(), a, b, nullptr);
        LineTo(f.dc(), c, d);
        break;
      case 2: BitBlt(f.dc(), a, b, c, d, src.dc(), e, g, SRCCOPY); break;
      // The remainder is taken before abs because abs(INT_MIN) overflows. Sizes stay within 0 … 39
      // for the destination and 0 … 8 for the source.
      case 3: StretchBlt(f.dc(), a, b, std::abs(c % 40), std::abs(d % 40), src.dc(), e, g, std::abs(a % 9), std::abs(b % 9), SRCCOPY); break;
      case 4: BitBlt(f.dc(), a, b, c, d, f.dc(), e, g, SRCCOPY); break;
      case 5: TextOutA(f.dc(), a, b, "-00", 3); break;
    }
  }
  // Black pixels are compared with Black and all others with Ink, so any third colour fails.
  // Return values are ignored above because some of these arguments are rightly refused.
  EXPECT_TRUE(f.Matches([&](int x, int y) { return f.At(x, y) == Black ? Black : Ink; }));
  SelectObject(f.dc(), old);
  DeleteObject(pen);
}

}  // namespace
