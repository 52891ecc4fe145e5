#include "platform/automation/OleStreamPersist.h"

#include "platform/automation/Font.h"

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream) {
  if (!stream) return E_POINTER;
  if (!object) return WriteClassStm(stream, CLSID_NULL);
  CLSID clsid;
  HRESULT hr = object->GetClassID(&clsid);
  if (FAILED(hr)) return hr;
  hr = WriteClassStm(stream, clsid);
  if (FAILED(hr)) return hr;
  return object->Save(stream, TRUE);
}

HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!stream) return E_POINTER;
  CLSID clsid;
  HRESULT hr = ReadClassStm(stream, &clsid);
  if (FAILED(hr)) return hr;
  if (IsEqualCLSID(clsid, CLSID_NULL)) return S_OK;

  // FIXME: objects of other classes need creation through the registry's class table.
  ComPtr<IPersistStream> object;
  if (IsEqualCLSID(clsid, CLSID_StdFont))
    hr = OleCreateFontIndirect(nullptr, IID_IPersistStream, OutVoid(object));
  else
    hr = REGDB_E_CLASSNOTREG;
  if (FAILED(hr)) return hr;
  hr = object->Load(stream);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(riid, ppv);
}
