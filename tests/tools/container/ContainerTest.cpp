// The container's own behaviour: applying the positions a control reports, leaving the host's
// quit request alone, freeing data media, and failing cleanly when a control cannot be made.
#include <gtest/gtest.h>

#include "platform/com/Memory.h"
#include "tests/component/RecordingControl.h"
#include "tools/container/Container.h"

namespace {

// Release only counts and never deletes, so an instance can live on the stack and its count be
// read afterwards. The initial 1 is the test's own reference.
class CountingUnknown : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  ULONG refs = 1;
};

// Takes the place of a module's class object function and refuses every class, clearing the out
// pointer as COM asks on failure.
HRESULT NoClassObject(REFCLSID, REFIID, void** ppv) {
  *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

TEST(SpectrelContainer, ReportedPositionIsAppliedBackOnlyWhenAsked) {
  for (bool apply : {true, false}) {
    SpectrelContainer container(400, 300);
    ComPtr<IUnknown> unknown;
    RecordingControl* control = nullptr;
    ASSERT_EQ(CreateRecordingControl(&unknown, &control), S_OK);
    ASSERT_EQ(container.Attach(unknown.Get()), S_OK);
    ASSERT_EQ(container.Embed(), S_OK);
    ASSERT_EQ(container.Activate({10, 10, 210, 110}), S_OK);
    container.SetApplyPositionChanges(apply);
    // The control was activated at 200 by 100 and now reports 90 - 10 = 80 by 60 - 10 = 50. The
    // window takes the new size only when changes are applied.
    control->ReportPositionToSite({10, 10, 90, 60});
    ASSERT_EQ(container.Record().positionChanges.size(), 1u);
    RECT client{};
    GetClientRect(container.ControlWindow(), &client);
    EXPECT_EQ(client.right, apply ? 80 : 200) << apply;
    EXPECT_EQ(client.bottom, apply ? 50 : 100) << apply;
    EXPECT_EQ(container.Position().right, 90);  // the site's own idea of the position follows
    container.Close();
  }
}

TEST(SpectrelContainer, PumpingLeavesQuitRequestForHostLoop) {
  SpectrelContainer container(100, 100);
  PostMessage(container.ParentWindow(), WM_USER, 0, 0);
  PostQuitMessage(7);
  // Only the WM_USER message is counted; the quit request must still be pending afterwards.
  EXPECT_EQ(container.PumpMessages(), 1);
  MSG msg{};
  // GetMessage returns 0 for WM_QUIT, whose wParam carries the exit code 7.
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST(SpectrelContainer, ReleaseMediumFreesWhatTheMediumHolds) {
  STGMEDIUM global{};
  global.tymed = TYMED_HGLOBAL;
  global.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(global.hGlobal, nullptr);
  // Keeps the handle, so that the block can still be queried once the medium has been reset.
  HGLOBAL block = global.hGlobal;
  ReleaseMedium(&global);
  EXPECT_EQ(global.tymed, TYMED_NULL);
  EXPECT_EQ(GlobalSize(block), 0u) << "the block should be gone";

  CountingUnknown owner;
  STGMEDIUM owned{};
  owned.tymed = TYMED_HGLOBAL;
  owned.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
  owned.pUnkForRelease = &owner;
  // This second reference belongs to the medium. ReleaseMedium gives it back through
  // pUnkForRelease, taking the count from 2 to 1.
  owner.AddRef();
  block = owned.hGlobal;
  ReleaseMedium(&owned);
  EXPECT_EQ(owner.refs, 1u);
  EXPECT_EQ(GlobalSize(block), 16u) << "a medium with an owner is the owner's to free";
  // The owner here only counts, so the test frees the block itself.
  GlobalFree(block);
}

TEST(SpectrelContainer, MissingClassFailsWithoutControl) {
  SpectrelContainer container(100, 100);
  EXPECT_EQ(container.Create(&NoClassObject, CLSID_RecordingControl), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(container.Control(), nullptr);
  EXPECT_EQ(container.Embed(), E_NOINTERFACE);
  EXPECT_EQ(container.Activate({0, 0, 10, 10}), E_NOINTERFACE);
  EXPECT_EQ(container.Close(), S_OK);
}

}  // namespace
