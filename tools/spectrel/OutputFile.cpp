#include "tools/spectrel/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The process's file creation mask, read once before any thread can race the two calls.
const mode_t CreationMask = [] {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}();

constexpr int MaxLinkHops = 40;  // as the kernel allows

// ---- inputs no output may replace

struct NotedInput {
  dev_t device;
  ino_t inode;
  std::string name;
};
std::mutex InputsLock;
std::vector<NotedInput> Inputs;

// The name of the noted input that st describes, or empty.
std::string InputNamed(const struct stat& st) {
  std::lock_guard lock(InputsLock);
  for (const NotedInput& input : Inputs)
    if (input.device == st.st_dev && input.inode == st.st_ino) return input.name;
  return {};
}

// ---- links

// Whether the kernel would follow a link (described by link) found in folder for this process:
// in a sticky folder anyone may write, only a link of the folder's owner or of the caller.
bool FollowedInFolder(const struct stat& link, const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return true;  // the walk fails later, as it would anyway
  const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
  return !shared || link.st_uid == st.st_uid || link.st_uid == geteuid();
}

enum class Followed { Target, Failed, Refused };

// The file a path names once links are followed (itself when it is no link): Failed with errno
// for a loop of links, Refused (with the link in *target) for a link the kernel would not follow.
Followed FollowLinks(std::string path, std::string* target, int* code) {
  for (int hop = 0; hop < MaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return Followed::Target;
    }
    if (!FollowedInFolder(st, FolderOf(path))) {
      *target = path;
      return Followed::Refused;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) {
      *code = errno;
      return Followed::Failed;
    }
    link.resize(static_cast<std::size_t>(length));
    path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + "/" + link;
  }
  *code = ELOOP;
  return Followed::Failed;
}

std::string Because(int code) { return std::strerror(code); }

}  // namespace

void NoteInputFile(int fd, const std::string& name) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::lock_guard lock(InputsLock);
  Inputs.push_back({st.st_dev, st.st_ino, name});
}

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string* error) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  if (path == "-") {
    out->m_name = "standard output";
    out->m_standardOutput = true;
    out->m_fd = STDOUT_FILENO;
    InstallInterruptHandlers();
    // Text the tool printed before goes first.
    std::fflush(stdout);
    return out;
  }
  out->m_name = path;
  if (path.empty()) {
    *error = "the output file's name is empty";
    return nullptr;
  }
  int code = 0;
  switch (FollowLinks(path, &out->m_target, &code)) {
    case Followed::Target:
      break;
    case Followed::Failed:
      out->Fail("cannot be written", code, error);
      return nullptr;
    case Followed::Refused:
      *error = out->m_target + ": is a link another user made in a shared folder, which is not followed";
      return nullptr;
  }
  const std::string& target = out->m_target;
  struct stat st {};
  mode_t mode = 0666 & ~CreationMask;
  bool replacing = false;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *error = path + ": is a folder, not a file";
      return nullptr;
    }
    if (const std::string input = InputNamed(st); !input.empty()) {
      *error = path + (input == path ? "" : " (the same file as " + input + ")") +
               ": is an input of this run, which its output never replaces";
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: written in place, never replaced.
      out->m_fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (out->m_fd < 0) {
        out->Fail("cannot be written", errno, error);
        return nullptr;
      }
      InstallInterruptHandlers();
      return out;
    }
    // A file the user may not write is not replaced behind their back.
    if (access(target.c_str(), W_OK) != 0) {
      out->Fail("cannot be written", errno, error);
      return nullptr;
    }
    // The new file keeps the old one's permissions, but a program's set-user-id or set-group-id
    // bit never passes to bytes this tool wrote.
    mode = st.st_mode & 01777;
    replacing = true;
  } else if (errno != ENOENT) {
    out->Fail("cannot be written", errno, error);
    return nullptr;
  } else if (target.back() == '/') {
    out->Fail("cannot be written", EISDIR, error);
    return nullptr;
  }

  RemoveStaleTemporaries(FolderOf(target));
  out->m_fd = out->m_temporary.CreateFile(target, 0600);
  if (out->m_fd < 0) {
    const int why = errno;
    out->Fail(why == EACCES || why == EROFS ? "cannot be written in its folder" : "cannot be written", why, error);
    return nullptr;
  }
  if (fchmod(out->m_fd, mode) != 0) {
    out->Fail("cannot be written", errno, error);
    return nullptr;
  }
  // Replacing someone else's file as root keeps it theirs.
  if (replacing && geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0)) {
    if (fchown(out->m_fd, st.st_uid, st.st_gid) != 0) {
      // The file stays the superuser's; the bytes are what matters.
    }
  }
  return out;
}

OutputFile::~OutputFile() {
  // The temporary, when not committed, goes with its member after the descriptor is closed.
  if (m_fd >= 0 && !m_standardOutput) close(m_fd);
}

bool OutputFile::Fail(const std::string& what, int code, std::string* error) const {
  *error = m_name + ": " + what + ": " + Because(code);
  return false;
}

bool OutputFile::Seekable() const { return lseek(m_fd, 0, SEEK_CUR) >= 0; }

bool OutputFile::Write(const void* data, std::size_t size, std::string* error) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = write(m_fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      // The reader has gone (something in the program ignores SIGPIPE): the run ends as the
      // signal would have ended it.
      if (errno == EPIPE && BrokenPipeEndsRun()) EndByBrokenPipe();
      m_writeError = errno;
      return Fail("cannot be written", errno, error);
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

int OutputFile::WriteCallback(void* context, const void* data, std::size_t size) {
  auto* out = static_cast<OutputFile*>(context);
  std::string ignored;
  return out->Write(data, size, &ignored) ? 1 : 0;
}

bool OutputFile::WriteFailed(std::string* error) const {
  if (!m_writeError) return false;
  Fail("cannot be written", m_writeError, error);
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (m_committed) return true;
  if (m_writeError) return Fail("cannot be written", m_writeError, error);
  if (m_standardOutput) {
    m_committed = true;
    return true;
  }
  const int fd = m_fd;
  m_fd = -1;
  const bool replacing = !m_temporary.Path().empty();
  // Flushed before the rename, so that a power loss leaves the old file or the whole new one.
  if (replacing && fsync(fd) != 0) {
    const int why = errno;
    close(fd);
    return Fail("cannot be written", why, error);
  }
  if (close(fd) != 0) return Fail("cannot be written", errno, error);
  if (!replacing) {
    m_committed = true;
    return true;
  }
  if (rename(m_temporary.Path().c_str(), m_target.c_str()) != 0) return Fail("cannot be written", errno, error);
  m_temporary.Keep();
  m_committed = true;
  FlushFolder(FolderOf(m_target));
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, error);
  return out && out->Write(bytes.data(), bytes.size(), error) && out->Commit(error);
}
