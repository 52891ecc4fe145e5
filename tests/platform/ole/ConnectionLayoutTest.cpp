// A host built separately calls connection points by vtable slot; these tests call the slots
// through plain function pointers, so a reordered or missing member shows.
#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "platform/ole/ConnectionPoint.h"

namespace {

inline constexpr IID IID_ILayoutEvents = {0x5E1F0003, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

template <class Fn>
Fn Slot(void* object, int index) {
  // An interface pointer points at its vtable pointer, so the first dereference yields the slot
  // array. Slots 0 to 2 are QueryInterface, AddRef and Release, so an interface's own members
  // count from 3. The caller must pass the exact interface pointer, since each interface base has
  // its own vtable.
  void** vtable = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(vtable[index]);
}

class LayoutSource : public ComObjectRoot, public ConnectionPointContainerImpl {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(LayoutSource)
  ONDREL_INTERFACE_ENTRY(IConnectionPointContainer)
  ONDREL_END_INTERFACE_TABLE()
  LayoutSource() { RegisterConnectionPoint(&point); }
  ConnectionPoint point{this, IID_ILayoutEvents};

 protected:
  ~LayoutSource() { point.UnadviseAll(); }
};

// Lives on the stack, so its counts are constants and Release never deletes. It answers any
// interface request with itself, which lets Advise accept it for IID_ILayoutEvents.
struct AnySink : IUnknown {
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = this;
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};

TEST(ConnectionLayout, ContainerPointAndEnumeratorMembersSitInTheirSlots) {
  ComObject<LayoutSource>* created = nullptr;
  ASSERT_EQ(ComObject<LayoutSource>::CreateInstance(&created), S_OK);
  // The cast to the interface comes before the conversion to void*, because LayoutSource has
  // several bases and Slot needs the address of the container part.
  ComPtr<IConnectionPointContainer> container(static_cast<IConnectionPointContainer*>(created));
  void* c = container.Get();

  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, IEnumConnectionPoints**)>(c, 3)(c, &points), S_OK);
  points->Release();
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, REFIID, IConnectionPoint**)>(c, 4)(c, IID_ILayoutEvents, &point), S_OK);
  ComPtr<IConnectionPoint> held;
  held.Attach(point);
  void* p = point;

  IID iid{};
  ASSERT_EQ(Slot<HRESULT (*)(void*, IID*)>(p, 3)(p, &iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_ILayoutEvents));
  IConnectionPointContainer* owner = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, IConnectionPointContainer**)>(p, 4)(p, &owner), S_OK);
  EXPECT_EQ(owner, container.Get());
  owner->Release();
  AnySink sink;
  DWORD cookie = 0;
  ASSERT_EQ(Slot<HRESULT (*)(void*, IUnknown*, DWORD*)>(p, 5)(p, &sink, &cookie), S_OK);
  IEnumConnections* connections = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, IEnumConnections**)>(p, 7)(p, &connections), S_OK);
  void* e = connections;
  EXPECT_EQ(Slot<HRESULT (*)(void*, ULONG)>(e, 4)(e, 1), S_OK);  // Skip
  // The point has one connection, so Skip(1) reaches the end. Without this Reset the clone would
  // start there too and its Next would find nothing.
  EXPECT_EQ(Slot<HRESULT (*)(void*)>(e, 5)(e), S_OK);             // Reset
  IEnumConnections* clone = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, IEnumConnections**)>(e, 6)(e, &clone), S_OK);
  CONNECTDATA data{};
  ULONG fetched = 0;
  ASSERT_EQ(Slot<HRESULT (*)(void*, ULONG, CONNECTDATA*, ULONG*)>(clone, 3)(clone, 1, &data, &fetched), S_OK);
  EXPECT_EQ(data.dwCookie, cookie);
  data.pUnk->Release();
  clone->Release();
  connections->Release();
  // Disconnecting comes last: the enumerator needed a live connection, and the stack sink is
  // destroyed before held and container let go of the point.
  EXPECT_EQ(Slot<HRESULT (*)(void*, DWORD)>(p, 6)(p, cookie), S_OK);  // Unadvise
}

}  // namespace
