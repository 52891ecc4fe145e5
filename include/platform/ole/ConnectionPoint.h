// Outgoing interfaces: the connection-point container, its connection points and their
// enumerators, and a reusable connection point that a class embeds, one per outgoing interface.
#pragma once

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections = {
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;  // the sink, as the point's interface; the receiver owns this reference
  DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

// Enumerators hand out counted references; Next may leave pceltFetched null only for one element.
struct IEnumConnections : IUnknown {
  STDMETHOD(Next)(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) PURE;
};

struct IConnectionPoint : IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;
};

struct IEnumConnectionPoints : IUnknown {
  STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) PURE;
};

struct IConnectionPointContainer : IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IConnectionPointContainer, IID_IConnectionPointContainer);
ONDREL_DECLARE_INTERFACE_ID(IEnumConnectionPoints, IID_IEnumConnectionPoints);
ONDREL_DECLARE_INTERFACE_ID(IConnectionPoint, IID_IConnectionPoint);
ONDREL_DECLARE_INTERFACE_ID(IEnumConnections, IID_IEnumConnections);

// One outgoing interface of an object: the sinks in the order they connected, each with its
// cookie. It lives inside its owner (a member) and shares the owner's lifetime: AddRef and
// Release go to the owning container, and QueryInterface answers IUnknown and IConnectionPoint
// with the point itself (a connection point is an object of its own, but never outlives its
// owner). Used only on the owner's thread.
class ConnectionPoint : public IConnectionPoint {
 public:
  // owner: the object's container interface; iid: the interface every sink must offer.
  ConnectionPoint(IConnectionPointContainer* owner, const IID& iid);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  ~ConnectionPoint();

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  STDMETHOD(GetConnectionInterface)(IID* pIID) override;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override;
  // The sink is asked for the point's interface; one that does not give it is
  // CONNECT_E_CANNOTCONNECT. Cookies start at 1 and are never reused by this point.
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  // An unknown cookie is CONNECT_E_NOCONNECTION.
  STDMETHOD(Unadvise)(DWORD dwCookie) override;
  // Enumerates the connections as they are at the time of the call.
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override;

  const IID& Interface() const { return m_iid; }
  std::size_t ConnectionCount() const { return m_sinks.size(); }
  // The connected sinks (as the point's interface) in order of connection, each with a reference
  // of its own: firing walks this copy, so a sink that connects or disconnects sinks (itself
  // included) while it is being called changes nothing of the walk and is never freed under it.
  std::vector<ComPtr<IUnknown>> Snapshot() const;
  // Calls call(sink) for each connected sink in order of connection and stops when it returns
  // false. The walk holds its own copy of the connections, so a sink that connects or
  // disconnects sinks (itself included) while it is being called is never freed under it; a
  // sink that an earlier one disconnected before its turn is skipped, as it is connected no more.
  template <class Call>
  void ForEachConnected(Call call) const {
    const std::vector<Connection> walk = m_sinks;
    for (const Connection& c : walk) {
      if (!IsConnected(c.cookie)) continue;
      if (!call(c.sink.Get())) return;
    }
  }
  // Whether the connection with this cookie still stands (cookies are never reused).
  bool IsConnected(DWORD cookie) const;
  // Drops every connection (the owner does this before it goes away).
  void UnadviseAll();

 private:
  struct Connection {
    DWORD cookie;
    ComPtr<IUnknown> sink;
  };

  IConnectionPointContainer* m_owner;  // not counted: the owner holds this point
  IID m_iid;
  std::vector<Connection> m_sinks;
  DWORD m_nextCookie = 1;
};

// The container side, for a class to derive from next to its other interfaces (the class's
// object wrapper supplies IUnknown). The class registers its embedded points once, in order.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
  // An interface without a point is CONNECT_E_NOCONNECTION.
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

 protected:
  ConnectionPointContainerImpl() = default;
  ~ConnectionPointContainerImpl() = default;
  void RegisterConnectionPoint(ConnectionPoint* point) { m_points.push_back(point); }

 private:
  std::vector<ConnectionPoint*> m_points;  // members of the derived class
};
