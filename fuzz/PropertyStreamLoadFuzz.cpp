// Fuzz target: the control's property stream Load over any bytes, then a save of whatever the
// load left, as a container would do next. A load must fail cleanly or succeed; nothing it reads
// may crash, hang or allocate beyond what the bytes justify.
#include <cstddef>
#include <cstdint>

#include "component/Spectrel2.h"
#include "platform/gdi/Gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    GdiSetScreenResolution(96, 96);
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  ComObject<CSpectrel2>* created = nullptr;
  if (FAILED(ComObject<CSpectrel2>::CreateInstance(&created))) return 0;
  ComPtr<ISpectrel2> control(static_cast<ISpectrel2*>(created));
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> stream;
  if (FAILED(control->QueryInterface(IID_IPersistStreamInit, OutVoid(persist))) ||
      FAILED(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream))))
    return 0;
  stream->Write(data, static_cast<ULONG>(size), nullptr);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  persist->Load(stream.Get());

  ComPtr<IStream> again;
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(again)))) persist->Save(again.Get(), TRUE);
  ULARGE_INTEGER max{};
  persist->GetSizeMax(&max);
  return 0;
}
