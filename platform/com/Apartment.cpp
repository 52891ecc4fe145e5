// Single-threaded apartments on top of the window layer's queues: each apartment owns a
// message-only window; a call from another thread is a record in the apartment's pending table
// plus a posted message naming it, and whoever takes the record out of the table (the owner
// running it, or the owner's teardown failing it) completes it exactly once.
#include "platform/com/Apartment.h"

#include <cassert>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ole/Stream.h"
#include "platform/user/User.h"

namespace {

constexpr UINT WM_APARTMENT_CALL = WM_USER + 0x0A01;  // wParam: the pending call's number
constexpr char ApartmentWindowClass[] = "OndrelApartmentWindow";

struct CallRecord {
  std::function<HRESULT()> call;  // waited calls
  std::function<void()> work;     // posted work
  HANDLE done = nullptr;          // null for posted work
  HRESULT result = RPC_E_DISCONNECTED;
  ~CallRecord() {
    if (done) CloseHandle(done);
  }
};

struct Stub {
  IUnknown* target = nullptr;  // one counted reference, released on the owner's thread
  IID iid{};
  bool claimed = false;  // a marshalled packet names it until it is unmarshalled
};

LRESULT ApartmentWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace

class Apartment {
 public:
  explicit Apartment(unsigned long long id) : m_id(id), m_threadId(GetCurrentThreadId()) {}

  unsigned long long Id() const { return m_id; }
  DWORD ThreadId() const { return m_threadId; }
  bool OnOwnerThread() const { return GetCurrentThreadId() == m_threadId; }

  bool Alive() {
    std::lock_guard lock(m_mutex);
    return m_alive;
  }

  bool Start() {
    m_window = CreateWindowEx(0, ApartmentWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return m_window != nullptr;
  }

  // Queues a record and posts its message; false when the apartment has ended (record untouched).
  bool Enqueue(const std::shared_ptr<CallRecord>& record, unsigned long long* queuedAs = nullptr) {
    unsigned long long number;
    HWND window;
    {
      std::lock_guard lock(m_mutex);
      if (!m_alive) return false;
      number = m_nextNumber++;
      m_pending.emplace(number, record);
      window = m_window;
    }
    if (!PostMessage(window, WM_APARTMENT_CALL, static_cast<WPARAM>(number), 0)) {
      std::lock_guard lock(m_mutex);
      if (m_pending.erase(number)) return false;
      // Teardown took it meanwhile and completes it.
    }
    if (queuedAs) *queuedAs = number;
    return true;
  }

  // Takes a queued record back before it runs; false when it is running or done already.
  bool Cancel(unsigned long long number) {
    std::lock_guard lock(m_mutex);
    return m_pending.erase(number) > 0;
  }

  // On the owner's thread, from the window procedure.
  void RunPending(unsigned long long number) {
    assert(OnOwnerThread());
    std::shared_ptr<CallRecord> record;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_pending.find(number);
      if (it == m_pending.end()) return;
      record = std::move(it->second);
      m_pending.erase(it);
    }
    try {
      if (record->call)
        record->result = record->call();
      else if (record->work)
        record->work();
    } catch (...) {
      // Nothing may unwind through the message loop.
      record->result = E_UNEXPECTED;
    }
    if (record->done) SetEvent(record->done);
  }

  unsigned long long AddStub(IUnknown* target, const IID& iid, bool claimed) {
    std::lock_guard lock(m_mutex);
    if (!m_alive) return 0;
    const unsigned long long number = m_nextNumber++;
    m_stubs.emplace(number, Stub{target, iid, claimed});
    return number;
  }

  // Turns a marshalled stub into a held one; false when it is unknown or already unmarshalled.
  bool ClaimStub(unsigned long long number, IID* iid) {
    std::lock_guard lock(m_mutex);
    auto it = m_stubs.find(number);
    if (!m_alive || it == m_stubs.end() || it->second.claimed) return false;
    it->second.claimed = true;
    *iid = it->second.iid;
    return true;
  }

  // Owner's thread only.
  IUnknown* StubTarget(unsigned long long number) {
    assert(OnOwnerThread());
    std::lock_guard lock(m_mutex);
    auto it = m_stubs.find(number);
    return it == m_stubs.end() ? nullptr : it->second.target;
  }
  IUnknown* TakeStub(unsigned long long number) {
    assert(OnOwnerThread());
    std::lock_guard lock(m_mutex);
    auto it = m_stubs.find(number);
    if (it == m_stubs.end()) return nullptr;
    IUnknown* target = it->second.target;
    m_stubs.erase(it);
    return target;
  }
  void ReleaseStub(unsigned long long number) {
    if (IUnknown* target = TakeStub(number)) target->Release();
  }

  // The last CoUninitialize: fail what waits, release what is held, on this thread. At thread
  // exit the window layer's per-thread state may already be gone, so the window is left to it.
  void End(bool destroyWindow = true) {
    assert(OnOwnerThread());
    std::unordered_map<unsigned long long, std::shared_ptr<CallRecord>> pending;
    std::map<unsigned long long, Stub> stubs;
    HWND window;
    {
      std::lock_guard lock(m_mutex);
      m_alive = false;
      pending.swap(m_pending);
      stubs.swap(m_stubs);
      window = std::exchange(m_window, nullptr);
    }
    for (auto& [number, record] : pending) {
      record->result = RPC_E_DISCONNECTED;
      if (record->done) SetEvent(record->done);
    }
    pending.clear();
    for (auto& [number, stub] : stubs) stub.target->Release();
    if (window && destroyWindow) DestroyWindow(window);
  }

  int m_initCount = 0;  // owner's thread only

 private:
  const unsigned long long m_id;
  const DWORD m_threadId;
  // Everything below is shared with the threads that post calls or unmarshal, under m_mutex;
  // stub targets are dereferenced on the owner's thread only.
  HWND m_window = nullptr;
  std::mutex m_mutex;
  bool m_alive = true;
  unsigned long long m_nextNumber = 1;
  std::unordered_map<unsigned long long, std::shared_ptr<CallRecord>> m_pending;
  std::map<unsigned long long, Stub> m_stubs;
};

namespace {

struct Registry {
  std::mutex mutex;
  unsigned long long nextApartment = 1;
  std::unordered_map<unsigned long long, std::weak_ptr<Apartment>> apartments;
  std::vector<std::pair<IID, ProxyFactory>> factories;
};
// Never destroyed: modules unregister their proxies and threads end their apartments during
// the process's exit, after static objects of this library may already be gone.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

ApartmentRef FindApartment(unsigned long long id) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.apartments.find(id);
  return it == registry.apartments.end() ? nullptr : it->second.lock();
}

// The thread's apartment. If a thread ends without uninitialising, its apartment still ends
// cleanly so that nobody waits for it forever.
struct ThreadApartment {
  ApartmentRef apartment;
  ~ThreadApartment() {
    if (apartment) {
      apartment->End(false);
      std::lock_guard lock(GetRegistry().mutex);
      GetRegistry().apartments.erase(apartment->Id());
    }
  }
};
thread_local ThreadApartment t_apartment;

LRESULT ApartmentWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APARTMENT_CALL) {
    if (ApartmentRef apartment = t_apartment.apartment) apartment->RunPending(static_cast<unsigned long long>(wp));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

bool RegisterApartmentClass() {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &ApartmentWindowProc;
    wc.lpszClassName = ApartmentWindowClass;
    return RegisterClass(&wc) != 0;
  }();
  return registered;
}

ProxyFactory FindProxyFactory(REFIID iid) {
  if (IsEqualIID(iid, IID_IUnknown)) return &CreateProxy<InterfaceProxy<IUnknown>>;
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  for (auto& [id, factory] : registry.factories)
    if (IsEqualIID(id, iid)) return factory;
  return nullptr;
}

// Marshalled packet: tag, interface, owner apartment, stub number.
constexpr std::uint32_t PacketTag = 0x4D50414F;  // "OAPM"
struct Packet {
  std::uint32_t tag;
  IID iid;
  unsigned long long apartment;
  unsigned long long stub;
};

}  // namespace

// ---- initialisation

HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
  const bool multithreaded = (coinit & COINIT_APARTMENTTHREADED) == 0;
  if (ApartmentRef current = t_apartment.apartment) {
    if (multithreaded) return RPC_E_CHANGED_MODE;
    ++current->m_initCount;
    return S_FALSE;
  }
  // Objects here live on one thread each; there is no multithreaded apartment to join.
  if (multithreaded) return E_NOTIMPL;
  if (!RegisterApartmentClass()) return E_FAIL;
  ApartmentRef apartment;
  try {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    apartment = std::make_shared<Apartment>(registry.nextApartment++);
    registry.apartments.emplace(apartment->Id(), apartment);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  if (!apartment->Start()) {
    std::lock_guard lock(GetRegistry().mutex);
    GetRegistry().apartments.erase(apartment->Id());
    return E_FAIL;
  }
  apartment->m_initCount = 1;
  t_apartment.apartment = std::move(apartment);
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ApartmentRef current = t_apartment.apartment;
  if (!current) return;
  if (--current->m_initCount > 0) return;
  current->End();
  {
    std::lock_guard lock(GetRegistry().mutex);
    GetRegistry().apartments.erase(current->Id());
  }
  t_apartment.apartment.reset();
}

ApartmentRef CurrentApartment() { return t_apartment.apartment; }

bool IsApartmentAlive(const ApartmentRef& apartment) { return apartment && apartment->Alive(); }

// ---- calls

HRESULT ApartmentCall(const ApartmentRef& owner, const std::function<HRESULT()>& call) {
  if (!owner) return E_INVALIDARG;
  if (owner->OnOwnerThread()) {
    if (!owner->Alive()) return RPC_E_DISCONNECTED;
    return call();
  }
  std::shared_ptr<CallRecord> record;
  try {
    record = std::make_shared<CallRecord>();
    record->call = call;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  record->done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (!record->done) return E_OUTOFMEMORY;
  unsigned long long number = 0;
  if (!owner->Enqueue(record, &number)) return RPC_E_DISCONNECTED;
  // An apartment keeps serving its own queue while it waits, so a call back into it (or any
  // other call posted to it) cannot deadlock against this one.
  const bool served = CurrentApartment() ? WaitWithMessageLoop(record->done) != FALSE
                                         : WaitForSingleObject(record->done, INFINITE) == WAIT_OBJECT_0;
  if (!served) {
    // The call refers to the caller's frame: it must not run after we return.
    if (owner->Cancel(number)) return E_FAIL;
    WaitForSingleObject(record->done, INFINITE);
  }
  return record->result;
}

bool ApartmentPost(const ApartmentRef& owner, std::function<void()> work) {
  if (!owner) return false;
  std::shared_ptr<CallRecord> record;
  try {
    record = std::make_shared<CallRecord>();
    record->work = std::move(work);
  } catch (const std::exception&) {
    return false;
  }
  return owner->Enqueue(record);
}

BOOL WaitWithMessageLoop(HANDLE handle) {
  bool quit = false;
  WPARAM quitCode = 0;
  BOOL result = FALSE;
  for (;;) {
    const DWORD wake = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
    if (wake == WAIT_OBJECT_0) {
      result = TRUE;
      break;
    }
    if (wake != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
      result = TRUE;
      break;
    }
  }
  // The host's own loop must still see the quit request.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

// ---- remote references and proxies

unsigned long long ExportToApartment(IUnknown* target, const IID& iid) {
  ApartmentRef current = CurrentApartment();
  if (!current || !target) return 0;
  return current->AddStub(target, iid, true);
}

RemoteReference::~RemoteReference() {
  if (m_owner->OnOwnerThread()) {
    m_owner->ReleaseStub(m_stubId);
    return;
  }
  // The last release of the real object runs on its own thread. When the owner has ended, its
  // teardown has released the reference already.
  ApartmentRef owner = m_owner;
  const unsigned long long stub = m_stubId;
  ApartmentPost(m_owner, [owner, stub] { owner->ReleaseStub(stub); });
}

HRESULT RemoteReference::Call(const std::function<HRESULT(IUnknown* target)>& call) const {
  Apartment* owner = m_owner.get();
  const unsigned long long stub = m_stubId;
  return ApartmentCall(m_owner, [&]() -> HRESULT {
    IUnknown* target = owner->StubTarget(stub);
    if (!target) return RPC_E_DISCONNECTED;
    return call(target);
  });
}

void RegisterProxyFactory(REFIID iid, ProxyFactory factory) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  for (auto& entry : registry.factories) {
    if (IsEqualIID(entry.first, iid)) {
      entry.second = factory;
      return;
    }
  }
  registry.factories.emplace_back(iid, factory);
}

void UnregisterProxyFactory(REFIID iid) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.factories, [&](const auto& entry) { return IsEqualIID(entry.first, iid); });
}

HRESULT ProxyBase::ProxyQueryInterface(IUnknown* self, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) && m_remote->Identity()) {
    IUnknown* identity = m_remote->Identity();
    identity->AddRef();
    *ppv = identity;
    return S_OK;
  }
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, m_remote->Iid())) {
    self->AddRef();
    *ppv = self;
    return S_OK;
  }
  ProxyFactory factory = FindProxyFactory(riid);
  if (!factory) return E_NOINTERFACE;
  // Ask the real object in its apartment; the interface it gives stays there, held for a new proxy.
  unsigned long long stub = 0;
  const IID wanted = riid;
  HRESULT hr = m_remote->Call([&](IUnknown* target) -> HRESULT {
    void* found = nullptr;
    HRESULT h = target->QueryInterface(wanted, &found);
    if (FAILED(h)) return h;
    stub = ExportToApartment(static_cast<IUnknown*>(found), wanted);
    if (!stub) {
      static_cast<IUnknown*>(found)->Release();
      return RPC_E_DISCONNECTED;
    }
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  std::shared_ptr<RemoteReference> remote;
  try {
    IUnknown* identity = m_remote->Identity() ? m_remote->Identity() : self;
    remote = std::make_shared<RemoteReference>(m_remote->Owner(), stub, wanted, identity);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return factory(std::move(remote), ppv);
}

// ---- marshalling

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* object, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!object) return E_INVALIDARG;
  ApartmentRef current = CurrentApartment();
  if (!current) return CO_E_NOTINITIALIZED;
  void* found = nullptr;
  HRESULT hr = object->QueryInterface(riid, &found);
  if (FAILED(hr)) return hr;
  const unsigned long long stub = current->AddStub(static_cast<IUnknown*>(found), riid, false);
  if (!stub) {
    static_cast<IUnknown*>(found)->Release();
    return CO_E_NOTINITIALIZED;
  }
  ComPtr<IStream> created;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(created));
  Packet packet;
  std::memset(&packet, 0, sizeof(packet));  // no stray padding bytes in the stream
  packet.tag = PacketTag;
  packet.iid = riid;
  packet.apartment = current->Id();
  packet.stub = stub;
  ULONG written = 0;
  if (SUCCEEDED(hr)) hr = created->Write(&packet, sizeof(packet), &written);
  if (SUCCEEDED(hr) && written != sizeof(packet)) hr = STG_E_MEDIUMFULL;
  LARGE_INTEGER start;
  start.QuadPart = 0;
  if (SUCCEEDED(hr)) hr = created->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) {
    current->ReleaseStub(stub);
    return hr;
  }
  *stream = created.Detach();
  return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!stream) return E_INVALIDARG;
  Packet packet{};
  ULONG read = 0;
  HRESULT hr = stream->Read(&packet, sizeof(packet), &read);
  stream->Release();
  if (FAILED(hr)) return hr;
  if (read != sizeof(packet) || packet.tag != PacketTag) return E_INVALIDARG;
  ApartmentRef current = CurrentApartment();
  if (!current) return CO_E_NOTINITIALIZED;
  ApartmentRef owner = FindApartment(packet.apartment);
  if (!owner || !owner->Alive()) return RPC_E_DISCONNECTED;
  IID marshalled;
  if (!owner->ClaimStub(packet.stub, &marshalled)) return CO_E_OBJNOTCONNECTED;

  if (owner == current) {
    // At home: the object itself, no proxy.
    IUnknown* target = owner->TakeStub(packet.stub);
    if (!target) return CO_E_OBJNOTCONNECTED;
    hr = target->QueryInterface(riid, ppv);
    target->Release();
    return hr;
  }

  std::shared_ptr<RemoteReference> remote;
  try {
    remote = std::make_shared<RemoteReference>(owner, packet.stub, marshalled);
  } catch (const std::exception&) {
    ApartmentPost(owner, [owner, stub = packet.stub] { owner->ReleaseStub(stub); });
    return E_OUTOFMEMORY;
  }
  ProxyFactory factory = FindProxyFactory(marshalled);
  if (!factory) return E_NOINTERFACE;  // the remote reference's release goes home
  void* proxy = nullptr;
  hr = factory(std::move(remote), &proxy);
  if (FAILED(hr)) return hr;
  auto* unknown = static_cast<IUnknown*>(proxy);
  if (IsEqualIID(riid, marshalled)) {
    *ppv = proxy;
    return S_OK;
  }
  hr = unknown->QueryInterface(riid, ppv);
  unknown->Release();
  return hr;
}
