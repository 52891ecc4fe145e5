// The PNG reader on any bytes, under a limit as a caller gives one.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const GdiImageLimit limit{4096, 4096, std::uint64_t{1} << 22};
  HRESULT status = S_OK;
  HBITMAP bitmap = GdiPngFromMemory(data, size, &limit, &status);
  if (bitmap) {
    GdiPixels px{};
    if (!GdiGetPixels(bitmap, &px) || px.width > limit.maxWidth || px.height > limit.maxHeight) __builtin_trap();
    DeleteObject(bitmap);
  } else if (SUCCEEDED(status)) {
    __builtin_trap();  // no picture must say why
  }
  return 0;
}
