// The shape of a compound file's directory: chains, nesting, cycles and counts beyond the bounds
// are refused as damaged before the structured-file library reads them (a long chain used to
// exhaust its stack), everything within them opens, and what we write stays within them however
// wide a storage grows.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/Memory.h"
#include "platform/ole/Storage.h"
#include "tests/platform/ole/CompoundFileBuilder.h"
#include "tests/platform/ole/StorageSupport.h"

namespace {

using namespace compound_test;
using namespace storage_test;

ComPtr<ILockBytes> BytesOf(const std::vector<std::uint8_t>& file) {
  ComPtr<ILockBytes> bytes;
  EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)), S_OK);
  EXPECT_EQ(bytes->WriteAt(ULARGE_INTEGER{}, file.data(), ULONG(file.size()), nullptr), S_OK);
  return bytes;
}

HRESULT Open(const std::vector<std::uint8_t>& file, ComPtr<IStorage>* storage) {
  ComPtr<ILockBytes> bytes = BytesOf(file);
  return StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                    OutPtr(*storage));
}

std::size_t CountElements(IStorage* storage) {
  std::size_t count = 0;
  ComPtr<IEnumSTATSTG> elements;
  EXPECT_EQ(storage->EnumElements(0, nullptr, 0, OutPtr(elements)), S_OK);
  STATSTG stat;
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    ++count;
    CoTaskMemFree(stat.pwcsName);
  }
  return count;
}

// Several storages side by side under the root, each holding a balanced tree of width streams.
std::vector<Entry> WideStorages(std::size_t storages, std::size_t width) {
  const std::vector<Entry> one = Balanced(width);
  std::vector<Entry> entries{{u"Root Entry", 5}};
  entries[0].child = 1;
  for (std::size_t s = 0; s < storages; ++s) {
    const std::uint32_t base = std::uint32_t(entries.size());
    // Each storage's streams follow it; its entries' links move by the storage's place.
    Entry storage{NumberedName(u'g', s), 1};
    storage.right = s + 1 < storages ? std::uint32_t(base + 1 + width) : NoEntry;
    storage.child = one[0].child + base;
    entries.push_back(storage);
    for (std::size_t i = 1; i < one.size(); ++i) {
      Entry e = one[i];
      for (std::uint32_t* link : {&e.left, &e.right})
        if (*link != NoEntry) *link += base;
      entries.push_back(e);
    }
  }
  return entries;
}

TEST(CompoundDirectory, ShapesBeyondTheBoundsAreDamagedAndShapesWithinThemOpen) {
  auto cycle = [] {
    std::vector<Entry> e = Chain(2);
    e[2].right = 1;
    return e;
  };
  auto shared = [] {
    // Two storages that both claim the same stream as their child.
    std::vector<Entry> e{{u"Root Entry", 5, NoEntry, NoEntry, 1},
                         {u"a", 1, NoEntry, 2, 3},
                         {u"b", 1, NoEntry, NoEntry, 3},
                         {u"x", 2}};
    return e;
  };
  auto outside = [] {
    std::vector<Entry> e = Chain(2);
    e[2].right = 4000;
    return e;
  };
  auto unused = [] {
    std::vector<Entry> e = Chain(2);
    e[2].type = 0;
    return e;
  };
  auto secondRoot = [] {
    std::vector<Entry> e = Chain(2);
    e[2].type = 5;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::size_t elements;  // 0: refused as damaged
  } cases[] = {
      {"a right chain of 1024", Chain(1024), 1024},
      {"a right chain of 1025", Chain(1025), 0},
      {"a left chain of 34 000", Chain(34000, false), 0},
      {"storages nested 64 deep", Nested(64), 1},
      {"storages nested 65 deep", Nested(65), 0},
      {"storages nested 120 000 deep", Nested(120000), 0},
      {"4096 streams in one storage", Balanced(4096), 4096},
      {"4097 streams in one storage", Balanced(4097), 0},
      {"16 384 streams in four storages", WideStorages(4, 4095), 4},
      {"16 400 streams in five storages", WideStorages(5, 3280), 0},
      {"siblings that name each other", cycle(), 0},
      {"a stream in two storages", shared(), 0},
      {"a link past the directory", outside(), 0},
      {"an unused entry linked in", unused(), 0},
      {"a second root", secondRoot(), 0},
  };
  for (const Case& c : cases) {
    ComPtr<IStorage> storage;
    const HRESULT hr = Open(BuildCompoundFile(c.entries), &storage);
    if (c.elements == 0) {
      EXPECT_EQ(hr, STG_E_DOCFILECORRUPT) << c.what;
      EXPECT_EQ(storage.Get(), nullptr) << c.what;
    } else {
      ASSERT_EQ(hr, S_OK) << c.what;
      EXPECT_EQ(CountElements(storage.Get()), c.elements) << c.what;
    }
  }
}

TEST(CompoundDirectory, AWideStorageWeWriteOpensAgainWithEveryElementFoundByName) {
  // The library writes a storage's elements as one chain; 3000 of them in a chain would be
  // beyond the sibling bound, so this opens only when the written tree was balanced.
  constexpr int Count = 3000;
  ComPtr<ILockBytes> bytes;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)), S_OK);
  {
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), CreateNew, 0, OutPtr(root)), S_OK);
    ComPtr<IStorage> wide;
    ASSERT_EQ(root->CreateStorage(u"Wide", CreateNew, 0, 0, OutPtr(wide)), S_OK);
    for (int i = 0; i < Count; ++i)
      ASSERT_EQ(PutStream(wide.Get(), NumberedName(u'e', std::size_t(i)).c_str(), Bytes(std::to_string(i))), S_OK);
    wide = nullptr;
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  ComPtr<IStorage> root;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                       OutPtr(root)),
            S_OK);
  ComPtr<IStorage> wide;
  ASSERT_EQ(root->OpenStorage(u"Wide", nullptr, STGM_READ | Exclusive, nullptr, 0, OutPtr(wide)), S_OK);
  EXPECT_EQ(CountElements(wide.Get()), std::size_t(Count));
  for (int i = 0; i < Count; i += 7) {
    const std::vector<BYTE> content = GetStream(wide.Get(), NumberedName(u'e', std::size_t(i)).c_str());
    EXPECT_EQ(std::string(content.begin(), content.end()), std::to_string(i));
  }
  // Lookups by name in either case find the element between its neighbours in name order.
  EXPECT_EQ(GetStream(wide.Get(), u"E1234"), Bytes("1234"));
  HRESULT missing = S_OK;
  GetStream(wide.Get(), u"e3000", &missing);
  EXPECT_EQ(missing, STG_E_FILENOTFOUND);
}

TEST(CompoundDirectory, AStorageBeyondWhatReadingAcceptsIsNotWritten) {
  ComPtr<ILockBytes> bytes;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes)), S_OK);
  ComPtr<IStorage> root;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), CreateNew | STGM_TRANSACTED, 0, OutPtr(root)), S_OK);
  for (int i = 0; i < 4097; ++i)
    ASSERT_EQ(PutStream(root.Get(), NumberedName(u'e', std::size_t(i)).c_str(), {}), S_OK);
  EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  // What the bytes held before, an empty file, still opens.
  ComPtr<IStorage> before;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                       OutPtr(before)),
            S_OK);
  EXPECT_EQ(CountElements(before.Get()), 0u);
}

}  // namespace
