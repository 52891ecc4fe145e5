// Connection points: connecting and disconnecting sinks in order with cookies, the errors of
// both, enumerating connections and points, the point's tie to its owner, and property-change
// firing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/ole/ConnectionPoint.h"
#include "platform/ole/PropertyNotify.h"

namespace {

inline constexpr IID IID_ITestEvents = {0x5E1F0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr IID IID_IOtherEvents = {0x5E1F0002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// An object with two outgoing interfaces.
class TestSource : public ComObjectRoot, public ConnectionPointContainerImpl {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(TestSource)
  ONDREL_INTERFACE_ENTRY(IConnectionPointContainer)
  ONDREL_END_INTERFACE_TABLE()

  TestSource() {
    // Registration order is enumeration order: the container test expects events first and notify
    // second.
    RegisterConnectionPoint(&events);
    RegisterConnectionPoint(&notify);
  }
  ConnectionPoint events{this, IID_ITestEvents};
  PropertyNotifyConnectionPoint notify{this};

 protected:
  // Sinks still connected when the owner dies are released here, while both points are still alive
  // as members.
  ~TestSource() {
    events.UnadviseAll();
    notify.UnadviseAll();
  }
};

// A sink that counts its references and can act as IPropertyNotifySink, and as the test events
// interface only when asked to.
struct CountingSink : IPropertyNotifySink {
  explicit CountingSink(bool offersTestEvents = true, std::vector<int>* log = nullptr, int id = 0)
      : offersTestEvents(offersTestEvents), log(log), id(id) {}
  // A request for the test events gets the IPropertyNotifySink pointer too. That is enough here,
  // because the tests compare the sink's identity and never call a member of the test interface.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyNotifySink) ||
        (offersTestEvents && IsEqualIID(riid, IID_ITestEvents))) {
      *ppv = static_cast<IPropertyNotifySink*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Counts without deleting, since the sinks are locals of the tests. The count starts at 1 for
  // the test itself, so a value of 1 later means that nobody else holds the sink.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  // The call is recorded before the result is chosen, so a sink set to fail still shows up in
  // changed and in the shared log.
  STDMETHOD(OnChanged)(DISPID dispID) override {
    changed.push_back(dispID);
    if (log) log->push_back(id);
    return fail ? E_FAIL : S_OK;
  }
  STDMETHOD(OnRequestEdit)(DISPID) override {
    ++requests;
    return answer;
  }
  bool offersTestEvents;
  std::vector<int>* log;
  int id;
  ULONG refs = 1;
  bool fail = false;
  HRESULT answer = S_OK;
  int requests = 0;
  std::vector<DISPID> changed;
};

class ConnectionPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComObject<TestSource>* created = nullptr;
    ASSERT_EQ(ComObject<TestSource>::CreateInstance(&created), S_OK);
    source = static_cast<IConnectionPointContainer*>(created);
    // Carries no reference: it gives access to the members of TestSource and is valid only while
    // source, point or another holder keeps the object alive.
    raw = created;
    ASSERT_EQ(source->FindConnectionPoint(IID_ITestEvents, point.ReleaseAndGetAddressOf()), S_OK);
  }
  // Reads from the enumerator's current position and leaves it at the end. Each sink reference is
  // released at once, so the pointers collected in sinks own nothing and serve for comparison
  // only.
  std::vector<DWORD> EnumeratedCookies(IEnumConnections* e, std::vector<IUnknown*>* sinks = nullptr) {
    std::vector<DWORD> cookies;
    CONNECTDATA data{};
    // A null count is accepted because one element is asked for at a time; S_FALSE at the end
    // stops the loop.
    while (e->Next(1, &data, nullptr) == S_OK) {
      cookies.push_back(data.dwCookie);
      if (sinks) sinks->push_back(data.pUnk);
      data.pUnk->Release();
    }
    return cookies;
  }

  ComPtr<IConnectionPointContainer> source;
  TestSource* raw = nullptr;
  ComPtr<IConnectionPoint> point;
};

TEST_F(ConnectionPointTest, SinksConnectInOrderWithDistinctCookiesAndLeaveInAnyOrder) {
  CountingSink a, b, c;
  DWORD ca = 0, cb = 0, cc = 0;
  ASSERT_EQ(point->Advise(&a, &ca), S_OK);
  ASSERT_EQ(point->Advise(&b, &cb), S_OK);
  ASSERT_EQ(point->Advise(&c, &cc), S_OK);
  EXPECT_NE(ca, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_NE(cb, cc);
  EXPECT_EQ(a.refs, 2u) << "the point holds one reference per connection";

  std::vector<ComPtr<IUnknown>> snapshot = raw->events.Snapshot();
  ASSERT_EQ(snapshot.size(), 3u);
  EXPECT_EQ(snapshot[0].Get(), static_cast<IUnknown*>(&a));
  EXPECT_EQ(snapshot[2].Get(), static_cast<IUnknown*>(&c));
  // The snapshot holds a reference to each sink. Kept alive, it would leave b at 2 instead of 1
  // after the Unadvise below.
  snapshot.clear();

  ASSERT_EQ(point->Unadvise(cb), S_OK);
  EXPECT_EQ(b.refs, 1u);
  ComPtr<IEnumConnections> e;
  ASSERT_EQ(point->EnumConnections(e.ReleaseAndGetAddressOf()), S_OK);
  std::vector<IUnknown*> sinks;
  EXPECT_EQ(EnumeratedCookies(e.Get(), &sinks), (std::vector<DWORD>{ca, cc}));
  EXPECT_EQ(sinks, (std::vector<IUnknown*>{&a, &c}));

  // A new connection comes last and never reuses a freed cookie.
  DWORD again = 0;
  ASSERT_EQ(point->Advise(&b, &again), S_OK);
  EXPECT_NE(again, cb);
  // Asking again is necessary, because an enumerator works on the connections present when it was
  // made. Reusing e also drops the earlier enumerator.
  ASSERT_EQ(point->EnumConnections(e.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(EnumeratedCookies(e.Get()), (std::vector<DWORD>{ca, cc, again}));
  // The enumerator holds references to its sinks, so it must go before the counts are expected to
  // be back at 1.
  e = nullptr;

  for (DWORD cookie : {ca, cc, again}) EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(b.refs, 1u);
  EXPECT_EQ(c.refs, 1u);
}

TEST_F(ConnectionPointTest, AdviseAndUnadviseReportTheirErrors) {
  CountingSink withoutInterface(false);
  // Starts at a nonzero value so that the check below proves a refused Advise sets the cookie to
  // zero.
  DWORD cookie = 77;
  EXPECT_EQ(point->Advise(&withoutInterface, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(withoutInterface.refs, 1u) << "a refused sink keeps no reference";
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  CountingSink sink;
  EXPECT_EQ(point->Advise(&sink, nullptr), E_POINTER);
  EXPECT_EQ(sink.refs, 1u);

  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION) << "a cookie works once";
  EXPECT_EQ(raw->events.ConnectionCount(), 0u);
}

TEST_F(ConnectionPointTest, ContainerFindsItsPointsAndTheyLeadBackToIt) {
  ComPtr<IConnectionPoint> notify;
  ASSERT_EQ(source->FindConnectionPoint(IID_IPropertyNotifySink, notify.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(notify.Get(), point.Get());
  // A non-null starting value shows that the failing lookup itself clears the result.
  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(source->FindConnectionPoint(IID_IOtherEvents, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);

  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_ITestEvents));
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(back.Get(), source.Get());

  // The point is an object of its own: its IUnknown is itself, never the owner's.
  ComPtr<IUnknown> pointIdentity, ownerIdentity;
  ASSERT_EQ(point->QueryInterface(IID_IUnknown, OutVoid(pointIdentity)), S_OK);
  ASSERT_EQ(source->QueryInterface(IID_IUnknown, OutVoid(ownerIdentity)), S_OK);
  EXPECT_EQ(pointIdentity.Get(), static_cast<IUnknown*>(point.Get()));
  EXPECT_NE(pointIdentity.Get(), ownerIdentity.Get());
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(point->QueryInterface(IID_IConnectionPointContainer, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(source->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);
  IConnectionPoint* got[3] = {};
  ULONG fetched = 0;
  // Three are requested and two exist, so the call delivers both, sets fetched to 2 and returns
  // S_FALSE. Each delivered point carries a reference that the test releases.
  EXPECT_EQ(points->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], point.Get());
  EXPECT_EQ(got[1], notify.Get());
  got[0]->Release();
  got[1]->Release();
  EXPECT_EQ(points->Next(2, got, nullptr), E_POINTER) << "several at once need a count";
  ASSERT_EQ(points->Reset(), S_OK);
  // Moves the position to index 1, the notify point. The clone copies that position, and reading
  // from the clone does not move the original.
  EXPECT_EQ(points->Skip(1), S_OK);
  ComPtr<IEnumConnectionPoints> clone;
  ASSERT_EQ(points->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0], notify.Get()) << "a clone starts where its original stood";
  got[0]->Release();
  // The original still stands at index 1 with one point left, so skipping five falls short.
  EXPECT_EQ(points->Skip(5), S_FALSE);
}

TEST_F(ConnectionPointTest, PointsAndEnumeratorsKeepTheOwnerAliveAndSinksGoWithIt) {
  CountingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  ComPtr<IEnumConnections> e;
  ASSERT_EQ(point->EnumConnections(e.ReleaseAndGetAddressOf()), S_OK);
  const LONG before = CurrentComModule().ObjectCount();  // the owner and the enumerator
  // One reference is the test's own, one belongs to the connection and one to the enumerator's
  // copy.
  EXPECT_EQ(sink.refs, 3u);
  source = nullptr;
  EXPECT_EQ(CurrentComModule().ObjectCount(), before) << "the point still holds its owner";
  // The enumerator works on its copy even after the connection is gone.
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  CONNECTDATA data{};
  ASSERT_EQ(e->Next(1, &data, nullptr), S_OK);
  EXPECT_EQ(data.pUnk, static_cast<IUnknown*>(&sink));
  data.pUnk->Release();
  e = nullptr;
  // Only the enumerator has gone. The owner lives on through point, so the next Advise still
  // works.
  EXPECT_EQ(CurrentComModule().ObjectCount(), before - 1);
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  // Destroying the owner runs ~TestSource, whose UnadviseAll releases the sink that was connected
  // just above. From here on raw must not be used.
  point = nullptr;  // the last reference: the owner goes and lets its sinks go
  EXPECT_EQ(CurrentComModule().ObjectCount(), before - 2);
  EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ConnectionPointTest, PropertyChangesReachEverySinkInOrderDespiteFailures) {
  std::vector<int> order;
  CountingSink first(true, &order, 1), second(true, &order, 2), third(true, &order, 3);
  second.fail = true;
  ComPtr<IConnectionPoint> notify;
  ASSERT_EQ(source->FindConnectionPoint(IID_IPropertyNotifySink, notify.ReleaseAndGetAddressOf()), S_OK);
  DWORD cookies[3] = {};
  ASSERT_EQ(notify->Advise(&first, &cookies[0]), S_OK);
  ASSERT_EQ(notify->Advise(&second, &cookies[1]), S_OK);
  ASSERT_EQ(notify->Advise(&third, &cookies[2]), S_OK);

  raw->notify.FireOnChanged(22);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(third.changed, (std::vector<DISPID>{22}));

  EXPECT_TRUE(raw->notify.FireOnRequestEdit(10));
  // S_FALSE is a success code, so a refusal can be told only by comparing with S_OK. In the second
  // round first agrees and second refuses, which leaves third at the one request from the first
  // round.
  second.answer = S_FALSE;
  EXPECT_FALSE(raw->notify.FireOnRequestEdit(10));
  EXPECT_EQ(third.requests, 1) << "asking stops at the first refusal";
  // The sinks are locals and die before the fixture's source does, so they have to be disconnected
  // here. It also leaves the point empty for the last check.
  for (DWORD cookie : cookies) notify->Unadvise(cookie);
  EXPECT_TRUE(raw->notify.FireOnRequestEdit(10)) << "with no sink the edit may go ahead";
}

}  // namespace
