// Structured storage: storages holding named streams and further storages, their enumeration,
// commit and revert, byte arrays that a compound file can live on, and the entry points that
// create and open compound files on disk.
//
// Every storage keeps its elements in memory. A storage made on a file or on a byte array reads
// the whole compound file when it is opened and writes the whole file again when its root is
// committed (and, in direct mode, when the root is released with changes not yet written). A file
// is never rewritten in place: the new content goes to a temporary file in the same folder, which
// is renamed over the old one only once it is complete, so a failed write leaves the file as it
// was. Class identifiers travel with the file; element times and state bits are kept only while
// the storage is open.
//
// Modes: STGM_READ, STGM_WRITE or STGM_READWRITE; streams and storages inside a storage must be
// opened with STGM_SHARE_EXCLUSIVE and only once at a time (a second open is
// STG_E_ACCESSDENIED). A storage opened with STGM_TRANSACTED works on its own copy of its
// elements until Commit hands them to its parent (the root: to its file), and Revert goes back
// to what was last committed; a direct storage works on its parent's elements themselves.
// Element names are 1 to 31 characters without '/', '\\', ':' or '!', compared without regard
// to case, and enumerate in the compound file's order (shorter names first, then by their upper
// case).
#pragma once

#include "platform/com/Stream.h"
#include "platform/ole/Persist.h"

constexpr DWORD STGM_PRIORITY = 0x00040000;
constexpr DWORD STGM_CONVERT = 0x00020000;
constexpr DWORD STGM_NOSCRATCH = 0x00100000;
constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;
constexpr DWORD STGM_SIMPLE = 0x08000000;

constexpr DWORD STGC_OVERWRITE = 1;
constexpr DWORD STGC_ONLYIFCURRENT = 2;
constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISK = 4;
constexpr DWORD STGC_CONSOLIDATE = 8;

constexpr DWORD STGMOVE_MOVE = 0;
constexpr DWORD STGMOVE_COPY = 1;

// Longest element name, in 16-bit code units without the terminator.
constexpr ULONG StorageMaxNameLength = 31;

// A null-terminated list of element names.
using SNB = OLECHAR**;

inline constexpr IID IID_ILockBytes = MakeOleGuid(0x0000000A);
inline constexpr IID IID_IStorage = MakeOleGuid(0x0000000B);
inline constexpr IID IID_IEnumSTATSTG = MakeOleGuid(0x0000000D);

// The caller frees each returned pwcsName with CoTaskMemFree.
struct IEnumSTATSTG : IUnknown {
  STDMETHOD(Next)(ULONG count, STATSTG* elements, ULONG* fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATSTG** clone) PURE;
};

struct IStorage : IUnknown {
  STDMETHOD(CreateStream)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                          IStream** stream) PURE;
  STDMETHOD(OpenStream)(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                        IStream** stream) PURE;
  STDMETHOD(CreateStorage)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                           IStorage** storage) PURE;
  STDMETHOD(OpenStorage)(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                         IStorage** storage) PURE;
  STDMETHOD(CopyTo)(DWORD excludeCount, const IID* excludeIids, SNB exclude, IStorage* destination) PURE;
  STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* destination, const OLECHAR* newName,
                           DWORD flags) PURE;
  STDMETHOD(Commit)(DWORD flags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) PURE;
  STDMETHOD(DestroyElement)(const OLECHAR* name) PURE;
  STDMETHOD(RenameElement)(const OLECHAR* oldName, const OLECHAR* newName) PURE;
  STDMETHOD(SetElementTimes)(const OLECHAR* name, const FILETIME* created, const FILETIME* accessed,
                             const FILETIME* modified) PURE;
  STDMETHOD(SetClass)(REFCLSID clsid) PURE;
  STDMETHOD(SetStateBits)(DWORD stateBits, DWORD mask) PURE;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
};
using LPSTORAGE = IStorage*;

// A byte array addressed by offset, on which a compound file can live.
struct ILockBytes : IUnknown {
  STDMETHOD(ReadAt)(ULARGE_INTEGER offset, void* buffer, ULONG cb, ULONG* read) PURE;
  STDMETHOD(WriteAt)(ULARGE_INTEGER offset, const void* buffer, ULONG cb, ULONG* written) PURE;
  STDMETHOD(Flush)() PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER size) PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) PURE;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IEnumSTATSTG, IID_IEnumSTATSTG);
ONDREL_DECLARE_INTERFACE_ID(IStorage, IID_IStorage);
ONDREL_DECLARE_INTERFACE_ID(ILockBytes, IID_ILockBytes);

// The eight bytes every compound file starts with.
inline constexpr BYTE CompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Creates a compound file at name (UTF-16 path) and opens its root storage. Without STGM_CREATE
// an existing file is STG_E_FILEALREADYEXISTS; with it the file is replaced by an empty compound
// file. The mode must allow writing. A null name makes a storage that lives in memory only.
HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage);

// Opens the root storage of the compound file at name. A missing file is STG_E_FILENOTFOUND, a
// file that is not a compound file STG_E_FILEALREADYEXISTS (the platform's answer), one whose
// structure is damaged STG_E_DOCFILECORRUPT. Priority storages and exclusion lists are not
// offered (STG_E_INVALIDFUNCTION).
HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** storage);

// S_OK when the file starts with the compound-file signature, S_FALSE when it does not.
HRESULT StgIsStorageFile(const OLECHAR* name);

// A byte array over a global block, growing as it is written. A null block means a new one; with
// deleteOnRelease the block is freed with the last reference, otherwise it stays the caller's.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, ILockBytes** bytes);
HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* block);

// The same as the file entry points, on a byte array: creating replaces its content with an
// empty compound file (STGM_CREATE is implied), committing writes the whole file into it.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD reserved, IStorage** storage);
HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD reserved, IStorage** storage);
HRESULT StgIsStorageILockBytes(ILockBytes* bytes);

// The class a storage belongs to, kept in the storage itself.
HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);

// Saves an object into a storage as a container does: the object's class into the storage, then
// the object's own Save. The caller then calls SaveCompleted and commits the storage.
HRESULT OleSave(IPersistStorage* object, IStorage* storage, BOOL sameAsLoad);
