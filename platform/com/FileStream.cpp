// Streams over files. Each stream keeps its own position and uses positioned reads and writes,
// so clones share the open file and seek independently.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "platform/Allocation.h"
#include "platform/com/ComObject.h"
#include "platform/com/Memory.h"
#include "platform/com/Stream.h"
#include "platform/com/StreamBase.h"

namespace {

using namespace ondrel::streams;

struct OpenFile {
  int fd = -1;
  DWORD mode = STGM_READ;
  std::string path;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  bool CanRead() const { return (mode & 3) != STGM_WRITE; }
  bool CanWrite() const { return (mode & 3) != STGM_READ; }
};

HRESULT OpenError(int error) {
  switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return STG_E_ACCESSDENIED;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    default: return E_FAIL;
  }
}

// 100-nanosecond intervals since 1601, from a POSIX time.
FILETIME ToFileTime(const timespec& t) {
  constexpr ULONGLONG EpochDifference = 11644473600ull;  // seconds from 1601 to 1970
  const ULONGLONG ticks = (static_cast<ULONGLONG>(t.tv_sec) + EpochDifference) * 10000000ull +
                          static_cast<ULONGLONG>(t.tv_nsec) / 100;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The file's name (last path component) as 16-bit text, decoding UTF-8; undecodable bytes are
// taken as single code units so a name is always produced.
std::u16string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::u16string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= name.size()) { ok = false; break; }
      const auto cc = static_cast<unsigned char>(name[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

class FileStream : public ComObjectRoot, public IStream {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(FileStream)
  ONDREL_INTERFACE_ENTRY(IStream)
  ONDREL_INTERFACE_ENTRY_VIA(ISequentialStream, IStream)
  ONDREL_END_INTERFACE_TABLE()

  explicit FileStream(std::shared_ptr<OpenFile> file, ULONGLONG position = 0)
      : m_file(std::move(file)), m_position(position) {}

  STDMETHOD(Read)(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    if (!m_file->CanRead()) return STG_E_ACCESSDENIED;
    ULONG total = 0;
    while (total < cb) {
      const ssize_t got = ::pread(m_file->fd, static_cast<BYTE*>(buffer) + total, cb - total,
                                  static_cast<off_t>(m_position + total));
      if (got < 0) {
        if (errno == EINTR) continue;
        m_position += total;
        if (read) *read = total;
        return STG_E_READFAULT;
      }
      if (got == 0) break;  // end of file: a short read
      total += static_cast<ULONG>(got);
    }
    m_position += total;
    if (read) *read = total;
    return S_OK;
  }

  STDMETHOD(Write)(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    if (!m_file->CanWrite()) return STG_E_ACCESSDENIED;
    if (m_position + cb > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) return STG_E_MEDIUMFULL;
    ULONG total = 0;
    while (total < cb) {
      // Writing beyond the end leaves a gap the file system reads back as zeros.
      const ssize_t put = ::pwrite(m_file->fd, static_cast<const BYTE*>(buffer) + total, cb - total,
                                   static_cast<off_t>(m_position + total));
      if (put < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        m_position += total;
        if (written) *written = total;
        return error == ENOSPC || error == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      }
      total += static_cast<ULONG>(put);
    }
    m_position += total;
    if (written) *written = total;
    return S_OK;
  }

  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    ULONGLONG size = 0;
    HRESULT hr = Size(&size);
    if (FAILED(hr)) return hr;
    ULONGLONG target = 0;
    hr = ResolveSeek(m_position, size, move, origin, &target);
    if (FAILED(hr)) return hr;
    if (target > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) return STG_E_INVALIDFUNCTION;
    m_position = target;
    if (newPosition) newPosition->QuadPart = m_position;
    return S_OK;
  }

  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) override {
    if (!m_file->CanWrite()) return STG_E_ACCESSDENIED;
    if (newSize.QuadPart > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) return STG_E_MEDIUMFULL;
    if (::ftruncate(m_file->fd, static_cast<off_t>(newSize.QuadPart)) != 0)
      return errno == EFBIG || errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    return S_OK;
  }

  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return CopyStream(this, target, cb, read, written);
  }

  // Writes go straight to the file; Commit makes them durable, Revert has nothing to undo.
  STDMETHOD(Commit)(DWORD) override {
    if (m_file->CanWrite() && ::fsync(m_file->fd) != 0 && errno != EINVAL) return STG_E_WRITEFAULT;
    return S_OK;
  }
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = {};
    struct stat info;
    if (::fstat(m_file->fd, &info) != 0) return STG_E_ACCESSDENIED;
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(info.st_size);
    stat->mtime = ToFileTime(info.st_mtim);
    stat->atime = ToFileTime(info.st_atim);
    stat->ctime = ToFileTime(info.st_ctim);
    stat->grfMode = m_file->mode;
    if (!(flags & STATFLAG_NONAME)) {
      const std::u16string name = NameOf(m_file->path);
      auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
      if (!text) return STG_E_INSUFFICIENTMEMORY;
      name.copy(text, name.size());
      text[name.size()] = 0;
      stat->pwcsName = text;
    }
    return S_OK;
  }

  STDMETHOD(Clone)(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    auto* copy = new (std::nothrow) ComObjectNoLock<FileStream>(m_file, m_position);
    if (!copy) return E_OUTOFMEMORY;
    copy->AddRef();
    *clone = copy;
    return S_OK;
  }

 protected:
  ~FileStream() = default;

 private:
  HRESULT Size(ULONGLONG* size) const {
    struct stat info;
    if (::fstat(m_file->fd, &info) != 0) return STG_E_ACCESSDENIED;
    *size = static_cast<ULONGLONG>(info.st_size);
    return S_OK;
  }

  std::shared_ptr<OpenFile> m_file;
  ULONGLONG m_position;
};

}  // namespace

HRESULT CreateStreamOnFile(const char* path, DWORD mode, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!path || !*path) return STG_E_INVALIDNAME;
  const DWORD access = mode & 3;
  if (access > STGM_READWRITE) return STG_E_INVALIDFLAG;
  int flags = O_CLOEXEC;
  flags |= access == STGM_READ ? O_RDONLY : access == STGM_WRITE ? O_WRONLY : O_RDWR;
  if (mode & STGM_CREATE) {
    if (access == STGM_READ) return STG_E_INVALIDFLAG;  // creating needs write access
    flags |= O_CREAT | O_TRUNC;
  }
  std::shared_ptr<OpenFile> file;
  if (FAILED(TryAllocate([&] {
        file = std::make_shared<OpenFile>();
        file->path = path;
      })))
    return E_OUTOFMEMORY;
  file->mode = mode;
  file->fd = ::open(path, flags, 0666);
  if (file->fd < 0) {
    const int error = errno;
    // As on the platform, a missing folder is told apart from a missing file.
    if (error == ENOENT) {
      const std::string& p = file->path;
      const std::size_t slash = p.find_last_of('/');
      struct stat parent;
      if (slash != std::string::npos && slash > 0 && ::stat(p.substr(0, slash).c_str(), &parent) != 0)
        return STG_E_PATHNOTFOUND;
    }
    return OpenError(error);
  }
  struct stat info;
  if (::fstat(file->fd, &info) != 0 || S_ISDIR(info.st_mode)) return STG_E_ACCESSDENIED;
  auto* object = new (std::nothrow) ComObjectNoLock<FileStream>(std::move(file));
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  *stream = object;
  return S_OK;
}
