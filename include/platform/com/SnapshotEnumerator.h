// The standard enumerator shape (Next, Skip, Reset, Clone) over a snapshot of items taken when
// it was made. Clones share the snapshot and keep their own position. CopyOut turns a stored
// item into what the caller receives, taking a reference where the item is an interface.
//
//   struct CopyFormat { void operator()(const FORMATETC& in, FORMATETC* out) const { *out = in; } };
//   using FormatEnumerator = SnapshotEnumerator<IEnumFORMATETC, FORMATETC, FORMATETC, CopyFormat>;
//   FormatEnumerator::Create(std::move(formats), &enumerator);
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComObject.h"

template <class Interface, class Item, class Stored, class CopyOut>
class SnapshotEnumerator : public ComObjectRoot, public Interface {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(SnapshotEnumerator)
  ONDREL_INTERFACE_ENTRY(Interface)
  ONDREL_END_INTERFACE_TABLE()

  static HRESULT Create(std::vector<Stored> items, Interface** out) {
    return Make(std::make_shared<const std::vector<Stored>>(std::move(items)), 0, out);
  }

  STDMETHOD(Next)(ULONG count, Item* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out || (count != 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && m_position < m_items->size()) CopyOut{}((*m_items)[m_position++], &out[done++]);
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG count) override {
    const std::size_t left = m_items->size() - m_position;
    if (count > left) {
      m_position = m_items->size();
      return S_FALSE;
    }
    m_position += count;
    return S_OK;
  }
  STDMETHOD(Reset)() override {
    m_position = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(Interface** out) override { return Make(m_items, m_position, out); }

 protected:
  ~SnapshotEnumerator() = default;

 private:
  static HRESULT Make(std::shared_ptr<const std::vector<Stored>> items, std::size_t position, Interface** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<SnapshotEnumerator>* created = nullptr;
    HRESULT hr = ComObject<SnapshotEnumerator>::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    created->m_items = std::move(items);
    created->m_position = position;
    created->AddRef();
    *out = created;
    return S_OK;
  }

  std::shared_ptr<const std::vector<Stored>> m_items;
  std::size_t m_position = 0;
};
