// Helpers that work on any stream.
#include "platform/Allocation.h"
#include "platform/com/Stream.h"
#include "platform/com/StreamBase.h"

using ondrel::streams::MakeLarge;

HRESULT ReadStreamContents(IStream* stream, std::vector<BYTE>* bytes) {
  if (!stream || !bytes) return E_INVALIDARG;
  bytes->clear();
  ULARGE_INTEGER saved;
  HRESULT hr = stream->Seek(MakeLarge(0), STREAM_SEEK_CUR, &saved);
  if (FAILED(hr)) return hr;
  STATSTG stat;
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  if (stat.cbSize.QuadPart > bytes->max_size() || stat.cbSize.QuadPart > 0x7FFFFFFFull) return STG_E_MEDIUMFULL;
  if (FAILED(TryAllocate([&] { bytes->resize(static_cast<std::size_t>(stat.cbSize.QuadPart)); }))) return E_OUTOFMEMORY;
  hr = stream->Seek(MakeLarge(0), STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (SUCCEEDED(hr)) hr = stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read);
  bytes->resize(read);
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(saved.QuadPart);
  const HRESULT restore = stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return FAILED(hr) ? hr : restore;
}

HRESULT ReadExactly(ISequentialStream* stream, void* buffer, ULONG size) {
  ULONG read = 0;
  HRESULT hr = stream->Read(buffer, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExactly(ISequentialStream* stream, const void* buffer, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(buffer, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

void ClassIdToBytes(REFCLSID clsid, BYTE bytes[16]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(clsid.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<BYTE>(clsid.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<BYTE>(clsid.Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = clsid.Data4[i];
}

CLSID ClassIdFromBytes(const BYTE bytes[16]) {
  CLSID clsid;
  clsid.Data1 = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  clsid.Data2 = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
  clsid.Data3 = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 8; ++i) clsid.Data4[i] = bytes[8 + i];
  return clsid;
}

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
  if (!stream) return E_INVALIDARG;
  BYTE bytes[16];
  ClassIdToBytes(clsid, bytes);
  return WriteExactly(stream, bytes, sizeof(bytes));
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
  if (!stream || !clsid) return E_INVALIDARG;
  *clsid = CLSID_NULL;
  BYTE bytes[16];
  HRESULT hr = ReadExactly(stream, bytes, sizeof(bytes));
  if (SUCCEEDED(hr)) *clsid = ClassIdFromBytes(bytes);
  return hr;
}
