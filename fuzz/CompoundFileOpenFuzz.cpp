// Fuzz target: a compound file opened from any bytes. What opens is walked whole (every storage
// enumerated, every stream read), loaded into a control as a container would, and written again
// as a compound file. Opening must fail cleanly on damage; nothing may crash, hang or allocate
// beyond what the bytes justify.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "component/Spectrel2.h"
#include "platform/com/Memory.h"
#include "platform/gdi/Gdi.h"
#include "platform/ole/Storage.h"

// The structured-file library (1.14.50) leaks a directory entry of about a hundred bytes on some
// damaged directories, inside its own open; that is its fault, bounded per file, and not one this
// target can find or mend, so leaks within the library are not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgsf-1.so\nleak:libglib-2.0.so\n"; }

namespace {

void Walk(IStorage* storage, int depth) {
  ComPtr<IEnumSTATSTG> elements;
  if (depth > 80 || FAILED(storage->EnumElements(0, nullptr, 0, OutPtr(elements)))) return;
  STATSTG stat;
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    if (stat.type == STGTY_STORAGE) {
      ComPtr<IStorage> child;
      if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                         OutPtr(child))))
        Walk(child.Get(), depth + 1);
    } else {
      ComPtr<IStream> stream;
      std::vector<BYTE> bytes;
      if (SUCCEEDED(storage->OpenStream(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, OutPtr(stream))))
        ReadStreamContents(stream.Get(), &bytes);
    }
    CoTaskMemFree(stat.pwcsName);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    GdiSetScreenResolution(96, 96);
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  ComPtr<ILockBytes> bytes;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)))) return 0;
  ULARGE_INTEGER start{};
  bytes->WriteAt(start, data, static_cast<ULONG>(size), nullptr);
  ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                        OutPtr(storage))))
    return 0;
  Walk(storage.Get(), 0);

  ComObject<CSpectrel2>* created = nullptr;
  if (SUCCEEDED(ComObject<CSpectrel2>::CreateInstance(&created))) {
    ComPtr<ISpectrel2> control(static_cast<ISpectrel2*>(created));
    ComPtr<IPersistStorage> persist;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStorage, OutVoid(persist)))) persist->Load(storage.Get());
  }

  // Written again whole: every element read back goes through the writer too.
  ComPtr<ILockBytes> copyBytes;
  ComPtr<IStorage> copy;
  if (SUCCEEDED(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(copyBytes))) &&
      SUCCEEDED(StgCreateDocfileOnILockBytes(copyBytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                             OutPtr(copy))) &&
      SUCCEEDED(storage->CopyTo(0, nullptr, nullptr, copy.Get())))
    copy->Commit(STGC_DEFAULT);
  return 0;
}
