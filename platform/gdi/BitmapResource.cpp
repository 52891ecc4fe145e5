// Bitmap resources: device-independent bitmaps as a module stores them (information header,
// optional colour table, rows padded to 4 bytes; no file header).
#include "platform/gdi/Gdi.h"

#include <cstring>
#include <vector>

#include "platform/Resources.h"

namespace {

// Turns an uncompressed bitmap image in memory into a new bitmap of 0x00RRGGBB pixels. LoadBitmapA
// finds the resource's bytes and passes them to GdiBitmapFromDib, which reads the header, proves
// that colour table and rows lie inside the buffer, and only then creates the bitmap and converts
// it row by row. The helpers build little-endian values from single bytes, so the data needs no
// alignment.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// At four bytes a pixel this is 1 GB; it also keeps the row size times height below far from
// 64-bit overflow.
constexpr std::int64_t MaxPixels = std::int64_t{1} << 28;

}  // namespace

// Every size and offset is checked against the resource's bytes before it is read; anything
// truncated, compressed or inconsistent gives NULL.
HBITMAP GdiBitmapFromDib(const void* bytes, std::size_t size) {
  if (!bytes || size < 40) return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  const std::uint32_t headerSize = U32(p);
  const std::int32_t width = static_cast<std::int32_t>(U32(p + 4));
  const std::int32_t rawHeight = static_cast<std::int32_t>(U32(p + 8));
  const std::uint16_t planes = U16(p + 12), bits = U16(p + 14);
  const std::uint32_t compression = U32(p + 16), colorsUsed = U32(p + 32);
  if (headerSize < 40 || headerSize > size || planes != 1 || compression != 0) return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return nullptr;
  const bool topDown = rawHeight < 0;
  const std::int64_t height = topDown ? -std::int64_t{rawHeight} : rawHeight;
  if (std::int64_t{width} * height > MaxPixels) return nullptr;

  std::uint64_t tableEntries = colorsUsed;
  if (bits <= 8) {
    // Zero stands for a full table: 256 entries at 8 bits.
    if (tableEntries == 0) tableEntries = 1u << bits;
    if (tableEntries > (1u << bits)) return nullptr;
  } else if (tableEntries > 256) {
    return nullptr;  // a colour table of a true-colour image is only a hint, never this large
  }
  const std::uint64_t tableOffset = headerSize;
  const std::uint64_t pixelOffset = tableOffset + tableEntries * 4;
  // Rows round up to whole 32-bit units: 5 pixels at 4 bits are 20 bits, (20 + 31) / 32 = 1 unit,
  // 4 bytes.
  const std::uint64_t rowBytes = ((std::uint64_t(width) * bits + 31) / 32) * 4;
  // The first test keeps the subtraction from wrapping.
  if (pixelOffset > size || rowBytes * std::uint64_t(height) > size - pixelOffset) return nullptr;

  std::vector<std::uint32_t> palette;
  // A true-colour image's table is not read, though its entries still move pixelOffset.
  for (std::uint64_t i = 0; i < tableEntries && bits <= 8; ++i) {
    const std::uint8_t* e = p + tableOffset + i * 4;  // blue, green, red, reserved
    palette.push_back((std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0]);
  }
  HBITMAP bitmap = GdiCreateBitmap(width, static_cast<int>(height));
  GdiPixels px{};
  if (!bitmap || !GdiGetPixels(bitmap, &px)) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  for (std::int64_t row = 0; row < height; ++row) {
    const std::uint8_t* src = p + pixelOffset + rowBytes * std::uint64_t(row);
    // A positive height means the bottom row is stored first: of 3 rows, row 0 lands at y = 2.
    std::int64_t y = topDown ? row : height - 1 - row;
    std::uint32_t* dst = px.bits + y * px.stride;
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint32_t value;
      if (bits >= 24) {
        const std::uint8_t* q = src + std::size_t(x) * (bits / 8);
        value = (std::uint32_t(q[2]) << 16) | (std::uint32_t(q[1]) << 8) | q[0];
      } else {
        const std::size_t bitPos = std::size_t(x) * bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 1 has bitPos 4 and shift 0,
        // the low half of the byte.
        const unsigned shift = 8 - bits - unsigned(bitPos % 8);
        const std::uint32_t index = (src[bitPos / 8] >> shift) & ((1u << bits) - 1);
        if (index >= palette.size()) {
          DeleteObject(bitmap);
          return nullptr;  // an index past the colour table
        }
        value = palette[index];
      }
      dst[x] = value;
    }
  }
  return bitmap;
}

HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name) {
  HRSRC resource = FindResourceA(module, name, RT_BITMAP);
  if (!resource) return nullptr;
  // Null data ends in GdiBitmapFromDib's own null return.
  const void* data = LockResource(LoadResource(module, resource));
  DWORD size = SizeofResource(module, resource);
  return GdiBitmapFromDib(data, size);
}
