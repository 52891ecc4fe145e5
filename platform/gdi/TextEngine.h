// Resolved fonts: what a font description looks like on this system, as glyph images with
// coverage and integer metrics. The built-in bitmap faces and the outline faces found through
// fontconfig and drawn with FreeType give the same shape of result.
#pragma once

#include <array>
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
  virtual ~RenderFont() = default;
  const FontMetrics& Metrics() const { return m_metrics; }
  // The glyph of a byte of text (ANSI, read as Latin-1); never null.
  const GlyphImage& Glyph(unsigned char c) const;

 protected:
  virtual std::unique_ptr<GlyphImage> Render(unsigned char c) const = 0;
  FontMetrics m_metrics;

 private:
  mutable std::mutex m_mutex;
  mutable std::array<std::unique_ptr<GlyphImage>, 256> m_glyphs;
};

// The rendering of a font description; shared by every font object with the same description.
std::shared_ptr<const RenderFont> ResolveFont(const LOGFONTA& font);

}  // namespace gdi
