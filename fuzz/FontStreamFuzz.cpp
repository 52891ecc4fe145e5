// The standard font object's stream loader on any bytes; a font it takes saves and loads back
// as the same description.
#include <cstddef>
#include <cstdint>

#include "platform/automation/Font.h"
#include "platform/com/Stream.h"
#include "platform/ole/Persist.h"

namespace {

// The stream owns its memory (TRUE), so the last release frees both. Writing leaves the position
// at the end, hence the seek back: a reader starts at the current position and would otherwise
// find nothing.
ComPtr<IStream> StreamOf(const void* data, std::size_t size) {
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()))) __builtin_trap();
  ULONG written = 0;
  stream->Write(data, static_cast<ULONG>(size), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ComPtr<IPersistStream> font;
  if (FAILED(OleCreateFontIndirect(nullptr, IID_IPersistStream, OutVoid(font)))) __builtin_trap();
  // Refusal is a valid outcome and ends the run. The temporary stream lives until the full
  // expression ends, so it outlasts the load.
  if (FAILED(font->Load(StreamOf(data, size).Get()))) return 0;
  ComPtr<IFont> loaded;
  font->QueryInterface(IID_IFont, OutVoid(loaded));
  HFONT handle = nullptr;
  // The handle stays the font object's own, so it is not deleted here.
  loaded->get_hFont(&handle);
  TEXTMETRICOLE metrics{};
  loaded->QueryTextMetrics(&metrics);

  ComPtr<IStream> saved;
  CreateStreamOnHGlobal(nullptr, TRUE, saved.ReleaseAndGetAddressOf());
  // From here on a failure traps: what loaded once must save and load again.
  if (FAILED(font->Save(saved.Get(), TRUE))) __builtin_trap();
  LARGE_INTEGER zero{};
  saved->Seek(zero, STREAM_SEEK_SET, nullptr);
  ComPtr<IPersistStream> again;
  OleCreateFontIndirect(nullptr, IID_IPersistStream, OutVoid(again));
  if (FAILED(again->Load(saved.Get()))) __builtin_trap();
  ComPtr<IFont> reloaded;
  again->QueryInterface(IID_IFont, OutVoid(reloaded));
  // Compared with S_OK because a difference is reported as S_FALSE, which FAILED would let pass.
  if (loaded->IsEqual(reloaded.Get()) != S_OK) __builtin_trap();
  return 0;
}
