#include "platform/ole/ConnectionPoint.h"

#include <algorithm>

#include "platform/com/ComObject.h"

namespace {

// Enumerators walk a copy of the list taken when they were made, holding a reference to each
// item, with a cursor; clones copy both.

struct ConnectionItem {
  ComPtr<IUnknown> sink;
  DWORD cookie;
};

class ConnectionEnumerator : public ComObjectRoot, public IEnumConnections {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(ConnectionEnumerator)
  ONDREL_INTERFACE_ENTRY(IEnumConnections)
  ONDREL_END_INTERFACE_TABLE()

  void Init(std::vector<ConnectionItem> items, std::size_t position) {
    m_items = std::move(items);
    m_position = position;
  }
  static HRESULT Make(std::vector<ConnectionItem> items, std::size_t position, IEnumConnections** out);

  STDMETHOD(Next)(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG done = 0;
    while (done < count && m_position < m_items.size()) {
      const ConnectionItem& item = m_items[m_position++];
      out[done].pUnk = item.sink.Get();
      out[done].pUnk->AddRef();
      out[done].dwCookie = item.cookie;
      ++done;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG count) override {
    std::size_t left = m_items.size() - m_position;
    m_position += std::min<std::size_t>(count, left);
    return count > left ? S_FALSE : S_OK;
  }
  STDMETHOD(Reset)() override {
    m_position = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumConnections** out) override { return Make(m_items, m_position, out); }

 protected:
  ~ConnectionEnumerator() = default;

 private:
  std::vector<ConnectionItem> m_items;
  std::size_t m_position = 0;
};

HRESULT ConnectionEnumerator::Make(std::vector<ConnectionItem> items, std::size_t position,
                                   IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComObject<ConnectionEnumerator>* object = nullptr;
  HRESULT hr = ComObject<ConnectionEnumerator>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->Init(std::move(items), position);
  object->AddRef();
  *out = object;
  return S_OK;
}

class PointEnumerator : public ComObjectRoot, public IEnumConnectionPoints {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(PointEnumerator)
  ONDREL_INTERFACE_ENTRY(IEnumConnectionPoints)
  ONDREL_END_INTERFACE_TABLE()

  static HRESULT Make(std::vector<ComPtr<IConnectionPoint>> items, std::size_t position,
                      IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<PointEnumerator>* object = nullptr;
    HRESULT hr = ComObject<PointEnumerator>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->m_items = std::move(items);
    object->m_position = position;
    object->AddRef();
    *out = object;
    return S_OK;
  }

  STDMETHOD(Next)(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG done = 0;
    while (done < count && m_position < m_items.size()) {
      m_items[m_position++].CopyTo(&out[done]);
      ++done;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG count) override {
    std::size_t left = m_items.size() - m_position;
    m_position += std::min<std::size_t>(count, left);
    return count > left ? S_FALSE : S_OK;
  }
  STDMETHOD(Reset)() override {
    m_position = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumConnectionPoints** out) override { return Make(m_items, m_position, out); }

 protected:
  ~PointEnumerator() = default;

 private:
  std::vector<ComPtr<IConnectionPoint>> m_items;
  std::size_t m_position = 0;
};

}  // namespace

// ---- ConnectionPoint

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* owner, const IID& iid) : m_owner(owner), m_iid(iid) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return m_owner->AddRef(); }
ULONG ConnectionPoint::Release() { return m_owner->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = m_iid;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = m_owner;
  m_owner->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (pdwCookie) *pdwCookie = 0;
  if (!pUnkSink || !pdwCookie) return E_POINTER;
  ComPtr<IUnknown> sink;
  if (FAILED(pUnkSink->QueryInterface(m_iid, OutVoid(sink))) || !sink) return CONNECT_E_CANNOTCONNECT;
  // The cookie space is 32 bits; rather than ever hand out a cookie twice, refuse once it is used up.
  if (m_nextCookie == 0) return CONNECT_E_ADVISELIMIT;
  DWORD cookie = m_nextCookie++;
  m_sinks.push_back({cookie, std::move(sink)});
  *pdwCookie = cookie;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
  auto it = std::find_if(m_sinks.begin(), m_sinks.end(),
                         [dwCookie](const Connection& c) { return c.cookie == dwCookie; });
  if (it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
  // Take the reference out before erasing, so a sink whose release reenters this point finds the
  // list already consistent.
  ComPtr<IUnknown> released = std::move(it->sink);
  m_sinks.erase(it);
  released.Reset();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<ConnectionItem> items;
  items.reserve(m_sinks.size());
  for (const Connection& c : m_sinks) items.push_back({c.sink, c.cookie});
  return ConnectionEnumerator::Make(std::move(items), 0, ppEnum);
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::Snapshot() const {
  std::vector<ComPtr<IUnknown>> sinks;
  sinks.reserve(m_sinks.size());
  for (const Connection& c : m_sinks) sinks.push_back(c.sink);
  return sinks;
}

bool ConnectionPoint::IsConnected(DWORD cookie) const {
  for (const Connection& c : m_sinks) {
    if (c.cookie == cookie) return true;
  }
  return false;
}

void ConnectionPoint::UnadviseAll() {
  std::vector<Connection> old;
  old.swap(m_sinks);
  old.clear();
}

// ---- ConnectionPointContainerImpl

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<ComPtr<IConnectionPoint>> items;
  items.reserve(m_points.size());
  for (ConnectionPoint* point : m_points) items.emplace_back(point);
  return PointEnumerator::Make(std::move(items), 0, ppEnum);
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  for (ConnectionPoint* point : m_points) {
    if (IsEqualIID(point->Interface(), riid)) {
      *ppCP = point;
      point->AddRef();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}
