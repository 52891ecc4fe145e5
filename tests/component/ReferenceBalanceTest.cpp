// Every path a container takes with the control gives back every reference it took: the control
// is aggregated by a counting outer object, so a reference kept by the control's sites, sinks,
// enumerators or refresh timer would show on it, and the container's site counts what the
// control keeps of the container.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "component/Spectrel2.h"
#include "component/CountingOuter.h"
#include "platform/automation/SafeArray.h"
#include "platform/com/Apartment.h"
#include "platform/com/Memory.h"
#include "platform/ole/ConnectionPoint.h"
#include "component/WindowChecksum.h"
#include "tools/container/Container.h"
#include "tools/container/Spectrel2EventSink.h"

namespace {

// Runs each row of kPaths against a fresh aggregated control and compares reference counts around
// it. The fixture notes the site's count, attaches the control to a new container and passes both
// to the row in a PathContext. TearDown closes the container before it compares, so a row may
// return with the control still active, and the row's ComPtr locals have been released by then.
// CountOf reads a count by adding a reference and taking the value Release returns, which leaves
// the count as it was.
ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A stereo block of loud sines, so that a spectrum mode has levels to animate towards.
SAFEARRAY* LoudBlock() {
  // 2048 interleaved values are 1024 stereo frames. Dividing the index by two gives both channels
  // the same sample: values 6 and 7 are both 20000 · sin(0.9), stored as 15666. The peak of 20000
  // stays within a SHORT.
  constexpr ULONG Values = 2048;
  SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, Values);
  if (!block) return nullptr;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(block, &data))) {
    SafeArrayDestroy(block);
    return nullptr;
  }
  auto* samples = static_cast<SHORT*>(data);
  for (ULONG i = 0; i < Values; ++i) samples[i] = static_cast<SHORT>(20000 * std::sin(0.3 * static_cast<double>(i / 2)));
  // The access lock has to be dropped here, because SafeArrayDestroy refuses an array that is
  // still locked.
  SafeArrayUnaccessData(block);
  return block;
}

// Borrows both objects from the fixture, which outlives the row.
struct PathContext {
  SpectrelContainer& container;
  IUnknown* control;  // the outer object, as the container sees the control
};

// A plain function pointer takes only lambdas without captures, so a row gets its state through
// PathContext. The void return is what lets rows use the ASSERT macros.
struct ContainerPath {
  const char* name;
  void (*run)(PathContext& path);
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// bytes of its pointers.
void PrintTo(const ContainerPath& path, std::ostream* out) { *out << path.name; }

// Brings the control to a visible 300 × 200 window: the rectangle from 10, 10 to 310, 210 already
// has that size, and the resize then repeats it. An ASSERT that fails here returns from this
// helper only.
void Activate(PathContext& p, LONG verb = OLEIVERB_INPLACEACTIVATE) {
  p.container.ShowParentWindow();
  ASSERT_EQ(p.container.Embed(), S_OK);
  ASSERT_EQ(p.container.Activate({10, 10, 310, 210}, verb), S_OK);
  ASSERT_EQ(p.container.Resize(300, 200), S_OK);
  ASSERT_NE(p.container.ControlWindow(), nullptr);
}

const ContainerPath kPaths[] = {
    {"SiteAndViewAdvise", [](PathContext& p) { ASSERT_EQ(p.container.Embed(), S_OK); }},

    {"InPlaceActivationResizeBelowMinimumAndDeactivation",
     [](PathContext& p) {
       Activate(p);
       // Kept from before the deactivation, because the IsWindow check needs the old handle.
       HWND window = p.container.ControlWindow();
       ASSERT_EQ(p.container.Resize(40, 20), S_OK);
       RECT client{};
       GetClientRect(window, &client);
       EXPECT_EQ(client.right, 80);
       EXPECT_EQ(client.bottom, 50);
       ASSERT_EQ(p.container.Deactivate(), S_OK);
       EXPECT_FALSE(IsWindow(window));
     }},

    {"UiActivationThroughItsVerb",
     [](PathContext& p) {
       Activate(p, OLEIVERB_UIACTIVATE);
       EXPECT_EQ(p.container.Record().uiActivations, 1);
       EXPECT_NE(p.container.Record().activeObject, nullptr);
       // Closing deactivates, UI part first.
     }},

    {"ViewDrawnIntoBoundsAtAnOffset",
     [](PathContext& p) {
       ASSERT_EQ(p.container.Embed(), S_OK);
       // Starts as a failure, so the check passes only if the draw reports success.
       HRESULT status = E_FAIL;
       HBITMAP view = p.container.DrawViewToBitmap(320, 240, {20, 40, 320, 240}, &status);
       EXPECT_EQ(status, S_OK);
       ASSERT_NE(view, nullptr);
       DeleteObject(view);
     }},

    {"DataTransferAndDataAdvise",
     [](PathContext& p) {
       ASSERT_EQ(p.container.Embed(), S_OK);
       ComPtr<IDataObject> data = p.container.Query<IDataObject>();
       ASSERT_TRUE(data);
       FORMATETC dib{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
       STGMEDIUM medium{};
       ASSERT_EQ(data->GetData(&dib, &medium), S_OK);
       // Frees the memory and also releases the medium's pUnkForRelease, if the control set one.
       ReleaseMedium(&medium);
       ComPtr<IEnumFORMATETC> formats;
       ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats.GetAddressOf()), S_OK);
       FORMATETC format{};
       ULONG fetched = 0;
       EXPECT_EQ(formats->Next(1, &format, &fetched), S_OK);
       ComPtr<IAdviseSink> sink;
       ASSERT_EQ(p.container.ClientSite()->QueryInterface(IID_IAdviseSink, OutVoid(sink)), S_OK);
       DWORD connection = 0;
       // ADVF_PRIMEFIRST asks for a notification at once, which is why one data change is expected
       // although nothing in the control changed.
       ASSERT_EQ(data->DAdvise(&dib, ADVF_PRIMEFIRST, sink.Get(), &connection), S_OK);
       EXPECT_EQ(p.container.Record().dataChanges, 1);
       ComPtr<IEnumSTATDATA> advises;
       ASSERT_EQ(data->EnumDAdvise(advises.GetAddressOf()), S_OK);
       STATDATA entry{};
       ASSERT_EQ(advises->Next(1, &entry, &fetched), S_OK);
       // Next hands out the sink with a reference the caller owns, and a bare STATDATA has no
       // destructor to give it back.
       if (entry.pAdvSink) entry.pAdvSink->Release();
       EXPECT_EQ(data->DUnadvise(connection), S_OK);
     }},

    {"ObjectAdviseAndItsEnumeration",
     [](PathContext& p) {
       ASSERT_EQ(p.container.Embed(), S_OK);
       ComPtr<IOleObject> object = p.container.Query<IOleObject>();
       ComPtr<IAdviseSink> sink;
       // The sink is queried from the client site, whose count TearDown compares.
       ASSERT_EQ(p.container.ClientSite()->QueryInterface(IID_IAdviseSink, OutVoid(sink)), S_OK);
       DWORD connection = 0;
       ASSERT_EQ(object->Advise(sink.Get(), &connection), S_OK);
       ComPtr<IEnumSTATDATA> advises;
       ASSERT_EQ(object->EnumAdvise(advises.GetAddressOf()), S_OK);
       STATDATA entry{};
       ULONG fetched = 0;
       ASSERT_EQ(advises->Next(1, &entry, &fetched), S_OK);
       EXPECT_EQ(entry.pAdvSink, sink.Get());
       if (entry.pAdvSink) entry.pAdvSink->Release();
       EXPECT_EQ(object->Unadvise(connection), S_OK);
     }},

    {"ClassAndTypeInformation",
     [](PathContext& p) {
       // No Embed comes first: type information is asked of a control that has only been attached.
       ComPtr<IProvideClassInfo> info = p.container.Query<IProvideClassInfo>();
       ComPtr<ITypeInfo> classType;
       ASSERT_EQ(info->GetClassInfo(classType.GetAddressOf()), S_OK);
       ComPtr<IDispatch> dispatch;
       ASSERT_EQ(p.control->QueryInterface(IID_IDispatch, OutVoid(dispatch)), S_OK);
       ComPtr<ITypeInfo> interfaceType;
       ASSERT_EQ(dispatch->GetTypeInfo(0, 0, interfaceType.GetAddressOf()), S_OK);
     }},

    {"ConnectionPointsAndTheirEnumeration",
     [](PathContext& p) {
       ComPtr<IConnectionPointContainer> points = p.container.Query<IConnectionPointContainer>();
       ComPtr<IEnumConnectionPoints> all;
       ASSERT_EQ(points->EnumConnectionPoints(all.GetAddressOf()), S_OK);
       int seen = 0;
       ComPtr<IConnectionPoint> point;
       // Each round releases the previous point before Next writes a new one. The fetched count
       // may be null because only one element is requested.
       while (all->Next(1, point.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
         ++seen;
         ComPtr<IConnectionPointContainer> owner;
         ASSERT_EQ(point->GetConnectionPointContainer(owner.GetAddressOf()), S_OK);
         EXPECT_EQ(owner.Get(), points.Get());
         ComPtr<IEnumConnections> connections;
         ASSERT_EQ(point->EnumConnections(connections.GetAddressOf()), S_OK);
       }
       EXPECT_EQ(seen, 2);
       ASSERT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, point.ReleaseAndGetAddressOf()), S_OK);
     }},

    {"QuickActivationWithAnEventSink",
     [](PathContext& p) {
       ComPtr<Spectrel2EventSink> events;
       ASSERT_EQ(Spectrel2EventSink::Create(&events), S_OK);
       ComPtr<IAdviseSink> sink;
       ASSERT_EQ(p.container.ClientSite()->QueryInterface(IID_IAdviseSink, OutVoid(sink)), S_OK);
       ComPtr<IQuickActivate> quick = p.container.Query<IQuickActivate>();
       // One call hands over the site, the advise sink and the event sink, in place of Embed.
       // These fields are raw pointers that add no references of their own.
       QACONTAINER qa{};
       qa.cbSize = sizeof(qa);
       qa.pClientSite = p.container.ClientSite();
       qa.pAdviseSink = sink.Get();
       qa.pUnkEventSink = static_cast<_ISpectrel2Events*>(events.Get());
       QACONTROL answer{};
       answer.cbSize = sizeof(answer);
       ASSERT_EQ(quick->QuickActivate(&qa, &answer), S_OK);
       EXPECT_NE(answer.dwEventCookie, 0u);
       p.container.ShowParentWindow();
       ASSERT_EQ(p.container.Activate({0, 0, 200, 100}), S_OK);
       // QuickActivate made this connection, so its cookie is the one to undo it with. After that
       // only the local ComPtr should hold the sink, hence a count of 1.
       ASSERT_EQ(events->Disconnect(p.control, answer.dwEventCookie), S_OK);
       EXPECT_EQ(CountOf(static_cast<_ISpectrel2Events*>(events.Get())), 1u) << "the control kept the event sink";
     }},

    {"PointerEventsFiredToAConnectedSink",
     [](PathContext& p) {
       Activate(p);
       ComPtr<Spectrel2EventSink> events;
       ASSERT_EQ(Spectrel2EventSink::Create(&events), S_OK);
       int downs = 0, ups = 0, clicks = 0, moves = 0;
       // The handlers capture these counters by reference, so the sink is disconnected before they
       // go out of scope.
       events->onMouseDown = [&](LONG, LONG, LONG, LONG) { ++downs; };
       events->onMouseUp = [&](LONG, LONG, LONG, LONG) { ++ups; };
       events->onMouseClick = [&](LONG, LONG) { ++clicks; };
       events->onMouseMove = [&](LONG, LONG, LONG, LONG) { ++moves; };
       DWORD cookie = 0;
       ASSERT_EQ(events->Connect(p.control, &cookie), S_OK);
       HWND window = p.container.ControlWindow();
       // A press and release at one point should yield one move, one down, one up and one click.
       // The queue is pumped before the counters are read.
       UserInjectPointer(window, PointerAction::Move, 50, 40, 1000);
       UserInjectPointer(window, PointerAction::LeftDown, 50, 40, 1010);
       UserInjectPointer(window, PointerAction::LeftUp, 50, 40, 1020);
       p.container.PumpMessages();
       EXPECT_EQ(moves, 1);
       EXPECT_EQ(downs, 1);
       EXPECT_EQ(ups, 1);
       EXPECT_EQ(clicks, 1);
       ASSERT_EQ(events->Disconnect(p.control, cookie), S_OK);
       EXPECT_EQ(CountOf(static_cast<_ISpectrel2Events*>(events.Get())), 1u) << "the control kept the event sink";
     }},

    {"RefreshTicksWhileActiveThenDeactivation",
     [](PathContext& p) {
       Activate(p);
       ComPtr<ISpectrel2> spectrel;
       ASSERT_EQ(p.control->QueryInterface(IID_ISpectrel2, OutVoid(spectrel)), S_OK);
       ASSERT_EQ(spectrel->put_VisType(vtFFTNormal), S_OK);
       SAFEARRAY* block = LoudBlock();
       ASSERT_NE(block, nullptr);
       HWND window = p.container.ControlWindow();
       // Taken before the block is sent, so the same value serves both checks: unchanged right
       // after SendArray, changed once a tick has drawn.
       const std::uint64_t before = WindowChecksum(window);
       ASSERT_EQ(spectrel->SendArray(&block), S_OK);
       // The array still belongs to this row after SendArray, which received only its address.
       SafeArrayDestroy(block);
       EXPECT_EQ(WindowChecksum(window), before) << "a spectrum block waits for the refresh tick";
       // Serve the queue until a tick has redrawn the window; the bound only guards against a hang.
       bool ticked = false;
       // A thousand rounds with a 5 ms sleep allow roughly five seconds or more before the row
       // gives up.
       for (int i = 0; i < 1000 && !ticked; ++i) {
         p.container.PumpMessages();
         ticked = WindowChecksum(window) != before;
         if (!ticked) Sleep(5);
       }
       EXPECT_TRUE(ticked) << "no refresh tick reached the control";
       spectrel = nullptr;
       // Deactivation stops the refresh timer, which gives back the reference it held.
       ASSERT_EQ(p.container.Deactivate(), S_OK);
     }},
};

class ContainerPathReferences : public ::testing::TestWithParam<ContainerPath> {
 protected:
  void SetUp() override {
    // The control's thread is an apartment, as a container's is.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    GdiSetScreenResolution(96, 96);
    // Read before the factory exists, so a leaked factory or control would both show against it.
    baselineObjects = CurrentComModule().ObjectCount();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
    // Aggregation requires asking for IID_IUnknown. The pointer returned is the control's own
    // inner IUnknown, and the fixture owns that one reference until TearDown.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    container = std::make_unique<SpectrelContainer>(640, 480);
    // Measured before Attach, so whatever attaching or the row adds must be gone again after
    // Close.
    siteBaseline = CountOf(container->ClientSite());
    ASSERT_EQ(container->Attach(&outer), S_OK);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed ASSERT, so the container and the inner
    // object may both be null.
    if (container) {
      EXPECT_EQ(container->Close(), S_OK);
      EXPECT_EQ(CountOf(container->ClientSite()), siteBaseline) << "the control kept a reference to its site";
    }
    // The remaining 1 is the outer object's own reference, held by the fixture.
    EXPECT_EQ(outer.refs, 1u) << "a reference to the control was not given back";
    EXPECT_EQ(outer.addRefs, outer.releases);
    if (outer.inner) {
      // Zero means this was the last reference to the control. It has to go before the object
      // count is compared below.
      EXPECT_EQ(outer.inner->Release(), 0u);
    }
    container.reset();
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "a control object leaked";
    CoUninitialize();
  }

  // Declared before the container, so it is destroyed after it and the container never refers to a
  // dead outer object.
  CountingOuter outer;
  std::unique_ptr<SpectrelContainer> container;
  ULONG siteBaseline = 0;
  LONG baselineObjects = 0;
};

// The body only runs the row; the reference checks common to all rows are in TearDown.
TEST_P(ContainerPathReferences, GivesBackEveryReferenceItTook) {
  PathContext context{*container, &outer};
  GetParam().run(context);
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Paths, ContainerPathReferences, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<ContainerPath>& info) { return std::string(info.param.name); });

}  // namespace
