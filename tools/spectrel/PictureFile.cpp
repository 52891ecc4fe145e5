#include "tools/spectrel/PictureFile.h"

#include <turbojpeg.h>

#include <cctype>
#include <filesystem>

#include "tools/spectrel/AutomationText.h"

bool PictureFormatFor(const std::string& path, PictureFormat* format, std::string* error) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension.empty() || extension == ".png") {
    *format = PictureFormat::Png;
  } else if (extension == ".jpg" || extension == ".jpeg") {
    *format = PictureFormat::Jpeg;
  } else {
    *error = path + ": not a picture format spectrel writes (a name ending in .png, .jpg or .jpeg)";
    return false;
  }
  return true;
}

bool WritePng(HBITMAP bitmap, OutputFile& out, std::string* error, int level) {
  GdiPixels pixels{};
  if (!GdiGetPixels(bitmap, &pixels)) {
    *error = out.Name() + ": cannot be encoded as PNG (" + HexStatus(E_HANDLE) + ")";
    return false;
  }
  return WritePng(pixels, level, out, error);
}

bool WritePng(const GdiPixels& pixels, int level, OutputFile& out, std::string* error) {
  const HRESULT hr = GdiWritePngAtLevel(&pixels, level, &OutputFile::WriteCallback, &out);
  if (SUCCEEDED(hr)) return true;
  // A failed write says why through the output; anything else is the encoder's.
  if (out.WriteFailed(error)) return false;
  *error = out.Name() + ": cannot be encoded as PNG" +
           (hr == E_OUTOFMEMORY ? std::string(": out of memory") : " (" + HexStatus(hr) + ")");
  return false;
}

namespace {

// A compressor and the picture it made, released together.
class JpegEncoder {
 public:
  JpegEncoder() : m_handle(tjInitCompress()) {}
  ~JpegEncoder() {
    tjFree(m_bytes);
    if (m_handle) tjDestroy(m_handle);
  }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // The pixels are 0x00RRGGBB words, so in memory B, G, R and a byte left over.
  bool Encode(const GdiPixels& pixels, std::string* why) {
    if (!m_handle) {
      *why = "out of memory";
      return false;
    }
    const int pitch = pixels.stride * static_cast<int>(sizeof(std::uint32_t));
    if (tjCompress2(m_handle, reinterpret_cast<const unsigned char*>(pixels.bits), pixels.width, pitch,
                    pixels.height, TJPF_BGRX, &m_bytes, &m_size, TJSAMP_444, JpegQuality, TJFLAG_ACCURATEDCT) != 0) {
      *why = tjGetErrorStr2(m_handle);
      return false;
    }
    return true;
  }
  const unsigned char* Bytes() const { return m_bytes; }
  unsigned long Size() const { return m_size; }

 private:
  tjhandle m_handle;
  unsigned char* m_bytes = nullptr;
  unsigned long m_size = 0;
};

}  // namespace

bool WriteJpeg(HBITMAP bitmap, OutputFile& out, std::string* error) {
  GdiPixels pixels{};
  if (!GdiGetPixels(bitmap, &pixels)) {
    *error = out.Name() + ": cannot be encoded as JPEG (" + HexStatus(E_HANDLE) + ")";
    return false;
  }
  JpegEncoder encoder;
  std::string why;
  if (!encoder.Encode(pixels, &why)) {
    *error = out.Name() + ": cannot be encoded as JPEG: " + why;
    return false;
  }
  return out.Write(encoder.Bytes(), encoder.Size(), error);
}

bool WritePicture(HBITMAP bitmap, PictureFormat format, OutputFile& out, std::string* error, int pngLevel) {
  return format == PictureFormat::Jpeg ? WriteJpeg(bitmap, out, error) : WritePng(bitmap, out, error, pngLevel);
}

bool SavePng(HBITMAP bitmap, const std::string& path, std::string* error) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, error);
  // A failed step stops the chain, so the commit is reached only after a complete encode.
  return out && WritePng(bitmap, *out, error) && out->Commit(error);
}

bool SavePicture(HBITMAP bitmap, const std::string& path, std::string* error) {
  PictureFormat format = PictureFormat::Png;
  if (!PictureFormatFor(path, &format, error)) return false;
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, error);
  return out && WritePicture(bitmap, format, *out, error) && out->Commit(error);
}
