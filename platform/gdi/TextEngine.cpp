#include "platform/gdi/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>

namespace gdi {

namespace {

// ---- the glyph cache
//
// One cache for every font, least recently used first out once its glyphs pass the budget in
// bytes: a host that goes through many large fonts (a script changing the scale font in a loop)
// keeps only the glyphs drawn lately, whatever the fonts' number or size.
class GlyphCache {
 public:
  static GlyphCache& Instance() {
    // Never destroyed: fonts released while the process exits still find it.
    static GlyphCache* cache = new GlyphCache;
    return *cache;
  }

  std::shared_ptr<const GlyphImage> Find(std::uint64_t font, unsigned char c) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(Key(font, c));
    if (it == m_index.end()) return nullptr;
    m_order.splice(m_order.begin(), m_order, it->second);
    return it->second->glyph;
  }

  // Grows each time a glyph leaves the cache, so that what a thread keeps of it is known to be
  // stale.
  std::uint64_t Epoch() const { return m_epoch.load(std::memory_order_acquire); }

  void Keep(std::uint64_t font, unsigned char c, std::shared_ptr<const GlyphImage> glyph) {
    const std::size_t bytes = Bytes(*glyph);
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t key = Key(font, c);
    if (m_index.count(key)) return;  // another thread rendered it meanwhile
    m_order.push_front(Entry{key, std::move(glyph), bytes});
    m_index[key] = m_order.begin();
    m_bytes += bytes;
    while (m_bytes > GlyphCacheBudget && m_order.size() > 1) Drop(std::prev(m_order.end()));
  }

  void Forget(std::uint64_t font) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int c = 0; c < 256; ++c) {
      auto it = m_index.find(Key(font, static_cast<unsigned char>(c)));
      if (it != m_index.end()) Drop(it->second);
    }
  }

  std::size_t BytesKept() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }

 private:
  struct Entry {
    std::uint64_t key;
    std::shared_ptr<const GlyphImage> glyph;
    std::size_t bytes;
  };
  static std::uint64_t Key(std::uint64_t font, unsigned char c) { return font << 8 | c; }
  static std::size_t Bytes(const GlyphImage& g) { return sizeof(GlyphImage) + g.coverage.capacity(); }
  void Drop(std::list<Entry>::iterator it) {
    m_epoch.fetch_add(1, std::memory_order_release);
    m_bytes -= it->bytes;
    m_index.erase(it->key);
    m_order.erase(it);
  }

  std::mutex m_mutex;
  std::list<Entry> m_order;  // most recently used first
  std::unordered_map<std::uint64_t, std::list<Entry>::iterator> m_index;
  std::size_t m_bytes = 0;
  std::atomic<std::uint64_t> m_epoch{0};
};

// The glyphs a thread drew lately, of its last two fonts, in front of the shared cache: threads
// drawing text at once (frames drawn on several cores) find them without the cache's lock. An
// entry is good while no glyph has left the shared cache since it was filled; it holds its
// glyphs alive meanwhile (at most two fonts' worth a thread).
// Set once the thread's glyphs are destroyed at its end; text drawn by a later thread-end cleanup
// goes to the shared cache alone, as glyphs kept again then would never be released.
thread_local bool t_glyphsGone = false;

struct ThreadGlyphs {
  ~ThreadGlyphs() { t_glyphsGone = true; }
  struct Font {
    std::uint64_t id = 0;
    std::uint64_t epoch = 0;
    std::shared_ptr<const GlyphImage> glyphs[256];
  };
  Font fonts[2];
  int recent = 0;

  // The entry of font, emptied first when stale or taken over from the font used less lately.
  Font& Of(std::uint64_t font, std::uint64_t epoch) {
    for (int i = 0; i < 2; ++i) {
      if (fonts[i].id == font) {
        recent = i;
        if (fonts[i].epoch != epoch) Reset(fonts[i], font, epoch);
        return fonts[i];
      }
    }
    recent = 1 - recent;
    Reset(fonts[recent], font, epoch);
    return fonts[recent];
  }
  static void Reset(Font& f, std::uint64_t font, std::uint64_t epoch) {
    for (auto& g : f.glyphs) g.reset();
    f.id = font;
    f.epoch = epoch;
  }
};
thread_local ThreadGlyphs t_glyphs;

std::atomic<std::uint64_t> NextFontId{1};

}  // namespace

RenderFont::RenderFont() : m_id(NextFontId.fetch_add(1)) {}

RenderFont::~RenderFont() { GlyphCache::Instance().Forget(m_id); }

std::shared_ptr<const GlyphImage> RenderFont::Glyph(unsigned char c) const {
  GlyphCache& cache = GlyphCache::Instance();
  // The epoch is read before the shared cache: a glyph dropped after this moment leaves the
  // entry stale for the next call.
  ThreadGlyphs::Font* mine = t_glyphsGone ? nullptr : &t_glyphs.Of(m_id, cache.Epoch());
  if (mine && mine->glyphs[c]) return mine->glyphs[c];
  std::shared_ptr<const GlyphImage> glyph = cache.Find(m_id, c);
  if (!glyph) {
    glyph = Render(c);
    if (!glyph) glyph = std::make_shared<GlyphImage>();
    cache.Keep(m_id, c, glyph);
  }
  if (mine) mine->glyphs[c] = glyph;
  return glyph;
}

std::size_t GlyphCacheBytes() { return GlyphCache::Instance().BytesKept(); }

int SystemFontHeight(int dpiY) {
  constexpr int CellAt96 = 16;
  if (dpiY <= 0) return CellAt96;
  return static_cast<int>((static_cast<long long>(CellAt96) * dpiY + 48) / 96);
}

namespace {

// Outline sizes are limited so that no description makes a glyph image of unbounded size.
constexpr int MaxPixelSize = 1000;
// A size-0 outline font gets the default system font's cell height.
constexpr int DefaultCellHeight = 16;

std::string Lower(const char* s) {
  std::string r;
  for (; *s; ++s) r += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
  return r;
}

// ---- built-in bitmap faces

struct BitmapGlyph {
  int advance = 0;
  int width = 0;
  std::vector<std::string> rows;
};

struct BitmapFaceData {
  std::string name;
  int cell = 0, ascent = 0, leading = 0, weight = FW_NORMAL;
  std::map<int, BitmapGlyph> glyphs;
};

// The face files: "face NAME", "cell N", "ascent N", "leading N", "weight N", then glyphs, each a
// line "glyph CODE advance N" followed by cell rows of '#' and '.'. '#' lines before the header
// are comments.
BitmapFaceData ParseBitmapFace(const char* text) {
  BitmapFaceData face;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "face") {
      std::getline(words >> std::ws, face.name);
    } else if (key == "cell") {
      words >> face.cell;
    } else if (key == "ascent") {
      words >> face.ascent;
    } else if (key == "leading") {
      words >> face.leading;
    } else if (key == "weight") {
      words >> face.weight;
    } else if (key == "glyph") {
      int code = 0;
      std::string advanceWord;
      BitmapGlyph g;
      words >> code >> advanceWord >> g.advance;
      for (int r = 0; r < face.cell && std::getline(in, line); ++r) {
        g.rows.push_back(line);
        g.width = std::max<int>(g.width, static_cast<int>(line.size()));
      }
      face.glyphs[code] = std::move(g);
    }
  }
  return face;
}

const char SystemFaceText[] =
#include "system.inc"
    ;
const char SmallFontsFaceText[] =
#include "small_fonts.inc"
    ;

const BitmapFaceData& SystemFace() {
  static const BitmapFaceData face = ParseBitmapFace(SystemFaceText);
  return face;
}
const BitmapFaceData& SmallFontsFace() {
  static const BitmapFaceData face = ParseBitmapFace(SmallFontsFaceText);
  return face;
}

class BitmapRenderFont final : public RenderFont {
 public:
  BitmapRenderFont(const BitmapFaceData& face, const LOGFONTA& lf) : m_face(face) {
    // Bolder than the face by a step: double-strike one pixel to the right, one pixel wider.
    m_emboldened = lf.lfWeight >= face.weight + 200;
    m_italic = lf.lfItalic != 0;
    auto& m = m_metrics;
    m.height = face.cell;
    m.ascent = face.ascent;
    m.descent = face.cell - face.ascent;
    m.internalLeading = face.leading;
    m.weight = m_emboldened ? FW_BOLD : face.weight;
    m.italic = m_italic;
    m.underline = lf.lfUnderline != 0;
    m.strikeOut = lf.lfStrikeOut != 0;
    m.bitmapFace = true;
    int sum = 0, count = 0;
    for (auto& [code, g] : face.glyphs) {
      int advance = g.advance + (m_emboldened ? 1 : 0);
      m.maxCharWidth = std::max(m.maxCharWidth, advance);
      if (code >= 'a' && code <= 'z') sum += advance, ++count;
    }
    m.aveCharWidth = count ? (sum + count / 2) / count : m.maxCharWidth;
  }

 protected:
  std::unique_ptr<GlyphImage> Render(unsigned char c) const override {
    auto it = m_face.glyphs.find(c);
    if (it == m_face.glyphs.end()) it = m_face.glyphs.find('?');
    if (it == m_face.glyphs.end()) return nullptr;
    const BitmapGlyph& g = it->second;
    // Italic leans the ink right by one pixel per four rows above the baseline.
    int lean = m_italic ? (m_face.ascent + 3) / 4 : 0;
    auto image = std::make_unique<GlyphImage>();
    image->advance = g.advance + (m_emboldened ? 1 : 0);
    image->width = g.width + (m_emboldened ? 1 : 0) + lean;
    image->height = m_face.cell;
    image->coverage.assign(static_cast<std::size_t>(image->width) * image->height, 0);
    for (int y = 0; y < static_cast<int>(g.rows.size()); ++y) {
      int shift = m_italic ? std::max(0, (m_face.ascent - y) / 4) : 0;
      const std::string& row = g.rows[y];
      for (int x = 0; x < static_cast<int>(row.size()); ++x) {
        if (row[x] != '#') continue;
        for (int b = 0; b <= (m_emboldened ? 1 : 0); ++b)
          image->coverage[static_cast<std::size_t>(y) * image->width + x + b + shift] = 255;
      }
    }
    return image;
  }

 private:
  const BitmapFaceData& m_face;
  bool m_emboldened = false;
  bool m_italic = false;
};

// ---- outline faces

std::mutex& FreeTypeMutex() {
  static std::mutex m;
  return m;
}

FT_Library FreeType() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

struct FaceFile {
  std::string path;
  int index = 0;
  bool bold = false;
  bool italic = false;
};

// The installed face closest to the family, weight and slant; fontconfig falls back to its
// default sans face for names it does not know.
bool MatchFace(const std::string& family, int weight, bool italic, FaceFile* out) {
  static std::mutex fcMutex;
  std::lock_guard<std::mutex> lock(fcMutex);
  static bool ready = [] {
    if (!FcInit()) return false;
    // The installed faces are read once: fontconfig's rescan every 30 s loses memory at each
    // rescan, which a long-running host would keep paying for.
    FcConfigSetRescanInterval(nullptr, 0);
    // Hand fontconfig's caches back at exit, so leak checkers see a clean process.
    std::atexit(FcFini);
    return true;
  }();
  if (!ready) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  int index = 0, matchedWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    out->path = reinterpret_cast<const char*>(file);
    out->index = index;
    out->bold = matchedWeight >= FC_WEIGHT_DEMIBOLD;
    out->italic = slant != FC_SLANT_ROMAN;
  }
  FcPatternDestroy(match);
  return ok;
}

// Open faces, kept for the life of the process; FreeType calls run under one lock.
FT_Face OpenFace(const FaceFile& file) {
  static std::map<std::pair<std::string, int>, FT_Face> faces;
  auto key = std::make_pair(file.path, file.index);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  FT_Face face = nullptr;
  if (!FreeType() || FT_New_Face(FreeType(), file.path.c_str(), file.index, &face) != 0) face = nullptr;
  faces[key] = face;
  return face;
}

class OutlineRenderFont final : public RenderFont {
 public:
  static std::shared_ptr<const RenderFont> Create(const LOGFONTA& lf, const std::string& family) {
    int weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    FaceFile file;
    if (!MatchFace(family, weight, lf.lfItalic != 0, &file)) return nullptr;
    std::lock_guard<std::mutex> lock(FreeTypeMutex());
    FT_Face face = OpenFace(file);
    if (!face || !FT_IS_SCALABLE(face)) return nullptr;
    auto font = std::shared_ptr<OutlineRenderFont>(new OutlineRenderFont());
    font->m_face = face;
    font->m_emboldenStrength = (weight >= 600 && !file.bold) ? 1 : 0;
    font->m_shear = lf.lfItalic && !file.italic;
    // Negative: the character (em) height; positive: the cell height, ascent plus descent.
    long height = lf.lfHeight;
    int ppem;
    if (height < 0) {
      ppem = static_cast<int>(std::min<long>(-height, MaxPixelSize));
    } else {
      long cell = height == 0 ? DefaultCellHeight : std::min<long>(height, MaxPixelSize);
      long units = std::max<long>(1, face->ascender - face->descender);
      ppem = static_cast<int>(std::max<long>(1, (cell * face->units_per_EM + units / 2) / units));
    }
    ppem = std::clamp(ppem, 1, MaxPixelSize);
    auto& m = font->m_metrics;
    for (;;) {
      if (FT_Set_Pixel_Sizes(face, 0, ppem) != 0) return nullptr;
      m.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
      m.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
      m.height = m.ascent + m.descent;
      // A cell height is an upper bound: rounding the metrics up must not overshoot it.
      if (height <= 0 || ppem == 1 || m.height <= height) break;
      --ppem;
    }
    font->m_ppem = ppem;
    m.internalLeading = std::max(0, m.height - font->m_ppem);
    m.weight = weight;
    m.italic = lf.lfItalic != 0;
    m.underline = lf.lfUnderline != 0;
    m.strikeOut = lf.lfStrikeOut != 0;
    m.maxCharWidth = static_cast<int>((face->size->metrics.max_advance + 63) >> 6);
    if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0)
      m.aveCharWidth = static_cast<int>((face->glyph->advance.x + 32) >> 6) + font->m_emboldenStrength;
    return font;
  }

 protected:
  std::unique_ptr<GlyphImage> Render(unsigned char c) const override {
    std::lock_guard<std::mutex> lock(FreeTypeMutex());
    FT_Face face = m_face;
    if (FT_Set_Pixel_Sizes(face, 0, m_ppem) != 0) return nullptr;
    FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) index = FT_Get_Char_Index(face, '?');
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (m_shear) {
        FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};  // about 12 degrees
        FT_Outline_Transform(&slot->outline, &shear);
      }
      if (m_emboldenStrength) FT_Outline_EmboldenXY(&slot->outline, 64 * m_emboldenStrength, 0);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    auto image = std::make_unique<GlyphImage>();
    image->advance = static_cast<int>((slot->advance.x + 32) >> 6) + m_emboldenStrength;
    image->left = slot->bitmap_left;
    image->top = m_metrics.ascent - slot->bitmap_top;
    image->width = static_cast<int>(slot->bitmap.width);
    image->height = static_cast<int>(slot->bitmap.rows);
    image->coverage.resize(static_cast<std::size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y) {
      const unsigned char* row = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
      if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        std::memcpy(&image->coverage[static_cast<std::size_t>(y) * image->width], row, image->width);
      } else if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        for (int x = 0; x < image->width; ++x)
          image->coverage[static_cast<std::size_t>(y) * image->width + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      }
    }
    return image;
  }

 private:
  OutlineRenderFont() = default;
  FT_Face m_face = nullptr;
  int m_ppem = 0;
  int m_emboldenStrength = 0;
  bool m_shear = false;
};

// Whether a size asks for a bitmap face's own size: 0 (default), its cell height, or its
// character height given as a negative number.
bool IsNativeSize(const BitmapFaceData& face, LONG height) {
  return height == 0 || height == face.cell || height == -(face.cell - face.leading);
}

std::shared_ptr<const RenderFont> Resolve(const LOGFONTA& lf) {
  std::string name = Lower(lf.lfFaceName);
  // The default system font, also taken for a nameless font at its size.
  if (name == "system" || name.empty()) {
    if (IsNativeSize(SystemFace(), lf.lfHeight)) return std::make_shared<BitmapRenderFont>(SystemFace(), lf);
    LOGFONTA outline = lf;
    if (name == "system" && outline.lfWeight == FW_DONTCARE) outline.lfWeight = FW_BOLD;
    return OutlineRenderFont::Create(outline, "DejaVu Sans");
  }
  if (name == "small fonts") {
    if (IsNativeSize(SmallFontsFace(), lf.lfHeight)) return std::make_shared<BitmapRenderFont>(SmallFontsFace(), lf);
    // Other sizes (a high-density screen) come from a narrow outline face of the same look.
    return OutlineRenderFont::Create(lf, "DejaVu Sans Condensed");
  }
  return OutlineRenderFont::Create(lf, lf.lfFaceName);
}

}  // namespace

std::shared_ptr<const RenderFont> ResolveFont(const LOGFONTA& lf) {
  using Key = std::tuple<std::string, LONG, LONG, BYTE, BYTE, BYTE>;
  static std::mutex cacheMutex;
  static std::map<Key, std::shared_ptr<const RenderFont>> cache;
  LOGFONTA copy = lf;
  copy.lfFaceName[LF_FACESIZE - 1] = '\0';
  Key key{Lower(copy.lfFaceName), copy.lfHeight, copy.lfWeight, copy.lfItalic, copy.lfUnderline, copy.lfStrikeOut};
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  auto font = Resolve(copy);
  if (!font) {
    // No outline face at all: the system font is better than no text.
    LOGFONTA fallback{};
    fallback.lfUnderline = copy.lfUnderline;
    fallback.lfStrikeOut = copy.lfStrikeOut;
    font = std::make_shared<BitmapRenderFont>(SystemFace(), fallback);
  }
  std::lock_guard<std::mutex> lock(cacheMutex);
  // Descriptions in use are few; a caller cycling through endless sizes only costs re-rendering,
  // never unbounded memory (font objects keep their own rendering alive).
  if (cache.size() >= 256) cache.clear();
  return cache.emplace(key, font).first->second;
}

}  // namespace gdi
