#include "platform/gdi/PngEncoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/Allocation.h"

namespace gdi {
namespace {

// The control's pictures hold a few dozen colours: a background, grid, traces, a gradient and
// text. Written as palette indices they are a third of the bytes of RGB rows to filter and
// compress, and with up to 16 colours libpng packs several pixels into each byte. A picture of
// more colours is written as RGB.
constexpr int MaxPaletteColours = 256;

// The colours of a picture in the order they first appear, and every pixel's index.
class Palette {
 public:
  // False at the first colour beyond the palette's room.
  bool Build(const std::uint32_t* bits, int width, int height, int stride, std::uint8_t* indices) {
    std::fill(std::begin(m_slots), std::end(m_slots), Empty);
    m_count = 0;
    std::uint32_t last = 0xFFFFFFFFu;  // never a colour: those have a clear high byte
    std::uint8_t lastIndex = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* row = bits + static_cast<std::ptrdiff_t>(y) * stride;
      std::uint8_t* out = indices + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        const std::uint32_t colour = row[x] & 0xFFFFFFu;
        // Runs of one colour are the rule: only a change of colour looks the table up.
        if (colour != last) {
          int index = Find(colour);
          if (index < 0) return false;
          last = colour;
          lastIndex = static_cast<std::uint8_t>(index);
        }
        out[x] = lastIndex;
      }
    }
    return true;
  }
  int Count() const { return m_count; }
  std::uint32_t Colour(int index) const { return m_colours[index]; }

 private:
  // Open addressing at most a quarter full; a slot holds the colour with its index in the top byte.
  static constexpr int SlotCount = 1024;
  static constexpr std::uint32_t Empty = 0xFFFFFFFFu;

  int Find(std::uint32_t colour) {
    std::uint32_t slot = (colour * 2654435761u) >> 22;  // the top 10 bits of a multiplicative hash
    for (;; slot = (slot + 1) & (SlotCount - 1)) {
      const std::uint32_t entry = m_slots[slot];
      if (entry == Empty) break;
      if ((entry & 0xFFFFFFu) == colour) return static_cast<int>(entry >> 24);
    }
    if (m_count == MaxPaletteColours) return -1;
    m_colours[m_count] = colour;
    m_slots[slot] = colour | (static_cast<std::uint32_t>(m_count) << 24);
    return m_count++;
  }

  std::uint32_t m_slots[SlotCount];
  std::uint32_t m_colours[MaxPaletteColours];
  int m_count = 0;
};

int PaletteBitDepth(int colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

// The settings for a level, in one place.
struct Settings {
  int zlibLevel;
  int strategy;
  int filters;
};

Settings SettingsFor(int level, bool palette) {
  Settings s{level, Z_DEFAULT_STRATEGY, PNG_FILTER_UP};
  // Flat areas make long runs, and a row like the one above it filters ("up") to a row of zeros,
  // a single run: run-length matching finds them as well as a full search at a fraction of the
  // time, so the fastest level uses it. Higher levels search for repeats at any distance.
  if (level == PngLevelFastest) s.strategy = Z_RLE;
  // Palette indices are not magnitudes, so no filter but "up" (which turns repeated rows into
  // zeros) helps them; RGB rows at the highest levels let libpng pick a filter per row.
  if (!palette && level >= 7) s.filters = PNG_ALL_FILTERS;
  if (level == PngLevelStore) s.filters = PNG_FILTER_NONE;
  return s;
}

struct Output {
  PngWrite write;
  void* context;
  bool failed = false;
};

void WriteData(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  if (!out->write(out->context, data, size)) {
    out->failed = true;
    png_error(png, "write failed");
  }
}
void FlushData(png_structp) {}
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Everything that owns memory lives in the caller; this frame holds only plain values across the
// jump libpng takes on an error.
bool WritePng(Output& out, const std::uint32_t* bits, int width, int height, int stride, int level,
              const Palette* palette, const std::uint8_t* indices, std::uint8_t* rowBuffer) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, &WriteData, &FlushData);
  const Settings settings = SettingsFor(level, palette != nullptr);
  png_set_compression_level(png, settings.zlibLevel);
  png_set_compression_strategy(png, settings.strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
  png_set_compression_buffer_size(png, 1 << 16);  // fewer, larger writes
  const auto w = static_cast<png_uint_32>(width), h = static_cast<png_uint_32>(height);
  if (palette) {
    png_color colours[MaxPaletteColours];
    for (int i = 0; i < palette->Count(); ++i) {
      const std::uint32_t c = palette->Colour(i);
      colours[i] = png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
    }
    const int depth = PaletteBitDepth(palette->Count());
    png_set_IHDR(png, info, w, h, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, colours, palette->Count());
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);  // one index per byte in, packed in the file
    for (int y = 0; y < height; ++y) png_write_row(png, indices + static_cast<std::ptrdiff_t>(y) * width);
  } else {
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* row = bits + static_cast<std::ptrdiff_t>(y) * stride;
      std::uint8_t* p = rowBuffer;
      for (int x = 0; x < width; ++x, p += 3) {
        const std::uint32_t v = row[x];
        p[0] = static_cast<std::uint8_t>(v >> 16);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v);
      }
      png_write_row(png, rowBuffer);
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PngEncodeResult EncodePng(const std::uint32_t* bits, int width, int height, int stride, int level, PngWrite write,
                          void* context) {
  // PNG has no empty images, and libpng refuses rows longer than this.
  if (!bits || !write || width <= 0 || height <= 0 || stride < width || width > 0x7FFFFFFF / 4)
    return PngEncodeResult::BadArgument;
  level = std::clamp(level, PngLevelStore, PngLevelSmallest);
  std::vector<std::uint8_t> indices, rowBuffer;
  std::unique_ptr<Palette> palette(new (std::nothrow) Palette);
  if (!palette) return PngEncodeResult::OutOfMemory;
  if (FAILED(TryAllocate([&] { indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)); }))) {
    // Too large for an index image: written as RGB, row by row.
    indices.clear();
  }
  const bool usePalette = !indices.empty() && palette->Build(bits, width, height, stride, indices.data());
  if (!usePalette) {
    std::vector<std::uint8_t>().swap(indices);
    if (FAILED(TryAllocate([&] { rowBuffer.resize(static_cast<std::size_t>(width) * 3); })))
      return PngEncodeResult::OutOfMemory;
  }
  Output out{write, context};
  if (WritePng(out, bits, width, height, stride, level, usePalette ? palette.get() : nullptr, indices.data(),
               rowBuffer.data()))
    return PngEncodeResult::Written;
  return out.failed ? PngEncodeResult::WriteFailed : PngEncodeResult::Failed;
}

}  // namespace gdi
