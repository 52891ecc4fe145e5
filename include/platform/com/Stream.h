// Byte streams: the sequential and seekable stream interfaces with the platform's vtable order,
// their structures and constants, memory streams over global blocks, file streams, and the
// 16-byte stream form of class identifiers.
#pragma once

#include <vector>

#include "platform/Resources.h"
#include "platform/com/ComPtr.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STGTY_LOCKBYTES = 3;
constexpr DWORD STGTY_PROPERTY = 4;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

constexpr DWORD STGC_DEFAULT = 0;

// Region locks are not offered (LockRegion answers STG_E_INVALIDFUNCTION), so the lock type
// names, which clash with the C library's file-lock macros, are not defined here.

// Access and creation modes.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr DWORD STGM_DIRECT = 0x00000000;
constexpr DWORD STGM_TRANSACTED = 0x00010000;
constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
constexpr DWORD STGM_CREATE = 0x00001000;
constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

struct STATSTG {
  LPOLESTR pwcsName;  // CoTaskMemAlloc'd, or null (STATFLAG_NONAME, or a nameless stream)
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

inline constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = MakeOleGuid(0x0000000C);

struct ISequentialStream : IUnknown {
  // Reads up to cb bytes; fewer at the end of the stream, with the count in *read (may be null).
  STDMETHOD(Read)(void* buffer, ULONG cb, ULONG* read) PURE;
  STDMETHOD(Write)(const void* buffer, ULONG cb, ULONG* written) PURE;
};

struct IStream : ISequentialStream {
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) PURE;
  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) PURE;
  STDMETHOD(Commit)(DWORD flags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) PURE;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
  STDMETHOD(Clone)(IStream** clone) PURE;
};
using LPSTREAM = IStream*;

ONDREL_DECLARE_INTERFACE_ID(ISequentialStream, IID_ISequentialStream);
ONDREL_DECLARE_INTERFACE_ID(IStream, IID_IStream);

// A stream over a global block. A null block means a new, empty, growable one. The stream's size
// starts as the block's size; writes past the end grow the block. With deleteOnRelease the block
// is freed when the last stream using it (clones included) is released; otherwise it stays the
// caller's, holding the stream's bytes.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream);
// The block behind a memory stream; E_INVALIDARG for any other stream.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block);

// A stream over a file. Modes: STGM_READ, STGM_WRITE or STGM_READWRITE, with STGM_CREATE to create
// or truncate; without it the file must exist (STG_E_FILENOTFOUND). Writing through a read-only
// stream is STG_E_ACCESSDENIED.
HRESULT CreateStreamOnFile(const char* path, DWORD mode, IStream** stream);

// The whole content of any stream, from its start; the seek position is kept.
HRESULT ReadStreamContents(IStream* stream, std::vector<BYTE>* bytes);

// Exactly size bytes, or a failure: a stream's own failure as it reports it, or STG_E_READFAULT
// (STG_E_WRITEFAULT) when it moves fewer bytes than asked, as at its end.
HRESULT ReadExactly(ISequentialStream* stream, void* buffer, ULONG size);
HRESULT WriteExactly(ISequentialStream* stream, const void* buffer, ULONG size);

// Class identifiers in the 16-byte stream form. A short read is STG_E_READFAULT.
void ClassIdToBytes(REFCLSID clsid, BYTE bytes[16]);
CLSID ClassIdFromBytes(const BYTE bytes[16]);
HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
HRESULT ReadClassStm(IStream* stream, CLSID* clsid);
