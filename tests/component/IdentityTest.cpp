// The control's identity as containers meet it: every interface of the class's list, asked from
// every other one, is the same interface pointer the identity gives and leads back to that
// identity, alone and aggregated; interfaces outside the list are refused; no query keeps a
// reference.
#include <gtest/gtest.h>

#include <vector>

#include "component/Spectrel2.h"
#include "component/CountingOuter.h"
#include "platform/ole/ConnectionPoint.h"

namespace {

struct NamedIid {
  const char* name;
  const IID* iid;
};

// The class's interface list, the connection-point container included.
const NamedIid kListed[] = {
    {"ISpectrel2", &IID_ISpectrel2},
    {"IDispatch", &IID_IDispatch},
    {"ISpectrel2Levels", &IID_ISpectrel2Levels},
    {"IViewObjectEx", &IID_IViewObjectEx},
    {"IViewObject2", &IID_IViewObject2},
    {"IViewObject", &IID_IViewObject},
    {"IOleInPlaceObjectWindowless", &IID_IOleInPlaceObjectWindowless},
    {"IOleInPlaceObject", &IID_IOleInPlaceObject},
    {"IOleWindow", &IID_IOleWindow},
    {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject},
    {"IOleControl", &IID_IOleControl},
    {"IOleObject", &IID_IOleObject},
    {"IPersistStreamInit", &IID_IPersistStreamInit},
    {"IPersist", &IID_IPersist},
    {"IConnectionPointContainer", &IID_IConnectionPointContainer},
    {"IPersistStorage", &IID_IPersistStorage},
    {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages},
    {"IQuickActivate", &IID_IQuickActivate},
    {"IDataObject", &IID_IDataObject},
    {"IProvideClassInfo2", &IID_IProvideClassInfo2},
    {"IProvideClassInfo", &IID_IProvideClassInfo},
    {"IObjectSafety", &IID_IObjectSafety},
};

// Interfaces a container may try that the class does not list.
const IID kNotListed[] = {
    MakeOleGuid(0x00000109),  // IPersistStream
    MakeOleGuid(0x00000119),  // IOleInPlaceSite
    MakeOleGuid(0x0000010B),  // IStorage
    {0xDEADBEEF, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
};

// Checks the whole list against identity: each face from the identity, then every face from
// every other face, and the way back.
void ExpectOneIdentity(IUnknown* identity) {
  std::vector<IUnknown*> faces;
  for (const NamedIid& entry : kListed) {
    IUnknown* face = nullptr;
    ASSERT_EQ(identity->QueryInterface(*entry.iid, reinterpret_cast<void**>(&face)), S_OK) << entry.name;
    ASSERT_NE(face, nullptr) << entry.name;
    faces.push_back(face);
  }
  for (size_t from = 0; from < faces.size(); ++from) {
    IUnknown* back = nullptr;
    ASSERT_EQ(faces[from]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, identity) << kListed[from].name << " leads to another identity";
    back->Release();
    for (size_t to = 0; to < faces.size(); ++to) {
      IUnknown* reached = nullptr;
      ASSERT_EQ(faces[from]->QueryInterface(*kListed[to].iid, reinterpret_cast<void**>(&reached)), S_OK)
          << kListed[from].name << " -> " << kListed[to].name;
      EXPECT_EQ(reached, faces[to]) << kListed[from].name << " -> " << kListed[to].name;
      reached->Release();
    }
    for (const IID& missing : kNotListed) {
      void* none = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(faces[from]->QueryInterface(missing, &none), E_NOINTERFACE) << kListed[from].name;
      EXPECT_EQ(none, nullptr) << kListed[from].name;
    }
  }
  for (IUnknown* face : faces) face->Release();
}

class ControlIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    baselineObjects = CurrentComModule().ObjectCount();
    ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
  }
  void TearDown() override { EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "a control leaked"; }

  LONG baselineObjects = 0;
  ComPtr<IClassFactory> factory;
};

TEST_F(ControlIdentity, EveryListedInterfaceReachesEveryOtherWithOneIdentityWhenAlone) {
  IUnknown* control = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control)), S_OK);
  ExpectOneIdentity(control);
  EXPECT_EQ(control->Release(), 0u) << "a query kept a reference";
}

TEST_F(ControlIdentity, EveryListedInterfaceReachesEveryOtherWithOneIdentityWhenAggregated) {
  CountingOuter outer;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_EQ(outer.refs, 1u) << "creating the aggregate must not count on its outer object";
  // The outer object is the identity; the inner unknown is not one of the faces.
  ExpectOneIdentity(&outer);
  // The inner unknown hands out the same faces as the outer object, never itself.
  for (const NamedIid& entry : kListed) {
    IUnknown* viaInner = nullptr;
    IUnknown* viaOuter = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(*entry.iid, reinterpret_cast<void**>(&viaInner)), S_OK) << entry.name;
    ASSERT_EQ(outer.QueryInterface(*entry.iid, reinterpret_cast<void**>(&viaOuter)), S_OK) << entry.name;
    EXPECT_EQ(viaInner, viaOuter) << entry.name;
    EXPECT_NE(viaInner, outer.inner) << entry.name;
    viaInner->Release();
    viaOuter->Release();
  }
  EXPECT_EQ(outer.refs, 1u) << "a query kept a reference on the outer object";
  EXPECT_EQ(outer.addRefs, outer.releases);
  EXPECT_EQ(outer.inner->Release(), 0u);
}

}  // namespace
