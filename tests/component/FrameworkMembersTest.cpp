// The framework's members that containers call less often: the verbs beyond activation, the
// members left unimplemented for controls (which must say so and clear what they hand out), and
// the ones that answer for the view and data formats without work of their own.
#include <gtest/gtest.h>

#include "tests/component/RecordingControlFixture.h"
#include "tools/container/Container.h"

namespace {

// Leaves each test with an embedded control that is not yet active, so each activates it in the
// state it needs.
class FrameworkMembers : public RecordingControlFixture {
 protected:
  void SetUp() override {
    RecordingControlFixture::SetUp();
    // A child window counts as visible only while its parents are, so without this the visibility
    // checks below would fail whatever the control did.
    container.ShowParentWindow();
    ASSERT_EQ(container.Embed(), S_OK);
  }
};

// One control runs through all the cases in turn, so each round first brings back the common
// starting state and then compares the result, both activity states and the window.
TEST_F(FrameworkMembers, VerbsBeyondActivationDoWhatContainersExpect) {
  struct Case {
    const char* name;
    LONG verb;
    HRESULT result;
    bool activeAfter;
    bool uiActiveAfter;
    bool windowVisibleAfter;
  };
  // Each verb runs on a control that is in-place active (not UI active) with its window shown.
  const Case cases[] = {
      {"hide keeps the control active, window hidden", OLEIVERB_HIDE, S_OK, true, false, false},
      {"discarding undo state has nothing to do", OLEIVERB_DISCARDUNDOSTATE, S_OK, true, false, true},
      {"no property frame to open", OLEIVERB_PROPERTIES, E_NOTIMPL, true, false, true},
      {"no open editing window", OLEIVERB_OPEN, E_NOTIMPL, true, false, true},
      {"an unknown positive verb runs the primary verb", 7, OLEOBJ_S_INVALIDVERB, true, true, true},
      {"show makes it UI active", OLEIVERB_SHOW, S_OK, true, true, true},
      {"an unknown negative verb is not the control's", -42, E_NOTIMPL, true, false, true},
  };
  auto object = container.Query<IOleObject>();
  for (const Case& c : cases) {
    // Activation shows the window again after a hide, and UIDeactivate then undoes the UI
    // activation that a case such as show leaves behind.
    ASSERT_EQ(container.Activate({0, 0, 120, 90}), S_OK) << c.name;
    ASSERT_EQ(container.Query<IOleInPlaceObject>()->UIDeactivate(), S_OK) << c.name;
    HWND window = container.ControlWindow();
    ASSERT_NE(window, nullptr) << c.name;
    ASSERT_TRUE(IsWindowVisible(window)) << c.name;
    RECT position{0, 0, 120, 90};
    EXPECT_EQ(object->DoVerb(c.verb, nullptr, container.ClientSite(), -1, container.ParentWindow(), &position),
              c.result)
        << c.name;
    EXPECT_EQ(control->IsInPlaceActive(), c.activeAfter) << c.name;
    EXPECT_EQ(control->IsUIActive(), c.uiActiveAfter) << c.name;
    EXPECT_EQ(container.ControlWindow(), window) << c.name << ": the window is kept";
    // IsWindowVisible returns an integer in which any nonzero value means visible, so it is turned
    // into a bool before comparing.
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.windowVisibleAfter) << c.name;
  }
  // A hidden control comes back with the next activating verb, in the same window.
  ASSERT_EQ(object->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, -1, nullptr, nullptr), S_OK);
  HWND window = container.ControlWindow();
  // The hide above was sent without a site, parent or rectangle, none of which it needs;
  // activation supplies them again.
  ASSERT_EQ(container.Activate({0, 0, 120, 90}), S_OK);
  EXPECT_EQ(container.ControlWindow(), window);
  EXPECT_TRUE(IsWindowVisible(window));
}

// Every output is filled with a recognisable wrong value before its call. Finding it cleared
// proves that the member wrote to it, since a caller that ignores the error might otherwise
// release or read rubbish.
TEST_F(FrameworkMembers, MembersLeftUnimplementedSaySoAndHandOutNothing) {
  auto object = container.Query<IOleObject>();
  auto view = container.Query<IViewObjectEx>();
  auto data = container.Query<IDataObject>();
  // The windowless interface extends IOleInPlaceObject, so this one pointer reaches the members of
  // both.
  auto inPlace = container.Query<IOleInPlaceObjectWindowless>();
  ASSERT_TRUE(object && view && data && inPlace);
  FORMATETC dib{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  EXPECT_EQ(object->SetMoniker(OLEWHICHMK_CONTAINER, nullptr), E_NOTIMPL);
  EXPECT_EQ(object->InitFromData(data.Get(), FALSE, 0), E_NOTIMPL);
  IDataObject* clipboard = reinterpret_cast<IDataObject*>(0x1);
  EXPECT_EQ(object->GetClipboardData(0, &clipboard), E_NOTIMPL);
  EXPECT_EQ(clipboard, nullptr);
  LOGPALETTE* colours = reinterpret_cast<LOGPALETTE*>(0x1);
  EXPECT_EQ(view->GetColorSet(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &colours), E_NOTIMPL);
  EXPECT_EQ(colours, nullptr);
  // A count of 99 that comes back as 0 shows that the failed freeze hands out no key.
  DWORD frozen = 99;
  EXPECT_EQ(view->Freeze(DVASPECT_CONTENT, -1, nullptr, &frozen), E_NOTIMPL);
  EXPECT_EQ(frozen, 0u);
  EXPECT_EQ(view->Unfreeze(frozen), E_NOTIMPL);
  EXPECT_EQ(data->GetDataHere(&dib, &medium), E_NOTIMPL);
  EXPECT_EQ(data->SetData(&dib, &medium, FALSE), E_NOTIMPL);
  IEnumFORMATETC* settable = reinterpret_cast<IEnumFORMATETC*>(0x1);
  // Only the set direction is asked for here: the control accepts no data, so it has no such
  // formats to list.
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &settable), E_NOTIMPL);
  EXPECT_EQ(settable, nullptr);
  EXPECT_EQ(inPlace->ReactivateAndUndo(), E_NOTIMPL);
  EXPECT_EQ(inPlace->ContextSensitiveHelp(TRUE), E_NOTIMPL);
  IDropTarget* target = reinterpret_cast<IDropTarget*>(0x1);
  EXPECT_EQ(inPlace->GetDropTarget(&target), E_NOTIMPL);
  EXPECT_EQ(target, nullptr);
}

TEST_F(FrameworkMembers, MembersWithNothingOfTheirOwnToDoSucceedWithoutSideEffects) {
  // UI activation comes before the counts are taken, because activating may itself draw or notify
  // the site.
  ASSERT_EQ(container.Activate({0, 0, 120, 90}, OLEIVERB_UIACTIVATE), S_OK);
  auto object = container.Query<IOleObject>();
  auto active = container.Query<IOleInPlaceActiveObject>();
  auto ctl = container.Query<IOleControl>();
  ASSERT_TRUE(object && active && ctl);
  // These counts are compared again at the end, so a redraw or view notification caused by any
  // call in between shows up.
  const int draws = static_cast<int>(control->draws.size());
  const int views = container.Record().viewChanges;
  EXPECT_EQ(object->SetHostNames(u"Host", u"Document"), S_OK);
  EXPECT_EQ(object->Update(), S_OK);
  EXPECT_EQ(object->IsUpToDate(), S_OK);
  MSG msg{};
  EXPECT_EQ(active->TranslateAccelerator(&msg), S_FALSE) << "no accelerators: the container handles the key";
  EXPECT_EQ(active->OnFrameWindowActivate(TRUE), S_OK);
  EXPECT_EQ(active->OnDocWindowActivate(FALSE), S_OK);
  RECT border{0, 0, 640, 480};
  EXPECT_EQ(active->ResizeBorder(&border, nullptr, TRUE), S_OK);
  EXPECT_EQ(active->EnableModeless(FALSE), S_OK);
  EXPECT_EQ(ctl->OnMnemonic(&msg), S_OK);
  EXPECT_EQ(ctl->OnAmbientPropertyChange(-704), S_OK);  // the ambient back colour
  HWND window = nullptr;
  ASSERT_EQ(active->GetWindow(&window), S_OK);
  EXPECT_EQ(window, container.ControlWindow()) << "both window interfaces name the control's window";
  // The window deactivation and the modeless call above must not have cost the control its UI
  // active state.
  EXPECT_TRUE(control->IsUIActive());
  EXPECT_EQ(static_cast<int>(control->draws.size()), draws);
  EXPECT_EQ(container.Record().viewChanges, views);
}

TEST_F(FrameworkMembers, NaturalExtentAndCanonicalFormatAnswerFromWhatTheControlHas) {
  auto view = container.Query<IViewObjectEx>();
  auto data = container.Query<IDataObject>();
  // The extent is in hundredths of a millimetre, so this is 40 × 30 mm.
  SIZEL extent{4000, 3000};
  ASSERT_EQ(container.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // The proposed size of 100 × 100 differs from the extent on purpose: an answer of 4000 × 3000
  // can come only from the control's own extent.
  DVEXTENTINFO info{sizeof(DVEXTENTINFO), DVEXTENT_CONTENT, {100, 100}};
  SIZEL natural{};
  ASSERT_EQ(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural), S_OK);
  EXPECT_EQ(natural.cx, 4000);
  EXPECT_EQ(natural.cy, 3000);
  info.dwExtentMode = DVEXTENT_INTEGRAL;
  EXPECT_EQ(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural), E_NOTIMPL);
  // The mode goes back to the supported one, so that the icon aspect is the only reason left for
  // the next call to fail.
  info.dwExtentMode = DVEXTENT_CONTENT;
  EXPECT_EQ(view->GetNaturalExtent(DVASPECT_ICON, -1, nullptr, nullptr, &info, &natural), DV_E_DVASPECT);

  DVTARGETDEVICE device{};
  // The request names a target device so that the null in the canonical format is a change the
  // control made, not a copy of the input.
  FORMATETC asked{CF_DIB, &device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  FORMATETC canonical{};
  // DATA_S_SAMEFORMATETC is a success code, and the output must still be filled in along with it.
  EXPECT_EQ(data->GetCanonicalFormatEtc(&asked, &canonical), DATA_S_SAMEFORMATETC);
  EXPECT_EQ(canonical.cfFormat, CF_DIB);
  EXPECT_EQ(canonical.ptd, nullptr) << "the rendering does not depend on the device";
  EXPECT_EQ(data->GetCanonicalFormatEtc(&asked, nullptr), E_POINTER);
}

}  // namespace
