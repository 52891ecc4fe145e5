// Text output and measurement in the selected font.
#include "platform/gdi/Gdi.h"

#include <algorithm>

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Raster.h"
#include "platform/gdi/TextEngine.h"

namespace gdi {
void FillRect(const Surface& s, const RECT& rect, std::uint32_t pixel);
Raster RasterOf(HDC dc);

namespace {

constexpr UINT TA_HORIZONTAL = TA_CENTER;  // the bits of left, right and centre
constexpr UINT TA_VERTICAL = TA_BASELINE;  // the bits of top, bottom and baseline

// A surface without a font of its own (the screen's) measures and draws in the default
// system font.
Font& FontObjectOf(const Surface& s) {
  static const std::shared_ptr<Font> systemFont = LookupAs<Font>(StockFont(), Kind::Font);
  return s.font ? *s.font : *systemFont;
}

// The rendering of the surface's font. The default system font is drawn at the surface's
// resolution (its description stays the one at 96 pixels per inch).
std::shared_ptr<const RenderFont> FontOf(const Surface& s) {
  Font* font = &FontObjectOf(s);
  if (font->stock && SystemFontHeight(s.dpiY) != font->logFont.lfHeight) {
    LOGFONTA scaled = font->logFont;
    scaled.lfHeight = SystemFontHeight(s.dpiY);
    return ResolveFont(scaled);
  }
  std::call_once(font->resolved, [font] { font->render = ResolveFont(font->logFont); });
  return font->render;
}

// Width of the text: the sum of the advances, or of the caller's spacings when given.
std::int64_t TextWidth(const RenderFont& font, const char* text, int count, const INT* dx) {
  std::int64_t width = 0;
  for (int i = 0; i < count; ++i)
    width += dx ? dx[i] : font.Glyph(static_cast<unsigned char>(text[i]))->advance;
  return width;
}

struct Clip {
  std::int64_t left, top, right, bottom;
};

void DrawGlyph(const Raster& r, const Clip& clip, const GlyphImage& g, std::int64_t penX, std::int64_t cellTop,
               std::uint32_t color) {
  std::int64_t gx = penX + g.left, gy = cellTop + g.top;
  std::int64_t x0 = std::max(gx, clip.left), x1 = std::min(gx + g.width, clip.right);
  std::int64_t y0 = std::max(gy, clip.top), y1 = std::min(gy + g.height, clip.bottom);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* cov = &g.coverage[static_cast<std::size_t>((y - gy) * g.width)];
    std::uint32_t* row = &r.At(0, static_cast<int>(y));
    for (std::int64_t x = x0; x < x1; ++x) {
      unsigned c = cov[x - gx];
      if (c) row[x] = Blend(row[x], color, c);
    }
  }
}

void FillClip(const Raster& r, const Clip& clip, std::int64_t l, std::int64_t t, std::int64_t rr,
              std::int64_t b, std::uint32_t pixel) {
  l = std::max(l, clip.left), t = std::max(t, clip.top);
  rr = std::min(rr, clip.right), b = std::min(b, clip.bottom);
  if (l >= rr || t >= b) return;
  FillClipped(r, static_cast<int>(l), static_cast<int>(t), static_cast<int>(rr), static_cast<int>(b), pixel);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx) {
  auto s = LookupSurface(dc);
  if (!s || (count > 0 && !text) || count > 0x7FFFFFFFu) return FALSE;
  if ((options & ETO_OPAQUE) && rect) FillRect(*s, *rect, ToPixel(s->bkColor));
  if (count == 0) return TRUE;
  Raster r = RasterOf(dc);
  const std::shared_ptr<const RenderFont> rendering = FontOf(*s);
  const RenderFont& font = *rendering;
  const FontMetrics& m = font.Metrics();
  const int n = static_cast<int>(count);
  const std::int64_t width = TextWidth(font, text, n, dx);

  // The reference point by the alignment: horizontally left, right or centre of the text,
  // vertically the top, bottom or baseline of the cell.
  std::int64_t left = x, top = y;
  switch (s->textAlign & TA_HORIZONTAL) {
    case TA_CENTER: left -= width / 2; break;
    case TA_RIGHT: left -= width; break;
    default: break;
  }
  switch (s->textAlign & TA_VERTICAL) {
    case TA_BASELINE: top -= m.ascent; break;
    case TA_BOTTOM: top -= m.height; break;
    default: break;
  }
  if (r.Empty()) return TRUE;
  Clip clip{0, 0, r.width, r.height};
  if ((options & ETO_CLIPPED) && rect) {
    clip.left = std::max<std::int64_t>(clip.left, rect->left);
    clip.top = std::max<std::int64_t>(clip.top, rect->top);
    clip.right = std::min<std::int64_t>(clip.right, rect->right);
    clip.bottom = std::min<std::int64_t>(clip.bottom, rect->bottom);
  }
  // An opaque background fills the text's cell box, unless a rectangle was filled already.
  if (s->bkMode == OPAQUE && !((options & ETO_OPAQUE) && rect))
    FillClip(r, clip, left, top, left + width, top + m.height, ToPixel(s->bkColor));
  const std::uint32_t color = ToPixel(s->textColor);
  std::int64_t pen = left;
  for (int i = 0; i < n && pen < clip.right; ++i) {
    const std::shared_ptr<const GlyphImage> g = font.Glyph(static_cast<unsigned char>(text[i]));
    DrawGlyph(r, clip, *g, pen, top, color);
    pen += dx ? dx[i] : g->advance;
  }
  // Lines one pixel (or a fifteenth of the cell) thick: underline just below the baseline,
  // strike-out through the middle of the lower-case letters.
  int thickness = std::max(1, m.height / 15);
  if (m.underline) {
    std::int64_t row = top + std::min(m.ascent + 1, m.height - thickness);
    FillClip(r, clip, left, row, left + width, row + thickness, color);
  }
  if (m.strikeOut) {
    std::int64_t row = top + m.ascent - (m.height - m.internalLeading) / 3;
    FillClip(r, clip, left, row, left + width, row + thickness, color);
  }
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  if (count < 0) return FALSE;
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  auto s = LookupSurface(dc);
  if (!s || !size || count < 0 || (count > 0 && !text)) return FALSE;
  const std::shared_ptr<const RenderFont> font = FontOf(*s);
  std::int64_t width = TextWidth(*font, text, count, nullptr);
  size->cx = static_cast<LONG>(std::min<std::int64_t>(width, 0x7FFFFFFF));
  size->cy = font->Metrics().height;  // never depends on the text
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  auto s = LookupSurface(dc);
  if (!s || !tm) return FALSE;
  const std::shared_ptr<const RenderFont> font = FontOf(*s);
  const FontMetrics& m = font->Metrics();
  *tm = TEXTMETRICA{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  tm->tmWeight = m.weight;
  tm->tmDigitizedAspectX = s->dpiX;
  tm->tmDigitizedAspectY = s->dpiY;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmItalic = m.italic ? 1 : 0;
  tm->tmUnderlined = m.underline ? 1 : 0;
  tm->tmStruckOut = m.strikeOut ? 1 : 0;
  tm->tmPitchAndFamily = m.bitmapFace ? 0 : 0x06;  // outline faces: variable pitch, TrueType
  tm->tmCharSet = FontObjectOf(*s).logFont.lfCharSet;
  return TRUE;
}
