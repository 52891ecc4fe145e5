// Streams inside storages: each one works on its element's bytes in memory.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Allocation.h"
#include "platform/com/ComObject.h"
#include "platform/com/Memory.h"
#include "platform/com/StreamBase.h"
#include "platform/ole/StorageTree.h"

namespace ondrel::storage {

namespace {

using namespace ondrel::streams;

// The low two bits of the mode hold the access, and STGM_READ is 0, so access has to be compared
// as a value and cannot be tested as a flag.
bool CanWrite(DWORD mode) { return (mode & 3) == STGM_WRITE || (mode & 3) == STGM_READWRITE; }
bool CanRead(DWORD mode) { return (mode & 3) != STGM_WRITE; }

// Streams belong to the platform, not to any module, so they never keep a module loaded.
class ElementStream : public ComObjectRoot, public IStream {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(ElementStream)
  ONDREL_INTERFACE_ENTRY(IStream)
  ONDREL_INTERFACE_ENTRY_VIA(ISequentialStream, IStream)
  ONDREL_END_INTERFACE_TABLE()

  ElementStream(ElementPtr element, std::shared_ptr<TreeState> tree, DWORD mode, ULONGLONG position)
      : m_element(std::move(element)), m_tree(std::move(tree)), m_mode(mode), m_position(position) {
    // Each open object, clones included, counts once here and is taken off again in the
    // destructor, so the count stays balanced even when the element is detached in between.
    ++m_element->openCount;
  }

  STDMETHOD(Read)(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (m_element->detached) return STG_E_REVERTED;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    if (!CanRead(m_mode)) return STG_E_ACCESSDENIED;
    const std::vector<BYTE>& bytes = m_element->bytes;
    ULONG count = 0;
    // A seek may have left the position past the end; that reads as zero bytes with S_OK, not as
    // an error. With 10 bytes, position 7 and cb 8, available is 3, so 3 bytes are copied and the
    // position becomes 10.
    if (m_position < bytes.size()) {
      const ULONGLONG available = bytes.size() - m_position;
      count = available < cb ? static_cast<ULONG>(available) : cb;
      std::memcpy(buffer, bytes.data() + m_position, count);
      m_position += count;
    }
    if (read) *read = count;
    return S_OK;
  }

  STDMETHOD(Write)(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (m_element->detached) return STG_E_REVERTED;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    if (!CanWrite(m_mode)) return STG_E_ACCESSDENIED;
    // An empty write succeeds before anything is touched: it neither extends the stream to a
    // position past the end nor counts as a change.
    if (cb == 0) return S_OK;
    // The sum cannot wrap: ResolveSeek keeps positions within the LONGLONG range, and cb adds at
    // most 32 bits.
    const ULONGLONG end = m_position + cb;
    if (end > MaxStreamSize) return STG_E_MEDIUMFULL;
    std::vector<BYTE>& bytes = m_element->bytes;
    // Growing zero-fills, so a write after a seek past the end leaves zeros in the gap.
    if (end > bytes.size() && !Resize(end)) return STG_E_MEDIUMFULL;
    // The data pointer is taken only now because Resize may have moved the vector's storage. The
    // position advances after the copy, so a failed write leaves it where it was.
    std::memcpy(bytes.data() + m_position, buffer, cb);
    m_position = end;
    Touched();
    if (written) *written = cb;
    return S_OK;
  }

  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    if (m_element->detached) return STG_E_REVERTED;
    ULONGLONG target = 0;
    // Only the position moves, never the size, so seeking past the end works on a read-only stream
    // too.
    HRESULT hr = ResolveSeek(m_position, m_element->bytes.size(), move, origin, &target);
    if (FAILED(hr)) return hr;
    m_position = target;
    if (newPosition) newPosition->QuadPart = m_position;
    return S_OK;
  }

  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) override {
    if (m_element->detached) return STG_E_REVERTED;
    if (!CanWrite(m_mode)) return STG_E_ACCESSDENIED;
    if (newSize.QuadPart > MaxStreamSize) return STG_E_MEDIUMFULL;
    // Setting the present size returns early, so the change count and the modified time stay as
    // they are. The position is not adjusted on any path; after shrinking below it, Read returns
    // zero bytes.
    if (newSize.QuadPart == m_element->bytes.size()) return S_OK;
    if (!Resize(newSize.QuadPart)) return STG_E_MEDIUMFULL;
    Touched();
    return S_OK;
  }

  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (m_element->detached) return STG_E_REVERTED;
    // The copy goes through this object's own Read, so a write-only stream fails with
    // STG_E_ACCESSDENIED and the position advances by what was read.
    return CopyStream(this, target, cb, read, written);
  }

  // Streams inside storages are direct: their storage's commit takes their bytes along.
  STDMETHOD(Commit)(DWORD) override { return m_element->detached ? STG_E_REVERTED : S_OK; }
  STDMETHOD(Revert)() override { return m_element->detached ? STG_E_REVERTED : S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (m_element->detached) return STG_E_REVERTED;
    *stat = {};
    if (!(flags & STATFLAG_NONAME)) {
      const std::u16string& name = m_element->name;
      // The caller owns the name and frees it with CoTaskMemFree. The extra unit holds the
      // terminating zero.
      stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
      if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
      std::copy(name.begin(), name.end(), stat->pwcsName);
      stat->pwcsName[name.size()] = 0;
    }
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = m_element->bytes.size();
    stat->mtime = m_element->modified;
    stat->ctime = m_element->created;
    stat->atime = m_element->accessed;
    stat->grfMode = m_mode;
    return S_OK;
  }

  // A clone shares the bytes and starts at the same position, then seeks on its own.
  STDMETHOD(Clone)(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    if (m_element->detached) return STG_E_REVERTED;
    // The pointers are copied, not the element: a write through either stream is seen by the other
    // and raises the same change count.
    auto* copy = new (std::nothrow) ComObjectNoLock<ElementStream>(m_element, m_tree, m_mode, m_position);
    if (!copy) return E_OUTOFMEMORY;
    copy->AddRef();
    *clone = copy;
    return S_OK;
  }

 protected:
  ~ElementStream() { --m_element->openCount; }

 private:
  bool Resize(ULONGLONG size) {
    return SUCCEEDED(TryAllocate([&] { m_element->bytes.resize(static_cast<std::size_t>(size)); }));
  }

  // Write and SetSize call this only after the bytes have really changed.
  void Touched() {
    m_element->modified = Now();
    ++m_tree->changes;
  }

  // Shared ownership keeps the element alive after it leaves its tree, so its detached flag can
  // still be read.
  ElementPtr m_element;
  std::shared_ptr<TreeState> m_tree;
  DWORD m_mode;
  // Belongs to this object alone and may lie beyond the end of the bytes.
  ULONGLONG m_position;
};

}  // namespace

// The stream pointer must not be null. It receives a stream at position 0 holding one reference
// for the caller, or null when memory runs out.
HRESULT CreateElementStream(ElementPtr element, std::shared_ptr<TreeState> tree, DWORD mode, IStream** stream) {
  *stream = nullptr;
  auto* object = new (std::nothrow) ComObjectNoLock<ElementStream>(std::move(element), std::move(tree), mode, 0);
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  *stream = object;
  return S_OK;
}

}  // namespace ondrel::storage
