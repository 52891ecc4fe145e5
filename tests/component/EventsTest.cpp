// Events of the active control: each pointer message reaches every connected sink with its
// identifier and VT_I4 arguments in reverse order, the double-click sequence through real
// pointer input, sinks that fail or disconnect during an event, the minimum size and the kept
// extent as the site sees them, and the control's connection points.
#include "tests/component/EventsFixture.h"

#include "interaction/ControlMessages.h"
#include "interaction/ValueMapping.h"
#include "platform/ole/PropertyNotify.h"
#include "platform/ole/QuickActivate.h"
#include "render/RenderPass.h"
#include "tools/container/Spectrel2EventSink.h"

namespace {

// RECT has no comparison of its own, so all four edges are compared: a rectangle of the right size
// in the wrong place does not pass.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

using EventsTest = ActiveControlTest;

TEST_F(EventsTest, EverySinkReceivesEachEventWithItsIdentifierAndI4ArgumentsLastFirst) {
  ActivateAt(400, 300);
  ComPtr<RecordingSink> first = RecordingSink::Make(), second = RecordingSink::Make();
  DWORD cookies[] = {Connect(first.Get()), Connect(second.Get())};

  const SIZE label = MeasureLabelSize(container.ControlWindow());
  const PlotLayout extent = ComputePlotLayout(probe->Properties(), 400, 300, label);
  const PointerValues at = MapPointer(probe->Properties(), extent, 120, 70);
  EXPECT_EQ(Send(WM_MOUSEMOVE, 120, 70), 0);
  Send(WM_LBUTTONDOWN, 120, 70);
  Send(WM_LBUTTONUP, 120, 70);
  Send(WM_LBUTTONDBLCLK, 120, 70);

  for (RecordingSink* sink : {first.Get(), second.Get()}) {
    ASSERT_EQ(sink->Ids(), (std::vector<DISPID>{DISPID_SPECTREL2EVENTS_MOUSEMOVE, DISPID_SPECTREL2EVENTS_MOUSEDOWN,
                                                DISPID_SPECTREL2EVENTS_MOUSEUP, DISPID_SPECTREL2EVENTS_MOUSECLICK,
                                                DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK}));
    const std::vector<LONG> mapped{120, 70, at.xValue, at.yValue};
    for (int i : {0, 1, 2}) EXPECT_EQ(sink->calls[i].values, mapped) << i;
    EXPECT_EQ(sink->calls[3].values, (std::vector<LONG>{120, 70}));
    EXPECT_TRUE(sink->calls[4].values.empty());
    for (const ReceivedCall& call : sink->calls) {
      EXPECT_EQ(call.namedArgs, 0u);
      EXPECT_TRUE(call.hasResult);
      for (VARTYPE vt : call.types) EXPECT_EQ(vt, VT_I4) << call.id;
    }
  }
  for (DWORD cookie : cookies) EXPECT_EQ(events->Unadvise(cookie), S_OK);
}

TEST_F(EventsTest, WorkedExamplesHoldOnTheControlsOwnMeasurement) {
  // A control whose vertical scale leaves a plot 382 pixels wide, with the defaults
  // (vtFFTNormal, N = 1024, 44100 Hz).
  container.Embed();
  // The control is activated before measuring because the label size is taken from its window; the
  // final width can be set only once that size is known.
  container.Activate({0, 0, 400, 300});
  const SIZE label = MeasureLabelSize(container.ControlWindow());
  ASSERT_GT(label.cx, 0);
  // The plot is the client width less the label and 4 pixels. A label 30 wide, for instance, asks
  // for 416 pixels and leaves 416 - 30 - 4 = 382.
  ASSERT_EQ(container.Resize(382 + label.cx + 4, 300), S_OK);
  container.PumpMessages();
  ComPtr<RecordingSink> sink = RecordingSink::Make();
  DWORD cookie = Connect(sink.Get());
  Send(WM_MOUSEMOVE, 382, 0);
  Send(WM_MOUSEMOVE, 0, 0);
  // The type changes between two moves with no resize or repaint requested by the test, so the
  // next event must already map with the new type.
  spectrel->put_VisType(vtFFTLinear);
  Send(WM_MOUSEMOVE, 191, 0);
  spectrel->put_VisType(vtAnalog);
  Send(WM_MOUSEMOVE, 191, 0);
  ASSERT_EQ(sink->calls.size(), 4u);
  // The right edge of the plot, x = 382, gives 22000 and the left edge gives 21 rather than 0. On
  // the linear scale the middle gives half the range, 22000 × 191 / 382 = 11000.
  EXPECT_EQ(sink->calls[0].values, (std::vector<LONG>{382, 0, 22000, 0}));
  EXPECT_EQ(sink->calls[1].values, (std::vector<LONG>{0, 0, 21, 0}));
  EXPECT_EQ(sink->calls[2].values, (std::vector<LONG>{191, 0, 11000, 0}));
  // In the analog type x counts samples: 1024 × 191 / 382 = 512. The y value is left unchecked
  // here.
  EXPECT_EQ(sink->calls[3].values[2], 512);
  events->Unadvise(cookie);
}

// The other tests send window messages directly. This one injects presses and releases, so that
// turning the second press into a double click is part of what is tested.
TEST_F(EventsTest, DoubleClickThroughPointerInputGivesTheFullSequence) {
  ActivateAt(300, 200);
  ComPtr<Spectrel2EventSink> sink;
  ASSERT_EQ(Spectrel2EventSink::Create(&sink), S_OK);
  std::vector<std::string> seen;
  sink->onMouseDown = [&](LONG x, LONG y, LONG, LONG) { seen.push_back("Down " + std::to_string(x) + "," + std::to_string(y)); };
  sink->onMouseUp = [&](LONG, LONG, LONG, LONG) { seen.push_back("Up"); };
  sink->onMouseClick = [&](LONG x, LONG y) { seen.push_back("Click " + std::to_string(x) + "," + std::to_string(y)); };
  sink->onMouseDblClick = [&] { seen.push_back("DblClick"); };
  DWORD cookie = 0;
  ASSERT_EQ(sink->Connect(spectrel.Get(), &cookie), S_OK);

  HWND window = container.ControlWindow();
  const DWORD t = 500000;  // far from any other test's presses
  // The second press comes 120 ms after the first at the same point, close enough in time and
  // place to count as a double click.
  ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftDown, 40, 30, t));
  ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftUp, 40, 30, t + 20));
  ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftDown, 40, 30, t + 120));
  ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftUp, 40, 30, t + 140));
  container.PumpMessages();
  // The second press arrives as DblClick in place of a second Down, while its release still gives
  // Up and Click. Two full clicks therefore make six events, not seven.
  EXPECT_EQ(seen, (std::vector<std::string>{"Down 40,30", "Up", "Click 40,30", "DblClick", "Up", "Click 40,30"}));
  EXPECT_EQ(sink->Disconnect(spectrel.Get(), cookie), S_OK);
}

TEST_F(EventsTest, FailingAndDisconnectingSinksDoNotDisturbTheOthers) {
  ActivateAt(300, 200);
  // The sinks' destructors write through pointers to these flags, so the flags are declared first
  // and outlive every sink.
  bool selfGone = false, victimGone = false;
  ComPtr<RecordingSink> failing = RecordingSink::Make();
  ComPtr<RecordingSink> self = RecordingSink::Make(&selfGone);
  ComPtr<RecordingSink> killer = RecordingSink::Make();
  ComPtr<RecordingSink> victim = RecordingSink::Make(&victimGone);
  ComPtr<RecordingSink> last = RecordingSink::Make();
  // The failing sink is connected first, so a delivery that gave up on its error would leave all
  // the later sinks without events.
  failing->status = E_FAIL;
  Connect(failing.Get());
  DWORD selfCookie = Connect(self.Get());
  Connect(killer.Get());
  DWORD victimCookie = Connect(victim.Get());
  Connect(last.Get());
  // Only the connections hold these two, so disconnecting drops their last reference.
  RecordingSink* selfRaw = self.Get();
  // From here the raw pointer is good only until the sink disconnects itself; it is used once
  // more, to set the handler, and not after the message is sent.
  self = nullptr;
  victim = nullptr;
  // This handler is stored in the very sink it disconnects, and Invoke still reads the sink's
  // status after it returns. The control must therefore hold its own reference for the length of
  // the call. A second call would fail the check, as the cookie is spent by then.
  selfRaw->onInvoke = [&] { EXPECT_EQ(events->Unadvise(selfCookie), S_OK); };
  // The killer stays connected and is called again for MouseClick, so it disconnects the victim
  // only on its first call; the cookie is not valid twice.
  killer->onInvoke = [&] {
    if (killer->calls.size() == 1) {
      EXPECT_EQ(events->Unadvise(victimCookie), S_OK);
    }
  };

  Send(WM_LBUTTONUP, 10, 10);  // MouseUp, then MouseClick
  EXPECT_EQ(failing->Ids(), (std::vector<DISPID>{DISPID_SPECTREL2EVENTS_MOUSEUP, DISPID_SPECTREL2EVENTS_MOUSECLICK}));
  EXPECT_EQ(killer->Ids(), failing->Ids());
  EXPECT_EQ(last->Ids(), failing->Ids()) << "a failing sink does not stop the others";
  // Both disconnected sinks got the event that was under way and nothing after it, and lived
  // until it was over.
  EXPECT_TRUE(selfGone);
  EXPECT_TRUE(victimGone);
  EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects + 4);  // control and three sinks

  // A further event runs over the connections that remain. The last sink had two calls from the
  // button release, and this makes three.
  Send(WM_LBUTTONDBLCLK, 10, 10);
  EXPECT_EQ(last->calls.size(), 3u);
}

// For WM_SIZE the helper's x and y are the width and height. Both 50 and 20 lie below the minimum
// of 80 × 50, so both are raised while the corner stays at (0, 0).
TEST_F(EventsTest, SizeBelowTheMinimumReportsTheMinimumToTheSite) {
  ActivateAt(300, 200);
  // Activation and sizing may have recorded positions already; clearing them makes the first entry
  // the answer to this message.
  container.Record().positionChanges.clear();
  Send(WM_SIZE, 50, 20);
  ASSERT_FALSE(container.Record().positionChanges.empty());
  EXPECT_TRUE(Same(container.Record().positionChanges.front(), RECT{0, 0, 80, 50}));
}

TEST_F(EventsTest, MoveKeepsTheWindowAtItsExtent) {
  ActivateAt(300, 200);
  container.Record().positionChanges.clear();
  Send(WM_MOVE, 30, 40);
  ASSERT_FALSE(container.Record().positionChanges.empty());
  // The new corner plus the unchanged extent: 30 + 300 = 330 and 40 + 200 = 240.
  EXPECT_TRUE(Same(container.Record().positionChanges.front(), RECT{30, 40, 330, 240}));
  RECT client{};
  GetClientRect(container.ControlWindow(), &client);
  EXPECT_EQ(client.right - client.left, 300);
  EXPECT_EQ(client.bottom - client.top, 200);
}

TEST_F(EventsTest, BackgroundEraseIsHandledWithoutDrawing) {
  ActivateAt(100, 60);
  // A nonzero answer tells the system that the background needs no further erasing. The message
  // carries no device context, so the control has to answer without one.
  EXPECT_NE(SendMessage(container.ControlWindow(), WM_ERASEBKGND, 0, 0), 0);
}

TEST_F(EventsTest, ControlOffersPointsForEventsAndPropertyNotifications) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(spectrel->QueryInterface(IID_IUnknown, OutVoid(identity)), S_OK);
  ComPtr<IUnknown> back;
  ASSERT_EQ(points->QueryInterface(IID_IUnknown, OutVoid(back)), S_OK);
  // COM compares objects by their IUnknown pointer, so the container of points must give the same
  // one as the control's main interface.
  EXPECT_EQ(back.Get(), identity.Get());
  ComPtr<ISpectrel2> again;
  ASSERT_EQ(points->QueryInterface(IID_ISpectrel2, OutVoid(again)), S_OK);
  EXPECT_EQ(again.Get(), spectrel.Get());

  ComPtr<IConnectionPoint> notify;
  EXPECT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, notify.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IConnectionPointContainer> owner;
  ASSERT_EQ(events->GetConnectionPointContainer(owner.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(owner.Get(), points.Get());
  ComPtr<IEnumConnectionPoints> all;
  ASSERT_EQ(points->EnumConnectionPoints(all.ReleaseAndGetAddressOf()), S_OK);
  // Room for three is offered although two points are expected, so an extra point would show in
  // the count.
  IConnectionPoint* got[3] = {};
  ULONG fetched = 0;
  all->Next(3, got, &fetched);
  EXPECT_EQ(fetched, 2u);
  // Each pointer the enumerator hands out carries a reference that the caller must release, or the
  // control would be reported as leaked.
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();

  // A sink must be an event sink to connect.
  ComPtr<IStream> notASink;
  // A stream is a sound COM object without the event interface, so the refusal is about the
  // interface and not about a null pointer.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, notASink.ReleaseAndGetAddressOf()), S_OK);
  DWORD cookie = 0;
  EXPECT_EQ(events->Advise(notASink.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
}

TEST_F(EventsTest, QuickActivationConnectsTheContainersEventSink) {
  ComPtr<RecordingSink> sink = RecordingSink::Make();
  ComPtr<IQuickActivate> quick;
  ASSERT_EQ(spectrel->QueryInterface(IID_IQuickActivate, OutVoid(quick)), S_OK);
  QACONTAINER qa{};
  qa.cbSize = sizeof qa;
  // The site and the sink both arrive through this one structure, which is why the test calls
  // neither Embed nor Advise.
  qa.pClientSite = container.ClientSite();
  qa.pUnkEventSink = static_cast<IDispatch*>(sink.Get());
  QACONTROL control{};
  control.cbSize = sizeof control;
  ASSERT_EQ(quick->QuickActivate(&qa, &control), S_OK);
  EXPECT_NE(control.dwEventCookie, 0u);
  // No property sink was offered, so no cookie may be reported for one.
  EXPECT_EQ(control.dwPropNotifyCookie, 0u);
  ASSERT_EQ(container.Activate({0, 0, 200, 100}), S_OK);
  Send(WM_LBUTTONDBLCLK, 1, 1);
  EXPECT_EQ(sink->Ids(), (std::vector<DISPID>{DISPID_SPECTREL2EVENTS_MOUSEDBLCLICK}));
  // The cookie from quick activation must work on the ordinary connection point, like one that
  // Advise returned.
  EXPECT_EQ(events->Unadvise(control.dwEventCookie), S_OK);
}

}  // namespace

namespace {

// The smallest outer object: its own identity, everything else from the aggregated control.
class Outer : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // The inner object adds the reference here. Since an aggregated control's interfaces count on
    // their outer object, it still ends up in refs.
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  // The starting count stands for the test's own hold on a stack object; Release deletes nothing.
  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

TEST(AggregatedEvents, ConnectionPointsOfAnAggregatedControlLeadBackToTheOuterObject) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
  Outer outer;
  // An aggregated object may be created only through IUnknown. What comes back is the inner
  // unknown, whose single reference the test owns and gives up at the end.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  {
    // The inner block lets these pointers go before the outer object's count is checked.
    ComPtr<IConnectionPointContainer> points;
    ASSERT_EQ(outer.QueryInterface(IID_IConnectionPointContainer, OutVoid(points)), S_OK);
    ComPtr<IConnectionPoint> events;
    ASSERT_EQ(points->FindConnectionPoint(DIID__ISpectrel2Events, events.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_GT(outer.refs, 1u) << "the point counts on the outer object";
    ComPtr<IConnectionPointContainer> owner;
    ASSERT_EQ(events->GetConnectionPointContainer(owner.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(owner->QueryInterface(IID_IUnknown, OutVoid(identity)), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  }
  EXPECT_EQ(outer.refs, 1u);
  // The control is released while the outer object still exists, and the zero shows that nothing
  // else held it.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

}  // namespace
