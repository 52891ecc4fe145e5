// Fonts and text: the built-in faces' metrics, placement by alignment, background modes,
// outline faces at other sizes, and font descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GdiFixture.h"
#include "platform/gdi/Gdi.h"

namespace {

// Measures and draws short strings through the GDI text calls and checks sizes and pixels. The
// usual path is to measure with Extent, draw on a fixture filled with Paper, and then predict each
// pixel from the measured box: Paper outside, Box or Ink inside. Measuring and drawing therefore
// check each other. Exact widths and heights are expected of the built-in faces, while outline
// faces are held to bounds. Fonts are selected out of a surface before they are deleted.
constexpr COLORREF Paper = RGB(255, 255, 255);
constexpr COLORREF Ink = RGB(0, 0, 0);
constexpr COLORREF Box = RGB(0, 0, 255);

// Starting from -1 makes a call that leaves the size untouched visible, because 0 is a legitimate
// width. A failed call is recorded, but the size is still returned.
SIZE Extent(HDC dc, const char* text) {
  SIZE s{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s));
  return s;
}

// The height goes through unchanged and its sign matters: negative asks for a character height,
// positive for a cell height, and 0 for the default size.
HFONT SmallFonts(int height) {
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Small Fonts");
}

// The box of pixels that differ from the paper colour; empty (right < left) when none.
RECT InkBox(const SurfaceFixture& f, COLORREF paper = Paper) {
  // Starts inside out, so the first differing pixel sets all four sides and a blank picture leaves
  // right at -1. Right and bottom are the last inked pixels themselves, not one past them as in a
  // usual RECT.
  RECT r{f.width(), f.height(), -1, -1};
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x)
      if (f.At(x, y) != paper) {
        // The template argument is spelled out because the fields are LONG and the coordinates
        // int, and std::min cannot deduce one type from both.
        r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x), r.bottom = std::max<LONG>(r.bottom, y);
      }
  return r;
}

TEST(GdiText, DefaultSystemFontMeasuresLabelsAsTheLayoutExpects) {
  SurfaceFixture f(10, 10);
  SIZE label = Extent(f.dc(), "-00");
  EXPECT_EQ(label.cy, 16);
  // The range is what a layout can live with; the exact check below pins its upper end, 3
  // characters of 7 pixels.
  EXPECT_GE(label.cx, 15);
  EXPECT_LE(label.cx, 21);
  EXPECT_EQ(Extent(f.dc(), "-00").cx, 21);  // 7-pixel minus and digits
  // The height never depends on the text.
  for (const char* t : {"", "x", "Wg|", "................"}) EXPECT_EQ(Extent(f.dc(), t).cy, 16) << t;
  EXPECT_EQ(Extent(f.dc(), "").cx, 0);
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(f.dc(), &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 16);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
}

// The screen's surface has no font selected; it measures in the default system font like a fresh
// memory surface, and drawing on it draws nothing.
TEST(GdiText, ScreenSurfaceMeasuresInTheDefaultSystemFont) {
  SurfaceFixture f(10, 10);
  HDC screen = GdiGetScreenDC();
  for (const char* t : {"", "-00", "Wg|"}) {
    // Compared with a memory surface instead of fixed numbers, so both must resolve to the same
    // font.
    EXPECT_EQ(Extent(screen, t).cx, Extent(f.dc(), t).cx) << t;
    EXPECT_EQ(Extent(screen, t).cy, 16) << t;
  }
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(screen, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  // The result is not checked; the call only has to return.
  TextOutA(screen, 0, 0, "-00", 3);
}

TEST(GdiText, SmallFontsAtSevenPointsHasCellElevenAndFourPixelFigures) {
  SurfaceFixture f(10, 10);
  // 7 * 96 / 72 is 9.33, which MulDiv rounds to 9. The assertion stops the test here because the
  // widths below hold for that size only.
  int height = MulDiv(7, GetDeviceCaps(f.dc(), LOGPIXELSY), 72);
  ASSERT_EQ(height, 9);
  HFONT font = SmallFonts(-height);
  HGDIOBJ old = SelectObject(f.dc(), font);
  struct C { const char* text; LONG cx; };
  // Figures advance 4 pixels and the minus 7: "22000" is 5 * 4 = 20, "-00" is 7 + 8 = 15, "-2" is
  // 7 + 4 = 11.
  const C cases[] = {{"22000", 20}, {"1024", 16}, {"-00", 15}, {"-2", 11}, {"0123456789", 40}, {"", 0}};
  for (const C& c : cases) {
    SIZE s = Extent(f.dc(), c.text);
    EXPECT_EQ(s.cx, c.cx) << c.text;
    EXPECT_EQ(s.cy, 11) << c.text;
  }
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(f.dc(), &tm));
  EXPECT_EQ(tm.tmHeight, 11);
  // The cell of 11 less 2 pixels of internal leading leaves 9.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 9);  // the character height asked for
  // The cell height (positive) and the default size (0) give the same face.
  for (int h : {11, 0}) {
    HFONT same = SmallFonts(h);
    SelectObject(f.dc(), same);
    EXPECT_EQ(Extent(f.dc(), "22000").cx, 20) << h;
    EXPECT_EQ(Extent(f.dc(), "22000").cy, 11) << h;
    // Puts the first font back, since same cannot be deleted while it is selected.
    SelectObject(f.dc(), font);
    DeleteObject(same);
  }
  SelectObject(f.dc(), old);
  DeleteObject(font);
}

TEST(GdiText, BuiltInFacesDrawCrispPixelsInTheTextColour) {
  SurfaceFixture f(40, 20, Paper);
  // With no background box, the pixels that change are glyph pixels only, which the count and the
  // ink box below rely on.
  SetBkMode(f.dc(), TRANSPARENT);
  SetTextColor(f.dc(), RGB(200, 0, 0));
  HFONT font = SmallFonts(-9);
  HGDIOBJ old = SelectObject(f.dc(), font);
  ASSERT_TRUE(TextOutA(f.dc(), 2, 3, "1024", 4));
  int inked = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      COLORREF c = f.At(x, y);
      EXPECT_TRUE(c == Paper || c == RGB(200, 0, 0)) << "blended pixel at " << x << "," << y;
      inked += c != Paper;
    }
  EXPECT_GT(inked, 20);
  RECT box = InkBox(f);
  EXPECT_GE(box.left, 2);
  // 16 by 11 is the measured size of "1024" in this font. The box's right and bottom are
  // inclusive, hence strictly less.
  EXPECT_LT(box.right, 2 + 16);
  EXPECT_GE(box.top, 3);
  EXPECT_LT(box.bottom, 3 + 11);
  SelectObject(f.dc(), old);
  DeleteObject(font);
}

TEST(GdiText, AlignmentPlacesTheTextBoxAtThePointAndOpaqueModeFillsIt) {
  struct C { UINT align; int bkMode; };
  // TA_LEFT and TA_TOP are both 0, so the first row is the default alignment.
  const C cases[] = {{TA_LEFT | TA_TOP, OPAQUE}, {TA_CENTER, OPAQUE}, {TA_LEFT, TRANSPARENT}, {TA_CENTER, TRANSPARENT}};
  for (const C& c : cases) {
    SurfaceFixture f(60, 30, Paper);
    SetTextAlign(f.dc(), c.align);
    SetBkMode(f.dc(), c.bkMode);
    SetBkColor(f.dc(), Box);
    SetTextColor(f.dc(), Ink);
    SIZE s = Extent(f.dc(), "-00");
    const int x = 30, y = 7;
    ASSERT_TRUE(TextOutA(f.dc(), x, y, "-00", 3));
    // For a width of 21 the half is 10, so the centred box covers columns 20 to 40 and the odd
    // pixel falls to the right of the point.
    int left = c.align == TA_CENTER ? x - s.cx / 2 : x;
    // The lambda returns the colour a pixel should have. For ink inside the box it returns what is
    // there, so glyph shapes are not judged, and missing glyphs would pass; the ink counts below
    // close that gap.
    EXPECT_TRUE(f.Matches([&](int px, int py) {
      bool inside = px >= left && px < left + s.cx && py >= y && py < y + s.cy;
      COLORREF got = f.At(px, py);
      if (!inside) return Paper;                      // nothing outside the box
      if (got == Ink) return Ink;                     // glyph pixels are ink
      return c.bkMode == OPAQUE ? Box : Paper;        // the rest: box or untouched
    })) << "align " << c.align << " mode " << c.bkMode;
    // The glyphs themselves are drawn: some ink on both halves of the box.
    int inkLeft = 0, inkRight = 0;
    // The conditional in the loop chooses one of the two counters and increments it. With a width
    // of 21 the left half has 10 columns and the right half 11.
    for (int py = y; py < y + s.cy; ++py)
      for (int px = left; px < left + s.cx; ++px)
        if (f.At(px, py) == Ink) (px < left + s.cx / 2 ? inkLeft : inkRight)++;
    EXPECT_GT(inkLeft, 0);
    EXPECT_GT(inkRight, 0);
  }
}

TEST(GdiText, OtherAlignmentsClippingAndSpacingPlaceTheTextAsAsked) {
  // Right and bottom, baseline: the box ends at the point, or the baseline sits on it.
  struct C { UINT align; int dx, dy; };  // expected box origin relative to the point
  // One pixel is enough, because measuring does not depend on the bitmap's size.
  SurfaceFixture probe(1, 1);
  SIZE s = Extent(probe.dc(), "-00");
  TEXTMETRICA tm{};
  GetTextMetricsA(probe.dc(), &tm);
  // With a box of 21 by 16, right and bottom alignment at (30, 20) covers columns 9 to 29 and rows
  // 4 to 19, so the point itself lies just outside.
  const C cases[] = {{TA_RIGHT, -s.cx, 0}, {TA_BOTTOM, 0, -s.cy}, {TA_BASELINE, 0, -tm.tmAscent},
                     {TA_RIGHT | TA_BOTTOM, -s.cx, -s.cy}};
  for (const C& c : cases) {
    SurfaceFixture f(60, 40, Paper);
    SetTextAlign(f.dc(), c.align);
    SetBkColor(f.dc(), Box);
    TextOutA(f.dc(), 30, 20, "-00", 3);
    EXPECT_TRUE(f.Matches([&](int x, int y) {
      bool inside = x >= 30 + c.dx && x < 30 + c.dx + s.cx && y >= 20 + c.dy && y < 20 + c.dy + s.cy;
      return inside ? (f.At(x, y) == Ink ? Ink : Box) : Paper;
    })) << "align " << c.align;
  }
  // ETO_CLIPPED keeps everything inside the rectangle; opaque fills only the rectangle.
  SurfaceFixture f(60, 20, Paper);
  SetBkColor(f.dc(), Box);
  // Right and bottom are exclusive: columns 5 to 11 and rows 2 to 8. The text box starts at (0, 0)
  // and spans 42 by 16, so the rectangle cuts it on all four sides.
  RECT clip{5, 2, 12, 9};
  ASSERT_TRUE(ExtTextOutA(f.dc(), 0, 0, ETO_CLIPPED | ETO_OPAQUE, &clip, "-00-00", 6, nullptr));
  EXPECT_TRUE(f.Matches([&](int x, int y) {
    bool inside = x >= 5 && x < 12 && y >= 2 && y < 9;
    return inside ? (f.At(x, y) == Ink ? Ink : Box) : Paper;
  }));
  // Caller spacings replace the advances: each "1" lands 10 pixels after the previous one.
  SurfaceFixture g(60, 20, Paper);
  SetBkMode(g.dc(), TRANSPARENT);
  // One advance for each character, wider than the 7 pixels of the system font's own figures.
  const INT spacing[] = {10, 10, 10};
  ASSERT_TRUE(ExtTextOutA(g.dc(), 0, 0, 0, nullptr, "111", 3, spacing));
  // Flattens a block of 10 by 16 pixels into a string, so that two character cells compare with ==
  // and a mismatch prints as a pattern.
  auto column = [&](int x0) {
    std::string c;
    for (int y = 0; y < 16; ++y) for (int x = x0; x < x0 + 10; ++x) c += g.At(x, y) == Ink ? '#' : '.';
    return c;
  };
  EXPECT_EQ(column(0), column(10));
  EXPECT_EQ(column(10), column(20));
  // Without this, three blank cells would count as equal and pass.
  EXPECT_NE(column(0).find('#'), std::string::npos);
}

TEST(GdiText, TextPartlyOutsideIsClippedAndEmptyTextDrawsNothing) {
  SurfaceFixture f(8, 8, Paper);
  SetBkColor(f.dc(), Box);
  EXPECT_TRUE(TextOutA(f.dc(), -5, -9, "-00-00", 6));
  // Adding the 16-pixel height to this y passes the largest int, so box arithmetic in 32 bits
  // would overflow. The call must still succeed and draw nothing.
  EXPECT_TRUE(TextOutA(f.dc(), 0x7FFFFFF0, 0x7FFFFFF0, "WWWW", 4));
  EXPECT_TRUE(TextOutA(f.dc(), -0x7FFFFFF0, 2, "WWWW", 4));
  // The first text covers rows -9 to 6, so row 7 stays paper.
  EXPECT_EQ(f.At(7, 7), Paper);
  EXPECT_NE(f.At(0, 0), Paper);  // the opaque box reaches into the bitmap
  SurfaceFixture g(8, 8, Paper);
  EXPECT_TRUE(TextOutA(g.dc(), 1, 1, "", 0));
  // A negative length and a null pointer with a positive length are failures, unlike the empty
  // text above.
  EXPECT_FALSE(TextOutA(g.dc(), 1, 1, "abc", -1));
  EXPECT_FALSE(TextOutA(g.dc(), 1, 1, nullptr, 3));
  EXPECT_TRUE(g.Matches([](int, int) { return Paper; }));
}

TEST(GdiText, OtherSizesAndFacesComeFromOutlinesWithGreyEdges) {
  // cell is read for positive heights only; rows with a negative height are checked against the
  // character height and leave it 0.
  struct C { const char* face; int height; int cell; };
  // A 19-pixel Small Fonts on a dense screen, a common face, and an unknown one that falls back.
  const C cases[] = {{"Small Fonts", -19, 0}, {"Small Fonts", -12, 0}, {"DejaVu Sans", -20, 0}, {"No Such Face 123", -14, 0},
                     {"DejaVu Sans", 30, 30}};
  for (const C& c : cases) {
    SurfaceFixture f(120, 50, Paper);
    SetBkMode(f.dc(), TRANSPARENT);
    HFONT font = CreateFontA(c.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, c.face);
    HGDIOBJ old = SelectObject(f.dc(), font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(f.dc(), &tm));
    if (c.height < 0) EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height) << c.face;
    else EXPECT_NEAR(tm.tmHeight, c.cell, 1) << c.face;
    SIZE s = Extent(f.dc(), "1024");
    EXPECT_EQ(s.cy, tm.tmHeight);
    // A loose lower bound: four figures must take at least twice the average character width,
    // whatever face was found.
    EXPECT_GT(s.cx, 4 * tm.tmAveCharWidth / 2) << c.face;  // four figures, not squeezed to nothing
    ASSERT_TRUE(TextOutA(f.dc(), 3, 2, "1024", 4));
    int grey = 0, dark = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 120; ++x) {
        COLORREF p = f.At(x, y);
        if (p == Ink) ++dark;
        else if (p != Paper) {
          ++grey;
          // Black blended into white keeps the channels equal, so a difference would mean coloured
          // fringes.
          EXPECT_EQ(GetRValue(p), GetGValue(p));  // blended towards black: a grey
        }
      }
    EXPECT_GT(dark, 0) << c.face;
    EXPECT_GT(grey, 0) << c.face << ": anti-aliased edges";
    RECT box = InkBox(f);
    EXPECT_GE(box.left, 3);
    // Smoothed edges may reach slightly past the advance width, hence 2 pixels of slack.
    EXPECT_LT(box.right, 3 + s.cx + 2);
    EXPECT_GE(box.top, 2);
    EXPECT_LT(box.bottom, 2 + s.cy);
    SelectObject(f.dc(), old);
    DeleteObject(font);
  }
}

TEST(GdiText, FontDescriptionReadsBackWithGetObject) {
  HFONT font = CreateFontA(-12, 0, 0, 0, 700, 1, 1, 1, ANSI_CHARSET, 0, 0, 0, 0,
                           "A face name that is far longer than thirty-two characters");
  LOGFONTA lf{};
  ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), int(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfStrikeOut, 1);
  EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
  // The field holds 32 characters with the terminator, so 31 of the name survive, the last of them
  // a space.
  EXPECT_EQ(std::string(lf.lfFaceName), std::string("A face name that is far longer ", 31));
  LOGFONTA copy = lf;
  copy.lfHeight = -30;
  HFONT second = CreateFontIndirectA(&copy);
  LOGFONTA back{};
  // 8 bytes cover lfHeight and lfWidth, 4 each. lfWeight lies beyond them and keeps the zero it
  // was initialised with.
  EXPECT_EQ(GetObjectA(second, 8, &back), 8);  // a short buffer gets what fits
  EXPECT_EQ(back.lfHeight, -30);
  EXPECT_EQ(back.lfWeight, 0);
  EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
  copy.lfWeight = 5000;
  EXPECT_EQ(CreateFontIndirectA(&copy), nullptr);
  DeleteObject(font);
  DeleteObject(second);
}

TEST(GdiText, UnderlineAndStrikeOutAddLinesAcrossTheText) {
  SurfaceFixture plain(40, 20, Paper), decorated(40, 20, Paper);
  HFONT a = CreateFontA(-9, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Small Fonts");
  // Differs from a only in the underline and strike-out arguments, so a difference between the two
  // pictures comes from those lines.
  HFONT b = CreateFontA(-9, 0, 0, 0, 400, 0, 1, 1, 0, 0, 0, 0, 0, "Small Fonts");
  HGDIOBJ oldA = SelectObject(plain.dc(), a);
  HGDIOBJ oldB = SelectObject(decorated.dc(), b);
  SetBkMode(plain.dc(), TRANSPARENT);
  SetBkMode(decorated.dc(), TRANSPARENT);
  // The space leaves a gap between the figures, so only a decoration can ink a row over its full
  // width.
  TextOutA(plain.dc(), 0, 0, "1 1", 3);
  TextOutA(decorated.dc(), 0, 0, "1 1", 3);
  const LONG width = Extent(decorated.dc(), "1 1").cx;
  EXPECT_EQ(Extent(plain.dc(), "1 1").cx, width);  // decorations take no room
  int rowsFull = 0, plainRowsFull = 0;
  // 11 rows are the cell height of this font.
  for (int y = 0; y < 11; ++y) {
    bool full = true, plainFull = true;
    for (int x = 0; x < width; ++x) {
      full &= decorated.At(x, y) == Ink;
      plainFull &= plain.At(x, y) == Ink;
      if (plain.At(x, y) == Ink) {
        EXPECT_EQ(decorated.At(x, y), Ink);  // the glyphs themselves are unchanged
      }
    }
    rowsFull += full;
    plainRowsFull += plainFull;
    // Column width is the first one after the text, where a line drawn too long would show.
    EXPECT_EQ(decorated.At(width, y), Paper) << "nothing past the text";
  }
  EXPECT_EQ(rowsFull, 2);  // one underline, one strike-out
  EXPECT_EQ(plainRowsFull, 0);
  SelectObject(plain.dc(), oldA);
  SelectObject(decorated.dc(), oldB);
  DeleteObject(a);
  DeleteObject(b);
}

}  // namespace
