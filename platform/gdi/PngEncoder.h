// The PNG encoder behind the drawing layer's PNG export: how pictures of this kind (flat areas,
// few colours, rows that repeat) are written small and fast. Internal to the platform library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gdi {

// How hard the encoder works, as zlib counts: 0 stores, 1 is the fastest that still compresses,
// 9 the smallest files.
constexpr int PngLevelStore = 0;
constexpr int PngLevelFastest = 1;
constexpr int PngLevelSmallest = 9;
constexpr int PngLevelDefault = PngLevelFastest;  // GDI_PNG_LEVEL_DEFAULT

// Takes the next bytes of the file; false (0) stops the encoding as failed.
using PngWrite = int (*)(void* context, const void* bytes, std::size_t size);

enum class PngEncodeResult { Written, BadArgument, OutOfMemory, WriteFailed, Failed };

// Writes the pixels (0x00RRGGBB, rows top-down, stride in pixels) as one PNG file through write.
// The file decodes to exactly these pixels, whatever the level; a level outside 0 … 9 is taken
// as the nearest one.
PngEncodeResult EncodePng(const std::uint32_t* bits, int width, int height, int stride, int level, PngWrite write,
                          void* context);

}  // namespace gdi
