#include "platform/com/Apartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ThreadCheck.h"
#include "platform/com/ApartmentObject.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"
#include "platform/user/User.h"

namespace {

struct ICalc : IUnknown {
  STDMETHOD(Add)(LONG a, LONG b, LONG* sum) PURE;
  STDMETHOD(ThreadOf)(DWORD* id) PURE;
};
struct ICounter : IUnknown {
  STDMETHOD(Tick)() PURE;
};
// CCalc implements this interface, but no proxy factory is registered for it, so it can be
// marshalled yet not unmarshalled in another apartment.
struct INoProxy : IUnknown {
  STDMETHOD(Nothing)() PURE;
};
inline constexpr IID IID_ICalc = {0x7B2E0001, 0x2222, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr IID IID_ICounter = {0x7B2E0002, 0x2222, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr IID IID_INoProxy = {0x7B2E0003, 0x2222, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0x03}};
// Missing from CCalc's interface table, so asking for it must give E_NOINTERFACE.
inline constexpr IID IID_INotImplemented = {0x7B2E00FF, 0x2222, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0xFF}};

}  // namespace

ONDREL_DECLARE_INTERFACE_ID(ICalc, IID_ICalc);
ONDREL_DECLARE_INTERFACE_ID(ICounter, IID_ICounter);
ONDREL_DECLARE_INTERFACE_ID(INoProxy, IID_INoProxy);

namespace {

// The proxies, each a few lines over the generic core.
struct CalcProxy : InterfaceProxy<ICalc> {
  using InterfaceProxy::InterfaceProxy;
  STDMETHOD(Add)(LONG a, LONG b, LONG* sum) override {
    // The numbers and the pointer are copied into the closure, which runs on the owner's thread.
    // The pointer still refers to the caller's variable, which stays in place because the caller
    // waits for the reply.
    return Call([=](ICalc* real) { return real->Add(a, b, sum); });
  }
  STDMETHOD(ThreadOf)(DWORD* id) override {
    return Call([=](ICalc* real) { return real->ThreadOf(id); });
  }
};
struct CounterProxy : InterfaceProxy<ICounter> {
  using InterfaceProxy::InterfaceProxy;
  ONDREL_PROXY_METHOD(Tick, (), ())
};

// What happened to the test objects, across threads.
std::atomic<int> g_alive{0};
// Atomic because the object's thread writes these while tests may read them from another.
std::atomic<DWORD> g_destroyedOn{0};
std::atomic<int> g_ticks{0};
std::atomic<DWORD> g_tickThread{0};

// The object takes the thread that constructs it as its home and remembers it for life.
class CCalc : public ComObjectRoot, public ICalc, public ICounter, public INoProxy {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CCalc)
  ONDREL_INTERFACE_ENTRY(ICalc)
  ONDREL_INTERFACE_ENTRY(ICounter)
  ONDREL_INTERFACE_ENTRY_IID(IID_INoProxy, INoProxy)
  ONDREL_END_INTERFACE_TABLE()

  CCalc() : m_home(GetCurrentThreadId()) { ++g_alive; }

  STDMETHOD(Add)(LONG a, LONG b, LONG* sum) override {
    // Turns a call on the wrong thread into an error, so S_OK from Add through a proxy proves that
    // the call was carried home.
    if (GetCurrentThreadId() != m_home) return RPC_E_WRONG_THREAD;
    *sum = a + b;
    return S_OK;
  }
  // Has no thread check, unlike Add: it reports whichever thread it really ran on.
  STDMETHOD(ThreadOf)(DWORD* id) override {
    *id = GetCurrentThreadId();
    return S_OK;
  }
  STDMETHOD(Tick)() override {
    g_tickThread = GetCurrentThreadId();
    ++g_ticks;
    return S_OK;
  }
  STDMETHOD(Nothing)() override { return S_OK; }

 protected:
  ~CCalc() {
    // Stored before the live count drops, so a reader that sees the count at 0 also finds the
    // destroying thread recorded.
    g_destroyedOn = GetCurrentThreadId();
    --g_alive;
  }

 private:
  const DWORD m_home;
};

ComPtr<ICalc> NewCalc() {
  ComPtr<ICalc> calc;
  EXPECT_EQ(CreateComInstance<CCalc>(nullptr, IID_ICalc, OutVoid(calc)), S_OK);
  return calc;
}

// Takes over the heap-allocated function from StartThread and deletes it on the new thread, so
// whatever it captured by value is destroyed there.
DWORD Trampoline(LPVOID param) {
  auto* body = static_cast<std::function<void()>*>(param);
  (*body)();
  delete body;
  return 0;
}
HANDLE StartThread(std::function<void()> body) {
  DWORD id = 0;
  // The heap copy lets the body outlive this call, which may return before the thread has begun.
  // Variables captured by reference are not protected that way and must live until the thread is
  // joined.
  return CreateThread(nullptr, 0, &Trampoline, new std::function<void()>(std::move(body)), 0, &id);
}
// Joins, still serving this apartment meanwhile.
void Join(HANDLE thread) {
  // A thread with an apartment has to pump while it waits: the thread being joined may itself be
  // waiting for a call into this apartment, and then neither would move. Without an apartment
  // there is nothing to serve.
  if (CurrentApartment())
    EXPECT_TRUE(WaitWithMessageLoop(thread));
  else
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}
// Returns once the body has finished, so the body may capture the caller's locals by reference and
// leave plain, unlocked results in them.
void RunOnThread(std::function<void()> body) { Join(StartThread(std::move(body))); }

// Serves what is already queued for this thread (posted releases, for example).
void Drain() {
  // PeekMessage does not wait, so this stops at an empty queue. Call it after the posting thread
  // has been joined, or a later release is missed.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// An apartment on its own thread that serves calls until told to end.
class ServingThread {
 public:
  // Returns only when the new thread has its apartment and has run setup, so the members written
  // there can then be read without a lock. Objects that setup creates belong to the new thread.
  explicit ServingThread(std::function<void()> setup = {}) {
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_thread = StartThread([this, ready, setup] {
      EXPECT_EQ(CoInitialize(nullptr), S_OK);
      m_apartment = CurrentApartment();
      m_threadId = GetCurrentThreadId();
      if (setup) setup();
      SetEvent(ready);
      // GetMessage gives 0 for WM_QUIT and -1 for an error; the loop ends on either, and the
      // apartment is then closed on its own thread.
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
      CoUninitialize();
    });
    // This wait does not pump, so setup must not call into the constructing thread's apartment:
    // each side would wait for the other.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  ~ServingThread() { End(); }
  void End() {
    // A test may end the thread itself; the null handle then makes the destructor's call do
    // nothing.
    if (!m_thread) return;
    PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
    Join(m_thread);
    m_thread = nullptr;
  }
  // Still usable after End, which lets a test ask about an apartment that is gone.
  const ApartmentRef& Apartment() const { return m_apartment; }
  DWORD ThreadId() const { return m_threadId; }

 private:
  HANDLE m_thread = nullptr;
  ApartmentRef m_apartment;
  DWORD m_threadId = 0;
};

class ApartmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are globals and would otherwise carry over from the test before.
    g_alive = 0;
    g_destroyedOn = 0;
    g_ticks = 0;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    RegisterProxyFactory(IID_ICalc, &CreateProxy<CalcProxy>);
    RegisterProxyFactory(IID_ICounter, &CreateProxy<CounterProxy>);
  }
  void TearDown() override {
    // Releases that other threads posted are served first, while the apartment can still run them.
    Drain();
    CoUninitialize();
    // Still having an apartment here would mean that the test left a CoInitialize unmatched.
    EXPECT_EQ(CurrentApartment(), nullptr);
    // Checked last, because packets that were never unmarshalled give up their references only
    // when the apartment ends.
    EXPECT_EQ(g_alive, 0) << "a test object leaked";
  }
};

// The apartment's own work (running a posted call, reaching or taking a stub's target, ending)
// belongs to its thread; from any other thread it ends the process instead of racing.
TEST(ApartmentDeathTest, OwnerOnlyWorkFromAnotherThreadEndsTheProcess) {
  // In this style the child process runs the test afresh from its start, which suits death tests
  // that involve threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ApartmentRef apartment = CurrentApartment();
  ASSERT_TRUE(apartment);
  // Runs the work on a new thread and joins it, so the borrowed apartment outlives its use.
  auto elsewhere = [&](const std::function<void(Apartment&)>& work) {
    std::thread other([&] { work(*apartment); });
    other.join();
  };
  // Each expected message names the method called, so a check that fired somewhere else would not
  // pass.
  EXPECT_DEATH(elsewhere([](Apartment& a) { a.RunPending(1); }), "thread check failed: RunPending");
  EXPECT_DEATH(elsewhere([](Apartment& a) { a.StubTarget(1); }), "thread check failed: StubTarget");
  EXPECT_DEATH(elsewhere([](Apartment& a) { a.TakeStub(1); }), "thread check failed: TakeStub");
  EXPECT_DEATH(elsewhere([](Apartment& a) { a.End(); }), "thread check failed: End");
  // On its own thread the same work runs.
  apartment->RunPending(1);
  // On the right thread an identifier with no stub simply gives null, since nothing was marshalled
  // here.
  EXPECT_EQ(apartment->StubTarget(1), nullptr);
  CoUninitialize();
}

TEST(ThreadOwnerDeathTest, OwnerIsTheMakingThreadAndAnyOtherFailsTheCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ThreadOwner owner;
  EXPECT_EQ(owner.Thread(), GetCurrentThreadId());
  // Passes silently on the owning thread; a failed check would end the test process.
  ONDREL_CHECK_THREAD(owner);
  bool currentElsewhere = true;
  std::thread([&] { currentElsewhere = owner.IsCurrent(); }).join();
  EXPECT_FALSE(currentElsewhere);
  // The check names the function around it, here a lambda's operator(). Its parentheses are
  // escaped for the regular expression, and the backslashes again for the string literal.
  EXPECT_DEATH(std::thread([&] { ONDREL_CHECK_THREAD(owner); }).join(),
               "thread check failed: operator\\(\\) ran on thread [0-9]+; its state belongs to thread [0-9]+");
}

}  // namespace

TEST_F(ApartmentTest, CallThroughMarshalledReferenceRunsOnTheOwnersThread) {
  const DWORD home = GetCurrentThreadId();
  ComPtr<IStream> stream;
  {
    ComPtr<ICalc> calc = NewCalc();
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
  }
  EXPECT_EQ(g_alive, 1) << "the marshalled packet holds the object";

  LONG sum = 0;
  DWORD ranOn = 0, caller = 0;
  HRESULT addResult = E_FAIL;
  // Unmarshalling also releases the stream, so the smart pointer has to give up its ownership
  // first.
  IStream* packet = stream.Detach();
  // The proxy calls below can finish only because the join at the end of this call keeps serving
  // this apartment.
  RunOnThread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    caller = GetCurrentThreadId();
    ComPtr<ICalc> proxy;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(packet, IID_ICalc, OutVoid(proxy)), S_OK);
    addResult = proxy->Add(2, 3, &sum);
    EXPECT_EQ(proxy->ThreadOf(&ranOn), S_OK);
    // Dropping the proxy does not destroy the object on this thread; the release is posted to the
    // owner and waits in its queue.
    proxy.Reset();
    CoUninitialize();
  });
  EXPECT_EQ(addResult, S_OK) << "Add refuses to run off its own thread";
  EXPECT_EQ(sum, 5);
  EXPECT_EQ(ranOn, home);
  EXPECT_NE(caller, home);

  // The proxy's reference comes home as a posted release and is let go here.
  Drain();
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(g_destroyedOn.load(), home);
}

TEST_F(ApartmentTest, UnmarshallingInTheOwnersApartmentGivesTheObjectItself) {
  ComPtr<ICalc> calc = NewCalc();
  ComPtr<IStream> stream;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
  ComPtr<ICounter> same;
  // The packet was made for ICalc but is asked for ICounter: within the owner's apartment the
  // object itself can be queried for any interface it has.
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream.Detach(), IID_ICounter, OutVoid(same)), S_OK);
  ComPtr<ICounter> direct;
  ASSERT_EQ(calc.As(&direct), S_OK);
  // Equal pointers show that no proxy stands between.
  EXPECT_EQ(same.Get(), direct.Get());
  same.Reset();
  direct.Reset();
  calc.Reset();
  EXPECT_EQ(g_alive, 0) << "the packet's reference was consumed, not leaked";
}

TEST_F(ApartmentTest, ProxyAnswersItsIdentityAndFetchesOtherInterfacesFromTheOwner) {
  ComPtr<ICalc> calc = NewCalc();
  ComPtr<IStream> stream;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
  // From here on only the packet keeps the object alive.
  calc.Reset();
  const DWORD home = GetCurrentThreadId();
  IStream* packet = stream.Detach();
  RunOnThread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Asked as IUnknown: the built-in proxy, which reaches the rest through the owner.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(packet, IID_IUnknown, OutVoid(unknown)), S_OK);
    ComPtr<IUnknown> again;
    ASSERT_EQ(unknown.As(&again), S_OK);
    EXPECT_EQ(again.Get(), unknown.Get());

    ComPtr<ICalc> calcProxy;
    ASSERT_EQ(unknown.As(&calcProxy), S_OK);
    DWORD ranOn = 0;
    EXPECT_EQ(calcProxy->ThreadOf(&ranOn), S_OK);
    EXPECT_EQ(ranOn, home);
    ComPtr<ICounter> counter;
    ASSERT_EQ(calcProxy.As(&counter), S_OK);
    EXPECT_EQ(counter->Tick(), S_OK);
    EXPECT_EQ(g_tickThread.load(), home);

    // Every proxy of the family answers IUnknown with the same identity.
    ComPtr<IUnknown> viaCalc, viaCounter;
    ASSERT_EQ(calcProxy.As(&viaCalc), S_OK);
    ASSERT_EQ(counter.As(&viaCounter), S_OK);
    EXPECT_EQ(viaCalc.Get(), unknown.Get());
    EXPECT_EQ(viaCounter.Get(), unknown.Get());
    // Lets go of everything but the counter proxy, whose next call must still reach the owner.
    unknown.Reset();
    viaCalc.Reset();
    viaCounter.Reset();
    calcProxy.Reset();
    EXPECT_EQ(counter->Tick(), S_OK) << "a proxy keeps its family's identity alive";

    // Starts as a non-null value, so finding null after the failure proves that it was written.
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(counter->QueryInterface(IID_INotImplemented, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The object does have this interface, unlike the one above; the refusal comes from the
    // missing proxy.
    EXPECT_EQ(counter->QueryInterface(IID_INoProxy, &none), E_NOINTERFACE) << "no proxy exists for it";
    ComPtr<ICalc> back;
    ASSERT_EQ(counter.As(&back), S_OK) << "the family can be reached again from any member";
    CoUninitialize();
  });
  Drain();
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(g_destroyedOn.load(), home);
}

TEST_F(ApartmentTest, MarshallingErrors) {
  ComPtr<ICalc> calc = NewCalc();
  ComPtr<IStream> stream;
  // The object is queried while marshalling, so an interface it lacks is refused at once and not
  // on the receiving side.
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_INotImplemented, calc.Get(), OutPtr(stream)), E_NOINTERFACE);
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, nullptr, OutPtr(stream)), E_INVALIDARG);

  // A packet unmarshals once; a copy of it is refused afterwards.
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
  std::vector<BYTE> bytes;
  ASSERT_EQ(ReadStreamContents(stream.Get(), &bytes), S_OK);
  ComPtr<IStream> copy;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(copy)), S_OK);
  ASSERT_EQ(copy->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  // Writing left the position at the end, and unmarshalling would find nothing to read from there.
  ASSERT_EQ(copy->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<ICalc> once, twice;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream.Detach(), IID_ICalc, OutVoid(once)), S_OK);
  // The bytes are identical, but the first unmarshalling used up the one reference they stood for.
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(copy.Detach(), IID_ICalc, OutVoid(twice)), CO_E_OBJNOTCONNECTED);
  EXPECT_FALSE(twice);

  // Garbage and short packets are refused without touching anything.
  ComPtr<IStream> garbage;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(garbage)), S_OK);
  ASSERT_EQ(garbage->Write("not a packet at all, not at all...", 34, nullptr), S_OK);
  ASSERT_EQ(garbage->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(garbage.Detach(), IID_ICalc, OutVoid(twice)), E_INVALIDARG);
  // Nothing is written to this stream, which makes it the packet that is too short.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(garbage)), S_OK);
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(garbage.Detach(), IID_ICalc, OutVoid(twice)), E_INVALIDARG);

  // Outside an apartment neither direction works; an interface without a proxy cannot leave.
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
  ComPtr<IStream> noProxy;
  // Marshalling succeeds without a proxy, because only the object has to know the interface at
  // this point.
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_INoProxy, calc.Get(), OutPtr(noProxy)), S_OK);
  IStream* packet = stream.Detach();
  IStream* noProxyPacket = noProxy.Detach();
  RunOnThread([&] {
    ComPtr<IStream> s;
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(s)), CO_E_NOTINITIALIZED);
    ComPtr<ICalc> proxy;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(packet, IID_ICalc, OutVoid(proxy)), CO_E_NOTINITIALIZED);
    // With an apartment in place, the next refusal can come only from the missing proxy.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ComPtr<INoProxy> none;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(noProxyPacket, IID_INoProxy, OutVoid(none)), E_NOINTERFACE);
    CoUninitialize();
  });
  once.Reset();
  calc.Reset();
  Drain();
  // The refused packets' references are released when this apartment ends (checked on teardown).
}

TEST_F(ApartmentTest, CallsAfterTheOwnerEndedFailCleanly) {
  ComPtr<IStream> stream;
  // Setup runs on the owner's thread, so the object's home is there; once calc goes out of scope,
  // the packet alone holds it.
  ServingThread owner([&] {
    ComPtr<ICalc> calc = NewCalc();
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
  });
  ComPtr<ICalc> proxy;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream.Detach(), IID_ICalc, OutVoid(proxy)), S_OK);
  DWORD ranOn = 0;
  ASSERT_EQ(proxy->ThreadOf(&ranOn), S_OK);
  EXPECT_EQ(ranOn, owner.ThreadId());

  // Ending the apartment releases the object even though a proxy still exists, and the proxy is
  // cut off from it.
  owner.End();
  EXPECT_EQ(g_alive, 0) << "the owner's teardown released the object";
  EXPECT_EQ(g_destroyedOn.load(), owner.ThreadId()) << "and on its own thread";
  LONG sum = -1;
  EXPECT_EQ(proxy->Add(1, 1, &sum), RPC_E_DISCONNECTED);
  EXPECT_EQ(sum, -1);
  ComPtr<ICounter> counter;
  // Another interface has to be fetched from the owner, so the error is about the lost connection
  // and not about the interface.
  EXPECT_EQ(proxy.As(&counter), RPC_E_DISCONNECTED);
  EXPECT_FALSE(IsApartmentAlive(owner.Apartment()));
  EXPECT_FALSE(ApartmentPost(owner.Apartment(), [] {}));
  proxy.Reset();  // releasing a disconnected proxy is harmless
}

TEST_F(ApartmentTest, CallWaitingWhenTheOwnerEndsFailsInsteadOfHanging) {
  // The owner never pumps: the call stays pending until its apartment ends under it.
  HANDLE unmarshalled = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ComPtr<IStream> stream;
  HANDLE marshalled = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE owner = StartThread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
      ComPtr<ICalc> calc = NewCalc();
      EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
    }
    SetEvent(marshalled);
    // A plain wait that serves nothing, so the caller's Add cannot run and stays pending.
    WaitForSingleObject(unmarshalled, INFINITE);
    Sleep(20);  // lets the call get queued most of the time; either way it must fail cleanly
    CoUninitialize();
  });
  WaitForSingleObject(marshalled, INFINITE);
  HRESULT result = S_OK;
  HANDLE caller = StartThread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ComPtr<ICalc> proxy;
    HRESULT hr = CoGetInterfaceAndReleaseStream(stream.Detach(), IID_ICalc, OutVoid(proxy));
    // Set before the result is checked: a failed assertion leaves the closure, and the owner would
    // then wait for this event forever.
    SetEvent(unmarshalled);
    ASSERT_EQ(hr, S_OK);
    LONG sum = 0;
    result = proxy->Add(1, 2, &sum);
    proxy.Reset();
    CoUninitialize();
  });
  Join(caller);
  Join(owner);
  EXPECT_EQ(result, RPC_E_DISCONNECTED);
  // No drain is needed, since the object belonged to the owner's apartment and went with it.
  EXPECT_EQ(g_alive, 0);
  CloseHandle(unmarshalled);
  CloseHandle(marshalled);
}

TEST_F(ApartmentTest, WaitingCallerServesCallsBackIntoItsOwnApartment) {
  ServingThread other;
  const ApartmentRef home = CurrentApartment();
  DWORD innerRanOn = 0, outerRanOn = 0;
  // The other apartment calls back here while this thread is still waiting for the outer call. If
  // that wait served nothing, both would hang. S_FALSE is returned because a default S_OK could
  // not be mistaken for it.
  const HRESULT hr = ApartmentCall(other.Apartment(), [&]() -> HRESULT {
    outerRanOn = GetCurrentThreadId();
    return ApartmentCall(home, [&]() -> HRESULT {
      innerRanOn = GetCurrentThreadId();
      return S_FALSE;
    });
  });
  EXPECT_EQ(hr, S_FALSE) << "the inner call's status comes back through both";
  EXPECT_EQ(outerRanOn, other.ThreadId());
  EXPECT_EQ(innerRanOn, GetCurrentThreadId());
}

TEST_F(ApartmentTest, StopWhileATickIsInFlightNeverDeadlocks) {
  // A thread that calls through a marshalled reference until told to stop, as a ticking one does;
  // the owner stops it while serving its queue, so a call in flight completes and the thread ends.
  ComPtr<ICalc> calc = NewCalc();
  const DWORD home = GetCurrentThreadId();
  // Odd rounds sleep 1 ms between ticks and even rounds do not, so the stop request meets the
  // ticking thread at varied moments.
  for (int round = 0; round < 300; ++round) {
    ComPtr<IStream> stream;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICounter, calc.Get(), OutPtr(stream)), S_OK);
    std::atomic<int> running{1};
    HANDLE firstTick = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    IStream* packet = stream.Detach();
    // The count runs on through all rounds, so each round measures from its own baseline.
    const int ticksBefore = g_ticks;
    // Plain integers are enough: the ticking thread alone writes them, and they are read after it
    // has ended.
    int calls = 0, failures = 0;
    HANDLE thread = StartThread([&] {
      CoInitialize(nullptr);
      ComPtr<ICounter> tick;
      CoGetInterfaceAndReleaseStream(packet, IID_ICounter, OutVoid(tick));
      while (running) {
        if (tick) {
          ++calls;
          if (FAILED(tick->Tick())) ++failures;
        }
        // Set even when there is no proxy, so a failed unmarshalling shows up as zero calls and
        // not as a hang.
        SetEvent(firstTick);
        if (round % 2) Sleep(1);
      }
      tick.Reset();
      CoUninitialize();
    });
    ASSERT_TRUE(WaitWithMessageLoop(firstTick));
    // Only asks the thread to stop. A tick may be waiting for this thread right now, and the
    // pumping wait that follows lets it complete.
    running = 0;
    ASSERT_TRUE(WaitWithMessageLoop(thread));
    CloseHandle(thread);
    CloseHandle(firstTick);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(g_ticks - ticksBefore, calls) << "every tick the thread made ran here, the last one too";
    EXPECT_EQ(g_tickThread.load(), home);
  }
  calc.Reset();
  Drain();
  EXPECT_EQ(g_alive, 0) << "every round's proxy reference came home";
}

TEST_F(ApartmentTest, WaitWithMessageLoopServesPostedWorkAndKeepsAQuitRequest) {
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // The quit request is made before the work is posted, so the wait has to get past it to reach
  // the work and must still leave it pending.
  PostQuitMessage(7);
  ASSERT_TRUE(ApartmentPost(CurrentApartment(), [done] { SetEvent(done); }));
  EXPECT_TRUE(WaitWithMessageLoop(done));
  MSG msg{};
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE) << "the quit request is still there for the host's loop";
  // WM_QUIT carries the exit code given to PostQuitMessage.
  EXPECT_EQ(msg.wParam, 7u);
  CloseHandle(done);
}

TEST(ApartmentLifetime, InitialisationNestsAndOnlySingleThreadedApartmentsExist) {
  // A fresh thread starts with no apartment, whatever other tests did on the main one.
  RunOnThread([] {
    EXPECT_EQ(CurrentApartment(), nullptr);
    // The same request gets two answers: not implemented on a thread without an apartment, and a
    // changed mode once one exists.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), E_NOTIMPL);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    const ApartmentRef first = CurrentApartment();
    ASSERT_NE(first, nullptr);
    // S_FALSE still counts as a nested initialisation and needs its own CoUninitialize, while the
    // refused request after it does not count. Two calls therefore end the apartment.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(), first) << "still nested once";
    EXPECT_TRUE(IsApartmentAlive(first));
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(), nullptr);
    EXPECT_FALSE(IsApartmentAlive(first));
    CoUninitialize();  // unbalanced: ignored
    EXPECT_EQ(CoInitialize(nullptr), S_OK) << "a thread may become an apartment again";
    EXPECT_NE(CurrentApartment(), first);
    CoUninitialize();
  });
}

TEST(ApartmentLifetime, ThreadEndingWithoutUninitialisingStillReleasesAndDisconnects) {
  // This test does not use the fixture, so it resets the counter itself.
  g_alive = 0;
  ApartmentRef ended;
  RunOnThread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ended = CurrentApartment();
    ComPtr<ICalc> calc = NewCalc();
    ComPtr<IStream> stream;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc.Get(), OutPtr(stream)), S_OK);
    // The packet is dropped unread; the apartment's end releases the reference it held.
    stream.Reset();
    calc.Reset();
    // Neither a pointer nor the stream remains, so the one living object is held by the apartment
    // alone.
    EXPECT_EQ(g_alive, 1);
  });
  // The thread's handle is signalled before its thread-local state is torn down; give that a
  // bounded moment.
  for (int i = 0; i < 500 && (IsApartmentAlive(ended) || g_alive != 0); ++i) Sleep(10);
  EXPECT_FALSE(IsApartmentAlive(ended));
  EXPECT_EQ(g_alive, 0);
  // The kept reference can still be used to ask, but a call through it reports that the apartment
  // has gone.
  EXPECT_EQ(ApartmentCall(ended, [] { return S_OK; }), RPC_E_DISCONNECTED);
}
