/*
 * Keeps the list of event sinks attached to a COM object and gives out cookies by which each one
 * can later be detached. Advise stores a sink, Unadvise finds it again by its cookie, and Snapshot
 * and EnumConnections copy the list, so that a walk over the copy is not disturbed when the list
 * changes. A point has no reference count of its own: it counts on its owner. The container part
 * looks points up by interface or enumerates them.
 */
#include "platform/ole/ConnectionPoint.h"

#include <algorithm>

#include "platform/com/SnapshotEnumerator.h"

namespace {

// Enumerators walk a copy of the list taken when they were made, holding a reference to each
// item, with a cursor; clones share the copy.

struct ConnectionItem {
  ComPtr<IUnknown> sink;
  DWORD cookie;
};
struct CopyConnection {
  void operator()(const ConnectionItem& item, CONNECTDATA* out) const {
    // The enumerator's caller owns the reference added here and must release pUnk itself.
    out->pUnk = item.sink.Get();
    out->pUnk->AddRef();
    out->dwCookie = item.cookie;
  }
};
struct CopyPoint {
  void operator()(const ComPtr<IConnectionPoint>& point, IConnectionPoint** out) const { point.CopyTo(out); }
};
using ConnectionEnumerator = SnapshotEnumerator<IEnumConnections, CONNECTDATA, ConnectionItem, CopyConnection>;
using PointEnumerator = SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*, ComPtr<IConnectionPoint>, CopyPoint>;

}  // namespace

// ---- ConnectionPoint

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* owner, const IID& iid) : m_owner(owner), m_iid(iid) {}

ConnectionPoint::~ConnectionPoint() = default;

// The owner's other interfaces are not answered here, although the count is the owner's; a client
// reaches them through GetConnectionPointContainer.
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

// Counting on the owner means that a client holding nothing but the point still keeps the whole
// object alive.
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
  // What is stored is the sink's m_iid pointer, merely typed as IUnknown; firing code relies on
  // this when it casts back with static_cast.
  if (FAILED(pUnkSink->QueryInterface(m_iid, OutVoid(sink))) || !sink) return CONNECT_E_CANNOTCONNECT;
  // The cookie space is 32 bits; rather than ever hand out a cookie twice, refuse once it is used up.
  if (m_nextCookie == 0) return CONNECT_E_ADVISELIMIT;
  // Handing out 0xFFFFFFFF wraps the counter to 0, which the test above then refuses for good.
  // Cookie 0 is therefore never issued and can mean "not connected".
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
  return ConnectionEnumerator::Create(std::move(items), ppEnum);
}

// The copy holds a reference to each sink, so one that disconnects itself while being called stays
// alive until the vector is destroyed.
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
  // The swap empties the list before any sink is released, so a release that calls back in finds
  // no connections and cannot disturb the vector being cleared.
  old.swap(m_sinks);
  old.clear();
}

// ---- ConnectionPointContainerImpl

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<ComPtr<IConnectionPoint>> items;
  items.reserve(m_points.size());
  // References to points are counted on their owner, so a live enumerator keeps the owner alive
  // too.
  for (ConnectionPoint* point : m_points) items.emplace_back(point);
  return PointEnumerator::Create(std::move(items), ppEnum);
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  for (ConnectionPoint* point : m_points) {
    // The first point with the interface wins, and the caller must release the reference it
    // receives.
    if (IsEqualIID(point->Interface(), riid)) {
      *ppCP = point;
      point->AddRef();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}
