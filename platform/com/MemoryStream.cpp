// Streams over global blocks.
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/Allocation.h"
#include "platform/com/ComObject.h"
#include "platform/com/Memory.h"
#include "platform/com/Stream.h"
#include "platform/com/StreamBase.h"

namespace {

using namespace ondrel::streams;

// The block every clone of one stream shares.
struct SharedBlock {
  HGLOBAL block = nullptr;
  bool deleteOnRelease = false;
  ~SharedBlock() {
    if (deleteOnRelease) GlobalFree(block);
  }
};

// Streams belong to the platform, not to any module, so they never keep a module loaded.
class MemoryStream : public ComObjectRoot, public IStream {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(MemoryStream)
  ONDREL_INTERFACE_ENTRY(IStream)
  ONDREL_INTERFACE_ENTRY_VIA(ISequentialStream, IStream)
  ONDREL_END_INTERFACE_TABLE()

  explicit MemoryStream(std::shared_ptr<SharedBlock> shared, ULONGLONG position = 0)
      : m_shared(std::move(shared)), m_position(position) {}

  HGLOBAL Block() const { return m_shared->block; }

  STDMETHOD(Read)(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    const ULONGLONG size = GlobalSize(Block());
    ULONG count = 0;
    if (m_position < size) {
      const ULONGLONG available = size - m_position;
      count = available < cb ? static_cast<ULONG>(available) : cb;
      auto* bytes = static_cast<const BYTE*>(GlobalLock(Block()));
      if (!bytes) return STG_E_READFAULT;
      std::memcpy(buffer, bytes + m_position, count);
      GlobalUnlock(Block());
      m_position += count;
    }
    if (read) *read = count;
    return S_OK;
  }

  STDMETHOD(Write)(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    const ULONGLONG end = m_position + cb;
    if (end < m_position || end > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
    // Growing zero-fills, so a write after a seek past the end leaves zeros in the gap.
    if (end > GlobalSize(Block()) && !GlobalReAlloc(Block(), static_cast<SIZE_T>(end), GMEM_MOVEABLE))
      return STG_E_MEDIUMFULL;
    auto* bytes = static_cast<BYTE*>(GlobalLock(Block()));
    if (!bytes) return STG_E_WRITEFAULT;
    std::memcpy(bytes + m_position, buffer, cb);
    GlobalUnlock(Block());
    m_position = end;
    if (written) *written = cb;
    return S_OK;
  }

  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    ULONGLONG target = 0;
    HRESULT hr = ResolveSeek(m_position, GlobalSize(Block()), move, origin, &target);
    if (FAILED(hr)) return hr;
    m_position = target;
    if (newPosition) newPosition->QuadPart = m_position;
    return S_OK;
  }

  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) override {
    if (newSize.QuadPart > std::numeric_limits<SIZE_T>::max()) return STG_E_MEDIUMFULL;
    if (!GlobalReAlloc(Block(), static_cast<SIZE_T>(newSize.QuadPart), GMEM_MOVEABLE)) return STG_E_MEDIUMFULL;
    return S_OK;
  }

  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return CopyStream(this, target, cb, read, written);
  }

  // Memory streams are direct: there is nothing to commit or revert.
  STDMETHOD(Commit)(DWORD) override { return S_OK; }
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHOD(Stat)(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = {};
    stat->pwcsName = nullptr;  // memory streams have no name
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(Block());
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  // A clone shares the bytes and starts at the same position, then seeks on its own.
  STDMETHOD(Clone)(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    auto* copy = new (std::nothrow) ComObjectNoLock<MemoryStream>(m_shared, m_position);
    if (!copy) return E_OUTOFMEMORY;
    copy->AddRef();
    *clone = copy;
    return S_OK;
  }

 protected:
  ~MemoryStream() = default;

 private:
  std::shared_ptr<SharedBlock> m_shared;
  ULONGLONG m_position;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (block && GlobalLock(block) == nullptr) return E_INVALIDARG;
  if (block) GlobalUnlock(block);
  std::shared_ptr<SharedBlock> shared;
  if (FAILED(TryAllocate([&] { shared = std::make_shared<SharedBlock>(); }))) return E_OUTOFMEMORY;
  if (!block) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
  }
  shared->block = block;
  shared->deleteOnRelease = deleteOnRelease != FALSE;
  auto* object = new (std::nothrow) ComObjectNoLock<MemoryStream>(std::move(shared));
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  *stream = object;
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (!block) return E_INVALIDARG;
  *block = nullptr;
  auto* memory = dynamic_cast<MemoryStream*>(stream);
  if (!memory) return E_INVALIDARG;
  *block = memory->Block();
  return S_OK;
}
