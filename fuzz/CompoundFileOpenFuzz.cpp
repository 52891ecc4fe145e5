// A compound file opened from any bytes. What opens is walked whole (every storage
// enumerated, every stream read), loaded into a control as a container loads it, and written again
// as a compound file. Opening must fail cleanly on damage; nothing may crash, hang or allocate
// beyond what the bytes justify.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzControl.h"
#include "platform/com/Memory.h"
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
  ComPtr<ILockBytes> bytes;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)))) __builtin_trap();
  ULARGE_INTEGER start{};
  bytes->WriteAt(start, data, static_cast<ULONG>(size), nullptr);
  ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                        OutPtr(storage))))
    return 0;
  Walk(storage.Get(), 0);

  // Loaded as a container loads the control from its document. (What a load gives is drawn by
  // the property stream's target; drawing here adds only the text engine's time.)
  {
    FuzzControl control;
    ComPtr<IPersistStorage> persist;
    if (FAILED(control.Control()->QueryInterface(IID_IPersistStorage, OutVoid(persist)))) __builtin_trap();
    persist->Load(storage.Get());
  }

  // Written again whole: everything read goes through the writer too, and reads back.
  ComPtr<ILockBytes> copyBytes;
  ComPtr<IStorage> copy;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(copyBytes))) ||
      FAILED(StgCreateDocfileOnILockBytes(copyBytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                          OutPtr(copy))))
    __builtin_trap();
  if (SUCCEEDED(storage->CopyTo(0, nullptr, nullptr, copy.Get())) && FAILED(copy->Commit(STGC_DEFAULT)))
    __builtin_trap();
  copy = nullptr;
  ComPtr<IStorage> reread;
  if (FAILED(StgOpenStorageOnILockBytes(copyBytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                        OutPtr(reread))))
    __builtin_trap();
  return 0;
}
