// Shared arithmetic of the stream implementations: seek resolution and the chunked copy.
#pragma once

#include "platform/com/Stream.h"

namespace ondrel::streams {

// Resolves a seek against the current position and size. A result before the start is
// STG_E_INVALIDFUNCTION (the position is unchanged); past the end is allowed.
HRESULT ResolveSeek(ULONGLONG position, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG* result);

// Copies up to cb bytes from source's position to target's, in chunks; reports both counts.
HRESULT CopyStream(IStream* source, IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written);

inline ULARGE_INTEGER MakeULarge(ULONGLONG v) {
  ULARGE_INTEGER u;
  u.QuadPart = v;
  return u;
}
inline LARGE_INTEGER MakeLarge(LONGLONG v) {
  LARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}

}  // namespace ondrel::streams
