// The elements of a storage as they live in memory, shared by the storage and stream objects, the
// compound-file reader and writer, and the entry points that bind a tree to a file or byte array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ole/Storage.h"

namespace ondrel::storage {

struct Element;
using ElementPtr = std::shared_ptr<Element>;

// One stream or storage. A storage's children are kept in the compound file's order, so that
// enumeration and the written file agree.
struct Element {
  std::u16string name;
  DWORD type = STGTY_STORAGE;
  std::vector<BYTE> bytes;            // a stream's content
  std::vector<ElementPtr> children;   // a storage's elements
  CLSID clsid{};
  DWORD stateBits = 0;
  FILETIME created{};
  FILETIME modified{};
  FILETIME accessed{};
  // Objects open on this element; elements inside a storage open only once at a time.
  int openCount = 0;
  // Set once the element has left its tree (destroyed, replaced, reverted, or its root released):
  // objects still open on it answer STG_E_REVERTED.
  bool detached = false;
};

// What every object opened from one root shares: a count of changes, so that a direct root
// knows at its release whether its file must be written again.
struct TreeState {
  std::uint64_t changes = 0;
};

// Streams are limited to what a compound file of 512-byte sectors can hold.
constexpr ULONGLONG MaxStreamSize = 0xFFFFFFFFull;

// Compound-file order: shorter names first, names of one length by their upper case.
int CompareNames(std::u16string_view a, std::u16string_view b);
bool SameName(std::u16string_view a, std::u16string_view b);

// S_OK with the name copied to *out, STG_E_INVALIDPOINTER for null, STG_E_INVALIDNAME for a name
// that is empty, too long, holds a reserved character or an unpaired surrogate.
HRESULT ValidateName(const OLECHAR* name, std::u16string* out);

ElementPtr FindChild(const Element& storage, std::u16string_view name);
// Inserts child in order; the caller has made sure no element of that name exists.
void InsertChild(Element& storage, ElementPtr child);
// Takes the named element out of the storage and marks it (and all below it) detached.
bool RemoveChild(Element& storage, std::u16string_view name);
void Detach(Element& element);

// A copy of element and everything below it, with nothing open on it; null when memory runs out.
ElementPtr DeepCopy(const Element& element);
// Makes target's content (children or bytes, class, state bits, times) a copy of source's;
// target's previous children are detached. False, with target unchanged, when memory runs out.
bool ReplaceContent(Element& target, const Element& source);

FILETIME Now();

// A new stream or storage object on an element. mode is the access the object was opened with.
HRESULT CreateElementStream(ElementPtr element, std::shared_ptr<TreeState> tree, DWORD mode, IStream** stream);

// Where a root storage's compound file lives; null for a storage in memory only.
class RootBacking {
 public:
  virtual ~RootBacking() = default;
  // Writes the complete compound file.
  virtual HRESULT Write(const std::vector<BYTE>& file) = 0;
  // The name Stat reports, or empty.
  virtual std::u16string Name() const = 0;
  // Runs when the root is released for good (a delete-on-release file is removed here).
  virtual void Released() {}
};

// A root storage object over tree, bound to backing (may be null). The root's mode decides
// transacted or direct work and the access of everything opened below it.
HRESULT CreateRootStorage(ElementPtr tree, std::unique_ptr<RootBacking> backing, DWORD mode, IStorage** storage);

// Checks the flags a root storage may be created or opened with.
HRESULT ValidateRootMode(DWORD mode, bool creating);

// The compound file in bytes and back, through the structured-file library. Reading fails with
// STG_E_FILEALREADYEXISTS when the bytes are not a compound file at all and STG_E_DOCFILECORRUPT
// when its structure is damaged or beyond the directory's bounds (CompoundDirectory.h); it never
// keeps more stream bytes than the file holds. Writing fails with STG_E_MEDIUMFULL for a tree
// beyond those bounds, which could not be read again.
HRESULT ReadCompoundFile(const BYTE* data, std::size_t size, ElementPtr* root);
HRESULT WriteCompoundFile(const Element& root, std::vector<BYTE>* file);

}  // namespace ondrel::storage
