#include "component/Enumerators.h"

#include <memory>

namespace {

// A snapshot of items, walked by position; clones share the snapshot and keep their own
// position. Copy turns a stored item into what the caller receives.
template <class Interface, class Item, class Stored>
class SnapshotEnumerator : public ComObjectRoot, public Interface {
 public:
  using Self = SnapshotEnumerator;
  ONDREL_BEGIN_INTERFACE_TABLE(SnapshotEnumerator)
  ONDREL_INTERFACE_ENTRY(Interface)
  ONDREL_END_INTERFACE_TABLE()

  std::shared_ptr<const std::vector<Stored>> items;
  size_t position = 0;

  static HRESULT Make(std::shared_ptr<const std::vector<Stored>> items, size_t position, Interface** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<Self>* created = nullptr;
    HRESULT hr = ComObject<Self>::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    created->items = std::move(items);
    created->position = position;
    created->AddRef();
    *out = created;
    return S_OK;
  }

  STDMETHOD(Next)(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count != 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && position < items->size()) Copy((*items)[position++], &out[done++]);
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG count) override {
    size_t left = items->size() - position;
    if (count > left) {
      position = items->size();
      return S_FALSE;
    }
    position += count;
    return S_OK;
  }
  STDMETHOD(Reset)() override {
    position = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(Interface** enumerator) override { return Make(items, position, enumerator); }

 protected:
  ~SnapshotEnumerator() = default;

 private:
  static void Copy(const AdviseEntry& entry, STATDATA* out) {
    out->formatetc = entry.format;
    out->advf = entry.advf;
    out->pAdvSink = entry.sink.Get();
    if (out->pAdvSink) out->pAdvSink->AddRef();
    out->dwConnection = entry.cookie;
  }
  static void Copy(const FORMATETC& format, FORMATETC* out) { *out = format; }
};

using AdviseEnumerator = SnapshotEnumerator<IEnumSTATDATA, STATDATA, AdviseEntry>;
using FormatEnumerator = SnapshotEnumerator<IEnumFORMATETC, FORMATETC, FORMATETC>;

}  // namespace

HRESULT CreateAdviseEnumerator(std::vector<AdviseEntry> entries, IEnumSTATDATA** enumerator) {
  return AdviseEnumerator::Make(std::make_shared<const std::vector<AdviseEntry>>(std::move(entries)), 0,
                                enumerator);
}

HRESULT CreateFormatEnumerator(std::vector<FORMATETC> formats, IEnumFORMATETC** enumerator) {
  return FormatEnumerator::Make(std::make_shared<const std::vector<FORMATETC>>(std::move(formats)), 0,
                                enumerator);
}
