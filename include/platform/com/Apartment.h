// Apartments and cross-thread calls. A thread that calls CoInitialize becomes a single-threaded
// apartment: its objects are called only on it, and calls from other threads are posted to its
// message queue (through a message-only window of its own) and run when it pumps messages.
// References cross threads as marshalled packets in a stream; unmarshalled in another apartment
// they become proxies whose calls go back to the owner and are waited for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <new>

#include "platform/com/ComPtr.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

struct IStream;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// The first call on a thread makes it an apartment (S_OK); further calls nest (S_FALSE) and need
// one CoUninitialize each. Only single-threaded apartments exist here: asking for the
// multithreaded kind is RPC_E_CHANGED_MODE on an apartment thread and E_NOTIMPL elsewhere.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
// The last matching call ends the apartment: calls still waiting for it fail with
// RPC_E_DISCONNECTED, the references proxies held to its objects are released here, on this
// thread, and later calls through those proxies fail with RPC_E_DISCONNECTED.
void CoUninitialize();

// Marshals riid of an object of the calling apartment into a new stream (positioned at its
// start) that another apartment unmarshals once. CO_E_NOTINITIALIZED outside an apartment.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* object, IStream** stream);
// Unmarshals and always releases the stream. In the owner's apartment this gives the object
// itself; elsewhere a proxy for riid (E_NOINTERFACE when no proxy exists for riid).
HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID riid, void** ppv);

// Waits for handle while dispatching the calling thread's messages, so that calls posted to its
// apartment are served meanwhile. TRUE when the handle was signalled, FALSE when the wait failed.
// A quit message met on the way is put back for the caller's own loop.
BOOL WaitWithMessageLoop(HANDLE handle);

// ---- the generic core under proxies

class Apartment;
using ApartmentRef = std::shared_ptr<Apartment>;

// The calling thread's apartment, or null.
ApartmentRef CurrentApartment();
bool IsApartmentAlive(const ApartmentRef& apartment);

// Runs call on owner's thread and returns its status. On the owner's own thread it runs at once.
// From another thread it is posted to owner's queue and waited for; while waiting, a calling thread
// that is itself an apartment keeps serving calls posted to it, so calls back into it do not
// deadlock. RPC_E_DISCONNECTED when owner has ended or ends before running the call.
HRESULT ApartmentCall(const ApartmentRef& owner, const std::function<HRESULT()>& call);
// Posts work to run on owner's thread without waiting. False (and the work is dropped) when owner
// has ended.
bool ApartmentPost(const ApartmentRef& owner, std::function<void()> work);

// An interface pointer that lives in its owner apartment: held with one counted reference, used
// only on the owner's thread, and released there (posted) when the last holder lets go.
class RemoteReference {
 public:
  // Takes over one reference held for the owner (see ExportToApartment). identity, when given,
  // is the proxy that stands for the object's IUnknown (kept referenced).
  RemoteReference(ApartmentRef owner, unsigned long long stubId, const IID& iid, IUnknown* identity = nullptr)
      : m_owner(std::move(owner)), m_stubId(stubId), m_iid(iid), m_identity(identity) {}
  ~RemoteReference();
  RemoteReference(const RemoteReference&) = delete;
  RemoteReference& operator=(const RemoteReference&) = delete;

  const ApartmentRef& Owner() const { return m_owner; }
  const IID& Iid() const { return m_iid; }
  IUnknown* Identity() const { return m_identity.Get(); }
  // Runs call with the target on the owner's thread (the pointer is that of interface Iid()).
  HRESULT Call(const std::function<HRESULT(IUnknown* target)>& call) const;

 private:
  ApartmentRef m_owner;
  unsigned long long m_stubId;
  IID m_iid;
  ComPtr<IUnknown> m_identity;
};

// Keeps target (interface iid, its reference adopted) in the calling apartment for use from
// others; returns the entry's number. Zero when the calling thread is not an apartment.
unsigned long long ExportToApartment(IUnknown* target, const IID& iid);

// Builds a proxy for one interface over a remote reference; returns the interface's pointer with
// one reference in *ppv.
using ProxyFactory = HRESULT (*)(std::shared_ptr<RemoteReference> remote, void** ppv);
// Registers (or replaces) the proxy factory of an interface. IUnknown's is built in.
void RegisterProxyFactory(REFIID iid, ProxyFactory factory);
void UnregisterProxyFactory(REFIID iid);

// The common part of every proxy: its own count, identity and the remote reference. QueryInterface
// answers IUnknown and the proxied interface itself; other interfaces are asked of the real object
// in its apartment and handed out as further proxies, which all answer IUnknown with the first
// proxy, so that the family keeps one identity. (Two separate unmarshallings of one object still
// give two identities.)
class ProxyBase {
 public:
  explicit ProxyBase(std::shared_ptr<RemoteReference> remote) : m_remote(std::move(remote)) {}
  virtual ~ProxyBase() = default;
  ProxyBase(const ProxyBase&) = delete;
  ProxyBase& operator=(const ProxyBase&) = delete;

  const std::shared_ptr<RemoteReference>& Remote() const { return m_remote; }

 protected:
  HRESULT ProxyQueryInterface(IUnknown* self, REFIID riid, void** ppv);
  ULONG ProxyAddRef() { return ++m_refCount; }
  ULONG ProxyRelease() {
    ULONG count = --m_refCount;
    if (count == 0) delete this;
    return count;
  }

 private:
  std::atomic<ULONG> m_refCount{0};
  std::shared_ptr<RemoteReference> m_remote;
};

// A proxy for interface I: write a class deriving from InterfaceProxy<I> whose members forward
// through Call, and register CreateProxy<ThatClass> for I's identifier:
//
//   struct CalcProxy : InterfaceProxy<ICalc> {
//     using InterfaceProxy::InterfaceProxy;
//     STDMETHOD(Add)(LONG a, LONG b, LONG* sum) override {
//       return Call([=](ICalc* real) { return real->Add(a, b, sum); });
//     }
//   };
//   RegisterProxyFactory(IID_ICalc, &CreateProxy<CalcProxy>);
//
// or, member by member, ONDREL_PROXY_METHOD(Add, (LONG a, LONG b, LONG* sum), (a, b, sum)).
// Arguments travel as they are, by reference into the waiting caller's frame: out-parameters are
// written straight into the caller's variables, and interface pointers among the arguments are
// not marshalled (a proxy taking such parameters marshals them itself).
template <class I>
class InterfaceProxy : public ProxyBase, public I {
 public:
  using ProxiedInterface = I;
  using ProxyBase::ProxyBase;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return ProxyQueryInterface(static_cast<I*>(this), riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return ProxyAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return ProxyRelease(); }

 protected:
  template <class F>
  HRESULT Call(F&& call) const {
    return Remote()->Call([&](IUnknown* target) { return call(static_cast<I*>(target)); });
  }
};

#define ONDREL_PROXY_METHOD(Method, Params, Args)                            \
  STDMETHOD(Method) Params override {                                         \
    return this->Call([&](ProxiedInterface* real) { return real->Method Args; }); \
  }

template <class P>
HRESULT CreateProxy(std::shared_ptr<RemoteReference> remote, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  P* proxy = new (std::nothrow) P(std::move(remote));
  if (!proxy) return E_OUTOFMEMORY;
  proxy->AddRef();
  *ppv = static_cast<typename P::ProxiedInterface*>(proxy);
  return S_OK;
}

// ---- object creation

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER;

// How a class identifier becomes a class object. Resolution through the registry (loading the
// module named by the class's InprocServer32 entry and calling its DllGetClassObject) installs a
// resolver here; until then only classes registered with CoRegisterClassObject are found.
using ClassObjectResolver = HRESULT (*)(REFCLSID clsid, DWORD context, REFIID riid, void** ppv);
void SetClassObjectResolver(ClassObjectResolver resolver);

// Class objects registered by the process itself, found before the resolver is asked.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// REGDB_E_CLASSNOTREG when no registration and no resolver knows the class.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
