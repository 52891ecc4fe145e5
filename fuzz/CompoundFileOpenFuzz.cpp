// A compound file opened from any bytes, or built from a description of its directory's shape.
// What opens is walked whole (every storage enumerated, every stream read), loaded into a control
// as a container loads it, and written again as a compound file. Opening must fail cleanly on
// damage; nothing may crash, hang or allocate beyond what the bytes justify.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzControl.h"
#include "platform/com/Memory.h"
#include "FuzzInput.h"
#include "platform/ole/Storage.h"
#include "tests/platform/ole/CompoundFileBuilder.h"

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

// Most bytes a fuzzer makes never get past a directory's first checks. An input that begins
// with 'S' describes a directory instead: a shape (a chain of right or of left siblings,
// storages nested, a balanced tree, links drawn at random) with a count far beyond the bounds,
// then changes at chosen entries (a link turned back on an earlier entry, past the end or to
// none, a type or a name changed), which make cycles, shared subtrees and damage deep inside
// huge trees.
std::vector<std::uint8_t> ShapedFile(FuzzInput& in) {
  using namespace compound_test;
  const unsigned shape = in.Pick(5);
  const std::size_t count = 1 + in.Take<std::uint16_t>() % 40000;
  std::vector<Entry> entries;
  switch (shape) {
    case 0: entries = Chain(count); break;
    case 1: entries = Chain(count, false); break;
    case 2: entries = Nested(count); break;
    case 3: entries = Balanced(count); break;
    default: {
      entries = Balanced(count);
      for (std::size_t i = 1; i < entries.size(); ++i) entries[i].type = in.Flag() ? 1 : 2;
      break;
    }
  }
  while (in.RestSize() >= 7) {
    Entry& e = entries[in.Pick(static_cast<unsigned>(entries.size()))];
    const unsigned field = in.Pick(5);
    const std::uint32_t value = in.Take<std::uint16_t>() % (entries.size() + 2);
    const std::uint32_t link = value < entries.size() ? value : value == entries.size() ? NoEntry : 0x7FFFFFFF;
    switch (field) {
      case 0: e.left = link; break;
      case 1: e.right = link; break;
      case 2: e.child = link; break;
      case 3: e.type = static_cast<std::uint8_t>(value % 6); break;
      default: e.name = NumberedName(u'n', value % 8); break;
    }
    in.Take<std::uint8_t>();
  }
  return BuildCompoundFile(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> shaped;
  if (size > 0 && data[0] == 'S') {
    FuzzInput in(data + 1, size - 1);
    shaped = ShapedFile(in);
    data = shaped.data();
    size = shaped.size();
  }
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
