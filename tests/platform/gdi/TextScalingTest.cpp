// The default system font at other resolutions, and the glyph cache's bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextEngine.h"

namespace {

SIZE Extent(HDC dc, const char* text) {
  SIZE s{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s));
  return s;
}

// A surface drawing into a bitmap of its own at a resolution.
struct DpiSurface {
  DpiSurface(int width, int height, int dpi) : bitmap(GdiCreateBitmap(width, height)) {
    dc = GdiCreateBoundDC(bitmap, dpi, dpi);
  }
  ~DpiSurface() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  std::vector<std::uint32_t> Pixels() const {
    GdiPixels px{};
    GdiGetPixels(bitmap, &px);
    return std::vector<std::uint32_t>(px.bits, px.bits + static_cast<std::size_t>(px.stride) * px.height);
  }
  HBITMAP bitmap;
  HDC dc = nullptr;
};

TEST(GdiSystemFont, ScalesWithTheSurfacesResolution) {
  DpiSurface at96(40, 40, 96);
  const SIZE label96 = Extent(at96.dc, "-00");
  ASSERT_EQ(label96.cy, 16);
  struct Case {
    int dpi, height;
  } cases[] = {{72, 12}, {96, 16}, {120, 20}, {144, 24}, {168, 28}, {192, 32}, {240, 40}};  // 16 · dpi / 96
  for (const Case& c : cases) {
    DpiSurface s(40, 40, c.dpi);
    // Outline faces fit their cell into the height asked for, at most a pixel short of it.
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
    EXPECT_LE(tm.tmHeight, c.height) << c.dpi;
    EXPECT_GE(tm.tmHeight, c.height - 1) << c.dpi;
    EXPECT_EQ(tm.tmWeight, FW_BOLD) << c.dpi;
    const SIZE label = Extent(s.dc, "-00");
    EXPECT_EQ(label.cy, tm.tmHeight) << c.dpi;
    // The width grows with the height, as much as a face's shape lets it.
    EXPECT_NEAR(label.cx, label96.cx * c.dpi / 96.0, label96.cx * c.dpi / 96.0 / 4) << c.dpi;
  }
  // The description stays the one at 96 pixels per inch, and so does the face there.
  HFONT stock = reinterpret_cast<HFONT>(GetCurrentObject(at96.dc, OBJ_FONT));
  LOGFONTA logfont{};
  ASSERT_GT(GetObjectA(stock, sizeof logfont, &logfont), 0);
  EXPECT_EQ(logfont.lfHeight, 16);
  EXPECT_EQ(label96.cx, 21);
}

TEST(GdiGlyphCache, ManyLargeFontsKeepItsBytesWithinTheBudget) {
  DpiSurface s(300, 300, 96);
  SetBkMode(s.dc, TRANSPARENT);
  auto draw = [&](HFONT font) {
    HGDIOBJ previous = SelectObject(s.dc, font);
    RECT all{0, 0, 300, 300};
    SetBkColor(s.dc, RGB(255, 255, 255));
    ExtTextOutA(s.dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
    TextOutA(s.dc, -50, -80, "-08", 3);
    SelectObject(s.dc, previous);
    return s.Pixels();
  };
  HFONT first = CreateFontA(-900, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  const std::vector<std::uint32_t> firstPicture = draw(first);
  // Fonts of 900 pixels and more, each a rendering of its own: their glyphs pass the budget
  // many times over.
  std::vector<HFONT> fonts;
  for (int i = 1; i <= 40; ++i) {
    fonts.push_back(CreateFontA(-900 - i, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans"));
    draw(fonts.back());
    ASSERT_LE(gdi::GlyphCacheBytes(), gdi::GlyphCacheBudget) << i;
  }
  EXPECT_GT(gdi::GlyphCacheBytes(), gdi::GlyphCacheBudget / 2);
  // A glyph pushed out is drawn again the same.
  EXPECT_EQ(draw(first), firstPicture);
  for (HFONT font : fonts) DeleteObject(font);
  DeleteObject(first);
}

}  // namespace
