// The control's property stream Load on any bytes, as a container loads a document, then what it
// took drawn, saved and measured, as a container does next. A load fails cleanly or succeeds;
// nothing it reads may crash, hang or allocate beyond what the bytes justify.
#include <cstddef>
#include <cstdint>

#include "FuzzControl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzControl control;
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> stream;
  if (FAILED(control.Control()->QueryInterface(IID_IPersistStreamInit, OutVoid(persist))) ||
      FAILED(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream))))
    __builtin_trap();
  stream->Write(data, static_cast<ULONG>(size), nullptr);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  persist->Load(stream.Get());
  control.Draw();

  // Whatever the load left saves whole.
  ComPtr<IStream> saved;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(saved))) || FAILED(persist->Save(saved.Get(), TRUE)))
    __builtin_trap();
  ULARGE_INTEGER max{};
  persist->GetSizeMax(&max);
  STATSTG stat{};
  saved->Stat(&stat, STATFLAG_NONAME);
  if (stat.cbSize.QuadPart > max.QuadPart) __builtin_trap();
  return 0;
}
