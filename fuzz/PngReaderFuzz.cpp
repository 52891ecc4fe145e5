// The PNG reader on any bytes, or on a picture built from a table of chunks, under a limit as a
// caller gives one; and the header-only size read on the same bytes, which must agree.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/gdi/Gdi.h"

namespace {

void Put32(std::string& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(v >> shift));
}

void PutChunk(std::string& out, const char* type, const std::string& data, std::uint32_t declared) {
  Put32(out, declared);
  const std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An input that begins with 'S' is a table of chunks rather than a file: a header of the size,
// depth and colour type it gives, then chunks of the kinds a PNG holds (or any four letters),
// each with bytes of its own and a length that is true or, as a hostile file's may be, any
// number; rows are deflated for real, so that decoding runs. Every checksum is right, so each
// chunk reaches its handler.
std::string ChunkTable(FuzzInput& in) {
  static const char* const Types[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP",
                                      "sBIT", "sPLT", "tEXt", "zTXt", "iTXt", "bKGD", "hIST", "pHYs", "tIME",
                                      "eXIf", "oFFs", "prVt"};
  std::string file("\x89PNG\r\n\x1a\n", 8);
  const std::uint32_t width = 1 + in.Pick(300), height = 1 + in.Pick(300);
  static const std::uint8_t Depths[] = {1, 2, 4, 8, 16};
  static const std::uint8_t Colours[] = {0, 2, 3, 4, 6};
  std::string header;
  Put32(header, width);
  Put32(header, height);
  header.push_back(static_cast<char>(Depths[in.Pick(5)]));
  header.push_back(static_cast<char>(Colours[in.Pick(5)]));
  header += std::string(2, '\0');
  header.push_back(static_cast<char>(in.Pick(2)));  // interlaced or not
  PutChunk(file, "IHDR", header, 13);
  for (unsigned chunks = in.Pick(12); chunks > 0 && in.RestSize() > 0; --chunks) {
    const unsigned kind = in.Pick(sizeof Types / sizeof *Types + 1);
    std::string type = kind < sizeof Types / sizeof *Types ? Types[kind] : std::string("xxxx");
    if (kind == sizeof Types / sizeof *Types)
      for (char& c : type) c = static_cast<char>('A' + in.Pick(58));
    std::string data;
    if (type == "IDAT") {
      // Rows of up to 8 bytes a pixel, deflated.
      std::string rows(std::size_t(height) * (1 + std::size_t(width) * 8) / (1 + in.Pick(4)), '\0');
      for (std::size_t i = 0; i < rows.size() && in.RestSize() > 0; i += 1 + in.Pick(64)) rows[i] = char(in.Take<std::uint8_t>());
      uLongf packed = compressBound(uLong(rows.size()));
      data.resize(packed);
      if (compress2(reinterpret_cast<Bytef*>(data.data()), &packed, reinterpret_cast<const Bytef*>(rows.data()),
                    uLong(rows.size()), 1) != Z_OK)
        return file;
      data.resize(packed);
    } else {
      for (unsigned n = in.Pick(48); n > 0; --n) data.push_back(static_cast<char>(in.Take<std::uint8_t>()));
    }
    const bool lies = in.Pick(4) == 0;
    PutChunk(file, type.c_str(), data, lies ? in.Take<std::uint32_t>() : std::uint32_t(data.size()));
  }
  PutChunk(file, "IEND", "", 0);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string built;
  if (size > 0 && data[0] == 'S') {
    FuzzInput in(data + 1, size - 1);
    built = ChunkTable(in);
    data = reinterpret_cast<const std::uint8_t*>(built.data());
    size = built.size();
  }
  const GdiImageLimit limit{4096, 4096, std::uint64_t{1} << 22};
  HRESULT status = S_OK;
  HBITMAP bitmap = GdiPngFromMemory(data, size, &limit, &status);
  GdiPixels px{};
  if (bitmap) {
    if (!GdiGetPixels(bitmap, &px) || px.width > limit.maxWidth || px.height > limit.maxHeight) __builtin_trap();
    DeleteObject(bitmap);
  } else if (SUCCEEDED(status)) {
    __builtin_trap();  // no picture must say why
  }
  // What decodes has a header that reads the same size, from a file as from memory.
  if (bitmap) {
    char path[] = "/tmp/png-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    int width = 0, height = 0;
    const HRESULT read = written ? GdiReadPngSize(path, &limit, &width, &height) : E_FAIL;
    unlink(path);
    if (written && (read != S_OK || width != px.width || height != px.height)) __builtin_trap();
  }
  return 0;
}
