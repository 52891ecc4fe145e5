/*
 * Wraps each list, moved in whole, in a snapshot enumerator whose copy functor fills the caller's
 * structures.
 */
#include "component/Enumerators.h"

#include "platform/com/SnapshotEnumerator.h"

namespace {

struct CopyAdvise {
  void operator()(const AdviseEntry& entry, STATDATA* out) const {
    out->formatetc = entry.format;
    out->advf = entry.advf;
    out->pAdvSink = entry.sink.Get();
    // STATDATA carries a raw pointer, so the reference added here becomes the caller's to release;
    // a null sink is passed on without one.
    if (out->pAdvSink) out->pAdvSink->AddRef();
    out->dwConnection = entry.cookie;
  }
};
struct CopyFormat {
  void operator()(const FORMATETC& format, FORMATETC* out) const { *out = format; }
};

}  // namespace

HRESULT CreateAdviseEnumerator(std::vector<AdviseEntry> entries, IEnumSTATDATA** enumerator) {
  return SnapshotEnumerator<IEnumSTATDATA, STATDATA, AdviseEntry, CopyAdvise>::Create(std::move(entries), enumerator);
}

HRESULT CreateFormatEnumerator(std::vector<FORMATETC> formats, IEnumFORMATETC** enumerator) {
  return SnapshotEnumerator<IEnumFORMATETC, FORMATETC, FORMATETC, CopyFormat>::Create(std::move(formats), enumerator);
}
