// Cross-apartment calls against a direct call to the same object, and memory-stream writes
// against appending to a byte vector. Read the figures as ratios to their anchors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/ComObject.h"
#include "platform/com/Stream.h"
#include "platform/user/User.h"

namespace {

// Measures call overhead with a counter whose one method does almost nothing, called directly and
// then from another apartment. For the second case Owner::Run creates the counter on its own
// thread, marshals it into a stream, signals an event and serves messages, while the benchmark
// thread unmarshals a proxy and calls through it. A separate pair compares four-byte stream writes
// with vector appends, both starting over once past 1 MiB.
struct IBenchCounter : IUnknown {
  STDMETHOD(Tick)() PURE;
};
inline constexpr IID IID_IBenchCounter = {0x7B2E0100, 0x2222, 0x4000, {0x91, 0, 0, 0, 0, 0, 0, 0x01}};

}  // namespace

// The unnamed namespace is closed around this line so that the declaration stands at global scope.
ONDREL_DECLARE_INTERFACE_ID(IBenchCounter, IID_IBenchCounter);

namespace {

class CBenchCounter : public ComObjectRoot, public IBenchCounter {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CBenchCounter)
  ONDREL_INTERFACE_ENTRY(IBenchCounter)
  ONDREL_END_INTERFACE_TABLE()
  STDMETHOD(Tick)() override {
    ++m_ticks;
    return S_OK;
  }

 protected:
  // Protected, so outside code can neither delete a counter directly nor declare one as a local
  // variable.
  ~CBenchCounter() = default;

 private:
  long m_ticks = 0;
};

struct BenchCounterProxy : InterfaceProxy<IBenchCounter> {
  using InterfaceProxy::InterfaceProxy;
  ONDREL_PROXY_METHOD(Tick, (), ())
};

// The owner: an apartment thread that serves calls until it gets a quit message.
struct Owner {
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  // Written by the owner thread before it sets ready, and read by the other thread only after
  // waiting for it.
  IStream* packet = nullptr;
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);

  static DWORD Run(LPVOID param) {
    auto* self = static_cast<Owner*>(param);
    CoInitialize(nullptr);
    {
      // This inner scope drops the local reference before the message loop; from then on the
      // marshalled packet, and later the proxy, keep the counter alive.
      ComPtr<IBenchCounter> counter;
      CreateComInstance<CBenchCounter>(nullptr, IID_IBenchCounter, OutVoid(counter));
      CoMarshalInterThreadInterfaceInStream(IID_IBenchCounter, counter.Get(), &self->packet);
    }
    SetEvent(self->ready);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    CoUninitialize();
    return 0;
  }
};

void BM_DirectCall(benchmark::State& state) {
  ComPtr<IBenchCounter> counter;
  CreateComInstance<CBenchCounter>(nullptr, IID_IBenchCounter, OutVoid(counter));
  for (auto _ : state) benchmark::DoNotOptimize(counter->Tick());
}
BENCHMARK(BM_DirectCall);

void BM_CrossApartmentCall(benchmark::State& state) {
  // Must come before the owner thread starts, because that thread marshals the interface at once.
  RegisterProxyFactory(IID_IBenchCounter, &CreateProxy<BenchCounterProxy>);
  CoInitialize(nullptr);
  Owner owner;
  owner.thread = CreateThread(nullptr, 0, &Owner::Run, &owner, 0, &owner.threadId);
  WaitForSingleObject(owner.ready, INFINITE);
  ComPtr<IBenchCounter> proxy;
  if (FAILED(CoGetInterfaceAndReleaseStream(owner.packet, IID_IBenchCounter, OutVoid(proxy)))) {
    state.SkipWithError("unmarshalling failed");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(proxy->Tick());
  }
  // Release the proxy while the owner still serves messages and this thread is still initialised
  // for COM; the quit message comes after.
  proxy.Reset();
  PostThreadMessage(owner.threadId, WM_QUIT, 0, 0);
  // The thread works on the Owner in this stack frame, so it must end before the function returns.
  WaitWithMessageLoop(owner.thread);
  CloseHandle(owner.thread);
  CloseHandle(owner.ready);
  CoUninitialize();
}
// Wall time, because the work is split between two threads and this thread's CPU time would miss
// the wait for the owner.
BENCHMARK(BM_CrossApartmentCall)->UseRealTime();

void BM_VectorAppend4(benchmark::State& state) {
  std::vector<BYTE> bytes;
  const DWORD value = 0x12345678;
  for (auto _ : state) {
    // clear() keeps the capacity, so once the vector has grown to its limit the appends no longer
    // allocate.
    if (bytes.size() > (1u << 20)) bytes.clear();
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(value));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_VectorAppend4);

void BM_MemoryStreamWrite4(benchmark::State& state) {
  ComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream));
  LARGE_INTEGER start;
  start.QuadPart = 0;
  ULARGE_INTEGER at{};
  const DWORD value = 0x12345678;
  for (auto _ : state) {
    // Moving by zero from the current position only reads that position. This extra call is timed
    // with every write.
    stream->Seek(start, STREAM_SEEK_CUR, &at);
    if (at.QuadPart > (1u << 20)) stream->Seek(start, STREAM_SEEK_SET, nullptr);
    benchmark::DoNotOptimize(stream->Write(&value, sizeof(value), nullptr));
  }
}
BENCHMARK(BM_MemoryStreamWrite4);

}  // namespace
