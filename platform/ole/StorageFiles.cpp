// The entry points of structured storage: compound files on disk, on byte arrays, and storages
// in memory only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/Allocation.h"
#include "platform/Utf.h"
#include "platform/com/ComObject.h"
#include "platform/com/StreamBase.h"
#include "platform/ole/StorageTree.h"

using namespace ondrel::storage;
using ondrel::streams::MakeLarge;
using ondrel::streams::MakeULarge;

namespace {

// An errno without a case here becomes STG_E_WRITEFAULT. ReplaceFile handles ENOENT itself,
// because when it creates a file that error means a missing folder, not a missing file.
HRESULT FileError(int error) {
  switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    default: return STG_E_WRITEFAULT;
  }
}

// Owns one descriptor and closes it on whichever return path is taken. Copying is deleted because
// two owners would close the same number twice. A failed open may be stored as it is: negative
// values are not closed, and the constructor leaves errno for the caller to read.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than it was given, so the loop goes on from what was taken until
// nothing is left. A signal that interrupts the call is no error; the same range is tried again.
HRESULT WriteAll(int fd, const std::vector<BYTE>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return S_OK;
}

// Where the new content goes first: a fresh name beside the file, in the same folder so that the
// rename that puts it in place never crosses file systems.
std::string TemporaryBeside(const std::string& path, unsigned attempt) {
  // Shared by all calls in the process, so that two threads saving beside the same file get
  // different names. The process id does the same between processes.
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // For example, "docs/a.dat" in process 42 with the counter at 7 and attempt 0 gives
  // "docs/.a.dat.42.7.0.tmp". A path without a slash has an empty folder part, so the file goes in
  // the current folder.
  return folder + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
         std::to_string(attempt) + ".tmp";
}

// Writes bytes to path whole or not at all: a temporary file in the same folder, flushed to
// the disk, then renamed over path. On failure the temporary file is removed and path is left
// as it was. A replaced file keeps its permission bits.
HRESULT ReplaceFile(const std::string& path, const std::vector<BYTE>& bytes) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return STG_E_ACCESSDENIED;
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryBeside(path, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno == ENOENT ? STG_E_PATHNOTFOUND : FileError(errno);
  }
  if (fd < 0) return STG_E_WRITEFAULT;
  HRESULT hr = WriteAll(fd, bytes);
  // The old file's permissions, but never a set-user-id or set-group-id bit on the new bytes.
  if (SUCCEEDED(hr) && exists && ::fchmod(fd, existing.st_mode & 01777) != 0) hr = FileError(errno);
  if (SUCCEEDED(hr) && ::fsync(fd) != 0) hr = FileError(errno);
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = FileError(errno);
  if (SUCCEEDED(hr) && ::rename(temporary.c_str(), path.c_str()) != 0) hr = FileError(errno);
  if (FAILED(hr)) {
    ::unlink(temporary.c_str());
    return hr;
  }
  // The rename reaches the disk with its folder; a file system that cannot flush a folder still
  // holds the file, so that is not a failure.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return hr;
}

// A link to a file is followed, so that the link stays and the file it names is replaced.
std::string ResolvedPath(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself where stat would already have followed it. Anything that is not
  // a link keeps the path as given.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  // With a null buffer realpath allocates its result with malloc, so it is released with free.
  std::free(resolved);
  return result;
}

// Keeps a root storage in a file. Every Write replaces the whole file through ReplaceFile, so a
// reader finds either the old or the new content. The root calls Released at the end of its final
// release, and the file is unlinked there if delete on release was asked for.
class FileBacking : public RootBacking {
 public:
  FileBacking(std::u16string name, std::string path, bool deleteOnRelease)
      : m_name(std::move(name)), m_path(std::move(path)), m_deleteOnRelease(deleteOnRelease) {}
  HRESULT Write(const std::vector<BYTE>& file) override { return ReplaceFile(m_path, file); }
  std::u16string Name() const override { return m_name; }
  void Released() override {
    if (m_deleteOnRelease) ::unlink(m_path.c_str());
  }

 private:
  // The name as the caller passed it, which the root's Stat reports. m_path is the path after
  // links are followed, and is the one written and unlinked.
  std::u16string m_name;
  std::string m_path;
  bool m_deleteOnRelease;
};

// Keeps a root storage in a caller's byte array, on which it holds a reference. There is no second
// copy to rename into place here: the array is overwritten from offset zero.
class LockBytesBacking : public RootBacking {
 public:
  explicit LockBytesBacking(ILockBytes* bytes) : m_bytes(bytes) {}
  HRESULT Write(const std::vector<BYTE>& file) override {
    std::size_t done = 0;
    while (done < file.size()) {
      // WriteAt takes a 32-bit count, so the content goes in pieces of at most 1 MiB. A file of
      // 2.5 MiB takes three calls, at offsets 0, 1 MiB and 2 MiB, the last for half a MiB.
      const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(file.size() - done, 1u << 20));
      ULONG written = 0;
      HRESULT hr = m_bytes->WriteAt(MakeULarge(done), file.data() + done, chunk, &written);
      if (FAILED(hr)) return hr;
      // A call that succeeds but takes fewer bytes than asked is treated as an array that cannot
      // grow further.
      if (written != chunk) return STG_E_MEDIUMFULL;
      done += chunk;
    }
    // Cuts off what is left of a longer earlier content. Without it the old tail would follow the
    // new file.
    HRESULT hr = m_bytes->SetSize(MakeULarge(file.size()));
    if (FAILED(hr)) return hr;
    return m_bytes->Flush();
  }
  std::u16string Name() const override { return {}; }

 private:
  ComPtr<ILockBytes> m_bytes;
};

// Reads a whole file; a file that is not a regular file is refused.
HRESULT ReadFile(const std::string& path, std::vector<BYTE>* bytes) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return errno == ENOENT ? STG_E_FILENOTFOUND : FileError(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return STG_E_READFAULT;
  if (!S_ISREG(info.st_mode)) return STG_E_ACCESSDENIED;
  if (FAILED(TryAllocate([&] { bytes->resize(static_cast<std::size_t>(info.st_size)); }))) return STG_E_INSUFFICIENTMEMORY;
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(file.fd, bytes->data() + done, bytes->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return STG_E_READFAULT;
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes->resize(done);
  return S_OK;
}

// name must not be null, as the view's constructor reads through it to find the length; each
// caller tests it first.
HRESULT PathFromName(const OLECHAR* name, std::string* path) {
  std::u16string_view text(name);
  if (text.empty()) return STG_E_INVALIDNAME;
  *path = Utf16ToUtf8(text);
  if (path->find('\0') != std::string::npos) return STG_E_INVALIDNAME;
  return S_OK;
}

// The root element of a new storage, with no children. Allocation can throw, so both callers catch
// std::bad_alloc and turn it into a result code.
ElementPtr EmptyTree() {
  auto tree = std::make_shared<Element>();
  tree->type = STGTY_STORAGE;
  tree->created = tree->modified = Now();
  return tree;
}

// A byte array over a memory stream: positioned reads and writes on the stream's global block.
class HGlobalLockBytes : public ComObjectRoot, public ILockBytes {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(HGlobalLockBytes)
  ONDREL_INTERFACE_ENTRY(ILockBytes)
  ONDREL_END_INTERFACE_TABLE()

  void Init(ComPtr<IStream> stream) { m_stream = std::move(stream); }
  // Borrowed, with no reference added; GetHGlobalFromILockBytes uses it to get at the memory
  // block.
  IStream* Stream() const { return m_stream.Get(); }

  STDMETHOD(ReadAt)(ULARGE_INTEGER offset, void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    // Offsets are unsigned here but signed in Seek. One above LLONG_MAX would turn negative, so it
    // is refused before the conversion.
    if (offset.QuadPart > static_cast<ULONGLONG>(LLONG_MAX)) return STG_E_INVALIDFUNCTION;
    // The position is set on each call, so reads and writes do not depend on where the last one
    // ended. The stream's position is shared state that every ReadAt and WriteAt moves.
    HRESULT hr = m_stream->Seek(MakeLarge(static_cast<LONGLONG>(offset.QuadPart)), STREAM_SEEK_SET, nullptr);
    return FAILED(hr) ? hr : m_stream->Read(buffer, cb, read);
  }
  STDMETHOD(WriteAt)(ULARGE_INTEGER offset, const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (offset.QuadPart > static_cast<ULONGLONG>(LLONG_MAX)) return STG_E_INVALIDFUNCTION;
    HRESULT hr = m_stream->Seek(MakeLarge(static_cast<LONGLONG>(offset.QuadPart)), STREAM_SEEK_SET, nullptr);
    return FAILED(hr) ? hr : m_stream->Write(buffer, cb, written);
  }
  STDMETHOD(Flush)() override { return S_OK; }
  STDMETHOD(SetSize)(ULARGE_INTEGER size) override { return m_stream->SetSize(size); }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHOD(Stat)(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    // The name is left out whatever the caller's flags say, so there is no string for the caller
    // to free.
    HRESULT hr = m_stream->Stat(stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    stat->type = STGTY_LOCKBYTES;
    return S_OK;
  }

 protected:
  ~HGlobalLockBytes() = default;

 private:
  ComPtr<IStream> m_stream;
};

// All the bytes of a byte array, taken as they arrive: never more than the array holds.
HRESULT ReadLockBytes(ILockBytes* bytes, std::vector<BYTE>* out) {
  STATSTG stat{};
  HRESULT hr = bytes->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  const ULONGLONG size = stat.cbSize.QuadPart;
  constexpr ULONG Chunk = 1u << 20;
  const HRESULT allocated = TryAllocate([&] {
    while (out->size() < size) {
      const ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(Chunk, size - out->size()));
      const std::size_t at = out->size();
      out->resize(at + want);
      ULONG read = 0;
      hr = bytes->ReadAt(MakeULarge(at), out->data() + at, want, &read);
      if (FAILED(hr)) return;
      out->resize(at + read);
      if (read < want) break;
    }
  });
  if (FAILED(allocated)) return STG_E_INSUFFICIENTMEMORY;
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (reserved) return STG_E_INVALIDPARAMETER;
  HRESULT hr = ValidateRootMode(mode, true);
  if (FAILED(hr)) return hr;
  ElementPtr tree;
  if (FAILED(TryAllocate([&] { tree = EmptyTree(); }))) return STG_E_INSUFFICIENTMEMORY;
  // Without a name the storage lives in memory only, and goes with its last reference.
  if (!name) return CreateRootStorage(std::move(tree), nullptr, mode, storage);

  std::string path;
  hr = PathFromName(name, &path);
  if (FAILED(hr)) return hr;
  path = ResolvedPath(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    if (!S_ISREG(info.st_mode)) return STG_E_ACCESSDENIED;
  }
  // The file exists, empty, from the start; commits replace it whole.
  std::vector<BYTE> empty;
  hr = WriteCompoundFile(*tree, &empty);
  if (SUCCEEDED(hr)) hr = ReplaceFile(path, empty);
  if (FAILED(hr)) return hr;
  std::unique_ptr<RootBacking> backing(new (std::nothrow)
                                           FileBacking(name, std::move(path), (mode & STGM_DELETEONRELEASE) != 0));
  if (!backing) return STG_E_INSUFFICIENTMEMORY;
  return CreateRootStorage(std::move(tree), std::move(backing), mode, storage);
}

// Reads the file whole, builds the element tree from it and closes it before returning. From then
// on the storage works on the tree, so later changes to the file by others are not seen, and a
// write replaces the file with what the tree holds.
HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!name) return STG_E_INVALIDNAME;
  if (reserved) return STG_E_INVALIDPARAMETER;
  if (priority || exclude) return STG_E_INVALIDFUNCTION;
  HRESULT hr = ValidateRootMode(mode, false);
  if (FAILED(hr)) return hr;
  std::string path;
  hr = PathFromName(name, &path);
  if (FAILED(hr)) return hr;
  path = ResolvedPath(path);
  std::vector<BYTE> bytes;
  hr = ReadFile(path, &bytes);
  if (FAILED(hr)) return hr;
  ElementPtr tree;
  hr = ReadCompoundFile(bytes.data(), bytes.size(), &tree);
  if (FAILED(hr)) return hr;
  // Delete on release is always off here, since ValidateRootMode refuses that flag when opening.
  std::unique_ptr<RootBacking> backing(new (std::nothrow) FileBacking(name, std::move(path), false));
  if (!backing) return STG_E_INSUFFICIENTMEMORY;
  return CreateRootStorage(std::move(tree), std::move(backing), mode, storage);
}

// Compares just the signature at the start, so S_OK does not promise that the rest can be read.
// S_FALSE is a success code too: callers must compare with S_OK and not use SUCCEEDED.
HRESULT StgIsStorageFile(const OLECHAR* name) {
  if (!name) return STG_E_INVALIDNAME;
  std::string path;
  HRESULT hr = PathFromName(name, &path);
  if (FAILED(hr)) return hr;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return errno == ENOENT ? STG_E_FILENOTFOUND : FileError(errno);
  BYTE head[sizeof CompoundFileSignature] = {};
  std::size_t done = 0;
  while (done < sizeof head) {
    const ssize_t n = ::read(file.fd, head + done, sizeof head - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return STG_E_READFAULT;
    // A file shorter than the signature ends here and gives S_FALSE, not an error.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done == sizeof head && std::memcmp(head, CompoundFileSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, ILockBytes** bytes) {
  if (!bytes) return E_INVALIDARG;
  *bytes = nullptr;
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(block, deleteOnRelease, stream.GetAddressOf());
  if (FAILED(hr)) return hr;
  ComObjectNoLock<HGlobalLockBytes>* object = nullptr;
  hr = ComObjectNoLock<HGlobalLockBytes>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // Has to come before the object is handed out, because its methods use m_stream without testing
  // it.
  object->Init(std::move(stream));
  // This is the reference the caller owns and must release.
  object->AddRef();
  *bytes = object;
  return S_OK;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* block) {
  if (!block) return E_INVALIDARG;
  *block = nullptr;
  // Just byte arrays made by CreateILockBytesOnHGlobal have a block to give. For another
  // implementation, or for null, the cast yields null and the call fails.
  auto* ours = dynamic_cast<HGlobalLockBytes*>(bytes);
  if (!ours) return E_INVALIDARG;
  return GetHGlobalFromStream(ours->Stream(), block);
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD reserved, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!bytes) return STG_E_INVALIDPOINTER;
  if (reserved) return STG_E_INVALIDPARAMETER;
  HRESULT hr = ValidateRootMode(mode | STGM_CREATE, true);
  if (FAILED(hr)) return hr;
  ElementPtr tree;
  if (FAILED(TryAllocate([&] { tree = EmptyTree(); }))) return STG_E_INSUFFICIENTMEMORY;
  std::unique_ptr<RootBacking> backing(new (std::nothrow) LockBytesBacking(bytes));
  if (!backing) return STG_E_INSUFFICIENTMEMORY;
  std::vector<BYTE> empty;
  hr = WriteCompoundFile(*tree, &empty);
  if (SUCCEEDED(hr)) hr = backing->Write(empty);
  if (FAILED(hr)) return hr;
  return CreateRootStorage(std::move(tree), std::move(backing), mode, storage);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                   IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!bytes) return STG_E_INVALIDPOINTER;
  if (reserved) return STG_E_INVALIDPARAMETER;
  if (priority || exclude) return STG_E_INVALIDFUNCTION;
  HRESULT hr = ValidateRootMode(mode, false);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> content;
  // The content is copied out and parsed once. The tree does not notice if somebody changes the
  // array afterwards.
  hr = ReadLockBytes(bytes, &content);
  if (FAILED(hr)) return hr;
  ElementPtr tree;
  hr = ReadCompoundFile(content.data(), content.size(), &tree);
  if (FAILED(hr)) return hr;
  std::unique_ptr<RootBacking> backing(new (std::nothrow) LockBytesBacking(bytes));
  if (!backing) return STG_E_INSUFFICIENTMEMORY;
  return CreateRootStorage(std::move(tree), std::move(backing), mode, storage);
}

HRESULT StgIsStorageILockBytes(ILockBytes* bytes) {
  if (!bytes) return STG_E_INVALIDPOINTER;
  BYTE head[sizeof CompoundFileSignature] = {};
  ULONG read = 0;
  HRESULT hr = bytes->ReadAt(MakeULarge(0), head, sizeof head, &read);
  if (FAILED(hr)) return hr;
  // An array that holds fewer bytes than the signature gives S_FALSE as long as its ReadAt
  // succeeds with a short count.
  return read == sizeof head && std::memcmp(head, CompoundFileSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}
