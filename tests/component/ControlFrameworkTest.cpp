// The control framework driven as a container drives it: through the standard interfaces of a
// small test control, hosted by the project's container.
#include <gtest/gtest.h>

#include <cstring>

#include "component/Spectrel2.h"
#include "platform/com/Memory.h"
#include "platform/ole/Himetric.h"
#include "tests/component/RecordingControlFixture.h"
#include "tools/container/Container.h"

namespace {

// Compares edge by edge because RECT has no equality operator of its own. Callers wrap it in
// EXPECT_TRUE, so a failure shows false and not the differing edges.
bool RectEquals(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A client site that offers nothing for in-place activation and counts its references.
class PlainClientSite : public IOleClientSite {
 public:
  // Counts the query before looking at the interface asked for, so refused queries count too. That
  // lets a test prove that the control really asked for in-place support. A refusal clears the out
  // pointer and takes no reference; a success takes one that the caller must release.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    ++queries;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
      *ppv = static_cast<IOleClientSite*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Only lowers the count and deletes nothing, because the site lives on the test's stack. The
  // control must therefore have let go of it before the test returns.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(SaveObject)() override { return S_OK; }
  STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHOD(GetContainer)(IOleContainer**) override { return E_NOINTERFACE; }
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }
  // Starts at 1 for the test's own hold on the site, so whatever is above 1 is held by the
  // control.
  ULONG refs = 1;
  int queries = 0;
};

class ControlFrameworkTest : public RecordingControlFixture {
 protected:
  // The assertions here leave only this helper and not the test that called it, which is why tests
  // that go on to use the window handle check it again. The default position is 200 × 150 pixels,
  // away from the parent's origin.
  void EmbedAndActivate(const RECT& position = {10, 20, 210, 170}) {
    ASSERT_EQ(container.Embed(), S_OK);
    ASSERT_EQ(container.Activate(position), S_OK);
  }
};

TEST_F(ControlFrameworkTest, InPlaceActivationCreatesChildWindowWithClassSettings) {
  EmbedAndActivate({10, 20, 210, 170});
  HWND window = container.ControlWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(GetParent(window), container.ParentWindow());
  // The whole style word is compared, so a missing bit fails as surely as an extra one. The class
  // style below is checked the same way.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)), 0x56000000u);
  EXPECT_EQ(GetClassLong(window, GCL_STYLE), 0xBu);
  // A window class may name a system colour in place of a brush; the colour index is then passed
  // plus one, so that index 0 is not taken for "no brush".
  EXPECT_EQ(GetClassLong(window, GCLP_HBRBACKGROUND), static_cast<DWORD>(COLOR_WINDOW + 1));
  RECT placed{};
  // GetWindowRect answers in screen coordinates while the position is relative to the parent, so
  // the match below also needs the parent's client area to start at the screen's origin.
  ASSERT_TRUE(GetWindowRect(window, &placed));
  EXPECT_TRUE(RectEquals(placed, RECT{10, 20, 210, 170}));
  EXPECT_TRUE(RectEquals(control->PositionRect(), RECT{10, 20, 210, 170}));
  EXPECT_TRUE(control->IsInPlaceActive());
  EXPECT_EQ(container.Record().inPlaceActivations, 1);
  // The recording control keeps one status for each activation attempt. A single S_OK means that
  // the hook ran once, after a successful activation.
  ASSERT_EQ(control->activations.size(), 1u);
  EXPECT_EQ(control->activations[0], S_OK);
}

TEST_F(ControlFrameworkTest, DeactivationRunsHookWhileWindowExistsThenDestroysIt) {
  EmbedAndActivate();
  // The handle is taken before deactivation because the container reports null afterwards; the old
  // value is what lets IsWindow show that the window is really gone.
  HWND window = container.ControlWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(container.Deactivate(), S_OK);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(container.ControlWindow(), nullptr);
  EXPECT_FALSE(control->IsInPlaceActive());
  EXPECT_EQ(control->deactivations, 1);
  // Noted by the hook while it ran. It would be false if the window were destroyed first, and a
  // control could then no longer free what it ties to its window.
  EXPECT_TRUE(control->windowAtDeactivation);
  EXPECT_EQ(container.Record().inPlaceDeactivations, 1);
  // A second activation makes a new window.
  ASSERT_EQ(container.Activate({0, 0, 100, 60}), S_OK);
  EXPECT_NE(container.ControlWindow(), nullptr);
  // The record is not cleared between the two activations, so the second one brings it to two.
  EXPECT_EQ(control->activations.size(), 2u);
}

TEST_F(ControlFrameworkTest, ParentDestroyedWhileActiveLeavesNoDanglingWindow) {
  EmbedAndActivate();
  HWND window = container.ControlWindow();
  ASSERT_NE(window, nullptr);
  // Destroying a parent destroys its children too, so the control loses its window without having
  // been asked to deactivate. It has to forget the handle by itself, and the later Deactivate must
  // still succeed and clear the active state although no window is left.
  DestroyWindow(container.ParentWindow());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(container.ControlWindow(), nullptr);
  EXPECT_EQ(container.Deactivate(), S_OK);
  EXPECT_FALSE(control->IsInPlaceActive());
}

TEST_F(ControlFrameworkTest, ActivationWithoutUsableSiteFailsAndMakesNoWindow) {
  // No client site at all.
  auto object = container.Query<IOleObject>();
  // Embed has not been called and the verb passes no site either, so there is nothing to activate
  // in. The status differs from the E_FAIL given for a site that exists but refuses in-place
  // activation.
  EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, -1, nullptr, nullptr), E_UNEXPECTED);
  EXPECT_EQ(container.ControlWindow(), nullptr);
  // The hook still hears of the attempt, with the framework's failure.
  ASSERT_EQ(control->activations.size(), 1u);
  EXPECT_EQ(control->activations[0], E_UNEXPECTED);
}

// Follows the site's count through a failed activation: 1 for the test, 2 once the control holds
// it as client site, still 2 after the refusal, and 1 again when the site is set to null.
TEST_F(ControlFrameworkTest, SiteWithoutInPlaceSupportIsRefusedAndReleased) {
  PlainClientSite site;
  auto object = container.Query<IOleObject>();
  ASSERT_EQ(object->SetClientSite(&site), S_OK);
  EXPECT_EQ(site.refs, 2u);
  EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, -1, nullptr, nullptr), E_FAIL);
  EXPECT_GT(site.queries, 0);
  EXPECT_EQ(container.ControlWindow(), nullptr);
  EXPECT_FALSE(control->IsInPlaceActive());
  EXPECT_EQ(site.refs, 2u) << "a failed query must leave no reference behind";
  ASSERT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
  // Must come before the test ends: the site is a local object, and a control still holding it
  // would later call Release on dead memory.
  ASSERT_EQ(object->SetClientSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 1u);
}

TEST_F(ControlFrameworkTest, UIActivationRegistersActiveObjectWithFrameAndUndoesIt) {
  EmbedAndActivate();
  // Being active in place does not by itself make the control UI active; that takes the separate
  // verb below.
  EXPECT_FALSE(control->IsUIActive());
  auto object = container.Query<IOleObject>();
  // The verb is sent straight to the object, with the site, parent and position the container
  // already uses, because container.Activate leaves the control short of UI activation.
  ASSERT_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, container.ClientSite(), -1,
                           container.ParentWindow(), &container.Position()),
            S_OK);
  EXPECT_TRUE(control->IsUIActive());
  EXPECT_EQ(container.Record().uiActivations, 1);
  auto active = container.Query<IOleInPlaceActiveObject>();
  // Compared by pointer: the frame must have been given the same interface pointer that a query on
  // the control returns.
  EXPECT_EQ(container.Record().activeObject, active.Get());
  // One call undoes both levels of activation. The frame's active object has to be null
  // afterwards, or the frame would go on using a control that is no longer active.
  ASSERT_EQ(container.Deactivate(), S_OK);
  EXPECT_EQ(container.Record().uiDeactivations, 1);
  EXPECT_EQ(container.Record().activeObject, nullptr);
}

// An extent the container asks for, and the one the control keeps.
struct ExtentCase {
  SIZEL requested;
  SIZEL stored;
};

// Sets each requested extent and checks the one the control then gives back.
template <std::size_t N>
void ExpectStoredExtents(IOleObject* object, const ExtentCase (&cases)[N]) {
  for (const ExtentCase& c : cases) {
    SIZEL request = c.requested;
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &request), S_OK);
    SIZEL stored{};
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &stored), S_OK);
    EXPECT_EQ(stored.cx, c.stored.cx) << c.requested.cx << " x " << c.requested.cy;
    EXPECT_EQ(stored.cy, c.stored.cy) << c.requested.cx << " x " << c.requested.cy;
    EXPECT_GE(HimetricToPixels(stored.cx, 96), 80);
    EXPECT_GE(HimetricToPixels(stored.cy, 96), 50);
  }
}

// Extents the container sets pass the minimum size (80 × 50 pixels at 96 pixels per inch).
TEST_F(ControlFrameworkTest, ExtentsBelowMinimumSizeAreRaisedPerDimension) {
  const ExtentCase cases[] = {
      {{5292, 2646}, {5292, 2646}},   // 200 × 100 pixels: kept exactly
      {{1323, 529}, {2117, 1323}},    // 50 × 20: both raised
      {{2090, 1296}, {2117, 1323}},   // 79 × 49: both raised
      {{2117, 1323}, {2117, 1323}},   // exactly 80 × 50: kept
      {{2646, 265}, {2646, 1323}},    // only the height is short
      {{-500, 0}, {2117, 1323}},      // nonsense is raised too
  };
  auto object = container.Query<IOleObject>();
  ExpectStoredExtents(object.Get(), cases);
  SIZEL any{3000, 3000};
  EXPECT_EQ(object->SetExtent(DVASPECT_ICON, &any), DV_E_DVASPECT);
  EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);
  EXPECT_EQ(object->GetExtent(DVASPECT_ICON, &any), DV_E_DVASPECT);
}

// Extents beyond 8192 pixels a side (216747 HIMETRIC at 96 pixels per inch) come down to it: the
// window's store follows the extent.
TEST_F(ControlFrameworkTest, ExtentsBeyondTheLargestAreLoweredPerDimension) {
  const ExtentCase cases[] = {
      {{216747, 216747}, {216747, 216747}},     // exactly 8192 × 8192: kept
      {{216760, 2646}, {216747, 2646}},         // 8193 wide
      {{2646, 11500000}, {2646, 216747}},       // 434 646 high
      {{0x7FFFFFFF, 0x7FFFFFFF}, {216747, 216747}},
  };
  auto object = container.Query<IOleObject>();
  ExpectStoredExtents(object.Get(), cases);
  // Active, the window fits the lowered extent.
  EmbedAndActivate({0, 0, 600, 300});
  SIZEL tall{15875, 11500000};
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &tall), S_OK);
  ASSERT_EQ(control->FitPositionToExtent(control->PositionRect()), S_OK);
  RECT client{};
  GetClientRect(container.ControlWindow(), &client);
  EXPECT_EQ(client.right, 600);
  EXPECT_EQ(client.bottom, 8192);
}

TEST_F(ControlFrameworkTest, MinimumSizeFollowsScreenResolution) {
  // At 120 pixels per inch the same pixel minimum is a smaller physical size: 80 × 2540 / 120
  // gives 1693 and 50 × 2540 / 120 gives 1058. The request of 1000 lies below both, so both
  // dimensions are raised.
  GdiSetScreenResolution(120, 120);
  auto object = container.Query<IOleObject>();
  SIZEL request{1000, 1000};
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &request), S_OK);
  SIZEL stored{};
  object->GetExtent(DVASPECT_CONTENT, &stored);
  EXPECT_EQ(stored.cx, MulDiv(80, 2540, 120));
  EXPECT_EQ(stored.cy, MulDiv(50, 2540, 120));
  // The resolution is a global setting and not part of the fixture's control, so it is put back
  // for the tests that run after this one.
  GdiSetScreenResolution(96, 96);
}

TEST_F(ControlFrameworkTest, PositionFitResizesWindowAndTellsSite) {
  EmbedAndActivate({10, 20, 130, 80});  // 120 × 60
  // With the container told not to apply position changes, the new window size checked below has
  // to come from the control itself.
  container.SetApplyPositionChanges(false);
  auto object = container.Query<IOleObject>();
  SIZEL extent{2646, 1323};  // 100 × 50 pixels at 96
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  ASSERT_EQ(control->FitPositionToExtent(control->PositionRect()), S_OK);
  ASSERT_EQ(container.Record().positionChanges.size(), 1u);
  // The extent converts to 100 × 50 pixels, and the top left corner stays where it was: 10 + 100 =
  // 110 and 20 + 50 = 70. The site, the stored position and the window must all agree on this.
  EXPECT_TRUE(RectEquals(container.Record().positionChanges[0], RECT{10, 20, 110, 70}));
  EXPECT_TRUE(RectEquals(control->PositionRect(), RECT{10, 20, 110, 70}));
  RECT client{};
  GetClientRect(container.ControlWindow(), &client);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 50);
  // Already fitting: nothing more is reported.
  ASSERT_EQ(control->FitPositionToExtent(control->PositionRect()), S_OK);
  EXPECT_EQ(container.Record().positionChanges.size(), 1u);
}

TEST_F(ControlFrameworkTest, SetObjectRectsMovesAndSizesWindow) {
  EmbedAndActivate();
  auto inPlace = container.Query<IOleInPlaceObject>();
  // Differs from the default position in origin and in size (300 × 200 against 200 × 150), so a
  // move without a resize would fail, and so would a resize without a move.
  RECT pos{30, 40, 330, 240};
  ASSERT_EQ(inPlace->SetObjectRects(&pos, &pos), S_OK);
  RECT placed{};
  GetWindowRect(container.ControlWindow(), &placed);
  EXPECT_TRUE(RectEquals(placed, pos));
  EXPECT_EQ(inPlace->SetObjectRects(nullptr, &pos), E_POINTER);
}

TEST_F(ControlFrameworkTest, ContainerDrawsViewIntoBoundsAtOffset) {
  ASSERT_EQ(container.Embed(), S_OK);
  HRESULT status = E_FAIL;
  // The control is embedded but not active, so it draws without a window of its own. The bounds
  // start at an offset inside the bitmap, which shows up a control that draws from 0,0 or spills
  // over its left or top edge.
  HBITMAP bitmap = container.DrawViewToBitmap(400, 300, {100, 50, 400, 250}, &status);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(status, S_OK);
  ASSERT_EQ(control->draws.size(), 1u);
  EXPECT_TRUE(RectEquals(control->draws[0].bounds, RECT{100, 50, 400, 250}));
  GdiPixels pixels{};
  ASSERT_TRUE(GdiGetPixels(bitmap, &pixels));
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      bool inside = x >= 100 && x < 400 && y >= 50 && y < 250;
      // The recording control fills its bounds with red and the bitmap starts out as zeros, so
      // each pixel tells whether it was drawn. The stride counts pixels, not bytes. ASSERT stops
      // at the first wrong pixel, where EXPECT could report up to 120000 of them.
      ASSERT_EQ(pixels.bits[y * pixels.stride + x], inside ? 0xFF0000u : 0u) << x << "," << y;
    }
  DeleteObject(bitmap);
}

TEST_F(ControlFrameworkTest, DrawRejectsOtherAspectsAndMissingBounds) {
  auto view = container.Query<IViewObject>();
  HDC dc = CreateCompatibleDC(nullptr);
  RECTL bounds{0, 0, 10, 10};
  EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), DV_E_DVASPECT);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, nullptr, nullptr, nullptr, 0),
            E_INVALIDARG);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0),
            E_INVALIDARG);
  // No draw was recorded, so the aspect, the bounds and the device context are all checked before
  // the control's own draw handler is called.
  EXPECT_TRUE(control->draws.empty());
  DeleteDC(dc);
}

TEST_F(ControlFrameworkTest, PaintMessageEndsInDrawHandlerOnWindowBackingStore) {
  container.ShowParentWindow();  // hidden windows are not painted
  EmbedAndActivate({0, 0, 120, 90});
  container.PumpMessages();
  // The pump above has already handled the paint that activation caused. Clearing the record only
  // now leaves exactly one draw to expect from the explicit InvalidateRect.
  control->draws.clear();
  HWND window = container.ControlWindow();
  InvalidateRect(window, nullptr, FALSE);
  container.PumpMessages();
  ASSERT_EQ(control->draws.size(), 1u);
  EXPECT_TRUE(RectEquals(control->draws[0].bounds, RECT{0, 0, 120, 90}));
  GdiPixels pixels{};
  ASSERT_TRUE(GdiGetPixels(UserGetWindowBitmap(window), &pixels));
  EXPECT_EQ(pixels.bits[0], 0xFF0000u);
  // The last pixel of the 120 × 90 window: row 89, column 119. Together with the first pixel it
  // shows that the fill reached both far corners.
  EXPECT_EQ(pixels.bits[89 * pixels.stride + 119], 0xFF0000u);
}

TEST_F(ControlFrameworkTest, ViewChangeGoesToSinkOnlyWhileNotActive) {
  ASSERT_EQ(container.Embed(), S_OK);
  // Embedding alone is enough for the container's sink to hear of view changes; no activation has
  // happened yet.
  control->FireViewChange();
  EXPECT_EQ(container.Record().viewChanges, 1);
  EXPECT_EQ(container.Record().lastViewAspect, DVASPECT_CONTENT);
  EXPECT_EQ(container.Record().lastViewIndex, -1);
  container.ShowParentWindow();
  ASSERT_EQ(container.Activate({0, 0, 100, 60}), S_OK);
  // The count is read after activation, so that notices sent while activating do not disturb the
  // comparison.
  int before = container.Record().viewChanges;
  control->FireViewChange();
  EXPECT_EQ(container.Record().viewChanges, before);
  // Instead the window is repainted.
  control->draws.clear();
  container.PumpMessages();
  EXPECT_FALSE(control->draws.empty());
}

TEST_F(ControlFrameworkTest, ViewAdviseHonoursOnlyOnceAndPrimeFirst) {
  auto view = container.Query<IViewObject>();
  auto sink = ComPtr<IAdviseSink>();
  // The container's site object also serves as the advise sink. Embed is not called here, so the
  // connections made by this test are the only source of view changes.
  ASSERT_EQ(container.ClientSite()->QueryInterface(IID_IAdviseSink, OutVoid(sink)), S_OK);
  // Prime-first sends a notice during SetAdvise itself, and only-once ends the connection after a
  // single notice. Together they use the connection up before SetAdvise returns.
  ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, ADVF_ONLYONCE | ADVF_PRIMEFIRST, sink.Get()), S_OK);
  EXPECT_EQ(container.Record().viewChanges, 1);  // primed at once, and that was the one
  control->FireViewChange();
  EXPECT_EQ(container.Record().viewChanges, 1);
  DWORD aspects = 0, advf = 0;
  ComPtr<IAdviseSink> current;
  ASSERT_EQ(view->GetAdvise(&aspects, &advf, current.GetAddressOf()), S_OK);
  // A used-up connection is reported as success with a null sink, which also shows that the
  // control no longer holds the sink.
  EXPECT_EQ(current.Get(), nullptr);
  // Another aspect than content is not told about content changes.
  ASSERT_EQ(view->SetAdvise(DVASPECT_ICON, 0, sink.Get()), S_OK);
  control->FireViewChange();
  EXPECT_EQ(container.Record().viewChanges, 1);
  // A null sink removes the connection, so the control gives up its reference before the test
  // ends.
  view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
}

TEST_F(ControlFrameworkTest, WindowMessagesReachControlAfterFramework) {
  EmbedAndActivate({0, 0, 120, 90});
  HWND window = container.ControlWindow();
  // Activation sends messages of its own; they are dropped so that the search below sees only what
  // the injected clicks cause.
  control->messages.clear();
  UserInjectPointer(window, PointerAction::LeftDown, 5, 6, 1000);
  UserInjectPointer(window, PointerAction::LeftUp, 5, 6, 1010);
  container.PumpMessages();
  auto has = [&](UINT m) {
    for (UINT got : control->messages)
      if (got == m) return true;
    return false;
  };
  EXPECT_TRUE(has(WM_LBUTTONDOWN));
  EXPECT_TRUE(has(WM_LBUTTONUP));
  // Paint never reaches the control's own handlers: the framework draws.
  EXPECT_FALSE(has(WM_PAINT));

  auto windowless = container.Query<IOleInPlaceObjectWindowless>();
  LRESULT result = -1;
  // The status tells whether the control took the message: S_OK for the left button, which the
  // test control handles, and S_FALSE for the right button, which it does not. The result pointer
  // is required even for a message that would be handled.
  EXPECT_EQ(windowless->OnWindowMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(1, 2), &result), S_OK);
  EXPECT_EQ(windowless->OnWindowMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(1, 2), &result), S_FALSE);
  EXPECT_EQ(windowless->OnWindowMessage(WM_LBUTTONDOWN, 0, 0, nullptr), E_POINTER);
}

TEST_F(ControlFrameworkTest, ObjectReportsIdentityStatusAndUserTypes) {
  auto object = container.Query<IOleObject>();
  DWORD status = 0;
  ASSERT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 131473u);
  // An aspect without status bits of its own is no error: the call succeeds and sets the value to
  // 0, overwriting what the content aspect left there.
  ASSERT_EQ(object->GetMiscStatus(DVASPECT_ICON, &status), S_OK);
  EXPECT_EQ(status, 0u);
  CLSID clsid{};
  ASSERT_EQ(object->GetUserClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_RecordingControl));
  struct {
    DWORD form;
    const char16_t* expected;
  } names[] = {{USERCLASSTYPE_FULL, u"Recording Control Class"},
               {USERCLASSTYPE_SHORT, u"Recording Control Class"},
               {USERCLASSTYPE_APPNAME, u"TestModule"}};
  for (auto& n : names) {
    // The control allocates the string and the caller owns it, so each pass of the loop frees it
    // with CoTaskMemFree.
    LPOLESTR text = nullptr;
    ASSERT_EQ(object->GetUserType(n.form, &text), S_OK);
    EXPECT_EQ(std::u16string(text), std::u16string(n.expected));
    CoTaskMemFree(text);
  }
  LPOLESTR none = nullptr;
  EXPECT_EQ(object->GetUserType(99, &none), E_INVALIDARG);
  // Starts as a non-null dummy so that the check below proves EnumVerbs clears the out pointer
  // even when it reports that there are no verbs.
  IEnumOLEVERB* verbs = reinterpret_cast<IEnumOLEVERB*>(1);
  EXPECT_EQ(object->EnumVerbs(&verbs), OLEOBJ_E_NOVERBS);
  EXPECT_EQ(verbs, nullptr);
  IMoniker* moniker = nullptr;
  EXPECT_EQ(object->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker), E_NOTIMPL);
  EXPECT_EQ(object->SetColorScheme(nullptr), E_NOTIMPL);
  EXPECT_EQ(object->DoVerb(OLEIVERB_OPEN, nullptr, nullptr, -1, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(object->DoVerb(-99, nullptr, nullptr, -1, nullptr, nullptr), E_NOTIMPL);
}

TEST_F(ControlFrameworkTest, CloseDeactivatesTellsAdviseSinksAndSavesOnlyWhenAsked) {
  EmbedAndActivate();
  auto object = container.Query<IOleObject>();
  ComPtr<IAdviseSink> sink;
  container.ClientSite()->QueryInterface(IID_IAdviseSink, OutVoid(sink));
  DWORD cookie = 0;
  ASSERT_EQ(object->Advise(sink.Get(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // Makes the control dirty, without which closing with OLECLOSE_SAVEIFDIRTY would save nothing.
  // No separate Deactivate is needed, since Close deactivates first.
  control->SetRequiresSave(true);
  ASSERT_EQ(object->Close(OLECLOSE_SAVEIFDIRTY), S_OK);
  EXPECT_FALSE(control->IsInPlaceActive());
  EXPECT_EQ(container.ControlWindow(), nullptr);
  EXPECT_EQ(container.Record().closes, 1);
  EXPECT_EQ(container.Record().saves, 2);  // the site's SaveObject and the sink's OnSave
  ASSERT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(container.Record().saves, 2);
  ComPtr<IEnumSTATDATA> list;
  // Close does not drop advise connections: the sink is still listed afterwards under its old
  // cookie, and it takes Unadvise to remove it.
  ASSERT_EQ(object->EnumAdvise(list.GetAddressOf()), S_OK);
  STATDATA item{};
  ASSERT_EQ(list->Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(item.dwConnection, cookie);
  EXPECT_EQ(item.pAdvSink, sink.Get());
  // The enumerator hands out the sink with a reference of its own, which the caller has to give
  // back.
  item.pAdvSink->Release();
  EXPECT_EQ(list->Next(1, &item, nullptr), S_FALSE);
  list = nullptr;
  EXPECT_EQ(object->Unadvise(cookie), S_OK);
  EXPECT_EQ(object->Unadvise(cookie), OLE_E_NOCONNECTION);
  EXPECT_EQ(object->Advise(nullptr, &cookie), E_INVALIDARG);
}

TEST_F(ControlFrameworkTest, ClientSiteRoundTripsAndDropsInPlaceSite) {
  auto object = container.Query<IOleObject>();
  ComPtr<IOleClientSite> site;
  // Having no client site is a normal state: the call succeeds and returns null instead of an
  // error.
  ASSERT_EQ(object->GetClientSite(site.GetAddressOf()), S_OK);
  EXPECT_EQ(site.Get(), nullptr);
  ASSERT_EQ(container.Embed(), S_OK);
  ASSERT_EQ(object->GetClientSite(site.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(site.Get(), container.ClientSite());
  EXPECT_EQ(object->GetClientSite(nullptr), E_POINTER);
}

TEST_F(ControlFrameworkTest, SafetyOptionsStartEmptyAndFollowContainer) {
  auto safety = container.Query<IObjectSafety>();
  // The enabled options start as 7, a value the control cannot report, so the 0 read below must
  // have been written by the call.
  DWORD supported = 0, enabled = 7;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleObject, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  struct Step {
    DWORD mask;
    DWORD options;
    HRESULT result;
    DWORD enabledAfter;
  };
  // The steps build on each other, each keeping the unmasked bits: new = (old and not mask) or
  // (options and mask). From 0 the first step gives 1; the second masks bit 2 and gives 3; the
  // third clears bit 1 and leaves 2. The last asks for an unsupported bit, fails, and must leave
  // the 2 as it was.
  const Step steps[] = {
      {INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER, S_OK, 1},
      {INTERFACESAFE_FOR_UNTRUSTED_DATA, 3, S_OK, 3},  // only the masked option changes
      {INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0, S_OK, 2},
      {0x4, 0x4, E_FAIL, 2},  // an option the control does not support
  };
  for (const Step& s : steps) {
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IViewObject, s.mask, s.options), s.result);
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IViewObject, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, s.enabledAfter);
  }
  // An interface the control does not implement: asking for its options or setting them fails with
  // E_NOINTERFACE.
  const IID unknownIid = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(unknownIid, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(unknownIid, 1, 1), E_NOINTERFACE);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleObject, nullptr, &enabled), E_POINTER);
}

// Every page a property map names is listed once, where the map first names it: the test
// control's map names the colour page twice, the control's own map has colour and font
// properties; both list the colour page, then the font page.
TEST_F(ControlFrameworkTest, PropertyPagesAreListedOnceEachInTheOrderTheMapNamesThem) {
  // The spectrum control is created bare, without container or site; listing its property pages
  // needs neither.
  ComObject<CSpectrel2>* created = nullptr;
  ASSERT_EQ(ComObject<CSpectrel2>::CreateInstance(&created), S_OK);
  ComPtr<ISpectrel2> spectrel(static_cast<ISpectrel2*>(created));
  ComPtr<ISpecifyPropertyPages> spectrelPages;
  ASSERT_EQ(spectrel.As(&spectrelPages), S_OK);
  const struct {
    const char* control;
    ComPtr<ISpecifyPropertyPages> pages;
  } controls[] = {{"framework test control", container.Query<ISpecifyPropertyPages>()},
                  {"spectrum control", spectrelPages}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.control);
    CAUUID list{};
    ASSERT_EQ(c.pages->GetPages(&list), S_OK);
    // ASSERT and not EXPECT, because the two elements are read next and a shorter list would be
    // read past its end.
    ASSERT_EQ(list.cElems, 2u);
    EXPECT_TRUE(IsEqualCLSID(list.pElems[0], CLSID_StockColorPage));
    EXPECT_TRUE(IsEqualCLSID(list.pElems[1], CLSID_StockFontPage));
    // The array comes from the control in task memory, and the caller frees it.
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(c.pages->GetPages(nullptr), E_POINTER);
  }
}

TEST_F(ControlFrameworkTest, DataObjectRendersViewAsBottomUpDib) {
  auto object = container.Query<IOleObject>();
  SIZEL extent{2646, 1323};  // 100 × 50 pixels
  object->SetExtent(DVASPECT_CONTENT, &extent);
  // Three different channel values, so that a swapped byte order shows. RGB keeps red in the
  // lowest byte while a 32-bit DIB stores blue first, so the bytes read below come out as 0x30,
  // 0x20, 0x10.
  control->fill = RGB(0x10, 0x20, 0x30);
  auto data = container.Query<IDataObject>();
  FORMATETC format{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  ASSERT_EQ(data->QueryGetData(&format), S_OK);
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  ASSERT_EQ(medium.tymed, TYMED_HGLOBAL);
  // At 32 bits a row of 100 pixels is 400 bytes and needs no padding, so the block holds at least
  // 40 + 20000 bytes. The comparison is "at least" because GlobalSize may report more than was
  // asked for.
  ASSERT_GE(GlobalSize(medium.hGlobal), sizeof(BITMAPINFOHEADER) + 100u * 50u * 4u);
  auto* bytes = static_cast<const BYTE*>(GlobalLock(medium.hGlobal));
  BITMAPINFOHEADER header{};
  std::memcpy(&header, bytes, sizeof(header));
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 100);
  EXPECT_EQ(header.biHeight, 50);  // bottom-up
  EXPECT_EQ(header.biBitCount, 32);
  EXPECT_EQ(header.biCompression, BI_RGB);
  // A 32-bit BI_RGB image has no colour table, so the pixels follow the header directly.
  const BYTE* first = bytes + sizeof(header);
  EXPECT_EQ(first[0], 0x30);  // blue, green, red
  EXPECT_EQ(first[1], 0x20);
  EXPECT_EQ(first[2], 0x10);
  GlobalUnlock(medium.hGlobal);
  ReleaseMedium(&medium);
  // One draw in all: QueryGetData answered without rendering anything. The bounds checked next
  // start at 0,0 and take their size from the extent, as the control has no window here.
  ASSERT_EQ(control->draws.size(), 1u);
  EXPECT_TRUE(RectEquals(control->draws[0].bounds, RECT{0, 0, 100, 50}));

  struct Bad {
    FORMATETC format;
    HRESULT result;
  };
  // Each row spoils one field of the good format, so each status can be traced to a single check.
  // GetData must give the same answer as QueryGetData and leave the medium empty, so that the
  // caller has nothing to release.
  const Bad bad[] = {
      {{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
      {{CF_DIB, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
      {{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED},
      {{CF_DIB, nullptr, DVASPECT_CONTENT, 3, TYMED_HGLOBAL}, DV_E_LINDEX},
  };
  for (const Bad& b : bad) {
    FORMATETC f = b.format;
    STGMEDIUM m{};
    EXPECT_EQ(data->QueryGetData(&f), b.result);
    EXPECT_EQ(data->GetData(&f, &m), b.result);
    EXPECT_EQ(m.tymed, TYMED_NULL);
  }
  EXPECT_EQ(data->SetData(&format, &medium, FALSE), E_NOTIMPL);

  // The format a container can ask for is the one it gets.
  ComPtr<IEnumFORMATETC> formats;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats.GetAddressOf()), S_OK);
  // Room for two formats while one is offered: S_FALSE with a count of 1 proves that the list ends
  // there.
  FORMATETC listed[2]{};
  ULONG fetched = 0;
  EXPECT_EQ(formats->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(data->QueryGetData(&listed[0]), S_OK);
  EXPECT_EQ(listed[0].cfFormat, CF_DIB);
  formats = nullptr;
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, formats.GetAddressOf()), E_NOTIMPL);
}

TEST_F(ControlFrameworkTest, DataSinksHearOfViewChangesWithOrWithoutData) {
  auto data = container.Query<IDataObject>();
  ComPtr<IAdviseSink> sink;
  container.ClientSite()->QueryInterface(IID_IAdviseSink, OutVoid(sink));
  FORMATETC format{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  DWORD withData = 0, noData = 0;
  ASSERT_EQ(data->DAdvise(&format, 0, sink.Get(), &withData), S_OK);
  ASSERT_EQ(data->DAdvise(&format, ADVF_NODATA, sink.Get(), &noData), S_OK);
  // Both sinks are told, which makes two data changes, but only the connection without ADVF_NODATA
  // costs a rendering.
  control->FireViewChange();
  EXPECT_EQ(container.Record().dataChanges, 2);
  EXPECT_EQ(control->draws.size(), 1u);  // only the sink that wants data gets a rendering

  // The connections can be listed, each with its own reference to the sink.
  ComPtr<IEnumSTATDATA> list;
  ASSERT_EQ(data->EnumDAdvise(list.GetAddressOf()), S_OK);
  STATDATA items[3]{};
  ULONG fetched = 0;
  EXPECT_EQ(list->Next(3, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(items[0].dwConnection, withData);
  EXPECT_EQ(items[1].dwConnection, noData);
  EXPECT_EQ(items[1].advf, static_cast<DWORD>(ADVF_NODATA));
  EXPECT_EQ(items[0].formatetc.cfFormat, CF_DIB);
  EXPECT_EQ(items[0].pAdvSink, sink.Get());
  // Each listed entry carries its own reference to the sink. Both are released here, before the
  // array is filled again below.
  items[0].pAdvSink->Release();
  items[1].pAdvSink->Release();
  ComPtr<IEnumSTATDATA> copy;
  ASSERT_EQ(list->Reset(), S_OK);
  // Moves past the first connection. The clone copies that position, so its first item is the
  // second connection, noData. Reading from the clone does not move the original, which still has
  // one item left, and so Skip(5) runs past the end and returns S_FALSE.
  ASSERT_EQ(list->Skip(1), S_OK);
  ASSERT_EQ(list->Clone(copy.GetAddressOf()), S_OK);
  ASSERT_EQ(copy->Next(1, items, nullptr), S_OK);
  EXPECT_EQ(items[0].dwConnection, noData);
  items[0].pAdvSink->Release();
  EXPECT_EQ(list->Skip(5), S_FALSE);
  list = nullptr;
  copy = nullptr;

  EXPECT_EQ(data->DUnadvise(withData), S_OK);
  EXPECT_EQ(data->DUnadvise(withData), OLE_E_NOCONNECTION);
  EXPECT_EQ(data->DUnadvise(noData), S_OK);
  // Priming tells only the new connection.
  DWORD first = 0, primed = 0;
  ASSERT_EQ(data->DAdvise(&format, ADVF_NODATA, sink.Get(), &first), S_OK);
  // Read after the first connection is made, so that the rise of exactly one belongs to the primed
  // connection. Two would mean that the older connection had been told as well.
  int before = container.Record().dataChanges;
  ASSERT_EQ(data->DAdvise(&format, ADVF_NODATA | ADVF_PRIMEFIRST, sink.Get(), &primed), S_OK);
  EXPECT_EQ(container.Record().dataChanges, before + 1);
  data->DUnadvise(first);
  data->DUnadvise(primed);
  FORMATETC other{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
  // An unsupported format is refused when the connection is made, not later when data would have
  // to be rendered.
  EXPECT_EQ(data->DAdvise(&other, 0, sink.Get(), &withData), DV_E_FORMATETC);
}

TEST_F(ControlFrameworkTest, ViewObjectExReportsOpaqueContentAndHits) {
  auto view = container.Query<IViewObjectEx>();
  DWORD status = 0;
  ASSERT_EQ(view->GetViewStatus(&status), S_OK);
  EXPECT_EQ(status, VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND);
  // The right and bottom edges are outside: these bounds cover x from 10 to 109 and y from 10 to
  // 59. So {109, 59} is a hit while {110, 30} and {50, 60} are not.
  RECT bounds{10, 10, 110, 60};
  struct {
    POINT at;
    DWORD hit;
  } points[] = {{{10, 10}, HITRESULT_HIT}, {{109, 59}, HITRESULT_HIT}, {{110, 30}, HITRESULT_OUTSIDE},
                {{9, 30}, HITRESULT_OUTSIDE}, {{50, 60}, HITRESULT_OUTSIDE}};
  for (auto& p : points) {
    DWORD hit = 99;
    ASSERT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &bounds, p.at, 0, &hit), S_OK);
    EXPECT_EQ(hit, p.hit) << p.at.x << "," << p.at.y;
  }
  // The first rectangle overlaps the bounds by 5 × 5 pixels at the lower right corner. The second
  // begins at x = 110, just where the bounds end, so they share an edge but no pixel.
  RECT touching{105, 55, 200, 200}, apart{110, 0, 200, 200};
  DWORD hit = 99;
  view->QueryHitRect(DVASPECT_CONTENT, &bounds, &touching, 0, &hit);
  EXPECT_EQ(hit, HITRESULT_HIT);
  view->QueryHitRect(DVASPECT_CONTENT, &bounds, &apart, 0, &hit);
  EXPECT_EQ(hit, HITRESULT_OUTSIDE);
  RECTL rect{};
  ASSERT_EQ(view->GetRect(DVASPECT_CONTENT, &rect), S_OK);
  EXPECT_EQ(rect.right, control->ExtentHimetric().cx);
  EXPECT_EQ(rect.bottom, control->ExtentHimetric().cy);
  SIZEL size{};
  ASSERT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
  EXPECT_EQ(size.cx, control->ExtentHimetric().cx);
}

TEST_F(ControlFrameworkTest, QuickActivateSetsSiteAndSinkAndReportsStatus) {
  auto quick = container.Query<IQuickActivate>();
  ComPtr<IAdviseSink> sink;
  container.ClientSite()->QueryInterface(IID_IAdviseSink, OutVoid(sink));
  // QuickActivate stands in for Embed here: the one call hands over the site and the view sink.
  // The notice counted below and the activation after it show that both arrived. The caller must
  // fill in cbSize, as a structure that claims to be too small is refused.
  QACONTAINER qa{};
  qa.cbSize = sizeof(qa);
  qa.pClientSite = container.ClientSite();
  qa.pAdviseSink = sink.Get();
  QACONTROL out{};
  out.cbSize = sizeof(out);
  ASSERT_EQ(quick->QuickActivate(&qa, &out), S_OK);
  EXPECT_EQ(out.dwMiscStatus, 131473u);
  EXPECT_EQ(out.dwViewStatus, VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND);
  control->FireViewChange();
  EXPECT_EQ(container.Record().viewChanges, 1);
  ASSERT_EQ(container.Activate({0, 0, 100, 60}), S_OK);
  EXPECT_NE(container.ControlWindow(), nullptr);
  SIZEL extent{1000, 1000};
  // Goes through the same minimum as SetExtent: the 1000 asked for is raised to 2117, the HIMETRIC
  // width of 80 pixels at 96 pixels per inch.
  ASSERT_EQ(quick->SetContentExtent(&extent), S_OK);
  ASSERT_EQ(quick->GetContentExtent(&extent), S_OK);
  EXPECT_EQ(extent.cx, 2117);  // the minimum size holds here too
  QACONTAINER small{};
  small.cbSize = 4;
  EXPECT_EQ(quick->QuickActivate(&small, &out), E_INVALIDARG);
}

TEST_F(ControlFrameworkTest, RequiresSaveFlagDrivesIsDirty) {
  auto persist = container.Query<IPersistStreamInit>();
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  auto object = container.Query<IOleObject>();
  SIZEL extent{6000, 4000};
  object->SetExtent(DVASPECT_CONTENT, &extent);
  EXPECT_EQ(persist->IsDirty(), S_OK);  // the extent is part of what is saved
  // InitNew puts the control back to a fresh state, which by definition has nothing to save, so
  // the dirty flag set by the new extent is cleared.
  EXPECT_EQ(persist->InitNew(), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_RecordingControl));
}

TEST_F(ControlFrameworkTest, ControlAnswersFreezeAndInfoAsNoMnemonicControl) {
  auto ctl = container.Query<IOleControl>();
  CONTROLINFO info{};
  ASSERT_EQ(ctl->GetControlInfo(&info), S_OK);
  EXPECT_EQ(info.cAccel, 0);
  EXPECT_EQ(info.hAccel, nullptr);
  // Freezing nests: two calls bring the count to 2. Of the three thaws that follow, the last has
  // nothing to undo and must leave the count at 0; a count of -1 would throw off the next freeze.
  ctl->FreezeEvents(TRUE);
  ctl->FreezeEvents(TRUE);
  EXPECT_EQ(control->EventsFrozenCount(), 2);
  ctl->FreezeEvents(FALSE);
  ctl->FreezeEvents(FALSE);
  ctl->FreezeEvents(FALSE);
  EXPECT_EQ(control->EventsFrozenCount(), 0);
  auto classInfo = container.Query<IProvideClassInfo2>();
  GUID source{};
  ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(IsEqualIID(source, DIID_RecordingControlEvents));
  EXPECT_EQ(classInfo->GetGUID(7, &source), E_INVALIDARG);
}

TEST_F(ControlFrameworkTest, FullLifecycleReleasesEveryReference) {
  IOleClientSite* site = container.ClientSite();
  // AddRef returns the new count, so taking off 1 gives the count from before the call; the
  // Release below restores it. This is the figure the control has to bring the site back to.
  ULONG siteRefs = site->AddRef() - 1;
  site->Release();
  EmbedAndActivate();
  auto object = container.Query<IOleObject>();
  SIZEL extent{3000, 3000};
  object->SetExtent(DVASPECT_CONTENT, &extent);
  container.Resize(150, 100);
  HBITMAP bitmap = container.DrawViewToBitmap(200, 200, {0, 0, 150, 100});
  DeleteObject(bitmap);
  container.Deactivate();
  // This pointer holds a reference to the control and must be gone before the final count is
  // taken.
  object = nullptr;
  ASSERT_EQ(container.Close(), S_OK);
  EXPECT_EQ(site->AddRef() - 1, siteRefs) << "the control kept a reference to its site";
  site->Release();
  // The fixture's own reference is the last one.
  unknown->AddRef();
  // With the extra reference given back, the count must be 1, the fixture's own. A higher number
  // would mean that the container or some step of the cycle still holds the control.
  EXPECT_EQ(unknown->Release(), 1u);
}

}  // namespace
