/*
 * Encodes a GDI bitmap as PNG into an output file. The bitmap overload fetches the pixels and
 * passes them to the pixel overload, which streams the encoder's bytes through the output's write
 * callback. Neither commits; SavePng adds the opening before and the commit after.
 */
#include "tools/spectrel/PictureFile.h"

#include "tools/spectrel/AutomationText.h"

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

bool SavePng(HBITMAP bitmap, const std::string& path, std::string* error) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, error);
  // A failed step stops the chain, so the commit is reached only after a complete encode.
  return out && WritePng(bitmap, *out, error) && out->Commit(error);
}
