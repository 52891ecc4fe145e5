// PNG export and import of bitmaps, for hosts and tests.
#include "platform/gdi/Gdi.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Allocation.h"
#include "platform/gdi/PngEncoder.h"

namespace {

// What GdiLoadPng accepts without a caller's limit: a bitmap of up to 1 GB.
constexpr GdiImageLimit DefaultLimit{0x7FFFFFFF, 0x7FFFFFFF, std::uint64_t{1} << 28};

// ---- encoding (the encoder and its settings: PngEncoder.cpp)

BOOL WriteToFile(void* context, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size;
}

// ---- decoding
//
// libpng's full interface, so that its own limits apply to every read: no picture wider or
// higher than the caller takes, no chunk allocating more than MaxChunkBytes, no more than
// MaxStoredChunks of them kept. Of the ancillary chunks only those that change the pixels are
// read at all: the library's handlers of the others (palette suggestions, text, metadata)
// allocate what a chunk declares even when the limit refuses it, so a 57-byte file could ask
// for gigabytes before anything was refused.
constexpr png_alloc_size_t MaxChunkBytes = 8u << 20;  // a large colour profile fits
constexpr png_uint_32 MaxStoredChunks = 128;
constexpr png_uint_32 PngMaxSide = 0x7FFFFFFF;        // the format's own bound

// A deflate stream expands its input at most 1032 times; a picture whose rows, at one bit per
// pixel, need more than the file can expand to is truncated or forged, and is refused before its
// bitmap is allocated.
constexpr std::uint64_t MaxDeflateRatio = 1032;
constexpr std::uint64_t HeaderSlack = 4096;  // bytes of chunks around the compressed rows

bool Plausible(std::uint64_t width, std::uint64_t height, std::uint64_t fileBytes) {
  const std::uint64_t leastRowBytes = 1 + (width + 7) / 8;
  const std::uint64_t need = height * leastRowBytes;
  return need <= HeaderSlack || (need - HeaderSlack) / MaxDeflateRatio <= fileBytes;
}

bool Within(std::uint64_t width, std::uint64_t height, const GdiImageLimit& limit) {
  return width >= 1 && height >= 1 && limit.maxWidth > 0 && limit.maxHeight > 0 &&
         width <= std::uint64_t(limit.maxWidth) && height <= std::uint64_t(limit.maxHeight) &&
         width * height <= limit.maxPixels && width * height <= DefaultLimit.maxPixels;
}

// Where the bytes come from: a file or memory. The first bytes are kept, so that a header the
// library refused for its size can still be told from a damaged one.
struct PngSource {
  std::FILE* file = nullptr;
  const png_byte* bytes = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  png_byte head[24] = {};
  std::size_t headBytes = 0;
};

void ReadSource(png_structp png, png_bytep into, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->file) {
    if (std::fread(into, 1, length, source->file) != length) png_error(png, "truncated");
  } else {
    if (length > source->size - source->offset) png_error(png, "truncated");
    std::memcpy(into, source->bytes + source->offset, length);
    source->offset += length;
  }
  for (png_size_t i = 0; i < length && source->headBytes < sizeof source->head; ++i)
    source->head[source->headBytes++] = into[i];
}

[[noreturn]] void FailRead(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// The size the first chunk declares, when the bytes seen so far begin as a PNG does.
bool DeclaredSize(const PngSource& source, std::uint64_t* width, std::uint64_t* height) {
  static const png_byte ihdr[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (source.headBytes < 24 || std::memcmp(source.head, ihdr, sizeof ihdr) != 0) return false;
  *width = png_get_uint_32(source.head + 16);
  *height = png_get_uint_32(source.head + 20);
  return true;
}

// One read, from the header up to (when decode is set) the finished bitmap.
struct PngRead {
  PngSource source;
  std::uint64_t fileBytes = UINT64_MAX;
  GdiImageLimit limit = DefaultLimit;
  bool decode = true;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  HBITMAP bitmap = nullptr;
  png_uint_32 width = 0, height = 0;
  HRESULT status = E_INVALIDARG;
};

// Everything between the library's set-up and its clean-up: a failure inside the library jumps
// back here, with the state in *read (never in this frame's own variables).
void RunRead(PngRead* read) {
  png_structp png = read->png;
  png_infop info = read->info;
  if (setjmp(png_jmpbuf(png))) {
    std::uint64_t width = 0, height = 0;
    if (read->status == E_INVALIDARG && DeclaredSize(read->source, &width, &height) &&
        !Within(width, height, read->limit))
      read->status = DISP_E_OVERFLOW;
    return;
  }
  png_set_user_limits(png, std::min<png_uint_32>(PngMaxSide, png_uint_32(std::max(read->limit.maxWidth, 1))),
                      std::min<png_uint_32>(PngMaxSide, png_uint_32(std::max(read->limit.maxHeight, 1))));
  png_set_chunk_malloc_max(png, MaxChunkBytes);
  png_set_chunk_cache_max(png, MaxStoredChunks);
  static const png_byte PixelChunks[] = "tRNS\0gAMA\0sRGB\0cHRM";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, PixelChunks, 4);
  png_set_read_fn(png, &read->source, ReadSource);
  png_read_info(png, info);
  read->width = png_get_image_width(png, info);
  read->height = png_get_image_height(png, info);
  if (!Within(read->width, read->height, read->limit)) {
    read->status = DISP_E_OVERFLOW;
    return;
  }
  if (!Plausible(read->width, read->height, read->fileBytes)) return;  // E_INVALIDARG
  if (!read->decode) {
    read->status = S_OK;
    return;
  }
  // Any colour type and depth becomes 8-bit blue, green, red and alpha (opaque where the file
  // has none), the order of a pixel's bytes in the bitmap; alpha is composited onto black after.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  read->bitmap = GdiCreateBitmap(int(read->width), int(read->height));
  GdiPixels px{};
  if (!read->bitmap || !GdiGetPixels(read->bitmap, &px)) {
    read->status = E_OUTOFMEMORY;
    return;
  }
  read->rows.resize(read->height);
  for (png_uint_32 y = 0; y < read->height; ++y)
    read->rows[y] = reinterpret_cast<png_bytep>(px.bits + std::size_t(y) * std::size_t(px.stride));
  png_read_image(png, read->rows.data());
  png_read_end(png, nullptr);
  for (int y = 0; y < px.height; ++y) {
    std::uint32_t* p = px.bits + std::size_t(y) * px.stride;
    for (int x = 0; x < px.width; ++x) {
      const std::uint32_t v = p[x];
      const unsigned a = v >> 24;
      auto c = [a](unsigned channel) { return (channel * a + 127) / 255; };
      p[x] = (c((v >> 16) & 0xFF) << 16) | (c((v >> 8) & 0xFF) << 8) | c(v & 0xFF);
    }
  }
  read->status = S_OK;
}

// Reads as set up in *read; the bitmap (when decoding) or null with the reason in read->status.
HBITMAP Read(PngRead* read) {
  read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailRead, IgnoreWarning);
  if (read->png) read->info = png_create_info_struct(read->png);
  if (!read->png || !read->info) {
    png_destroy_read_struct(read->png ? &read->png : nullptr, nullptr, nullptr);
    read->status = E_OUTOFMEMORY;
    return nullptr;
  }
  if (FAILED(TryAllocate([&] { RunRead(read); }))) read->status = E_OUTOFMEMORY;
  png_destroy_read_struct(&read->png, &read->info, nullptr);
  if (FAILED(read->status) && read->bitmap) {
    DeleteObject(read->bitmap);
    read->bitmap = nullptr;
  }
  return read->bitmap;
}

// Opens path for a read, with its length when it is a regular file (a pipe's is unknown: only
// the limit bounds what its header may ask for); false with the status when it cannot be opened.
bool OpenFile(const char* path, PngRead* read) {
  read->source.file = std::fopen(path, "rb");
  if (!read->source.file) {
    read->status = errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    return false;
  }
  struct stat st {};
  if (fstat(fileno(read->source.file), &st) == 0 && S_ISREG(st.st_mode)) read->fileBytes = std::uint64_t(st.st_size);
  return true;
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
  PngRead read;
  if (limit) read.limit = *limit;
  if (!OpenFile(path, &read)) {
    *status = read.status;
    return nullptr;
  }
  HBITMAP bitmap = Read(&read);
  std::fclose(read.source.file);
  *status = read.status;
  return bitmap;
}

HBITMAP GdiLoadPng(const char* path) { return GdiLoadPngWithin(path, nullptr, nullptr); }

HRESULT GdiReadPngSize(const char* path, const GdiImageLimit* limit, int* width, int* height) {
  if (!path || !width || !height) return E_POINTER;
  *width = *height = 0;
  PngRead read;
  if (limit) read.limit = *limit;
  read.decode = false;
  if (!OpenFile(path, &read)) return read.status;
  Read(&read);
  std::fclose(read.source.file);
  if (SUCCEEDED(read.status)) {
    *width = int(read.width);
    *height = int(read.height);
  }
  return read.status;
}

HBITMAP GdiPngFromMemory(const void* bytes, std::size_t size, const GdiImageLimit* limit, HRESULT* status) {
  HRESULT ignored = S_OK;
  if (!status) status = &ignored;
  *status = E_POINTER;
  if (!bytes) return nullptr;
  *status = E_INVALIDARG;
  if (size == 0) return nullptr;
  PngRead read;
  if (limit) read.limit = *limit;
  read.source.bytes = static_cast<const png_byte*>(bytes);
  read.source.size = size;
  read.fileBytes = size;
  HBITMAP bitmap = Read(&read);
  *status = read.status;
  return bitmap;
}
