// The control class driven through its standard interfaces by the project's container: identity
// and aggregation, class settings, the redraw request active and inactive, the draw path with
// the real render pass, and what it owns.
#include <gtest/gtest.h>

#include "component/Spectrel2.h"
#include "tests/component/ControlProbe.h"
#include "component/CountingOuter.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variant.h"
#include "platform/com/Memory.h"
#include "platform/ole/Himetric.h"
#include "tools/container/Container.h"

namespace {

using Spectrel2Probe = ControlProbe;

bool RectEquals(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const IID* const kControlInterfaces[] = {
    &IID_ISpectrel2,
    &IID_IDispatch,
    &IID_ISpectrel2Levels,
    &IID_ISpectrel2Pictures,
    &IID_IViewObjectEx,
    &IID_IViewObject2,
    &IID_IViewObject,
    &IID_IOleInPlaceObjectWindowless,
    &IID_IOleInPlaceObject,
    &IID_IOleWindow,
    &IID_IOleInPlaceActiveObject,
    &IID_IOleControl,
    &IID_IOleObject,
    &IID_IPersistStreamInit,
    &IID_IPersist,
    &IID_IPersistStorage,
    &IID_ISpecifyPropertyPages,
    &IID_IQuickActivate,
    &IID_IDataObject,
    &IID_IProvideClassInfo2,
    &IID_IProvideClassInfo,
    &IID_IObjectSafety,
};

// Gives each test one control attached to a container, and checks on the way out that the control
// released its site and was itself destroyed.
class Spectrel2ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the control exists, because extents in hundredths of a millimetre become pixels
    // at this resolution: 2540 units are 96 pixels.
    GdiSetScreenResolution(96, 96);
    // Read before the control is made, so while the fixture's control lives the module counts
    // baseline + 1, and baseline + 2 with one more from a test.
    baselineObjects = CurrentComModule().ObjectCount();
    ComObject<Spectrel2Probe>* created = nullptr;
    ASSERT_EQ(ComObject<Spectrel2Probe>::CreateInstance(&created), S_OK);
    // A plain pointer that adds no reference. It is usable only while spectrel or the container
    // still holds the control, so a test that lets both go clears it too.
    probe = created;
    spectrel = static_cast<ISpectrel2*>(created);
    ASSERT_EQ(container.Attach(spectrel.Get()), S_OK);
  }
  void TearDown() override {
    // Must come before the site check, since an attached control may rightly hold its site. For a
    // test that closed the container itself this is the second call.
    container.Close();
    // The control let go of the site: only the container's own reference is left.
    IOleClientSite* site = container.ClientSite();
    // COM has no call to read a reference count, so a matched AddRef and Release is made for the
    // number that Release returns.
    site->AddRef();
    EXPECT_EQ(site->Release(), 1u) << "the control kept a reference to its site";
    // The last references go before the count is read; a control still held here would be reported
    // as a leak.
    probe = nullptr;
    spectrel = nullptr;
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "a control object leaked";
  }
  // Active in place at (0, 0) with the given size in pixels, in a shown parent.
  void ActivateAt(int width, int height) {
    // The ASSERT macros return without a value, so this helper has to stay void. A failed one
    // leaves only the helper, and the calling test goes on.
    container.ShowParentWindow();
    ASSERT_EQ(container.Embed(), S_OK);
    ASSERT_EQ(container.Activate({0, 0, width, height}), S_OK);
    ASSERT_EQ(container.Resize(width, height), S_OK);
    // Works off the queued messages, so that a test takes its first readings after them and not in
    // between.
    container.PumpMessages();
  }
  // The colour is in the bitmap's order, 0xRRGGBB, while the colour properties take 0xBBGGRR: a
  // put of 0x0000FF is counted here as 0xFF0000. The result is -1 when the pixels cannot be read.
  int CountPixels(HBITMAP bitmap, std::uint32_t colour) {
    GdiPixels pixels{};
    if (!GdiGetPixels(bitmap, &pixels)) return -1;
    int count = 0;
    // The stride is in pixels, not bytes, as it indexes 32-bit elements. It may differ from the
    // width, so rows are stepped by the stride.
    for (int y = 0; y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x) count += pixels.bits[y * pixels.stride + x] == colour;
    return count;
  }

  LONG baselineObjects = 0;
  SpectrelContainer container{640, 480};
  ComPtr<ISpectrel2> spectrel;
  Spectrel2Probe* probe = nullptr;
};

TEST_F(Spectrel2ControlTest, EveryListedInterfaceGivesTheSameIdentity) {
  spectrel->AddRef();
  // The count at rest, compared again at the end. The pair leaves it unchanged.
  ULONG held = spectrel->Release();  // the fixture's and the container's
  ComPtr<IUnknown> identity;
  ASSERT_EQ(spectrel->QueryInterface(IID_IUnknown, OutVoid(identity)), S_OK);
  // The pointers declared in the loop release their references at the end of each round, so a
  // count that has grown after the loop means a query added a reference too many.
  for (const IID* iid : kControlInterfaces) {
    ComPtr<IUnknown> face;
    ASSERT_EQ(identity->QueryInterface(*iid, OutVoid(face)), S_OK) << iid->Data1;
    ComPtr<IUnknown> back;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, OutVoid(back)), S_OK);
    EXPECT_EQ(back.Get(), identity.Get()) << iid->Data1;
    // Asking again from any face gives the same face.
    ComPtr<IUnknown> again;
    ASSERT_EQ(back->QueryInterface(*iid, OutVoid(again)), S_OK);
    EXPECT_EQ(again.Get(), face.Get()) << iid->Data1;
  }
  const IID unknownIid = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  // Starts as a non-null value so that the check below proves the failed query itself cleared the
  // pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(identity->QueryInterface(unknownIid, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Has to go before the count is taken, or its own reference would make the count one higher than
  // at the start.
  identity = nullptr;
  // Every query's reference came back.
  spectrel->AddRef();
  EXPECT_EQ(spectrel->Release(), held);
}

TEST_F(Spectrel2ControlTest, AggregatedControlDelegatesToOuterAndLeaksNothing) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
  CountingOuter outer;
  void* refused = nullptr;
  // COM lets an aggregated object be created only with a request for IUnknown, because the outer
  // object needs the inner one's own IUnknown to control its lifetime. Other interfaces are
  // refused, with a null result.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IOleObject, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);
  // The outer object keeps this one reference to the inner IUnknown. It is the only one counted on
  // the inner object, which is why releasing it at the end must return 0.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects + 2);  // the fixture's control and this one

  for (const IID* iid : kControlInterfaces) {
    // Read again in each round, since the query of the round before has already raised it.
    int addRefsBefore = outer.addRefs;
    IUnknown* face = nullptr;
    ASSERT_EQ(outer.QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK) << iid->Data1;
    EXPECT_EQ(outer.addRefs, addRefsBefore + 1) << "the interface's reference must count on the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // The identity must be the outer object even when asked through an inner interface, otherwise
    // a client could tell that there are two objects.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    face->Release();
  }
  // Both references of every round were given back through the interfaces themselves, so only the
  // count the outer object started with may be left.
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(outer.inner->Release(), 0u);
  outer.inner = nullptr;
  EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects + 1);
}

TEST_F(Spectrel2ControlTest, AggregatedControlActivatesAndDrawsThroughOuter) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
  CountingOuter outer;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  {
    // The inner block ends the container's life before the counts below are read, and while the
    // outer object on the stack still exists.
    SpectrelContainer host(400, 300);
    ASSERT_EQ(host.Attach(&outer), S_OK);
    ASSERT_EQ(host.Embed(), S_OK);
    ASSERT_EQ(host.Activate({0, 0, 200, 100}), S_OK);
    EXPECT_NE(host.ControlWindow(), nullptr);
    HBITMAP bitmap = host.DrawViewToBitmap(200, 100, {0, 0, 200, 100});
    EXPECT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
    ASSERT_EQ(host.Close(), S_OK);
  }
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(outer.inner->Release(), 0u);
  outer.inner = nullptr;
}

TEST_F(Spectrel2ControlTest, ClassFactoryCountsLocksAndObjects) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
  // Lock counts are compared with this starting value and not with zero, so locks held elsewhere
  // in the module do not matter.
  LONG locks = CurrentComModule().LockCount();
  factory->LockServer(TRUE);
  EXPECT_EQ(CurrentComModule().LockCount(), locks + 1);
  EXPECT_EQ(CurrentComModule().CanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(CurrentComModule().LockCount(), locks);
  ComPtr<IOleObject> object;
  // Without an outer object any interface may be asked for directly, unlike in the aggregated
  // case.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleObject, OutVoid(object)), S_OK);
  EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects + 2);
  object = nullptr;
  EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects + 1);
}

TEST_F(Spectrel2ControlTest, ClassSettingsAsContainersSeeThem) {
  auto object = container.Query<IOleObject>();
  DWORD status = 0;
  ASSERT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 131473u);
  CLSID clsid{};
  object->GetUserClassID(&clsid);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Spectrel2));
  LPOLESTR name = nullptr;
  ASSERT_EQ(object->GetUserType(USERCLASSTYPE_FULL, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"OndrelSpectrel2 Class");
  // GetUserType hands over a string from the COM task allocator, and the caller frees it.
  CoTaskMemFree(name);
  auto safety = container.Query<IObjectSafety>();
  // The starting values differ from the expected 3 and 0, so both must have been written by the
  // call.
  DWORD supported = 0, enabled = 9;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  auto info = container.Query<IProvideClassInfo2>();
  GUID source{};
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(IsEqualIID(source, DIID__ISpectrel2Events));
  ComPtr<ITypeInfo> classType;
  ASSERT_EQ(info->GetClassInfo(classType.GetAddressOf()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(classType->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, CLSID_Spectrel2));
  // The attributes belong to the type info and must be returned to it, not freed, while classType
  // is still held.
  classType->ReleaseTypeAttr(attr);
}

TEST_F(Spectrel2ControlTest, NewControlHasDefaultExtentAndWindowClassSettings) {
  ActivateAt(300, 200);
  HWND window = container.ControlWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)), 0x56000000u);
  EXPECT_EQ(GetClassLong(window, GCL_STYLE), 0xBu);
  // Windows takes a system colour plus one as a class brush, so that colour index 0 does not look
  // like a null brush.
  EXPECT_EQ(GetClassLong(window, GCLP_HBRBACKGROUND), static_cast<DWORD>(COLOR_WINDOW + 1));

  // A second control that was never sized: ActivateAt has already resized the fixture's one. The
  // expected extent is in hundredths of a millimetre, so 5080 by 3810 is 2 by 1.5 inches, or 192
  // by 144 pixels at 96 per inch.
  ComPtr<IOleObject> fresh;
  ComPtr<IClassFactory> factory;
  GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory));
  factory->CreateInstance(nullptr, IID_IOleObject, OutVoid(fresh));
  SIZEL extent{};
  ASSERT_EQ(fresh->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 5080);
  EXPECT_EQ(extent.cy, 3810);
}

TEST_F(Spectrel2ControlTest, PutWhileNotActiveSendsOneViewChangeAndDrawsNothing) {
  ASSERT_EQ(container.Embed(), S_OK);
  ASSERT_EQ(spectrel->put_BackColor(0x0000FF), S_OK);
  EXPECT_EQ(container.Record().viewChanges, 1);
  EXPECT_EQ(container.Record().lastViewAspect, DVASPECT_CONTENT);
  // In OLE a view index of -1 stands for the whole view, not a part of it.
  EXPECT_EQ(container.Record().lastViewIndex, -1);
  // No render pass ran: it would have created the default scale font.
  EXPECT_EQ(probe->ScaleFontHandle(), nullptr);
  ASSERT_EQ(spectrel->put_VisType(vtAnalog), S_OK);
  ASSERT_EQ(spectrel->SetFormatArray(FQ_48_KHZ, MONO), S_OK);
  // One from the back colour, one from the mode and one from the format make 3. Embedding added
  // none, or the first check above would not have read 1.
  EXPECT_EQ(container.Record().viewChanges, 3);
  // The window function changes nothing that is shown.
  ASSERT_EQ(spectrel->put_WindowFFTType(fftWindowHanning), S_OK);
  EXPECT_EQ(container.Record().viewChanges, 3);
}

// Every change that is shown reaches an inactive control's container as exactly one view change.
TEST_F(Spectrel2ControlTest, EveryShownChangeSendsExactlyOneViewChangeWhileInactive) {
  ASSERT_EQ(container.Embed(), S_OK);
  // The test owns this array throughout. SendArray gets only a pointer to the pointer, and the
  // array is destroyed after the loop.
  SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, 64);
  ASSERT_NE(block, nullptr);
  struct Change {
    const char* name;
    HRESULT (*apply)(ISpectrel2*, SAFEARRAY**);
  };
  // The entries run in order on one control and each leaves its value behind, so they are not
  // independent: SendArray relies on the analog mode set just before it.
  const Change changes[] = {
      {"BackColor", [](ISpectrel2* c, SAFEARRAY**) { return c->put_BackColor(0x102030); }},
      {"GridColor", [](ISpectrel2* c, SAFEARRAY**) { return c->put_GridColor(0x102030); }},
      {"ScaleColor", [](ISpectrel2* c, SAFEARRAY**) { return c->put_ScaleColor(0x102030); }},
      {"TextColor", [](ISpectrel2* c, SAFEARRAY**) { return c->put_TextColor(0x102030); }},
      {"LineColorLeft", [](ISpectrel2* c, SAFEARRAY**) { return c->put_LineColorLeft(0x102030); }},
      {"LineColorRight", [](ISpectrel2* c, SAFEARRAY**) { return c->put_LineColorRight(0x102030); }},
      {"BorderColor", [](ISpectrel2* c, SAFEARRAY**) { return c->put_BorderColor(0x102030); }},
      {"VisType", [](ISpectrel2* c, SAFEARRAY**) { return c->put_VisType(vtFFTFire); }},
      {"GridVisible", [](ISpectrel2* c, SAFEARRAY**) { return c->put_GridVisible(VARIANT_FALSE); }},
      {"ScaleXVisible", [](ISpectrel2* c, SAFEARRAY**) { return c->put_ScaleXVisible(VARIANT_FALSE); }},
      {"ScaleYVisible", [](ISpectrel2* c, SAFEARRAY**) { return c->put_ScaleYVisible(VARIANT_FALSE); }},
      {"BorderStyle", [](ISpectrel2* c, SAFEARRAY**) { return c->put_BorderStyle(bRaised); }},
      {"GridYMin", [](ISpectrel2* c, SAFEARRAY**) { return c->put_GridYMin(-20); }},
      {"GridYMax", [](ISpectrel2* c, SAFEARRAY**) { return c->put_GridYMax(120); }},
      {"WindowArraySize", [](ISpectrel2* c, SAFEARRAY**) { return c->put_WindowArraySize(256); }},
      {"SetFormatArray", [](ISpectrel2* c, SAFEARRAY**) { return c->SetFormatArray(FQ_22_KHZ, STEREO); }},
      // A block is drawn at once in waveform mode; spectrum modes wait for the refresh tick.
      {"VisType", [](ISpectrel2* c, SAFEARRAY**) { return c->put_VisType(vtAnalog); }},
      {"SendArray", [](ISpectrel2* c, SAFEARRAY** a) { return c->SendArray(a); }},
  };
  for (const Change& change : changes) {
    // Taken afresh for each entry, so a change that notifies twice fails under its own name and
    // does not upset the next one.
    int before = container.Record().viewChanges;
    ASSERT_EQ(change.apply(spectrel.Get(), &block), S_OK) << change.name;
    EXPECT_EQ(container.Record().viewChanges, before + 1) << change.name;
  }
  SafeArrayDestroy(block);
  EXPECT_EQ(probe->ScaleFontHandle(), nullptr) << "nothing may be drawn while inactive";
}

TEST_F(Spectrel2ControlTest, PutWhileActiveDrawsIntoWindowBackingStoreAtOnce) {
  ActivateAt(300, 200);
  HWND window = container.ControlWindow();
  HBITMAP store = UserGetWindowBitmap(window);
  ASSERT_NE(store, nullptr);
  int viewChanges = container.Record().viewChanges;
  EXPECT_LT(CountPixels(store, 0xFF0000), 100);
  // No messages are pumped between this put and the count below, so the red pixels can only come
  // from drawing inside the call.
  ASSERT_EQ(spectrel->put_BackColor(0x0000FF), S_OK);  // red
  // Drawn inside the put, without a paint message: most of the picture is background.
  EXPECT_GT(CountPixels(store, 0xFF0000), 300 * 200 / 2);
  // An active control draws into its own window instead of telling the container that its view
  // changed.
  EXPECT_EQ(container.Record().viewChanges, viewChanges);
  EXPECT_NE(probe->ScaleFontHandle(), nullptr);
}

TEST_F(Spectrel2ControlTest, DirectRedrawFirstFitsPositionToExtent) {
  container.ShowParentWindow();
  ASSERT_EQ(container.Embed(), S_OK);
  ASSERT_EQ(container.Activate({10, 20, 130, 80}), S_OK);  // 120 × 60
  container.SetApplyPositionChanges(false);
  auto object = container.Query<IOleObject>();
  // 2646 × 96 / 2540 is 100.006 and 1323 × 96 / 2540 is 50.003, which give 100 and 50 pixels.
  SIZEL extent{2646, 1323};  // 100 × 50 at 96 pixels per inch
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // Counted after SetExtent, so that the one further report expected below belongs to the redraw
  // alone.
  size_t reported = container.Record().positionChanges.size();
  ASSERT_EQ(spectrel->put_BackColor(0x0000FF), S_OK);
  ASSERT_EQ(container.Record().positionChanges.size(), reported + 1);
  // The top left corner stays at (10, 20) and the extent sets the other: 10 + 100 = 110 and 20 +
  // 50 = 70.
  EXPECT_TRUE(RectEquals(container.Record().positionChanges.back(), RECT{10, 20, 110, 70}));
  HWND window = container.ControlWindow();
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_TRUE(RectEquals(placed, RECT{10, 20, 110, 70}));
  GdiPixels pixels{};
  ASSERT_TRUE(GdiGetPixels(UserGetWindowBitmap(window), &pixels));
  EXPECT_EQ(pixels.width, 100);
  EXPECT_EQ(pixels.height, 50);
  // What the window shows is exactly the view at that size.
  HBITMAP view = container.DrawViewToBitmap(100, 50, {0, 0, 100, 50});
  GdiPixels expected{};
  ASSERT_TRUE(GdiGetPixels(view, &expected));
  // Each bitmap is indexed with its own stride, as the two need not be laid out alike.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(pixels.bits[y * pixels.stride + x], expected.bits[y * expected.stride + x]) << x << "," << y;
  DeleteObject(view);
  EXPECT_GT(CountPixels(UserGetWindowBitmap(window), 0xFF0000), 100 * 50 / 4);
  // Fitting already: the next redraw reports nothing.
  ASSERT_EQ(spectrel->put_BackColor(0x00FF00), S_OK);
  EXPECT_EQ(container.Record().positionChanges.size(), reported + 1);
}

TEST_F(Spectrel2ControlTest, ViewDrawnAtOffsetIsTheSamePictureShifted) {
  ASSERT_EQ(container.Embed(), S_OK);
  HBITMAP atOrigin = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
  HBITMAP shifted = GdiCreateBitmap(400, 300);
  ASSERT_NE(atOrigin, nullptr);
  ASSERT_NE(shifted, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, shifted);
  RECT all{0, 0, 400, 300};
  // Fills the whole bitmap with a colour to recognise later: ETO_OPAQUE with no text paints just
  // the rectangle in the background colour. Any pixel outside the bounds that no longer reads
  // 0x123456 was drawn over.
  SetBkColor(dc, RGB(0x12, 0x34, 0x56));
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  ASSERT_EQ(container.DrawView(dc, {100, 50, 400, 250}), S_OK);
  // The bitmap is taken out of the device context before the context is deleted and the pixels are
  // read.
  SelectObject(dc, previous);
  DeleteDC(dc);

  GdiPixels a{}, b{};
  ASSERT_TRUE(GdiGetPixels(atOrigin, &a));
  ASSERT_TRUE(GdiGetPixels(shifted, &b));
  int differentFromBackground = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      std::uint32_t got = b.bits[y * b.stride + x];
      // Inside the bounds (100, 50) maps to (0, 0) and (399, 249) to (299, 199). The right edge
      // needs no test because the bounds end where the bitmap does, at 400.
      if (x >= 100 && y >= 50 && y < 250) {
        ASSERT_EQ(got, a.bits[(y - 50) * a.stride + (x - 100)]) << x << "," << y;
      } else {
        ASSERT_EQ(got, 0x123456u) << "drawn outside the bounds at " << x << "," << y;
      }
    }
  // Guards the comparison above, which two entirely black pictures would also pass.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) differentFromBackground += a.bits[y * a.stride + x] != 0;
  EXPECT_GT(differentFromBackground, 1000) << "grid and scales should show on the black background";
  DeleteObject(atOrigin);
  DeleteObject(shifted);
}

TEST_F(Spectrel2ControlTest, ActivationBuildsGradientTablesOnce) {
  EXPECT_FALSE(probe->Tables().Built());
  ActivateAt(300, 200);
  ASSERT_TRUE(probe->Tables().Built());
  // The handle is kept to compare after the second activation: the same one shows that the tables
  // were not built again.
  HBITMAP fire = probe->Tables().Image(0);
  EXPECT_NE(fire, nullptr);
  ASSERT_EQ(container.Deactivate(), S_OK);
  ASSERT_EQ(container.Activate({0, 0, 300, 200}), S_OK);
  EXPECT_EQ(probe->Tables().Image(0), fire);
}

TEST_F(Spectrel2ControlTest, DestructionReleasesDefaultScaleFontItCreated) {
  ASSERT_EQ(container.Embed(), S_OK);
  HBITMAP bitmap = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
  DeleteObject(bitmap);
  // Copied out while the control lives, because the probe cannot be asked once the control is
  // gone.
  HFONT font = probe->ScaleFontHandle();
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(probe->OwnsScaleFont());
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  // The container gives up its references first, then spectrel drops the last one, which destroys
  // the control and with it the font it owns. GetObjectType returns 0 for a handle that no longer
  // exists.
  container.Close();
  probe = nullptr;
  spectrel = nullptr;
  EXPECT_EQ(GetObjectType(font), 0u);
}

TEST_F(Spectrel2ControlTest, DispatchServesInterfaceFromTypeLibrary) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(spectrel->QueryInterface(IID_IDispatch, OutVoid(dispatch)), S_OK);
  UINT count = 0;
  ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // Written in lower case on purpose: names are looked up without regard to case. The array is
  // writable because the call takes non-const strings.
  OLECHAR name[] = u"windowarraysize";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 24);
  VARIANT value{};
  value.vt = VT_I4;
  value.lVal = 300;
  // A property put through Invoke must pass its value as the named argument DISPID_PROPERTYPUT,
  // hence one argument and one name in the block below.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_EQ(dispatch->Invoke(24, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  VARIANT result{};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(dispatch->Invoke(24, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  // The 300 that was put is not kept as given; it reads back as 256, the largest power of two not
  // above it.
  EXPECT_EQ(result.lVal, 256);
  EXPECT_EQ(dispatch->Invoke(99, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

// The interface's enumerated getters hand over whatever 32-bit value the control keeps, also one
// no enumerator names, and refuse a missing place for it.
TEST_F(Spectrel2ControlTest, EnumeratedGettersGiveEveryStoredValue) {
  ASSERT_EQ(spectrel->put_VisType(static_cast<VisTypeConstants>(-7)), S_OK);
  ASSERT_EQ(spectrel->put_BorderStyle(static_cast<BorderTypeConstants>(0x7FFFFFFF)), S_OK);
  ASSERT_EQ(spectrel->put_WindowFFTType(static_cast<FFTWindowEnum>(9)), S_OK);
  ASSERT_EQ(spectrel->SetFormatArray(FQ_48_KHZ, static_cast<ChannelsConstants>(-2)), S_OK);
  // Each variable starts at a value other than the one stored, so a getter that returned S_OK
  // without writing would be caught.
  VisTypeConstants mode = vtFFTFire;
  BorderTypeConstants border = bRaised;
  FFTWindowEnum window = fftWindowWelch;
  ChannelsConstants channels = STEREO;
  ASSERT_EQ(spectrel->get_VisType(&mode), S_OK);
  ASSERT_EQ(spectrel->get_BorderStyle(&border), S_OK);
  ASSERT_EQ(spectrel->get_WindowFFTType(&window), S_OK);
  ASSERT_EQ(spectrel->get_ArrayChannels(&channels), S_OK);
  EXPECT_EQ(mode, -7);
  EXPECT_EQ(border, 0x7FFFFFFF);
  EXPECT_EQ(window, 9);
  EXPECT_EQ(channels, -2);
  EXPECT_EQ(spectrel->get_VisType(nullptr), E_POINTER);
  EXPECT_EQ(spectrel->get_BorderStyle(nullptr), E_POINTER);
  EXPECT_EQ(spectrel->get_WindowFFTType(nullptr), E_POINTER);
  EXPECT_EQ(spectrel->get_ArrayChannels(nullptr), E_POINTER);
}

}  // namespace
