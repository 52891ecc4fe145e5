// PNG export and import of bitmaps, for hosts and tests.
#include "platform/gdi/Gdi.h"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// What GdiLoadPng accepts without a caller's limit: a bitmap of up to 1 GB.
constexpr GdiImageLimit DefaultLimit{0x7FFFFFFF, 0x7FFFFFFF, std::uint64_t{1} << 28};

// ---- encoding

// The encoder's settings, all in this one place: an 8-bit RGB picture in sRGB, not interlaced,
// with libpng's default filters and zlib's default compression.
void ConfigureEncoder(png_structp png, png_infop info, const GdiPixels& px) {
  png_set_IHDR(png, info, static_cast<png_uint_32>(px.width), static_cast<png_uint_32>(px.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
}

struct Sink {
  GdiWriteProc write;
  void* context;
  bool failed;
};

// libpng reports through these instead of printing: its messages never reach a user's terminal.
void Failed(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void Warned(png_structp, png_const_charp) {}

void SinkWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (!sink->write(sink->context, data, length)) {
    sink->failed = true;
    png_error(png, "write failed");
  }
}

void SinkFlush(png_structp) {}

// No object with a destructor lives in this frame: libpng leaves it by longjmp on errors.
HRESULT EncodeRows(const GdiPixels& px, Sink* sink, png_bytep row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Failed, Warned);
  if (!png) return E_OUTOFMEMORY;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return E_OUTOFMEMORY;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return sink->failed ? STG_E_WRITEFAULT : E_FAIL;
  }
  png_set_write_fn(png, sink, SinkWrite, SinkFlush);
  ConfigureEncoder(png, info, px);
  png_write_info(png, info);
  for (int y = 0; y < px.height; ++y) {
    const std::uint32_t* in = px.bits + std::size_t(y) * px.stride;
    png_bytep out = row;
    for (int x = 0; x < px.width; ++x) {
      const std::uint32_t v = in[x];
      *out++ = std::uint8_t(v >> 16);
      *out++ = std::uint8_t(v >> 8);
      *out++ = std::uint8_t(v);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return S_OK;
}

BOOL WriteToFile(void* context, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size;
}

// ---- decoding

// A deflate stream expands its input at most 1032 times; a picture whose rows, at one bit per
// pixel, need more than the file can expand to is truncated or forged, and is refused before its
// bitmap is allocated.
constexpr std::uint64_t MaxDeflateRatio = 1032;
constexpr std::uint64_t HeaderSlack = 4096;  // bytes of chunks around the compressed rows

bool Plausible(const png_image& image, std::uint64_t fileBytes) {
  const std::uint64_t leastRowBytes = 1 + (std::uint64_t(image.width) + 7) / 8;
  const std::uint64_t need = std::uint64_t(image.height) * leastRowBytes;
  return need <= HeaderSlack || (need - HeaderSlack) / MaxDeflateRatio <= fileBytes;
}

bool Within(const png_image& image, const GdiImageLimit& limit) {
  return image.width >= 1 && image.height >= 1 && image.width <= png_uint_32(limit.maxWidth) &&
         image.height <= png_uint_32(limit.maxHeight) &&
         std::uint64_t(image.width) * image.height <= limit.maxPixels &&
         std::uint64_t(image.width) * image.height <= DefaultLimit.maxPixels;
}

// Finishes a read begun on image: into a new bitmap, transparency composited onto black, as the
// bitmaps have no alpha. Null when the picture breaks the limit or cannot be decoded.
HBITMAP FinishRead(png_image* image, std::uint64_t fileBytes, const GdiImageLimit* limit) {
  if (!Within(*image, limit ? *limit : DefaultLimit) || !Plausible(*image, fileBytes)) {
    png_image_free(image);
    return nullptr;
  }
  image->format = PNG_FORMAT_BGRA;
  HBITMAP bitmap = GdiCreateBitmap(int(image->width), int(image->height));
  GdiPixels px{};
  if (!bitmap || !GdiGetPixels(bitmap, &px)) {
    if (bitmap) DeleteObject(bitmap);
    png_image_free(image);
    return nullptr;
  }
  // Straight into the bitmap: each pixel's bytes in memory are blue, green, red and a spare byte,
  // which takes the alpha until it is composited.
  if (!png_image_finish_read(image, nullptr, px.bits, png_int_32(px.stride) * 4, nullptr)) {
    png_image_free(image);
    DeleteObject(bitmap);
    return nullptr;
  }
  for (int y = 0; y < px.height; ++y) {
    std::uint32_t* p = px.bits + std::size_t(y) * px.stride;
    for (int x = 0; x < px.width; ++x) {
      const std::uint32_t v = p[x];
      const unsigned a = v >> 24;
      auto c = [a](unsigned channel) { return (channel * a + 127) / 255; };
      p[x] = (c((v >> 16) & 0xFF) << 16) | (c((v >> 8) & 0xFF) << 8) | c(v & 0xFF);
    }
  }
  return bitmap;
}

}  // namespace

HRESULT GdiWritePng(const GdiPixels* pixels, GdiWriteProc write, void* context) {
  if (!pixels || !pixels->bits || !write) return E_POINTER;
  if (pixels->width <= 0 || pixels->height <= 0 || pixels->stride < pixels->width) return E_INVALIDARG;
  std::vector<png_byte> row;
  try {
    row.resize(std::size_t(pixels->width) * 3);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  Sink sink{write, context, false};
  return EncodeRows(*pixels, &sink, row.data());
}

HRESULT GdiWriteBitmapPng(HBITMAP bitmap, GdiWriteProc write, void* context) {
  GdiPixels px{};
  if (!GdiGetPixels(bitmap, &px)) return E_HANDLE;
  if (px.width <= 0 || px.height <= 0) return E_INVALIDARG;  // PNG has no empty images
  return GdiWritePng(&px, write, context);
}

HRESULT GdiSaveBitmapPng(HBITMAP bitmap, const char* path) {
  if (!path) return E_POINTER;
  GdiPixels px{};
  if (!GdiGetPixels(bitmap, &px)) return E_HANDLE;
  if (px.width <= 0 || px.height <= 0) return E_INVALIDARG;
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return STG_E_WRITEFAULT;
  HRESULT hr = GdiWritePng(&px, WriteToFile, file);
  if (std::fclose(file) != 0 && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
  return hr;
}

HBITMAP GdiLoadPngWithin(const char* path, const GdiImageLimit* limit) {
  if (!path) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  // A pipe's length is unknown: only the limit bounds what its header may ask for.
  struct stat st {};
  const std::uint64_t fileBytes =
      fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : UINT64_MAX;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  HBITMAP bitmap = nullptr;
  if (png_image_begin_read_from_stdio(&image, file)) bitmap = FinishRead(&image, fileBytes, limit);
  std::fclose(file);
  return bitmap;
}

HBITMAP GdiLoadPng(const char* path) { return GdiLoadPngWithin(path, nullptr); }

HBITMAP GdiPngFromMemory(const void* bytes, std::size_t size, const GdiImageLimit* limit) {
  if (!bytes || size == 0) return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return nullptr;
  return FinishRead(&image, size, limit);
}
