#include "platform/ole/StorageTree.h"

#include <algorithm>
#include <chrono>

#include "platform/Allocation.h"

namespace ondrel::storage {

namespace {

// Upper case for name comparison: the Latin letters of the first 256 code points, which is
// what names in practice hold; other code units compare as they are.
char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // The accented letters sit 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the division
  // sign and no letter, and 0xFF is left out because its capital lies outside this range.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

}  // namespace

int CompareNames(std::u16string_view a, std::u16string_view b) {
  // Length decides before any letter is looked at, so "Z" sorts before "aa". Plain alphabetical
  // order would break the file's order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperCase(a[i]), y = UpperCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool SameName(std::u16string_view a, std::u16string_view b) { return CompareNames(a, b) == 0; }

HRESULT ValidateName(const OLECHAR* name, std::u16string* out) {
  if (!name) return STG_E_INVALIDPOINTER;
  std::u16string text;
  for (std::size_t i = 0; name[i]; ++i) {
    // Checked before the unit is stored, so a name of exactly StorageMaxNameLength units passes
    // and an overlong one is not read much past the limit.
    if (i >= StorageMaxNameLength) return STG_E_INVALIDNAME;
    text.push_back(name[i]);
  }
  if (text.empty()) return STG_E_INVALIDNAME;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
    // A name must survive the file's round trip through UTF-8 unchanged.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return STG_E_INVALIDNAME;
      // Skips the low half of the pair, which the next round would otherwise refuse as unpaired.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return STG_E_INVALIDNAME;
    }
  }
  // A null out only checks the name; on failure out is left untouched.
  if (out) *out = std::move(text);
  return S_OK;
}

namespace {

// Children are kept in name order, so a name is found by halving.
auto Lookup(const Element& storage, std::u16string_view name) {
  return std::lower_bound(storage.children.begin(), storage.children.end(), name,
                          [](const ElementPtr& child, std::u16string_view n) { return CompareNames(child->name, n) < 0; });
}

}  // namespace

ElementPtr FindChild(const Element& storage, std::u16string_view name) {
  const auto at = Lookup(storage, name);
  return at != storage.children.end() && SameName((*at)->name, name) ? *at : nullptr;
}

void InsertChild(Element& storage, ElementPtr child) {
  // The binary search needs children already sorted by CompareNames, so a child whose name changes
  // must be taken out and inserted again.
  auto at = std::lower_bound(storage.children.begin(), storage.children.end(), child,
                             [](const ElementPtr& a, const ElementPtr& b) { return CompareNames(a->name, b->name) < 0; });
  storage.children.insert(at, std::move(child));
}

bool RemoveChild(Element& storage, std::u16string_view name) {
  const auto at = Lookup(storage, name);
  if (at == storage.children.end() || !SameName((*at)->name, name)) return false;
  ElementPtr gone = *at;
  storage.children.erase(at);
  Detach(*gone);
  return true;
}

void Detach(Element& element) {
  // Iterative, so that a deep tree cannot exhaust the stack.
  std::vector<Element*> pending{&element};
  while (!pending.empty()) {
    Element* e = pending.back();
    pending.pop_back();
    e->detached = true;
    // Children stay attached to their parent and are only marked, because an open object looks at
    // its own element's flag and not at those above it.
    for (const auto& child : e->children) pending.push_back(child.get());
  }
}

namespace {

// Children, openCount and detached are not copied, so the copy starts unopened and attached even
// when the source is neither.
ElementPtr CopyOne(const Element& source) {
  auto copy = std::make_shared<Element>();
  copy->name = source.name;
  copy->type = source.type;
  copy->bytes = source.bytes;
  copy->clsid = source.clsid;
  copy->stateBits = source.stateBits;
  copy->created = source.created;
  copy->modified = source.modified;
  copy->accessed = source.accessed;
  return copy;
}

ElementPtr CopyTree(const Element& source) {
  ElementPtr root = CopyOne(source);
  std::vector<std::pair<const Element*, Element*>> pending{{&source, root.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    to->children.reserve(from->children.size());
    for (const auto& child : from->children) {
      // Appending in the source's order keeps the children sorted without comparing names again.
      to->children.push_back(CopyOne(*child));
      pending.push_back({child.get(), to->children.back().get()});
    }
  }
  return root;
}

}  // namespace

ElementPtr DeepCopy(const Element& element) {
  ElementPtr copy;
  if (FAILED(TryAllocate([&] { copy = CopyTree(element); }))) return nullptr;
  return copy;
}

// The target keeps its own name, type and openCount, so objects open on it stay valid and see the
// new content, while those open on its old children are cut off.
bool ReplaceContent(Element& target, const Element& source) {
  ElementPtr copy = DeepCopy(source);
  if (!copy) return false;
  for (const auto& child : target.children) Detach(*child);
  target.children = std::move(copy->children);
  target.bytes = std::move(copy->bytes);
  target.clsid = source.clsid;
  target.stateBits = source.stateBits;
  target.created = source.created;
  target.modified = source.modified;
  target.accessed = source.accessed;
  return true;
}

FILETIME Now() {
  // 100-nanosecond intervals since 1601.
  constexpr ULONGLONG EpochDifference = 11644473600ull;  // seconds from 1601 to 1970
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  // The clock's nanoseconds become 100-nanosecond ticks before the shift of epoch; the start of
  // 1970 gives 116444736000000000. The sum is then split into FILETIME's low and high halves.
  const auto ticks = static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100) +
                     EpochDifference * 10000000ull;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace ondrel::storage
