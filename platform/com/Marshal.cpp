// Marshalling an interface pointer into a stream and back: the packet names the owner apartment
// and a stub there; unmarshalled elsewhere it becomes a proxy, at home the object itself.
#include "platform/com/Apartment.h"

#include <cstdint>
#include <cstring>

#include "platform/Allocation.h"
#include "platform/com/ApartmentObject.h"
#include "platform/com/ProxyFactories.h"
#include "platform/com/Stream.h"

namespace {

// Marshalled packet: tag, interface, owner apartment, stub number.
constexpr std::uint32_t PacketTag = 0x4D50414F;  // "OAPM"
// The struct goes into the stream as raw bytes, so writer and reader must share this exact layout.
struct Packet {
  std::uint32_t tag;
  IID iid;
  unsigned long long apartment;
  unsigned long long stub;
};

}  // namespace

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* object, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!object) return E_INVALIDARG;
  ApartmentRef current = CurrentApartment();
  if (!current) return CO_E_NOTINITIALIZED;
  void* found = nullptr;
  HRESULT hr = object->QueryInterface(riid, &found);
  if (FAILED(hr)) return hr;
  // On success the stub takes over the reference from QueryInterface; only when AddStub returns 0
  // is it still ours to release.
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
  // A stream may accept fewer bytes and still report success; a cut packet could not be
  // unmarshalled, so it counts as a failure.
  if (SUCCEEDED(hr) && written != sizeof(packet)) hr = STG_E_MEDIUMFULL;
  LARGE_INTEGER start;
  start.QuadPart = 0;
  // Reading starts at the stream's current position, which the write left behind the packet, so it
  // must go back to 0.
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
  // The caller's reference is spent here, before the read result is checked, so the failures below
  // leave the caller nothing to release.
  stream->Release();
  if (FAILED(hr)) return hr;
  if (read != sizeof(packet) || packet.tag != PacketTag) return E_INVALIDARG;
  ApartmentRef current = CurrentApartment();
  if (!current) return CO_E_NOTINITIALIZED;
  ApartmentRef owner = FindApartment(packet.apartment);
  if (!owner || !owner->Alive()) return RPC_E_DISCONNECTED;
  IID marshalled;
  // ClaimStub also reports the interface the stub holds; from here on that, not the packet's iid,
  // picks the proxy factory.
  if (!owner->ClaimStub(packet.stub, &marshalled)) return CO_E_OBJNOTCONNECTED;

  if (owner == current) {
    // At home: the object itself, no proxy.
    IUnknown* target = owner->TakeStub(packet.stub);
    if (!target) return CO_E_OBJNOTCONNECTED;
    hr = target->QueryInterface(riid, ppv);
    // Drops the reference TakeStub gave, whether or not the query worked; on success ppv holds its
    // own.
    target->Release();
    return hr;
  }

  std::shared_ptr<RemoteReference> remote;
  hr = TryAllocate([&] { remote = std::make_shared<RemoteReference>(owner, packet.stub, marshalled); });
  if (FAILED(hr)) {
    // No RemoteReference exists whose destructor would release the stub, so the release is posted
    // to the owner's thread directly.
    ApartmentPost(owner, [owner, stub = packet.stub] { owner->ReleaseStub(stub); });
    return hr;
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
  // For another interface the query takes its own reference, and the factory's is then dropped
  // even when the query fails.
  hr = unknown->QueryInterface(riid, ppv);
  unknown->Release();
  return hr;
}
