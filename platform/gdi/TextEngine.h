// Resolved fonts: what a font description looks like on this system, as glyph images with
// coverage and integer metrics. The built-in bitmap faces and the outline faces found through
// fontconfig and drawn with FreeType give the same shape of result.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace gdi {

struct GlyphImage {
  int advance = 0;
  int left = 0;    // ink offset from the pen position
  int top = 0;     // ink offset from the top of the cell
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // width × height, 0 … 255
};

struct FontMetrics {
  int height = 0;    // cell height
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool bitmapFace = false;
};

class RenderFont {
 public:
  RenderFont();
  virtual ~RenderFont();
  RenderFont(const RenderFont&) = delete;
  RenderFont& operator=(const RenderFont&) = delete;
  const FontMetrics& Metrics() const { return m_metrics; }
  // The glyph of a byte of text (ANSI, read as Latin-1); never null. Glyphs are kept in one
  // cache shared by every font and bounded by bytes (see GlyphCacheBudget), so a glyph may be
  // rendered again after others have pushed it out; the caller's pointer keeps it alive.
  std::shared_ptr<const GlyphImage> Glyph(unsigned char c) const;

 protected:
  virtual std::unique_ptr<GlyphImage> Render(unsigned char c) const = 0;
  FontMetrics m_metrics;

 private:
  const std::uint64_t m_id;  // the cache's key; never reused, unlike an address
};

// The bytes of glyph images the cache keeps at most, and what it keeps now.
constexpr std::size_t GlyphCacheBudget = std::size_t{32} << 20;
std::size_t GlyphCacheBytes();

// The rendering of a font description; shared by every font object with the same description.
std::shared_ptr<const RenderFont> ResolveFont(const LOGFONTA& font);

// The default system font's cell height at a resolution: 16 pixels at 96 pixels per inch,
// scaled with the resolution as the screen's own system font is, so that text measured in it
// (the label margins) grows with text drawn in fonts sized in points.
int SystemFontHeight(int dpiY);

}  // namespace gdi
