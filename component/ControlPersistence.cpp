// The control's persistence: its property stream through IPersistStreamInit, the same stream as
// the "Contents" stream of a storage through IPersistStorage, and the property pages its map
// names.
#include "component/ControlBase.h"

#include "platform/automation/PropertyStream.h"
#include "platform/automation/Dispatch.h"
#include "platform/com/Memory.h"

namespace {

constexpr OLECHAR ContentsStreamName[] = u"Contents";

// The map's entries as the control holds them: the extent read and written directly, every
// property got and put through the object's own dispatch interface, so that a load runs the
// same setters a host's puts run.
class ControlEntries final : public PropertyStreamSink, public PropertyStreamSource {
 public:
  ControlEntries(IUnknown* self, SIZEL& extent) : m_self(self), m_extent(extent) {}

  HRESULT Extent(const PropertyMapEntry& entry, LONG value) override {
    (entry.kind == PropertyMapKind::ExtentWidth ? m_extent.cx : m_extent.cy) = value;
    return S_OK;
  }

  HRESULT Value(const PropertyMapEntry& entry, VARIANT& value) override {
    IDispatch* dispatch = nullptr;
    HRESULT hr = Dispatch(&dispatch);
    if (FAILED(hr)) return hr;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    // Objects (the font) are put by reference, so the property takes the restored object itself.
    const bool byReference = value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN || (value.vt & (VT_ARRAY | VT_BYREF));
    hr = dispatch->Invoke(entry.dispid, GUID_NULL, 0, byReference ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                          &params, nullptr, nullptr, nullptr);
    return FAILED(hr) ? E_FAIL : S_OK;
  }

  HRESULT Extent(const PropertyMapEntry& entry, LONG* value) override {
    *value = entry.kind == PropertyMapKind::ExtentWidth ? m_extent.cx : m_extent.cy;
    return S_OK;
  }

  HRESULT Value(const PropertyMapEntry& entry, VARIANT* value) override {
    IDispatch* dispatch = nullptr;
    HRESULT hr = Dispatch(&dispatch);
    if (FAILED(hr)) return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return dispatch->Invoke(entry.dispid, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
  }

 private:
  // Asked for only when a dispatch entry is met, so a map of the extent alone needs none.
  HRESULT Dispatch(IDispatch** dispatch) {
    if (!m_dispatch) {
      HRESULT hr = m_self->QueryInterface(IID_IDispatch, OutVoid(m_dispatch));
      if (FAILED(hr)) return hr;
    }
    *dispatch = m_dispatch.Get();
    return S_OK;
  }

  IUnknown* m_self;
  SIZEL& m_extent;
  ComPtr<IDispatch> m_dispatch;
};

}  // namespace

// ---- the default persistence hooks: the class's property map

HRESULT ControlBase::LoadProperties(IStream* stream) {
  ControlEntries entries(static_cast<IOleObject*>(this), m_extent);
  HRESULT hr = ReadPropertyStream(stream, m_settings.propertyMap, entries);
  // A stored extent beyond the largest is held to it, as a set one is; smaller ones (below the
  // least size too) are restored exactly as stored, so that saving again writes the same bytes.
  ApplyMaximumSize(&m_extent);
  if (SUCCEEDED(hr)) m_requiresSave = false;
  return hr;
}

HRESULT ControlBase::SaveProperties(IStream* stream, BOOL clearDirty) {
  ControlEntries entries(static_cast<IOleObject*>(this), m_extent);
  HRESULT hr = WritePropertyStream(stream, m_settings.propertyMap, entries);
  if (SUCCEEDED(hr) && clearDirty) m_requiresSave = false;
  return hr;
}

HRESULT ControlBase::PropertiesSizeMax(ULARGE_INTEGER* size) {
  ControlEntries entries(static_cast<IOleObject*>(this), m_extent);
  return PropertyStreamSizeMax(m_settings.propertyMap, entries, size);
}

// ---- ISpecifyPropertyPages

HRESULT ControlBase::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  const std::vector<CLSID> named = PropertyPagesOf(m_settings.propertyMap);
  if (named.empty()) return S_OK;
  auto* ids = static_cast<GUID*>(CoTaskMemAlloc(named.size() * sizeof(GUID)));
  if (!ids) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < named.size(); ++i) ids[i] = named[i];
  pages->cElems = static_cast<ULONG>(named.size());
  pages->pElems = ids;
  return S_OK;
}

// ---- IPersist, IPersistStreamInit

HRESULT ControlBase::GetClassID(CLSID* clsid) { return GetUserClassID(clsid); }
HRESULT ControlBase::IsDirty() { return m_requiresSave ? S_OK : S_FALSE; }

HRESULT ControlBase::Load(IStream* stream) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!stream) return E_POINTER;
  return LoadProperties(stream);
}

HRESULT ControlBase::Save(IStream* stream, BOOL clearDirty) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!stream) return E_POINTER;
  return SaveProperties(stream, clearDirty);
}

HRESULT ControlBase::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  return PropertiesSizeMax(size);
}

HRESULT ControlBase::InitNew() {
  ONDREL_CHECK_THREAD(m_owner);
  m_requiresSave = false;
  return S_OK;
}

// ---- IPersistStorage: the property stream as the storage's "Contents" stream

HRESULT ControlBase::InitNew(IStorage* storage) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!storage) return E_POINTER;
  if (m_storageState != StorageState::Uninitialized) return CO_E_ALREADYINITIALIZED;
  m_storage = storage;
  m_storageState = StorageState::Normal;
  m_requiresSave = false;
  return S_OK;
}

HRESULT ControlBase::Load(IStorage* storage) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!storage) return E_POINTER;
  if (m_storageState != StorageState::Uninitialized) return CO_E_ALREADYINITIALIZED;
  ComPtr<IStream> contents;
  HRESULT hr = storage->OpenStream(ContentsStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, OutPtr(contents));
  if (FAILED(hr)) return hr;
  hr = LoadProperties(contents.Get());
  if (FAILED(hr)) return hr;
  m_storage = storage;
  m_storageState = StorageState::Normal;
  return S_OK;
}

HRESULT ControlBase::Save(IStorage* storage, BOOL sameAsLoad) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!storage) return E_POINTER;
  if (m_storageState != StorageState::Normal) return E_UNEXPECTED;
  ComPtr<IStream> contents;
  HRESULT hr = storage->CreateStream(ContentsStreamName, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     OutPtr(contents));
  // Saved into its own storage, the document is clean; into another ("save a copy") it is not.
  if (SUCCEEDED(hr)) hr = SaveProperties(contents.Get(), sameAsLoad);
  // Whatever the outcome, the object now leaves storages alone until SaveCompleted, as the
  // container that called expects.
  m_storageState = StorageState::NoScribble;
  return hr;
}

HRESULT ControlBase::SaveCompleted(IStorage* storage) {
  ONDREL_CHECK_THREAD(m_owner);
  switch (m_storageState) {
    case StorageState::NoScribble:
      // A new storage is the one just saved into ("save as"): the object now belongs to it.
      if (storage) {
        m_storage = storage;
        m_requiresSave = false;
      }
      m_storageState = StorageState::Normal;
      return S_OK;
    case StorageState::HandsOffAfterSave:
    case StorageState::HandsOffFromNormal:
      // The storage was taken away; only a new one brings the object back.
      if (!storage) return E_UNEXPECTED;
      if (m_storageState == StorageState::HandsOffAfterSave) m_requiresSave = false;
      m_storage = storage;
      m_storageState = StorageState::Normal;
      return S_OK;
    default:
      return E_UNEXPECTED;
  }
}

HRESULT ControlBase::HandsOffStorage() {
  ONDREL_CHECK_THREAD(m_owner);
  switch (m_storageState) {
    case StorageState::Normal:
      m_storageState = StorageState::HandsOffFromNormal;
      break;
    case StorageState::NoScribble:
      m_storageState = StorageState::HandsOffAfterSave;
      break;
    default:
      return E_UNEXPECTED;
  }
  m_storage = nullptr;
  return S_OK;
}
