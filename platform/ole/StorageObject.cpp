// Storage objects: the elements of one storage in memory, direct or transacted, a root bound to
// where its compound file lives.
#include <algorithm>

#include "platform/Allocation.h"
#include "platform/com/ComObject.h"
#include "platform/com/Memory.h"
#include "platform/com/SnapshotEnumerator.h"
#include "platform/ole/StorageTree.h"

namespace ondrel::storage {

namespace {

// Read, write and read-write are the values 0, 1 and 2 of one field, not separate flags. The
// fourth value, 3, means nothing, and both mode checks refuse it.
constexpr DWORD AccessMask = 3;
constexpr DWORD ShareMask = 0x70;
constexpr DWORD KnownModeBits = AccessMask | ShareMask | STGM_TRANSACTED | STGM_CREATE | STGM_CONVERT |
                                STGM_PRIORITY | STGM_NOSCRATCH | STGM_NOSNAPSHOT | STGM_DIRECT_SWMR | STGM_SIMPLE |
                                STGM_DELETEONRELEASE;

bool CanWrite(DWORD mode) { return (mode & AccessMask) == STGM_WRITE || (mode & AccessMask) == STGM_READWRITE; }
// STGM_READ is zero and cannot be tested as a bit, so everything but write-only counts as
// readable.
bool CanRead(DWORD mode) { return (mode & AccessMask) != STGM_WRITE; }

// Elements inside a storage: exclusive, never converted or deleted on release; streams are
// always direct.
HRESULT ValidateElementMode(DWORD mode, bool stream, bool creating) {
  if (mode & ~KnownModeBits) return STG_E_INVALIDFLAG;
  if ((mode & AccessMask) == AccessMask) return STG_E_INVALIDFLAG;
  // Must match exactly: a mode that leaves the share bits at zero is refused as well, unlike for a
  // root.
  if ((mode & ShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (mode & (STGM_DELETEONRELEASE | STGM_CONVERT | STGM_PRIORITY)) return STG_E_INVALIDFLAG;
  if (stream && (mode & STGM_TRANSACTED)) return STG_E_INVALIDFLAG;
  if (!creating && (mode & STGM_CREATE)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// Copies into memory from CoTaskMemAlloc, since callers of Stat and of enumerators free names with
// CoTaskMemFree. One extra character holds the closing zero. Returns null when there is no memory.
LPOLESTR TaskCopy(std::u16string_view text) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

// What an enumeration hands out: the element's description, its name copied for the caller.
struct StoredStat {
  // Kept as a string beside the description, whose pwcsName stays null. The snapshot thus owns no
  // task memory, and each copy handed out gets a name of its own.
  std::u16string name;
  STATSTG stat;
};
struct CopyStat {
  void operator()(const StoredStat& in, STATSTG* out) const {
    *out = in.stat;
    out->pwcsName = TaskCopy(in.name);
  }
};
using StatEnumerator = SnapshotEnumerator<IEnumSTATSTG, STATSTG, StoredStat, CopyStat>;

// Tells whether wanted is root or lies somewhere below it. It walks with its own stack, so deep
// nesting does not use up the call stack. Elements are compared by address, so the private copy
// that a transacted storage works on is not found in the tree it was copied from.
bool Contains(const Element& root, const Element* wanted) {
  std::vector<const Element*> pending{&root};
  while (!pending.empty()) {
    const Element* e = pending.back();
    pending.pop_back();
    if (e == wanted) return true;
    for (const auto& child : e->children) pending.push_back(child.get());
  }
  return false;
}

class StorageObject : public ComObjectRoot, public IStorage {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(StorageObject)
  ONDREL_INTERFACE_ENTRY(IStorage)
  ONDREL_END_INTERFACE_TABLE()

  // A storage inside another: opened stays counted open while this object lives. Transacted
  // storages work on a copy made by the caller (node), direct ones on opened itself.
  void InitInner(ElementPtr opened, ElementPtr node, std::shared_ptr<TreeState> tree, DWORD mode) {
    m_opened = std::move(opened);
    // While the count is above zero the element cannot be opened again, renamed, moved or replaced
    // by a create. FinalRelease takes it down again, so this must run exactly once per object.
    ++m_opened->openCount;
    m_transacted = (mode & STGM_TRANSACTED) != 0;
    m_node = std::move(node);
    // Commit therefore writes straight into the element the parent sees.
    m_base = m_transacted ? m_opened : nullptr;
    m_tree = std::move(tree);
    m_mode = mode;
  }

  // committed is null for a direct root, and backing is null for a storage that lives in memory
  // only. Later code tests both pointers for this.
  void InitRoot(ElementPtr tree, ElementPtr committed, std::unique_ptr<RootBacking> backing, DWORD mode) {
    m_isRoot = true;
    m_transacted = (mode & STGM_TRANSACTED) != 0;
    m_node = std::move(tree);
    m_base = std::move(committed);
    m_backing = std::move(backing);
    m_tree = std::make_shared<TreeState>();
    m_mode = mode;
  }

  STDMETHOD(CreateStream)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                          IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    std::u16string text;
    // The two reserved values are joined, so that a nonzero bit in either fails the call.
    HRESULT hr = PrepareCreate(name, mode, reserved1 | reserved2, true, &text);
    if (FAILED(hr)) return hr;
    ElementPtr element = NewElement(std::move(text), STGTY_STREAM);
    if (!element) return STG_E_INSUFFICIENTMEMORY;
    return CreateElementStream(element, m_tree, mode, stream);
  }

  STDMETHOD(OpenStream)(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    ElementPtr element;
    HRESULT hr = PrepareOpen(name, mode, reserved1 != nullptr || reserved2 != 0, STGTY_STREAM, &element);
    if (FAILED(hr)) return hr;
    return CreateElementStream(element, m_tree, mode, stream);
  }

  STDMETHOD(CreateStorage)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                           IStorage** storage) override {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    std::u16string text;
    HRESULT hr = PrepareCreate(name, mode, reserved1 | reserved2, false, &text);
    if (FAILED(hr)) return hr;
    ElementPtr element = NewElement(std::move(text), STGTY_STORAGE);
    if (!element) return STG_E_INSUFFICIENTMEMORY;
    return MakeInner(element, mode, storage);
  }

  STDMETHOD(OpenStorage)(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                         IStorage** storage) override {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (priority || exclude) return STG_E_INVALIDFUNCTION;
    ElementPtr element;
    HRESULT hr = PrepareOpen(name, mode, reserved != 0, STGTY_STORAGE, &element);
    if (FAILED(hr)) return hr;
    return MakeInner(element, mode, storage);
  }

  // Copies through the destination's interface, so any implementation of IStorage can receive the
  // elements. It stops at the first failure and leaves what was copied until then in the
  // destination.
  STDMETHOD(CopyTo)(DWORD excludeCount, const IID* excludeIids, SNB exclude, IStorage* destination) override {
    if (!destination) return STG_E_INVALIDPOINTER;
    if (excludeCount && !excludeIids) return STG_E_INVALIDPOINTER;
    HRESULT hr = CheckLive();
    if (FAILED(hr)) return hr;
    if (!CanRead(m_mode)) return STG_E_ACCESSDENIED;
    // Copying into itself or into a storage below it would never end.
    if (auto* target = dynamic_cast<StorageObject*>(destination); target && Contains(*m_node, target->m_node.get()))
      return STG_E_ACCESSDENIED;
    bool skipStorages = false, skipStreams = false;
    for (DWORD i = 0; i < excludeCount; ++i) {
      if (IsEqualIID(excludeIids[i], IID_IStorage)) skipStorages = true;
      if (IsEqualIID(excludeIids[i], IID_IStream)) skipStreams = true;
    }
    // Done before any element is copied, so a destination that refuses changes fails the call
    // while it is still untouched.
    hr = destination->SetClass(m_node->clsid);
    if (FAILED(hr)) return hr;
    for (const auto& child : m_node->children) {
      // The interface ids and the names in exclude apply to the direct children alone. CopyElement
      // takes everything below a child that is let through.
      if (child->type == STGTY_STORAGE ? skipStorages : skipStreams) continue;
      if (Excluded(exclude, child->name)) continue;
      hr = CopyElement(*child, destination, child->name, false);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* destination, const OLECHAR* newName, DWORD flags) override {
    if (!destination) return STG_E_INVALIDPOINTER;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
    std::u16string from, to;
    HRESULT hr = ValidateName(name, &from);
    if (SUCCEEDED(hr)) hr = ValidateName(newName, &to);
    if (SUCCEEDED(hr)) hr = CheckLive();
    if (FAILED(hr)) return hr;
    if (!CanRead(m_mode) || (flags == STGMOVE_MOVE && !CanWrite(m_mode))) return STG_E_ACCESSDENIED;
    // The shared pointer keeps the element alive and in place while the copy may add to the same
    // list of children, as when it is copied within one storage under a new name.
    ElementPtr element = FindChild(*m_node, from);
    if (!element) return STG_E_FILENOTFOUND;
    if (element->openCount > 0) return STG_E_ACCESSDENIED;
    // An element never goes into itself, and never onto itself.
    if (auto* target = dynamic_cast<StorageObject*>(destination);
        target && (Contains(*element, target->m_node.get()) || (target->m_node == m_node && SameName(from, to))))
      return STG_E_ACCESSDENIED;
    // Copied completely before the source is removed, so a failure on the way loses nothing from
    // this storage.
    hr = CopyElement(*element, destination, to, true);
    if (FAILED(hr)) return hr;
    if (flags == STGMOVE_MOVE) {
      RemoveChild(*m_node, from);
      Changed();
    }
    return S_OK;
  }

  STDMETHOD(Commit)(DWORD flags) override {
    if (flags & ~(STGC_OVERWRITE | STGC_ONLYIFCURRENT | STGC_DANGEROUSLYCOMMITMERELYTODISK | STGC_CONSOLIDATE))
      return STG_E_INVALIDFLAG;
    HRESULT hr = CheckLive();
    if (FAILED(hr)) return hr;
    // Nothing can have changed in a storage that cannot be written.
    if (!CanWrite(m_mode)) return S_OK;
    if (m_isRoot) {
      // The file is written before m_base is updated. If the write fails, m_base still holds the
      // last committed state, and Revert goes back to that.
      hr = WriteBacking();
      if (FAILED(hr)) return hr;
      if (m_transacted && !ReplaceContent(*m_base, *m_node)) return STG_E_INSUFFICIENTMEMORY;
      return S_OK;
    }
    if (m_transacted) {
      // Puts the content into the parent's element only. It reaches the file when the storages
      // above commit, up to the root, or when a direct root writes itself on its final release.
      if (!ReplaceContent(*m_base, *m_node)) return STG_E_INSUFFICIENTMEMORY;
      Changed();
    }
    // A direct inner storage has been changing the parent's element all along, so there is nothing
    // left to hand over.
    return S_OK;
  }

  STDMETHOD(Revert)() override {
    HRESULT hr = CheckLive();
    if (FAILED(hr)) return hr;
    // A direct storage keeps no earlier state to go back to, so the call succeeds and changes
    // nothing.
    if (!m_transacted) return S_OK;
    return ReplaceContent(*m_node, *m_base) ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) override {
    if (!enumerator) return STG_E_INVALIDPOINTER;
    *enumerator = nullptr;
    if (reserved1 || reserved2 || reserved3) return STG_E_INVALIDPARAMETER;
    HRESULT hr = CheckLive();
    if (FAILED(hr)) return hr;
    if (!CanRead(m_mode)) return STG_E_ACCESSDENIED;
    std::vector<StoredStat> items;
    if (FAILED(TryAllocate([&] {
          items.reserve(m_node->children.size());
          for (const auto& child : m_node->children) items.push_back({child->name, Describe(*child, 0)});
        })))
      return STG_E_INSUFFICIENTMEMORY;
    return StatEnumerator::Create(std::move(items), enumerator);
  }

  // Unlike renaming and moving, this does not ask whether the element is open.
  STDMETHOD(DestroyElement)(const OLECHAR* name) override {
    std::u16string text;
    HRESULT hr = ValidateName(name, &text);
    if (SUCCEEDED(hr)) hr = CheckWritable();
    if (FAILED(hr)) return hr;
    // Objects still open on the element (or below it) are reverted.
    if (!RemoveChild(*m_node, text)) return STG_E_FILENOTFOUND;
    Changed();
    return S_OK;
  }

  STDMETHOD(RenameElement)(const OLECHAR* oldName, const OLECHAR* newName) override {
    std::u16string from, to;
    HRESULT hr = ValidateName(oldName, &from);
    if (SUCCEEDED(hr)) hr = ValidateName(newName, &to);
    if (SUCCEEDED(hr)) hr = CheckWritable();
    if (FAILED(hr)) return hr;
    ElementPtr element = FindChild(*m_node, from);
    if (!element) return STG_E_FILENOTFOUND;
    ElementPtr clash = FindChild(*m_node, to);
    // Looking up the new name may find the very element that is being renamed, for instance when
    // both names are equal. That is no clash.
    if (clash && clash != element) return STG_E_FILEALREADYEXISTS;
    if (element->openCount > 0) return STG_E_ACCESSDENIED;
    auto& children = m_node->children;
    // Taken out and put back through InsertChild, so that its place among the children is the one
    // InsertChild gives to the new name. The local pointer keeps the element alive in between.
    children.erase(std::find(children.begin(), children.end(), element));
    element->name = std::move(to);
    InsertChild(*m_node, element);
    Changed();
    return S_OK;
  }

  STDMETHOD(SetElementTimes)(const OLECHAR* name, const FILETIME* created, const FILETIME* accessed,
                             const FILETIME* modified) override {
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    // A null name sets this storage's own times.
    ElementPtr element = m_node;
    if (name) {
      std::u16string text;
      hr = ValidateName(name, &text);
      if (FAILED(hr)) return hr;
      element = FindChild(*m_node, text);
      if (!element) return STG_E_FILENOTFOUND;
    }
    // A null time leaves that time as it is.
    if (created) element->created = *created;
    if (accessed) element->accessed = *accessed;
    if (modified) element->modified = *modified;
    return S_OK;
  }

  STDMETHOD(SetClass)(REFCLSID clsid) override {
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    // Setting the same class again is not counted as a change, so it does not make a direct root
    // write its file anew.
    if (!IsEqualCLSID(m_node->clsid, clsid)) {
      m_node->clsid = clsid;
      Changed();
    }
    return S_OK;
  }

  STDMETHOD(SetStateBits)(DWORD stateBits, DWORD mask) override {
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    // Bits outside mask keep their value. With old bits 1100, stateBits 0011 and mask 0110, 1000
    // is kept and 0010 taken over, which gives 1010.
    m_node->stateBits = (m_node->stateBits & ~mask) | (stateBits & mask);
    return S_OK;
  }

  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = {};
    HRESULT hr = CheckLive();
    if (FAILED(hr)) return hr;
    *stat = Describe(*m_node, m_mode);
    if (!(flags & STATFLAG_NONAME)) {
      // A root reports the name its backing knows, which is empty for a byte array. A root without
      // a backing has no name either.
      const std::u16string name = m_isRoot ? (m_backing ? m_backing->Name() : std::u16string()) : m_node->name;
      // A root without a name leaves pwcsName null. An inner storage gets a string in any case, so
      // callers can rely on it there.
      if (!name.empty() || !m_isRoot) {
        stat->pwcsName = TaskCopy(name);
        if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
      }
    }
    return S_OK;
  }

  // Ends the object's part in the tree. The order matters for a root: write what is pending, then
  // detach the elements, and let the backing go last.
  void FinalRelease() {
    if (m_isRoot) {
      // A direct root keeps its file current: what was changed and not yet written is written
      // now. A failure here has no caller to tell; the file then stays as it was last written.
      if (!m_transacted && CanWrite(m_mode) && m_tree->changes != m_writtenChanges && !m_node->detached)
        WriteBacking();
      Detach(*m_node);
      // Comes after the write above, since it may unlink the very file that was written.
      if (m_backing) m_backing->Released();
      return;
    }
    // Uncommitted changes of a transacted storage go with it.
    if (m_transacted) Detach(*m_node);
    // Lets the element be opened, renamed, moved or replaced again.
    --m_opened->openCount;
  }

 protected:
  ~StorageObject() = default;

 private:
  HRESULT CheckLive() const {
    // A transacted storage has to look at m_base too. When the parent destroys the element, the
    // mark is set on the element in the parent's tree, not on the private copy in m_node.
    if (m_node->detached || (m_base && m_base->detached)) return STG_E_REVERTED;
    return S_OK;
  }

  HRESULT CheckWritable() const {
    HRESULT hr = CheckLive();
    if (FAILED(hr)) return hr;
    return CanWrite(m_mode) ? S_OK : STG_E_ACCESSDENIED;
  }

  // A count and not a flag, because many objects share it: the root compares it with the value at
  // its last write, and nobody has to reset it.
  void Changed() { ++m_tree->changes; }

  // The child's access must lie within this storage's.
  bool AccessAllowed(DWORD mode) const {
    // A read-write child inside a read-only storage fails here, and a readable child inside a
    // write-only one fails on the next line. A read-only child inside a read-write storage passes
    // both.
    if (CanWrite(mode) && !CanWrite(m_mode)) return false;
    if (CanRead(mode) && !CanRead(m_mode)) return false;
    return true;
  }

  // Does every check before it touches the tree, so a refused call leaves an existing element of
  // that name alone. On success the name is free, and the caller adds the new element.
  HRESULT PrepareCreate(const OLECHAR* name, DWORD mode, DWORD reserved, bool stream, std::u16string* text) {
    HRESULT hr = ValidateName(name, text);
    if (FAILED(hr)) return hr;
    if (reserved) return STG_E_INVALIDPARAMETER;
    hr = ValidateElementMode(mode, stream, true);
    if (FAILED(hr)) return hr;
    hr = CheckWritable();
    if (FAILED(hr)) return hr;
    if (!AccessAllowed(mode)) return STG_E_ACCESSDENIED;
    if (ElementPtr existing = FindChild(*m_node, *text)) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      if (existing->openCount > 0) return STG_E_ACCESSDENIED;
      // The existing element goes whatever its type, so a stream can take the place of a storage.
      // No change is counted here, because NewElement, which both callers run next, does that.
      RemoveChild(*m_node, *text);
    }
    return S_OK;
  }

  HRESULT PrepareOpen(const OLECHAR* name, DWORD mode, bool reserved, DWORD type, ElementPtr* element) {
    std::u16string text;
    HRESULT hr = ValidateName(name, &text);
    if (FAILED(hr)) return hr;
    if (reserved) return STG_E_INVALIDPARAMETER;
    hr = ValidateElementMode(mode, type == STGTY_STREAM, false);
    if (FAILED(hr)) return hr;
    hr = CheckLive();
    if (FAILED(hr)) return hr;
    if (!AccessAllowed(mode)) return STG_E_ACCESSDENIED;
    ElementPtr found = FindChild(*m_node, text);
    // An element of the other type is reported as not found, as if the name did not exist.
    if (!found || found->type != type) return STG_E_FILENOTFOUND;
    // Elements are opened exclusively, so a second open fails until the first object is released.
    if (found->openCount > 0) return STG_E_ACCESSDENIED;
    *element = std::move(found);
    return S_OK;
  }

  ElementPtr NewElement(std::u16string name, DWORD type) {
    ElementPtr element;
    if (FAILED(TryAllocate([&] {
          element = std::make_shared<Element>();
          element->name = std::move(name);
          element->type = type;
          element->created = element->modified = Now();
          InsertChild(*m_node, element);
          Changed();
        })))
      return nullptr;
    return element;
  }

  HRESULT MakeInner(const ElementPtr& element, DWORD mode, IStorage** storage) {
    ElementPtr node = element;
    if (mode & STGM_TRANSACTED) {
      // The copy becomes the new object's m_node, and the original its m_opened and m_base.
      // Changes stay invisible to the parent until Commit.
      node = DeepCopy(*element);
      if (!node) return STG_E_INSUFFICIENTMEMORY;
    }
    ComObjectNoLock<StorageObject>* object = nullptr;
    HRESULT hr = ComObjectNoLock<StorageObject>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    // Done after everything that can fail, so a failed open never leaves the element counted as
    // open.
    object->InitInner(element, std::move(node), m_tree, mode);
    object->AddRef();
    *storage = object;
    return S_OK;
  }

  // Leaves pwcsName null; callers add the name where it is wanted. A storage has no bytes of its
  // own and reports size zero.
  static STATSTG Describe(const Element& element, DWORD mode) {
    STATSTG stat{};
    stat.type = element.type;
    stat.cbSize.QuadPart = element.type == STGTY_STREAM ? element.bytes.size() : 0;
    stat.mtime = element.modified;
    stat.ctime = element.created;
    stat.atime = element.accessed;
    stat.grfMode = mode;
    stat.clsid = element.clsid;
    stat.grfStateBits = element.stateBits;
    return stat;
  }

  // The list ends with a null pointer. A null list excludes nothing.
  static bool Excluded(SNB exclude, std::u16string_view name) {
    if (!exclude) return false;
    for (SNB entry = exclude; *entry; ++entry)
      if (SameName(*entry, name)) return true;
    return false;
  }

  // Copies one element into any storage, through that storage's own interface. An existing
  // stream of the name is replaced; an existing storage receives the elements (replaced with
  // replace set).
  static HRESULT CopyElement(const Element& element, IStorage* destination, const std::u16string& name,
                             bool replace) {
    constexpr DWORD Mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    if (element.type == STGTY_STREAM) {
      ComPtr<IStream> stream;
      HRESULT hr = destination->CreateStream(name.c_str(), Mode | STGM_CREATE, 0, 0, stream.GetAddressOf());
      if (FAILED(hr)) return hr;
      const BYTE* bytes = element.bytes.data();
      std::size_t left = element.bytes.size();
      while (left > 0) {
        // Write takes a 32-bit count, so large streams go over in pieces of at most 1 MiB. An
        // empty stream is created and gets no write.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(left, 1u << 20));
        ULONG written = 0;
        hr = stream->Write(bytes, chunk, &written);
        if (FAILED(hr)) return hr;
        if (written != chunk) return STG_E_MEDIUMFULL;
        bytes += chunk;
        left -= chunk;
      }
      return S_OK;
    }
    ComPtr<IStorage> storage;
    // With replace set, the failure code stands in for the open, so the create below runs and
    // replaces what is there. Say the source storage A holds x and the destination's A holds y:
    // CopyTo opens A and leaves x and y, MoveElementTo leaves x alone.
    HRESULT hr = replace ? STG_E_FILENOTFOUND : destination->OpenStorage(name.c_str(), nullptr, Mode, nullptr, 0,
                                                                       storage.GetAddressOf());
    // Any failed open leads here, also when the name belongs to a stream, which STGM_CREATE then
    // replaces.
    if (FAILED(hr)) hr = destination->CreateStorage(name.c_str(), Mode | STGM_CREATE, 0, 0, storage.GetAddressOf());
    if (FAILED(hr)) return hr;
    hr = storage->SetClass(element.clsid);
    if (FAILED(hr)) return hr;
    for (const auto& child : element.children) {
      // Never replaces at the lower levels: in a storage made afresh there is nothing to replace,
      // and in an existing one the elements are merged.
      hr = CopyElement(*child, storage.Get(), child->name, false);
      if (FAILED(hr)) return hr;
    }
    // Other implementations may hold changes back until this call. For the direct storages opened
    // here in this class it changes nothing.
    return storage->Commit(STGC_DEFAULT);
  }

  // Builds the complete compound file in memory and then hands it to the backing, so a failure
  // while building leaves the stored file untouched. A storage in memory only succeeds without
  // doing anything.
  HRESULT WriteBacking() {
    if (!m_backing) return S_OK;
    std::vector<BYTE> file;
    HRESULT hr = WriteCompoundFile(*m_node, &file);
    if (SUCCEEDED(hr)) hr = m_backing->Write(file);
    // Recorded only after a successful write. After a failure the counts still differ, so a direct
    // root tries again on its final release.
    if (SUCCEEDED(hr)) m_writtenChanges = m_tree->changes;
    return hr;
  }

  ElementPtr m_node;    // the elements this object works on
  ElementPtr m_base;    // transacted: where Commit puts them and Revert takes them from
  ElementPtr m_opened;  // inner storages: the element counted open in the parent
  // Shared by the root, its inner storages and their streams, so that a change made through any of
  // them can be seen by the root.
  std::shared_ptr<TreeState> m_tree;
  std::unique_ptr<RootBacking> m_backing;
  // The value of m_tree->changes at the root's last successful write. Inner storages do not use
  // it.
  std::uint64_t m_writtenChanges = 0;
  DWORD m_mode = 0;
  bool m_isRoot = false;
  bool m_transacted = false;
};

}  // namespace

HRESULT ValidateRootMode(DWORD mode, bool creating) {
  if (mode & ~KnownModeBits) return STG_E_INVALIDFLAG;
  if ((mode & AccessMask) == AccessMask) return STG_E_INVALIDFLAG;
  // Compares by size because the share modes are values of one field that ends with
  // STGM_SHARE_DENY_NONE, 0x40; 0x50, for example, is refused. Zero passes, so a root may leave
  // the share mode out.
  if ((mode & ShareMask) > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
  // Converting other files into compound files and priority opens are not offered.
  if (mode & (STGM_CONVERT | STGM_PRIORITY)) return STG_E_INVALIDFLAG;
  // A new storage has to be written at least once, so creating one read-only makes no sense.
  if (creating && !CanWrite(mode)) return STG_E_INVALIDFLAG;
  // Both flags belong to creating. Opening an existing storage can therefore never delete its file
  // on release.
  if (!creating && (mode & (STGM_CREATE | STGM_DELETEONRELEASE))) return STG_E_INVALIDFLAG;
  return S_OK;
}

// Takes over the tree and the backing, also when it fails. Nothing is written here: a caller that
// creates a storage has stored the empty one before.
HRESULT CreateRootStorage(ElementPtr tree, std::unique_ptr<RootBacking> backing, DWORD mode, IStorage** storage) {
  *storage = nullptr;
  ElementPtr committed;
  if (mode & STGM_TRANSACTED) {
    // Taken before anything can change, so that Revert before the first commit leads back to the
    // tree as it was opened or created.
    committed = DeepCopy(*tree);
    if (!committed) return STG_E_INSUFFICIENTMEMORY;
  }
  ComObjectNoLock<StorageObject>* object = nullptr;
  HRESULT hr = ComObjectNoLock<StorageObject>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->InitRoot(std::move(tree), std::move(committed), std::move(backing), mode);
  object->AddRef();
  *storage = object;
  return S_OK;
}

}  // namespace ondrel::storage
