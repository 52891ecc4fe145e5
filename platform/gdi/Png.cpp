// PNG export and import of bitmaps, for hosts and tests.
#include "platform/gdi/Gdi.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace {
constexpr std::uint64_t MaxPixels = std::uint64_t{1} << 28;
}

HRESULT GdiSaveBitmapPng(HBITMAP bitmap, const char* path) {
  if (!path) return E_POINTER;
  GdiPixels px{};
  if (!GdiGetPixels(bitmap, &px)) return E_HANDLE;
  if (px.width <= 0 || px.height <= 0) return E_INVALIDARG;  // PNG has no empty images
  std::vector<std::uint8_t> rgb;
  try {
    rgb.resize(std::size_t(px.width) * px.height * 3);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  std::uint8_t* out = rgb.data();
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      std::uint32_t v = px.bits[std::size_t(y) * px.stride + x];
      *out++ = std::uint8_t(v >> 16);
      *out++ = std::uint8_t(v >> 8);
      *out++ = std::uint8_t(v);
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(px.width);
  image.height = static_cast<png_uint_32>(px.height);
  image.format = PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok ? S_OK : STG_E_WRITEFAULT;
}

// Any PNG libpng reads; transparency is composited onto black, as the bitmaps have no alpha.
HBITMAP GdiLoadPng(const char* path) {
  if (!path) return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return nullptr;
  if (std::uint64_t(image.width) * image.height > MaxPixels || image.width > 0x7FFFFFFF ||
      image.height > 0x7FFFFFFF) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgra;
  try {
    bgra.resize(PNG_IMAGE_SIZE(image));
  } catch (...) {
    png_image_free(&image);
    return nullptr;
  }
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  HBITMAP bitmap = GdiCreateBitmap(int(image.width), int(image.height));
  GdiPixels px{};
  if (!bitmap || !GdiGetPixels(bitmap, &px)) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  const std::uint8_t* in = bgra.data();
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x, in += 4) {
      unsigned a = in[3];
      auto c = [a](unsigned v) { return (v * a + 127) / 255; };
      px.bits[std::size_t(y) * px.stride + x] = (c(in[2]) << 16) | (c(in[1]) << 8) | c(in[0]);
    }
  return bitmap;
}
