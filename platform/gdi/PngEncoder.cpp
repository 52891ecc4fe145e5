#include "platform/gdi/PngEncoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/Allocation.h"
#include "platform/KernelPath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
    Run run;
#if defined(__x86_64__) || defined(__i386__)
    const bool wide = KernelPathIncludes(KernelPath::Avx2);
#endif
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* row = bits + static_cast<std::ptrdiff_t>(y) * stride;
      std::uint8_t* out = indices + static_cast<std::ptrdiff_t>(y) * width;
#if defined(__x86_64__) || defined(__i386__)
      if (wide) {
        if (!MapRowWide(row, width, out, run)) return false;
        continue;
      }
#endif
      if (!MapPixels(row, 0, width, out, run)) return false;
    }
    return true;
  }
  int Count() const { return m_count; }
  std::uint32_t Colour(int index) const { return m_colours[index]; }

 private:
  // The colour of the pixels just mapped and its index, and the colour before it and its index.
  struct Run {
    std::uint32_t colour = 0xFFFFFFFFu;  // never a colour: those have a clear high byte
    std::uint8_t index = 0;
    std::uint32_t before = 0xFFFFFFFFu;
    std::uint8_t beforeIndex = 0;
  };

  // Pixels [x, end) of a row to indices, one at a time; false when the palette overflows.
  bool MapPixels(const std::uint32_t* row, int x, int end, std::uint8_t* out, Run& run) {
    for (; x < end; ++x) {
      const std::uint32_t colour = row[x] & 0xFFFFFFu;
      // Runs of one colour are the rule: only a change of colour looks the table up.
      if (colour != run.colour) {
        const int index = colour == run.before ? run.beforeIndex : Find(colour);
        if (index < 0) return false;
        run.before = run.colour;
        run.beforeIndex = run.index;
        run.colour = colour;
        run.index = static_cast<std::uint8_t>(index);
      }
      out[x] = run.index;
    }
    return true;
  }

#if defined(__x86_64__) || defined(__i386__)
  // As MapPixels, sixteen pixels at a time while they hold only the last two colours (most of a
  // flat picture: a run, or a trace or bars over the background), one at a time otherwise.
  __attribute__((target("avx2"))) bool MapRowWide(const std::uint32_t* row, int width, std::uint8_t* out, Run& run) {
    const __m256i mask = _mm256_set1_epi32(0xFFFFFF);
    int x = 0;
    while (x + 16 <= width) {
      const __m256i now = _mm256_set1_epi32(static_cast<int>(run.colour));
      const __m256i before = _mm256_set1_epi32(static_cast<int>(run.before));
      const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), mask);
      const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 8)), mask);
      const __m256i nowA = _mm256_cmpeq_epi32(a, now), nowB = _mm256_cmpeq_epi32(b, now);
      const __m256i known = _mm256_and_si256(_mm256_or_si256(nowA, _mm256_cmpeq_epi32(a, before)),
                                             _mm256_or_si256(nowB, _mm256_cmpeq_epi32(b, before)));
      if (_mm256_movemask_epi8(known) != -1) {
        if (!MapPixels(row, x, x + 16, out, run)) return false;
        x += 16;
        continue;
      }
      // The sixteen lanes of "now" as bytes, in pixel order: the packs work within 128-bit
      // halves, which the permutation puts back in order.
      const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(nowA, nowB), 0xD8);
      const __m128i isNow = _mm_packs_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
      const __m128i indexNow = _mm_set1_epi8(static_cast<char>(run.index));
      const __m128i indexBefore = _mm_set1_epi8(static_cast<char>(run.beforeIndex));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_blendv_epi8(indexBefore, indexNow, isNow));
      // The run goes on in the last pixel's colour.
      if ((row[x + 15] & 0xFFFFFFu) != run.colour) {
        std::swap(run.colour, run.before);
        std::swap(run.index, run.beforeIndex);
      }
      x += 16;
    }
    return MapPixels(row, x, width, out, run);
  }
#endif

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

// The bytes of a row of width indices packed depth bits each.
std::size_t PackedRowBytes(int width, int depth) { return (static_cast<std::size_t>(width) * depth + 7) / 8; }

// Packs rows of one index a byte into rows of depth bits an index, the first index in the
// highest bits and the last byte's spare bits clear, as PNG stores them; in place, row after
// row (a packed row never reaches past the start of the rows still to pack). Packing here
// rather than in libpng's row transform lets the common depth of four go sixteen bytes at a time.
void PackIndices(std::uint8_t* indices, int width, int height, int depth) {
  const std::size_t rowBytes = PackedRowBytes(width, depth);
  const int perByte = 8 / depth;
#if defined(__SSE2__)
  const bool vectors = KernelPathIncludes(KernelPath::Sse2);
#endif
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = indices + static_cast<std::ptrdiff_t>(y) * width;
    std::uint8_t* out = indices + static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(rowBytes);
    int x = 0;
    std::size_t o = 0;
#if defined(__SSE2__)
    if (depth == 4 && vectors) {
      // Each 16-bit pair (first index in the low byte) becomes first << 4 | second.
      const __m128i low = _mm_set1_epi16(0x00FF);
      for (; x + 32 <= width; x += 32, o += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 16));
        const __m128i pa = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, low), 4), _mm_srli_epi16(a, 8));
        const __m128i pb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, low), 4), _mm_srli_epi16(b, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(pa, pb));
      }
    }
#endif
    for (; x < width; x += perByte, ++o) {
      unsigned byte = 0;
      for (int k = 0; k < perByte; ++k) byte = (byte << depth) | (x + k < width ? in[x + k] : 0u);
      out[o] = static_cast<std::uint8_t>(byte);
    }
  }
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
    // The indices are packed already (see PackIndices).
    const std::size_t rowBytes = PackedRowBytes(width, depth);
    for (int y = 0; y < height; ++y) png_write_row(png, indices + static_cast<std::ptrdiff_t>(y) * rowBytes);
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

// ---- pictures of a palette, written straight through zlib

// What libpng writes for a picture of a palette, in fewer passes: the same chunks, rows filtered
// the same way and the same zlib stream, cut into IDAT chunks of the same size, so the files are
// the same bytes. libpng copies every row, filters it a byte at a time, and zlib's checksum runs
// a byte at a time; here the filter and the checksum take 16 and 32 bytes at a time, and a
// thread keeps its deflate state from picture to picture. libpng narrows zlib's window for small
// images (and rewrites the stream's header to say so); those are left to libpng.
constexpr std::size_t IdatBytes = 1 << 16;  // libpng's compression buffer, as WritePng sets it
constexpr std::size_t SmallestStreamed = 1 << 15;

void PutBigEndian(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

bool WriteChunk(Output& out, const char* type, const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[8], tail[4];
  PutBigEndian(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32_z(crc, data, size);
  PutBigEndian(tail, static_cast<std::uint32_t>(crc));
  if (out.write(out.context, head, 8) && (size == 0 || out.write(out.context, data, size)) && out.write(out.context, tail, 4))
    return true;
  out.failed = true;
  return false;
}

#if defined(__x86_64__) || defined(__i386__)
// The sum of the eight 32-bit lanes.
__attribute__((target("avx2"))) std::uint64_t LaneSum(__m256i v) {
  const __m128i h = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i q = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1))));
}

// zlib's Adler-32 of n more bytes, 32 at a time: for a block, the first sum grows by its bytes'
// sum and the second by 32 times the first sum before it plus the bytes weighted 32 down to 1.
// The sums are reduced as zlib reduces them, at most 5552 bytes apart, before they can overflow.
__attribute__((target("avx2"))) std::uint32_t Adler32Wide(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
  constexpr std::uint32_t Base = 65521;
  constexpr std::size_t MostBlocks = 5552 / 32;
  std::uint64_t a = adler & 0xFFFF, b = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
  while (n >= 32) {
    const std::size_t blocks = std::min(n / 32, MostBlocks);
    __m256i bytes = zero, before = zero, weighted = zero;
    for (std::size_t k = 0; k < blocks; ++k, p += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      before = _mm256_add_epi32(before, bytes);
      bytes = _mm256_add_epi32(bytes, _mm256_sad_epu8(v, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    b += 32 * blocks * a + 32 * LaneSum(before) + LaneSum(weighted);
    a += LaneSum(bytes);
    a %= Base;
    b %= Base;
    n -= blocks * 32;
  }
  return static_cast<std::uint32_t>(adler32_z(static_cast<uLong>(b << 16 | a), p, n));
}
#endif

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (KernelPathIncludes(KernelPath::Avx2)) return Adler32Wide(adler, p, n);
#endif
  return static_cast<std::uint32_t>(adler32_z(adler, p, n));
}

// A row as PNG's "up" filter makes it: each byte less the byte above it.
void FilterUp(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(r, a));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

// A thread's raw deflate stream, reset for each picture with the same settings, made again
// when they change.
class Deflater {
 public:
  ~Deflater() {
    if (m_open) deflateEnd(&m_z);
  }
  z_stream* Start(int level, int strategy) {
    if (m_open && (level != m_level || strategy != m_strategy)) {
      deflateEnd(&m_z);
      m_open = false;
    }
    if (m_open) return deflateReset(&m_z) == Z_OK ? &m_z : nullptr;
    m_z = z_stream{};
    // libpng's settings: a window of 32 KiB and zlib's default memory level; no zlib header or
    // checksum, which the writer adds.
    if (deflateInit2(&m_z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return nullptr;
    m_open = true;
    m_level = level;
    m_strategy = strategy;
    return &m_z;
  }

 private:
  z_stream m_z{};
  bool m_open = false;
  int m_level = 0, m_strategy = 0;
};

enum class Streamed { Written, Failed, WriteFailed };

// The picture's IDAT chunks and IEND; the rows are the packed indices, rowBytes each.
Streamed StreamIndexedRows(Output& out, const std::uint8_t* indices, std::size_t rowBytes, int height,
                           const Settings& settings, std::vector<std::uint8_t>& scratch) {
  thread_local Deflater deflater;
  z_stream* z = deflater.Start(settings.zlibLevel, settings.strategy);
  if (!z) return Streamed::Failed;
  scratch.resize(IdatBytes + rowBytes + 1);
  std::uint8_t* buffer = scratch.data();
  std::uint8_t* filtered = buffer + IdatBytes;
  // zlib's header, as deflate writes it: a 32 KiB window, its level flags, and the check bits.
  const int levelFlags = settings.strategy >= Z_HUFFMAN_ONLY || settings.zlibLevel < 2 ? 0
                         : settings.zlibLevel < 6                                     ? 1
                         : settings.zlibLevel == 6                                    ? 2
                                                                                      : 3;
  unsigned header = (0x78u << 8) | static_cast<unsigned>(levelFlags << 6);
  header += 31 - header % 31;
  buffer[0] = static_cast<std::uint8_t>(header >> 8);
  buffer[1] = static_cast<std::uint8_t>(header);
  z->next_out = buffer + 2;
  z->avail_out = static_cast<uInt>(IdatBytes - 2);
  std::uint32_t adler = 1;
  auto flushFull = [&] {
    if (!WriteChunk(out, "IDAT", buffer, IdatBytes)) return false;
    z->next_out = buffer;
    z->avail_out = static_cast<uInt>(IdatBytes);
    return true;
  };
  const bool up = settings.filters == PNG_FILTER_UP;
  filtered[0] = up ? 2 : 0;
  // Rows go in with no flush and the end with Z_FINISH, as libpng calls deflate, so the stream
  // is the same bytes.
  for (int y = 0; y <= height; ++y) {
    const bool finish = y == height;
    if (!finish) {
      const std::uint8_t* row = indices + static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(rowBytes);
      if (!up)
        std::memcpy(filtered + 1, row, rowBytes);
      else if (y == 0)
        std::memcpy(filtered + 1, row, rowBytes);  // the row above the first is zeros
      else
        FilterUp(row, row - rowBytes, filtered + 1, rowBytes);
      adler = Adler32(adler, filtered, rowBytes + 1);
      z->next_in = filtered;
      z->avail_in = static_cast<uInt>(rowBytes + 1);
    }
    for (;;) {
      const int r = deflate(z, finish ? Z_FINISH : Z_NO_FLUSH);
      if (z->avail_out == 0 && !flushFull()) return Streamed::WriteFailed;
      if (r == Z_OK && !finish && z->avail_in == 0) break;
      if (r == Z_STREAM_END && finish) break;
      if (r != Z_OK) return Streamed::Failed;
    }
  }
  // The checksum ends the stream.
  std::uint8_t check[4];
  PutBigEndian(check, adler);
  for (std::uint8_t byte : check) {
    *z->next_out++ = byte;
    if (--z->avail_out == 0 && !flushFull()) return Streamed::WriteFailed;
  }
  const std::size_t left = IdatBytes - z->avail_out;
  if (left > 0 && !WriteChunk(out, "IDAT", buffer, left)) return Streamed::WriteFailed;
  return WriteChunk(out, "IEND", nullptr, 0) ? Streamed::Written : Streamed::WriteFailed;
}

// Whether WriteIndexed writes this picture (else libpng does): a palette, one filter for every
// row, and a stream too large for libpng to narrow zlib's window. The plain kernel path keeps
// libpng for every picture, the reference the others match.
bool WritesIndexed(const Settings& settings, std::size_t rowBytes, int height) {
  return KernelPathIncludes(KernelPath::Sse2) &&
         (settings.filters == PNG_FILTER_UP || settings.filters == PNG_FILTER_NONE) &&
         (rowBytes + 1) * static_cast<std::size_t>(height) >= SmallestStreamed;
}

Streamed WriteIndexed(Output& out, int width, int height, const Settings& settings, const Palette& palette,
                      const std::uint8_t* indices, std::vector<std::uint8_t>& scratch) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!out.write(out.context, signature, sizeof signature)) {
    out.failed = true;
    return Streamed::WriteFailed;
  }
  const int depth = PaletteBitDepth(palette.Count());
  std::uint8_t ihdr[13] = {};
  PutBigEndian(ihdr, static_cast<std::uint32_t>(width));
  PutBigEndian(ihdr + 4, static_cast<std::uint32_t>(height));
  ihdr[8] = static_cast<std::uint8_t>(depth);
  ihdr[9] = PNG_COLOR_TYPE_PALETTE;  // compression, filter method and interlace: 0
  const std::uint8_t intent = PNG_sRGB_INTENT_PERCEPTUAL;
  std::uint8_t colours[3 * MaxPaletteColours];
  for (int i = 0; i < palette.Count(); ++i) {
    const std::uint32_t c = palette.Colour(i);
    colours[3 * i] = static_cast<std::uint8_t>(c >> 16);
    colours[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    colours[3 * i + 2] = static_cast<std::uint8_t>(c);
  }
  if (!WriteChunk(out, "IHDR", ihdr, sizeof ihdr) || !WriteChunk(out, "sRGB", &intent, 1) ||
      !WriteChunk(out, "PLTE", colours, static_cast<std::size_t>(3 * palette.Count())))
    return Streamed::WriteFailed;
  return StreamIndexedRows(out, indices, PackedRowBytes(width, depth), height, settings, scratch);
}

// A thread's buffers, kept from picture to picture: frames are encoded one after another on the
// same threads, and a fresh index image would be allocated and cleared for each. One grown past
// KeptBytes goes when its picture is written.
struct Buffers {
  static constexpr std::size_t KeptBytes = std::size_t{16} << 20;
  std::vector<std::uint8_t> indices, rows;
};

class KeptBuffers {
 public:
  KeptBuffers() : m_buffers(Kept()) {}
  ~KeptBuffers() {
    for (std::vector<std::uint8_t>* v : {&m_buffers.indices, &m_buffers.rows})
      if (v->capacity() > Buffers::KeptBytes) std::vector<std::uint8_t>().swap(*v);
  }
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;
  Buffers& operator*() { return m_buffers; }

 private:
  static Buffers& Kept() {
    thread_local Buffers buffers;
    return buffers;
  }
  Buffers& m_buffers;
};

}  // namespace

PngEncodeResult EncodePng(const std::uint32_t* bits, int width, int height, int stride, int level, PngWrite write,
                          void* context) {
  // PNG has no empty images, and libpng refuses rows longer than this.
  if (!bits || !write || width <= 0 || height <= 0 || stride < width || width > 0x7FFFFFFF / 4)
    return PngEncodeResult::BadArgument;
  level = std::clamp(level, PngLevelStore, PngLevelSmallest);
  KeptBuffers kept;
  std::vector<std::uint8_t>& indices = (*kept).indices;
  std::vector<std::uint8_t>& rowBuffer = (*kept).rows;
  std::unique_ptr<Palette> palette(new (std::nothrow) Palette);
  if (!palette) return PngEncodeResult::OutOfMemory;
  if (FAILED(TryAllocate([&] { indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)); }))) {
    // Too large for an index image: written as RGB, row by row.
    indices.clear();
  }
  const bool usePalette = !indices.empty() && palette->Build(bits, width, height, stride, indices.data());
  if (usePalette) {
    const int depth = PaletteBitDepth(palette->Count());
    if (depth < 8) PackIndices(indices.data(), width, height, depth);
  }
  if (!usePalette) {
    if (indices.capacity() > Buffers::KeptBytes) std::vector<std::uint8_t>().swap(indices);
    if (FAILED(TryAllocate([&] { rowBuffer.resize(static_cast<std::size_t>(width) * 3); })))
      return PngEncodeResult::OutOfMemory;
  }
  Output out{write, context};
  if (usePalette) {
    const Settings settings = SettingsFor(level, true);
    const std::size_t rowBytes = PackedRowBytes(width, PaletteBitDepth(palette->Count()));
    if (WritesIndexed(settings, rowBytes, height)) {
      switch (WriteIndexed(out, width, height, settings, *palette, indices.data(), rowBuffer)) {
        case Streamed::Written:
          return PngEncodeResult::Written;
        case Streamed::WriteFailed:
          return PngEncodeResult::WriteFailed;
        case Streamed::Failed:
          return PngEncodeResult::Failed;
      }
    }
  }
  if (WritePng(out, bits, width, height, stride, level, usePalette ? palette.get() : nullptr, indices.data(),
               rowBuffer.data()))
    return PngEncodeResult::Written;
  return out.failed ? PngEncodeResult::WriteFailed : PngEncodeResult::Failed;
}

}  // namespace gdi
