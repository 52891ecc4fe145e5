#include "platform/gdi/PngEncoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/KernelPathScope.h"

namespace {

struct Picture {
  int width, height, stride;
  std::vector<std::uint32_t> bits;
};

// width × height pixels drawn from `colours` distinct colours in a scattered order, with stride
// − width spare pixels per row that hold other colours and must not reach the file. The high
// byte of every pixel is set to junk: pixels are 0x00RRGGBB and the encoder must ignore it.
Picture Make(int width, int height, int colours, int spare = 0) {
  Picture p{width, height, width + spare, {}};
  p.bits.resize(static_cast<std::size_t>(p.stride) * height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < p.stride; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Runs of a few pixels, as flat pictures have, then a jump to another colour.
      const int k = x < width ? static_cast<int>((seed >> 8) % 7 == 0 ? (seed >> 12) % colours : (x / 5 + y) % colours)
                              : 1000 + x;  // spare columns: colours no visible pixel has
      const std::uint32_t colour = (static_cast<std::uint32_t>(k) * 0x9E3779u) & 0xFFFFFFu;
      p.bits[static_cast<std::size_t>(y) * p.stride + x] = colour | ((seed & 0xFFu) << 24);
    }
  }
  // Every colour appears at least once, so the palette holds exactly `colours` of them.
  for (int k = 0; k < colours && k < width * height; ++k) {
    p.bits[static_cast<std::size_t>(k / width) * p.stride + k % width] = (static_cast<std::uint32_t>(k) * 0x9E3779u) & 0xFFFFFFu;
  }
  return p;
}

int Append(void* context, const void* bytes, std::size_t size) {
  auto* file = static_cast<std::vector<std::uint8_t>*>(context);
  file->insert(file->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
  return true;
}

struct Decoded {
  bool ok = false;
  int colourType = -1, bitDepth = -1;
  std::vector<std::uint8_t> rgb;
};

Decoded Decode(const std::vector<std::uint8_t>& file, int width, int height) {
  Decoded d;
  if (file.size() < 33) return d;
  d.bitDepth = file[24];  // IHDR: signature 8, length 4, type 4, width 4, height 4
  d.colourType = file[25];
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return d;
  if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height) {
    png_image_free(&image);
    return d;
  }
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr) != 0;
  return d;
}

// Every picture, whatever its colours and at every level, decodes to exactly its pixels; pictures
// of few colours are written with a palette of the smallest depth that holds them.
TEST(PngEncoder, EveryPictureDecodesToExactlyItsPixels) {
  const struct {
    const char* what;
    int width, height, colours, spare;
    int colourType, bitDepth;
  } cases[] = {
      {"one pixel", 1, 1, 1, 0, PNG_COLOR_TYPE_PALETTE, 1},
      {"two colours, a width that leaves part of the last byte", 13, 7, 2, 3, PNG_COLOR_TYPE_PALETTE, 1},
      {"four colours", 9, 5, 4, 0, PNG_COLOR_TYPE_PALETTE, 2},
      {"sixteen colours", 33, 3, 16, 1, PNG_COLOR_TYPE_PALETTE, 4},
      {"seventeen colours", 31, 9, 17, 0, PNG_COLOR_TYPE_PALETTE, 8},
      {"a full palette", 256, 3, 256, 5, PNG_COLOR_TYPE_PALETTE, 8},
      {"one colour too many for a palette", 257, 2, 257, 2, PNG_COLOR_TYPE_RGB, 8},
      {"many colours", 120, 40, 4000, 0, PNG_COLOR_TYPE_RGB, 8},
      {"a tall column", 1, 300, 3, 0, PNG_COLOR_TYPE_PALETTE, 2},
  };
  for (const auto& c : cases) {
    const Picture p = Make(c.width, c.height, c.colours, c.spare);
    for (int level : {-4, 0, 1, 2, 6, 7, 9, 12}) {
      std::vector<std::uint8_t> file;
      ASSERT_EQ(gdi::EncodePng(p.bits.data(), p.width, p.height, p.stride, level, &Append, &file),
                gdi::PngEncodeResult::Written)
          << c.what << " level " << level;
      const Decoded d = Decode(file, p.width, p.height);
      ASSERT_TRUE(d.ok) << c.what << " level " << level;
      EXPECT_EQ(d.colourType, c.colourType) << c.what;
      EXPECT_EQ(d.bitDepth, c.bitDepth) << c.what;
      int wrong = 0;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          const std::uint32_t v = p.bits[static_cast<std::size_t>(y) * p.stride + x];
          const std::uint8_t* got = &d.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
          if (got[0] != ((v >> 16) & 0xFF) || got[1] != ((v >> 8) & 0xFF) || got[2] != (v & 0xFF)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << c.what << " level " << level;
    }
  }
}

// A flat picture such as the control draws: a background, a grid, a trace. The levels trade
// time for size: the highest writes no more than the fastest, and storing writes the most.
TEST(PngEncoder, HigherLevelsWriteNoLargerFiles) {
  Picture p{400, 200, 400, std::vector<std::uint32_t>(400 * 200, 0x000000)};
  for (int y = 0; y < 200; y += 20)
    for (int x = 0; x < 400; ++x) p.bits[y * 400 + x] = 0x707070;
  for (int x = 0; x < 400; ++x) p.bits[(100 + (x * 7) % 60) * 400 + x] = 0x40FF40;
  auto size = [&](int level) {
    std::vector<std::uint8_t> file;
    EXPECT_EQ(gdi::EncodePng(p.bits.data(), p.width, p.height, p.stride, level, &Append, &file),
              gdi::PngEncodeResult::Written);
    return file.size();
  };
  const std::size_t stored = size(gdi::PngLevelStore), fastest = size(gdi::PngLevelFastest),
                    smallest = size(gdi::PngLevelSmallest);
  EXPECT_LE(smallest, fastest);
  EXPECT_LT(fastest, stored);
  // Three colours, two bits a pixel: a stored file holds all of them uncompressed.
  EXPECT_GE(stored, std::size_t{400 / 4 * 200});
}

// The pictures the control draws, as the vector paths see them: long runs, bars or a trace
// over the background (two colours alternating), colours changing inside a block of sixteen
// pixels, rows whose ends fall inside a block, pictures large enough to be streamed through
// zlib without libpng (stored, into several IDAT chunks) and small ones. Every kernel path
// writes the same file at every level.
TEST(PngEncoder, EveryKernelPathWritesTheSameFile) {
  auto bars = [](int width, int height, int colours) {
    Picture p{width, height, width + 3, {}};
    p.bits.assign(static_cast<std::size_t>(p.stride) * height, 0x5A102030u);  // junk high byte
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((x / 7 + y) % 3 == 0) p.bits[static_cast<std::size_t>(y) * p.stride + x] = 0x00FF8000u + (y % colours);
    return p;
  };
  const struct {
    const char* what;
    Picture picture;
  } cases[] = {
      {"bars over the background, sixteen colours", bars(803, 200, 14)},
      {"bars over the background, many colours", bars(197, 300, 200)},
      {"small bars", bars(97, 30, 9)},
      {"two colours, wide", Make(2000, 150, 2)},
      {"four colours, wide", Make(1000, 150, 4, 3)},
      {"short runs, eleven colours", Make(61, 9, 11, 2)},
      {"short runs, 256 colours", Make(130, 17, 256)},
      {"two colours, a row shorter than a block", Make(13, 40, 2)},
      {"four colours", Make(67, 12, 4, 1)},
  };
  const std::vector<KernelPath> paths = SupportedKernelPaths();
  for (const auto& c : cases) {
    const Picture& p = c.picture;
    for (int level : {0, 1, 9}) {
      std::vector<std::uint8_t> first;
      for (KernelPath path : paths) {
        KernelPathScope scope(path);
        ASSERT_TRUE(scope.Ok());
        std::vector<std::uint8_t> file;
        ASSERT_EQ(gdi::EncodePng(p.bits.data(), p.width, p.height, p.stride, level, &Append, &file),
                  gdi::PngEncodeResult::Written);
        if (path == paths.front()) {
          const Decoded d = Decode(file, p.width, p.height);
          ASSERT_TRUE(d.ok) << c.what;
          first = file;
        }
        EXPECT_EQ(file, first) << c.what << " level " << level << " path " << static_cast<int>(path);
      }
    }
  }
}

TEST(PngEncoder, BadArgumentsAndFailedWritesAreReported) {
  const Picture p = Make(20, 10, 5);
  std::vector<std::uint8_t> file;
  EXPECT_EQ(gdi::EncodePng(nullptr, 20, 10, 20, 1, &Append, &file), gdi::PngEncodeResult::BadArgument);
  EXPECT_EQ(gdi::EncodePng(p.bits.data(), 0, 10, 20, 1, &Append, &file), gdi::PngEncodeResult::BadArgument);
  EXPECT_EQ(gdi::EncodePng(p.bits.data(), 20, -1, 20, 1, &Append, &file), gdi::PngEncodeResult::BadArgument);
  EXPECT_EQ(gdi::EncodePng(p.bits.data(), 20, 10, 19, 1, &Append, &file), gdi::PngEncodeResult::BadArgument);
  EXPECT_EQ(gdi::EncodePng(p.bits.data(), 20, 10, 20, 1, nullptr, &file), gdi::PngEncodeResult::BadArgument);
  EXPECT_TRUE(file.empty());
  // A sink that fails on its first, or on a later, write stops the encoding as failed, for a
  // small picture and for one streamed through zlib (the signature and three chunks of a write
  // for each of length, data and checksum, then IDAT from the eleventh write and IEND last).
  const Picture large = Make(900, 300, 12);
  for (int allowed : {0, 1, 3, 10, 12, 14}) {
    struct Limited {
      int left;
    } sink{allowed};
    auto limited = [](void* context, const void*, std::size_t) -> int {
      auto* s = static_cast<Limited*>(context);
      return s->left-- > 0;
    };
    if (allowed < 10) {
      EXPECT_EQ(gdi::EncodePng(p.bits.data(), 20, 10, 20, 1, limited, &sink), gdi::PngEncodeResult::WriteFailed)
          << allowed;
    }
    for (int level : {0, 1}) {
      sink.left = allowed;
      EXPECT_EQ(gdi::EncodePng(large.bits.data(), large.width, large.height, large.stride, level, limited, &sink),
                gdi::PngEncodeResult::WriteFailed)
          << allowed << " level " << level;
    }
  }
}

}  // namespace
