// A host built separately calls through the vtable by slot number; these tests call the same
// slots through plain function pointers, so a reordered or missing member shows.
#include "platform/com/Stream.h"

#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"

namespace {

template <class Fn>
Fn Slot(void* object, int index) {
  void** vtable = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(vtable[index]);
}

using ReadFn = HRESULT (*)(void*, void*, ULONG, ULONG*);
using WriteFn = HRESULT (*)(void*, const void*, ULONG, ULONG*);
using SeekFn = HRESULT (*)(void*, LARGE_INTEGER, DWORD, ULARGE_INTEGER*);
using SetSizeFn = HRESULT (*)(void*, ULARGE_INTEGER);
using CopyToFn = HRESULT (*)(void*, IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*);
using CommitFn = HRESULT (*)(void*, DWORD);
using RevertFn = HRESULT (*)(void*);
using LockFn = HRESULT (*)(void*, ULARGE_INTEGER, ULARGE_INTEGER, DWORD);
using StatFn = HRESULT (*)(void*, STATSTG*, DWORD);
using CloneFn = HRESULT (*)(void*, IStream**);
using AddRefFn = ULONG (*)(void*);
using QueryFn = HRESULT (*)(void*, REFIID, void**);
using CreateFn = HRESULT (*)(void*, IUnknown*, REFIID, void**);
using LockServerFn = HRESULT (*)(void*, BOOL);

class CPlain : public ComObjectRoot, public IUnknown {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CPlain)
  ONDREL_INTERFACE_ENTRY(IUnknown)
  ONDREL_END_INTERFACE_TABLE()

 protected:
  ~CPlain() = default;
};

}  // namespace

TEST(InterfaceLayout, StreamMembersSitInTheVtableSlotsHostsCallThrough) {
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream)), S_OK);
  void* s = stream.Get();

  ULONG count = 0;
  ASSERT_EQ(Slot<WriteFn>(s, 4)(s, "abcdef", 6, &count), S_OK);
  EXPECT_EQ(count, 6u);
  LARGE_INTEGER move;
  move.QuadPart = 1;
  ULARGE_INTEGER at{};
  ASSERT_EQ(Slot<SeekFn>(s, 5)(s, move, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 1u);
  char buffer[8] = {};
  ASSERT_EQ(Slot<ReadFn>(s, 3)(s, buffer, 2, &count), S_OK);
  EXPECT_EQ(std::string(buffer, count), "bc");
  ULARGE_INTEGER size;
  size.QuadPart = 4;
  ASSERT_EQ(Slot<SetSizeFn>(s, 6)(s, size), S_OK);

  ComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(target)), S_OK);
  ULARGE_INTEGER copied{}, written{};
  size.QuadPart = 100;
  ASSERT_EQ(Slot<CopyToFn>(s, 7)(s, target.Get(), size, &copied, &written), S_OK);
  EXPECT_EQ(copied.QuadPart, 1u);  // "d": the size was cut to 4 at position 3
  EXPECT_EQ(Slot<CommitFn>(s, 8)(s, STGC_DEFAULT), S_OK);
  EXPECT_EQ(Slot<RevertFn>(s, 9)(s), S_OK);
  EXPECT_EQ(Slot<LockFn>(s, 10)(s, size, size, 1), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Slot<LockFn>(s, 11)(s, size, size, 1), STG_E_INVALIDFUNCTION);
  STATSTG stat{};
  ASSERT_EQ(Slot<StatFn>(s, 12)(s, &stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 4u);
  IStream* clone = nullptr;
  ASSERT_EQ(Slot<CloneFn>(s, 13)(s, &clone), S_OK);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(Slot<AddRefFn>(clone, 1)(clone), 2u);
  EXPECT_EQ(Slot<AddRefFn>(clone, 2)(clone), 1u);  // Release
  void* unknown = nullptr;
  ASSERT_EQ(Slot<QueryFn>(clone, 0)(clone, IID_IUnknown, &unknown), S_OK);
  static_cast<IUnknown*>(unknown)->Release();
  clone->Release();
}

TEST(InterfaceLayout, ClassFactoryMembersFollowTheUnknownOnes) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CPlain>(IID_IClassFactory, OutVoid(factory)), S_OK);
  void* f = factory.Get();
  const LONG locksBefore = CurrentComModule().LockCount();
  ASSERT_EQ(Slot<LockServerFn>(f, 4)(f, TRUE), S_OK);
  EXPECT_EQ(CurrentComModule().LockCount(), locksBefore + 1);
  ASSERT_EQ(Slot<LockServerFn>(f, 4)(f, FALSE), S_OK);
  void* object = nullptr;
  ASSERT_EQ(Slot<CreateFn>(f, 3)(f, nullptr, IID_IUnknown, &object), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
}
