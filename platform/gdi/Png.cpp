// PNG export and import of bitmaps, for hosts and tests.
#include "platform/gdi/Gdi.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/gdi/PngEncoder.h"

namespace {

// What GdiLoadPng accepts without a caller's limit: a bitmap of up to 1 GB.
constexpr GdiImageLimit DefaultLimit{0x7FFFFFFF, 0x7FFFFFFF, std::uint64_t{1} << 28};

// ---- encoding (the encoder and its settings: PngEncoder.cpp)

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
// bitmaps have no alpha. Null with the reason in *status when the picture breaks the limit,
// cannot be allocated or cannot be decoded.
HBITMAP FinishRead(png_image* image, std::uint64_t fileBytes, const GdiImageLimit* limit, HRESULT* status) {
  if (!Within(*image, limit ? *limit : DefaultLimit)) {
    png_image_free(image);
    *status = DISP_E_OVERFLOW;
    return nullptr;
  }
  if (!Plausible(*image, fileBytes)) {
    png_image_free(image);
    *status = E_INVALIDARG;
    return nullptr;
  }
  image->format = PNG_FORMAT_BGRA;
  HBITMAP bitmap = GdiCreateBitmap(int(image->width), int(image->height));
  GdiPixels px{};
  if (!bitmap || !GdiGetPixels(bitmap, &px)) {
    if (bitmap) DeleteObject(bitmap);
    png_image_free(image);
    *status = E_OUTOFMEMORY;
    return nullptr;
  }
  // Straight into the bitmap: each pixel's bytes in memory are blue, green, red and a spare byte,
  // which takes the alpha until it is composited.
  if (!png_image_finish_read(image, nullptr, px.bits, png_int_32(px.stride) * 4, nullptr)) {
    png_image_free(image);
    DeleteObject(bitmap);
    *status = E_INVALIDARG;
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
  *status = S_OK;
  return bitmap;
}

}  // namespace

HRESULT GdiWritePngAtLevel(const GdiPixels* pixels, int level, GdiWriteProc write, void* context) {
  if (!pixels || !pixels->bits || !write) return E_POINTER;
  if (pixels->width <= 0 || pixels->height <= 0 || pixels->stride < pixels->width) return E_INVALIDARG;
  switch (gdi::EncodePng(pixels->bits, pixels->width, pixels->height, pixels->stride, level, write, context)) {
    case gdi::PngEncodeResult::Written:
      return S_OK;
    case gdi::PngEncodeResult::BadArgument:
      return E_INVALIDARG;
    case gdi::PngEncodeResult::OutOfMemory:
      return E_OUTOFMEMORY;
    case gdi::PngEncodeResult::WriteFailed:
      return STG_E_WRITEFAULT;
    case gdi::PngEncodeResult::Failed:
      break;
  }
  return E_FAIL;
}

HRESULT GdiWritePng(const GdiPixels* pixels, GdiWriteProc write, void* context) {
  return GdiWritePngAtLevel(pixels, GDI_PNG_LEVEL_DEFAULT, write, context);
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

HBITMAP GdiLoadPngWithin(const char* path, const GdiImageLimit* limit, HRESULT* status) {
  HRESULT ignored = S_OK;
  if (!status) status = &ignored;
  *status = E_POINTER;
  if (!path) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    *status = errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    return nullptr;
  }
  // A pipe's length is unknown: only the limit bounds what its header may ask for.
  struct stat st {};
  const std::uint64_t fileBytes =
      fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : UINT64_MAX;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  HBITMAP bitmap = nullptr;
  *status = E_INVALIDARG;
  if (png_image_begin_read_from_stdio(&image, file)) bitmap = FinishRead(&image, fileBytes, limit, status);
  std::fclose(file);
  return bitmap;
}

HBITMAP GdiLoadPng(const char* path) { return GdiLoadPngWithin(path, nullptr, nullptr); }

HBITMAP GdiPngFromMemory(const void* bytes, std::size_t size, const GdiImageLimit* limit, HRESULT* status) {
  HRESULT ignored = S_OK;
  if (!status) status = &ignored;
  *status = E_POINTER;
  if (!bytes) return nullptr;
  *status = E_INVALIDARG;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (size == 0 || !png_image_begin_read_from_memory(&image, bytes, size)) return nullptr;
  return FinishRead(&image, size, limit, status);
}
