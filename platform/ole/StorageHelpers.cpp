// Helpers that work on any storage.
#include "platform/ole/Storage.h"

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
  if (!storage) return E_INVALIDARG;
  return storage->SetClass(clsid);
}

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid) {
  if (!storage || !clsid) return E_INVALIDARG;
  *clsid = CLSID_NULL;
  STATSTG stat{};
  // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
  HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) *clsid = stat.clsid;
  return hr;
}

HRESULT OleSave(IPersistStorage* object, IStorage* storage, BOOL sameAsLoad) {
  if (!object || !storage) return E_INVALIDARG;
  CLSID clsid;
  HRESULT hr = object->GetClassID(&clsid);
  // The class id goes in before the object's data. Committing the storage and calling
  // SaveCompleted are left to the caller.
  if (SUCCEEDED(hr)) hr = WriteClassStg(storage, clsid);
  if (SUCCEEDED(hr)) hr = object->Save(storage, sameAsLoad);
  return hr;
}
