#include "platform/com/StreamBase.h"

#include <cstring>
#include <limits>

namespace ondrel::streams {

HRESULT ResolveSeek(ULONGLONG position, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG* result) {
  ULONGLONG base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = position; break;
    case STREAM_SEEK_END: base = size; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  constexpr auto Max = static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max());
  if (base > Max) return STG_E_INVALIDFUNCTION;
  const LONGLONG from = static_cast<LONGLONG>(base);
  const LONGLONG delta = move.QuadPart;
  if (delta < 0 && from + delta < 0) return STG_E_INVALIDFUNCTION;
  if (delta > 0 && from > std::numeric_limits<LONGLONG>::max() - delta) return STG_E_INVALIDFUNCTION;
  *result = static_cast<ULONGLONG>(from + delta);
  return S_OK;
}

HRESULT CopyStream(IStream* source, IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) {
  if (read) read->QuadPart = 0;
  if (written) written->QuadPart = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  BYTE chunk[16384];
  ULONGLONG remaining = cb.QuadPart, totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  while (remaining > 0) {
    const ULONG want = remaining < sizeof(chunk) ? static_cast<ULONG>(remaining) : static_cast<ULONG>(sizeof(chunk));
    ULONG got = 0;
    hr = source->Read(chunk, want, &got);
    if (FAILED(hr)) break;
    totalRead += got;
    if (got == 0) break;
    ULONG put = 0;
    hr = target->Write(chunk, got, &put);
    totalWritten += put;
    if (FAILED(hr)) break;
    if (put < got) {
      hr = STG_E_MEDIUMFULL;
      break;
    }
    remaining -= got;
    if (got < want) break;
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace ondrel::streams
