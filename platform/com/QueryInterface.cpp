/*
 * Answers an interface query from a table ended by a null iid, adding the matching entry's byte
 * offset to the object's address.
 */
#include "platform/com/ComObject.h"

HRESULT QueryInterfaceFromTable(void* object, const QITableEntry* table, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!object || !table || !table[0].iid) return E_NOINTERFACE;
  const QITableEntry* found = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    // Using the first entry every time gives an object one stable IUnknown pointer.
    found = &table[0];
  } else {
    for (const QITableEntry* entry = table; entry->iid; ++entry) {
      if (IsEqualIID(*entry->iid, riid)) {
        found = entry;
        break;
      }
    }
  }
  if (!found) return E_NOINTERFACE;
  auto* unknown = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + found->offset);
  unknown->AddRef();
  *ppv = unknown;
  return S_OK;
}
