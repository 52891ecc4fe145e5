// Remote references and proxies: an interface pointer kept in its owner apartment, used from
// other apartments through proxies whose calls run on the owner's thread.
#include "platform/com/Apartment.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/Allocation.h"
#include "platform/com/ApartmentObject.h"
#include "platform/com/ProxyFactories.h"

namespace {

struct ProxyFactoryTable {
  std::mutex mutex;
  std::vector<std::pair<IID, ProxyFactory>> factories;
};
// Never destroyed: modules unregister their proxies during the process's exit, after static
// objects of this library may already be gone.
ProxyFactoryTable& GetProxyFactoryTable() {
  static ProxyFactoryTable* table = new ProxyFactoryTable;
  return *table;
}

}  // namespace

ProxyFactory FindProxyFactory(REFIID iid) {
  if (IsEqualIID(iid, IID_IUnknown)) return &CreateProxy<InterfaceProxy<IUnknown>>;
  ProxyFactoryTable& table = GetProxyFactoryTable();
  std::lock_guard lock(table.mutex);
  for (auto& [id, factory] : table.factories)
    if (IsEqualIID(id, iid)) return factory;
  return nullptr;
}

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
  ProxyFactoryTable& table = GetProxyFactoryTable();
  std::lock_guard lock(table.mutex);
  for (auto& entry : table.factories) {
    if (IsEqualIID(entry.first, iid)) {
      entry.second = factory;
      return;
    }
  }
  table.factories.emplace_back(iid, factory);
}

void UnregisterProxyFactory(REFIID iid) {
  ProxyFactoryTable& table = GetProxyFactoryTable();
  std::lock_guard lock(table.mutex);
  std::erase_if(table.factories, [&](const auto& entry) { return IsEqualIID(entry.first, iid); });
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
  IUnknown* identity = m_remote->Identity() ? m_remote->Identity() : self;
  hr = TryAllocate([&] { remote = std::make_shared<RemoteReference>(m_remote->Owner(), stub, wanted, identity); });
  if (FAILED(hr)) return hr;
  return factory(std::move(remote), ppv);
}
