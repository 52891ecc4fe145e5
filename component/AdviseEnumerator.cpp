/*
 * Hands out a fixed list of advise connections in batches: the factory moves the list into shared
 * immutable storage, and the enumerator's calls only move a position over it.
 */
#include "component/AdviseEnumerator.h"

#include <memory>

namespace {

class AdviseEnumerator : public ComObjectRoot, public IEnumSTATDATA {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(AdviseEnumerator)
  ONDREL_INTERFACE_ENTRY(IEnumSTATDATA)
  ONDREL_END_INTERFACE_TABLE()

  // Clones share the snapshot and keep their own position.
  std::shared_ptr<const std::vector<AdviseEntry>> entries;
  size_t position = 0;

  STDMETHOD(Next)(ULONG count, STATDATA* items, ULONG* fetched) override {
    // The count may go unreported only for a single item, where the status alone tells whether it
    // was filled.
    if (!items || (count != 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && position < entries->size()) {
      const AdviseEntry& entry = (*entries)[position++];
      items[done].formatetc = entry.format;
      items[done].advf = entry.advf;
      items[done].pAdvSink = entry.sink.Get();
      // The caller gets its own reference to each sink and must release it; the snapshot keeps its
      // own.
      if (items[done].pAdvSink) items[done].pAdvSink->AddRef();
      items[done].dwConnection = entry.cookie;
      ++done;
    }
    if (fetched) *fetched = done;
    // With two entries left, a request for five fills two and returns S_FALSE.
    return done == count ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG count) override {
    // Position never passes the size, so this cannot wrap; comparing against the remainder also
    // avoids overflow in position plus count.
    size_t left = entries->size() - position;
    if (count > left) {
      position = entries->size();
      return S_FALSE;
    }
    position += count;
    return S_OK;
  }
  STDMETHOD(Reset)() override {
    position = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumSTATDATA** enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    ComObject<AdviseEnumerator>* copy = nullptr;
    HRESULT hr = ComObject<AdviseEnumerator>::CreateInstance(&copy);
    if (FAILED(hr)) return hr;
    copy->entries = entries;
    copy->position = position;
    copy->AddRef();
    *enumerator = copy;
    return S_OK;
  }

 protected:
  ~AdviseEnumerator() = default;
};

}  // namespace

HRESULT CreateAdviseEnumerator(std::vector<AdviseEntry> entries, IEnumSTATDATA** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  ComObject<AdviseEnumerator>* created = nullptr;
  HRESULT hr = ComObject<AdviseEnumerator>::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  // Set before the object is handed out, since the other methods dereference this pointer
  // unchecked.
  created->entries = std::make_shared<const std::vector<AdviseEntry>>(std::move(entries));
  created->AddRef();
  *enumerator = created;
  return S_OK;
}
