// Running out of memory inside the platform's streams and storages: each call reports it with its
// own status and leaves nothing half made. Allocations fail on demand, only around the call under
// test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Memory.h"
#include "platform/com/Stream.h"
#include "platform/ole/Storage.h"
#include "tests/ReplacedOperatorNew.h"

namespace {
std::atomic<bool> g_failing{false};
}  // namespace

void* TestAllocate(std::size_t size, std::size_t alignment) {
  return g_failing ? nullptr : replaced_new::Allocate(size, alignment);
}

namespace {

// Runs call with every allocation failing.
template <class Call>
HRESULT WithoutMemory(Call call) {
  g_failing = true;
  const HRESULT hr = call();
  g_failing = false;
  return hr;
}

constexpr DWORD CreateNew = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

TEST(OutOfMemory, StreamsAndStoragesReportItWithTheirOwnStatusAndMakeNothing) {
  // What the calls work on is made while memory lasts.
  ComPtr<IStream> full;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(full)), S_OK);
  const std::vector<BYTE> bytes(100, 7);
  ASSERT_EQ(WriteExactly(full.Get(), bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
  ComPtr<IStorage> storage;
  ASSERT_EQ(StgCreateDocfile(nullptr, CreateNew, 0, OutPtr(storage)), S_OK);
  ComPtr<IStream> inner;
  ASSERT_EQ(storage->CreateStream(u"a", CreateNew & ~STGM_CREATE, 0, 0, OutPtr(inner)), S_OK);
  const std::string path = ::testing::TempDir() + "ondrel-out-of-memory";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  IStream* made = nullptr;
  EXPECT_EQ(WithoutMemory([&] { return CreateStreamOnHGlobal(nullptr, TRUE, &made); }), E_OUTOFMEMORY);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(WithoutMemory([&] { return CreateStreamOnFile(path.c_str(), STGM_READ, &made); }), E_OUTOFMEMORY);
  EXPECT_EQ(made, nullptr);
  std::vector<BYTE> contents;
  EXPECT_EQ(WithoutMemory([&] { return ReadStreamContents(full.Get(), &contents); }), E_OUTOFMEMORY);
  EXPECT_TRUE(contents.empty());

  IStorage* madeStorage = nullptr;
  EXPECT_EQ(WithoutMemory([&] { return StgCreateDocfile(nullptr, CreateNew, 0, &madeStorage); }),
            STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(madeStorage, nullptr);
  EXPECT_EQ(WithoutMemory([&] { return storage->CreateStream(u"b", CreateNew & ~STGM_CREATE, 0, 0, &made); }),
            STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(made, nullptr);
  IEnumSTATSTG* elements = nullptr;
  EXPECT_EQ(WithoutMemory([&] { return storage->EnumElements(0, nullptr, 0, &elements); }), STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(elements, nullptr);
  ULONG written = 0;
  EXPECT_EQ(WithoutMemory([&] { return inner->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); }),
            STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);

  // Nothing was left behind: the storage holds its one stream, which is still empty.
  ComPtr<IEnumSTATSTG> listed;
  ASSERT_EQ(storage->EnumElements(0, nullptr, 0, OutPtr(listed)), S_OK);
  STATSTG stat{};
  ULONG fetched = 0;
  ASSERT_EQ(listed->Next(1, &stat, &fetched), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 0u);
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(listed->Next(1, &stat, &fetched), S_FALSE);
  std::remove(path.c_str());
}

}  // namespace
