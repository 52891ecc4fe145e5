#include "platform/automation/PropertyStream.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Allocation.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/OleStreamPersist.h"
#include "platform/ole/Persist.h"

namespace {

constexpr ULONG ClassIdBytes = 16;
constexpr ULONG StringChunkBytes = 1u << 16;  // strings are read as their bytes arrive

std::string Hex(ULONG value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

void Say(std::string* what, std::string text) {
  if (what) *what = std::move(text);
}

// The size of a type's value when it is one of the fixed-size types, else 0.
ULONG FixedSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8: return 8;
    default: return 0;
  }
}

bool IsObject(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

HRESULT WriteWord(IStream* stream, DWORD value) {
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return WriteExactly(stream, bytes, sizeof bytes);
}

HRESULT ReadWord(IStream* stream, DWORD* value) {
  BYTE bytes[4];
  HRESULT hr = ReadExactly(stream, bytes, sizeof bytes);
  if (SUCCEEDED(hr))
    *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<DWORD>(bytes[3]) << 24;
  return hr;
}

// The value bytes of a fixed-size type, little-endian, taken from the widest member that
// overlays them.
void FixedBytes(const VARIANT& value, ULONG size, BYTE* bytes) {
  const ULONGLONG bits = size == 1 ? value.bVal : size == 2 ? static_cast<USHORT>(value.iVal)
                                              : size == 4 ? static_cast<ULONG>(value.lVal)
                                                          : static_cast<ULONGLONG>(value.llVal);
  for (ULONG i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(bits >> (8 * i));
}

void SetFixed(VARIANT* value, ULONG size, const BYTE* bytes) {
  ULONGLONG bits = 0;
  for (ULONG i = 0; i < size; ++i) bits |= static_cast<ULONGLONG>(bytes[i]) << (8 * i);
  if (size == 1) value->bVal = static_cast<BYTE>(bits);
  else if (size == 2) value->iVal = static_cast<SHORT>(bits);
  else if (size == 4) value->lVal = static_cast<LONG>(bits);
  else value->llVal = static_cast<LONGLONG>(bits);
}

// The count a string record carries: its bytes with the terminating null, 0 for a null string.
HRESULT StringCount(BSTR text, DWORD* count) {
  if (!text) {
    *count = 0;
    return S_OK;
  }
  const ULONGLONG bytes = (static_cast<ULONGLONG>(SysStringLen(text)) + 1) * sizeof(OLECHAR);
  if (bytes > 0xFFFFFFFFull) return E_INVALIDARG;
  *count = static_cast<DWORD>(bytes);
  return S_OK;
}

HRESULT WriteString(IStream* stream, BSTR text) {
  DWORD count = 0;
  HRESULT hr = StringCount(text, &count);
  if (SUCCEEDED(hr)) hr = WriteWord(stream, count);
  if (FAILED(hr) || count == 0) return hr;
  // UTF-16 little-endian, the terminator included.
  std::vector<BYTE> bytes;
  if (FAILED(TryAllocate([&] { bytes.resize(count); }))) return E_OUTOFMEMORY;
  const UINT length = SysStringLen(text);
  for (UINT i = 0; i < length; ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i]);
    bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return WriteExactly(stream, bytes.data(), count);
}

HRESULT ReadString(IStream* stream, BSTR* text, std::string* what) {
  *text = nullptr;
  DWORD count = 0;
  HRESULT hr = ReadWord(stream, &count);
  if (FAILED(hr)) {
    Say(what, "the record ends before its string's byte count");
    return hr;
  }
  if (count == 0) return S_OK;  // a null string
  if (count % 2 != 0) {
    Say(what, "the string's byte count " + std::to_string(count) + " is odd, which no UTF-16 text has");
    return STG_E_READFAULT;
  }
  std::vector<BYTE> bytes;
  const HRESULT allocated = TryAllocate([&] {
    while (bytes.size() < count) {
      const std::size_t at = bytes.size();
      const ULONG want = count - static_cast<ULONG>(at) < StringChunkBytes ? count - static_cast<ULONG>(at)
                                                                            : StringChunkBytes;
      bytes.resize(at + want);
      ULONG read = 0;
      hr = stream->Read(bytes.data() + at, want, &read);
      if (FAILED(hr)) return;
      if (read < want) {
        Say(what, "the string's byte count " + std::to_string(count) + " runs past the end of the stream (" +
                      std::to_string(at + read) + " bytes there)");
        hr = STG_E_READFAULT;
        return;
      }
    }
  });
  if (FAILED(allocated)) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  const UINT length = count / 2 - 1;
  if (bytes[2 * length] != 0 || bytes[2 * length + 1] != 0) {
    Say(what, "the string lacks its terminating null");
    return STG_E_READFAULT;
  }
  BSTR result = SysAllocStringLen(nullptr, length);
  if (!result) return E_OUTOFMEMORY;
  for (UINT i = 0; i < length; ++i) result[i] = static_cast<OLECHAR>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  *text = result;
  return S_OK;
}

// What an object says it may write at most, through whichever stream persistence it has.
HRESULT ObjectSizeMax(IUnknown* object, ULONGLONG* size) {
  ULARGE_INTEGER max{};
  ComPtr<IPersistStream> persist;
  HRESULT hr = object->QueryInterface(IID_IPersistStream, OutVoid(persist));
  if (SUCCEEDED(hr)) {
    hr = persist->GetSizeMax(&max);
  } else {
    ComPtr<IPersistStreamInit> init;
    hr = object->QueryInterface(IID_IPersistStreamInit, OutVoid(init));
    if (SUCCEEDED(hr)) hr = init->GetSizeMax(&max);
  }
  if (SUCCEEDED(hr)) *size = max.QuadPart;
  return hr;
}

HRESULT WriteObject(IStream* stream, IUnknown* object) {
  if (!object) return OleSaveToStream(nullptr, stream);
  ComPtr<IPersistStream> persist;
  HRESULT hr = object->QueryInterface(IID_IPersistStream, OutVoid(persist));
  if (SUCCEEDED(hr)) return OleSaveToStream(persist.Get(), stream);
  // The same record through the newer interface: class identifier, then the object's data.
  ComPtr<IPersistStreamInit> init;
  hr = object->QueryInterface(IID_IPersistStreamInit, OutVoid(init));
  if (FAILED(hr)) return hr;
  CLSID clsid;
  hr = init->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = WriteClassStm(stream, clsid);
  if (SUCCEEDED(hr)) hr = init->Save(stream, TRUE);
  return hr;
}

// The string form that types without a fixed record are kept in.
HRESULT AsText(const VARIANT& value, Variant* text) {
  return VariantChangeType(text, &value, VARIANT_NOVALUEPROP, VT_BSTR);
}

}  // namespace

HRESULT WriteVariantRecord(IStream* stream, const VARIANT& value) {
  if (!stream) return E_POINTER;
  const VARTYPE vt = value.vt;
  const BYTE code[2] = {static_cast<BYTE>(vt), static_cast<BYTE>(vt >> 8)};
  if (const ULONG size = FixedSize(vt)) {
    BYTE bytes[2 + 8];
    std::memcpy(bytes, code, 2);
    FixedBytes(value, size, bytes + 2);
    return WriteExactly(stream, bytes, 2 + size);
  }
  if (IsObject(vt)) {
    HRESULT hr = WriteExactly(stream, code, 2);
    return FAILED(hr) ? hr : WriteObject(stream, value.punkVal);
  }
  if (vt == VT_BSTR) {
    HRESULT hr = WriteExactly(stream, code, 2);
    return FAILED(hr) ? hr : WriteString(stream, value.bstrVal);
  }
  // Converted first, so that a value without a string form writes nothing at all.
  Variant text;
  HRESULT hr = AsText(value, &text);
  if (SUCCEEDED(hr)) hr = WriteExactly(stream, code, 2);
  return FAILED(hr) ? hr : WriteString(stream, text.bstrVal);
}

HRESULT ReadVariantRecord(IStream* stream, VARIANT* value, std::string* what) {
  if (!stream || !value) return E_POINTER;
  VariantInit(value);
  BYTE code[2];
  HRESULT hr = ReadExactly(stream, code, 2);
  if (FAILED(hr)) {
    Say(what, "the stream ends before the record's type code");
    return hr;
  }
  const VARTYPE vt = static_cast<VARTYPE>(code[0] | code[1] << 8);
  if (const ULONG size = FixedSize(vt)) {
    BYTE bytes[8];
    hr = ReadExactly(stream, bytes, size);
    if (FAILED(hr)) {
      Say(what, "the record ends before its " + std::to_string(size) + "-byte value");
      return hr;
    }
    value->vt = vt;
    SetFixed(value, size, bytes);
    return S_OK;
  }
  if (IsObject(vt)) {
    void* object = nullptr;
    hr = OleLoadFromStream(stream, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
    if (FAILED(hr)) {
      Say(what, hr == STG_E_READFAULT ? "the object's data ends early"
                : hr == REGDB_E_CLASSNOTREG ? "the object's class is not one this program knows"
                                            : "the object's data is damaged");
      return hr;
    }
    value->vt = vt;
    if (vt == VT_DISPATCH)
      value->pdispVal = static_cast<IDispatch*>(object);
    else
      value->punkVal = static_cast<IUnknown*>(object);
    return S_OK;
  }
  BSTR text = nullptr;
  hr = ReadString(stream, &text, what);
  if (FAILED(hr)) return hr;
  value->vt = VT_BSTR;
  value->bstrVal = text;
  if (vt == VT_BSTR) return S_OK;
  // Any other type came as its string form.
  hr = VariantChangeType(value, value, 0, vt);
  if (FAILED(hr)) {
    VariantClear(value);
    Say(what, "type code " + Hex(vt, 4) + " cannot be made from its stored text");
  }
  return hr;
}

HRESULT VariantRecordSizeMax(const VARIANT& value, ULONGLONG* size) {
  if (!size) return E_POINTER;
  *size = 0;
  const VARTYPE vt = value.vt;
  if (const ULONG fixed = FixedSize(vt)) {
    *size = 2 + fixed;
    return S_OK;
  }
  if (IsObject(vt)) {
    ULONGLONG data = 0;
    if (value.punkVal) {
      HRESULT hr = ObjectSizeMax(value.punkVal, &data);
      if (FAILED(hr)) return hr;
    }
    *size = 2 + ClassIdBytes + data;
    return S_OK;
  }
  DWORD count = 0;
  HRESULT hr = S_OK;
  if (vt == VT_BSTR) {
    hr = StringCount(value.bstrVal, &count);
  } else {
    Variant text;
    hr = AsText(value, &text);
    if (SUCCEEDED(hr)) hr = StringCount(text.bstrVal, &count);
  }
  if (SUCCEEDED(hr)) *size = 2 + 4 + static_cast<ULONGLONG>(count);
  return hr;
}

HRESULT ReadPropertyStream(IStream* stream, PropertyMap map, PropertyStreamSink& sink, PropertyStreamFault* fault) {
  PropertyStreamFault local;
  PropertyStreamFault& f = fault ? *fault : local;
  f = {};
  if (!stream) return E_POINTER;
  DWORD version = 0;
  HRESULT hr = ReadWord(stream, &version);
  if (FAILED(hr)) {
    f.what = "the stream ends before its version word";
    return hr;
  }
  if (version > PropertyStreamVersion) {
    f.what = "version " + Hex(version, 8) + " is newer than " + Hex(PropertyStreamVersion, 8) +
             ", the newest this program reads";
    return E_FAIL;
  }
  for (const PropertyMapEntry& entry : map) {
    f.entry = &entry;
    switch (entry.kind) {
      case PropertyMapKind::PageOnly:
        continue;
      case PropertyMapKind::ExtentWidth:
      case PropertyMapKind::ExtentHeight: {
        DWORD word = 0;
        hr = ReadWord(stream, &word);
        if (FAILED(hr)) {
          f.what = "the stream ends before this extent word";
          return hr;
        }
        hr = sink.Extent(entry, static_cast<LONG>(word));
        if (FAILED(hr)) {
          f.what = "the extent was refused";
          return hr;
        }
        break;
      }
      case PropertyMapKind::Dispatch: {
        Variant value;
        hr = ReadVariantRecord(stream, &value, &f.what);
        if (FAILED(hr)) return hr;
        hr = sink.Value(entry, value);
        if (FAILED(hr)) {
          f.what = "the control refused the stored value";
          return hr;
        }
        break;
      }
    }
  }
  f = {};
  return S_OK;
}

HRESULT WritePropertyStream(IStream* stream, PropertyMap map, PropertyStreamSource& source,
                            PropertyStreamFault* fault) {
  PropertyStreamFault local;
  PropertyStreamFault& f = fault ? *fault : local;
  f = {};
  if (!stream) return E_POINTER;
  HRESULT hr = WriteWord(stream, PropertyStreamVersion);
  if (FAILED(hr)) {
    f.what = "the version word could not be written";
    return hr;
  }
  for (const PropertyMapEntry& entry : map) {
    f.entry = &entry;
    switch (entry.kind) {
      case PropertyMapKind::PageOnly:
        continue;
      case PropertyMapKind::ExtentWidth:
      case PropertyMapKind::ExtentHeight: {
        LONG value = 0;
        hr = source.Extent(entry, &value);
        if (SUCCEEDED(hr)) hr = WriteWord(stream, static_cast<DWORD>(value));
        break;
      }
      case PropertyMapKind::Dispatch: {
        Variant value;
        hr = source.Value(entry, &value);
        if (SUCCEEDED(hr)) hr = WriteVariantRecord(stream, value);
        break;
      }
    }
    if (FAILED(hr)) {
      f.what = "the value could not be written";
      return hr;
    }
  }
  f = {};
  return S_OK;
}

HRESULT PropertyStreamSizeMax(PropertyMap map, PropertyStreamSource& source, ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = 0;
  ULONGLONG total = 4;  // the version word
  for (const PropertyMapEntry& entry : map) {
    if (entry.kind == PropertyMapKind::ExtentWidth || entry.kind == PropertyMapKind::ExtentHeight) {
      total += 4;
    } else if (entry.kind == PropertyMapKind::Dispatch) {
      Variant value;
      HRESULT hr = source.Value(entry, &value);
      ULONGLONG record = 0;
      if (SUCCEEDED(hr)) hr = VariantRecordSizeMax(value, &record);
      if (FAILED(hr)) return hr;
      total += record;
    }
  }
  size->QuadPart = total;
  return S_OK;
}
