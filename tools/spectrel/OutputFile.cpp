#include "tools/spectrel/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The process's file creation mask, read once before any thread can race the two calls.
const mode_t CreationMask = [] {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}();

constexpr int MaxLinkHops = 40;           // as the kernel allows
constexpr std::size_t MaxTemporaryBase = 200;  // bytes of the name kept in a temporary's name

// ---- temporary files an interrupt removes
//
// An interrupt (Ctrl-C, a terminated job) must not leave temporary files behind. The handler may
// only make async-signal-safe calls, so the paths live in fixed slots it can walk; an output
// that finds no free slot is still written whole, only not cleaned up on an interrupt.
constexpr int SlotCount = 64;
constexpr std::size_t SlotPathBytes = 4096;
enum SlotState : int { SlotFree, SlotFilling, SlotActive };
struct Slot {
  std::atomic<int> state{SlotFree};
  char path[SlotPathBytes];
};
Slot Slots[SlotCount];

extern "C" void RemoveTemporariesAndDie(int signal) {
  for (Slot& slot : Slots) {
    if (slot.state.load(std::memory_order_acquire) == SlotActive) unlink(slot.path);
  }
  // The handler was installed to run once: the default action now ends the process.
  raise(signal);
}

void InstallInterruptHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      // A signal the caller chose to ignore (nohup) stays ignored.
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      struct sigaction handler {};
      handler.sa_handler = RemoveTemporariesAndDie;
      handler.sa_flags = SA_RESETHAND;
      sigemptyset(&handler.sa_mask);
      sigaction(signal, &handler, nullptr);
    }
  });
}

int ClaimSlot(const std::string& path) {
  if (path.size() >= SlotPathBytes) return -1;
  for (int i = 0; i < SlotCount; ++i) {
    int expected = SlotFree;
    if (Slots[i].state.compare_exchange_strong(expected, SlotFilling, std::memory_order_acquire)) {
      std::memcpy(Slots[i].path, path.c_str(), path.size() + 1);
      Slots[i].state.store(SlotActive, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) Slots[slot].state.store(SlotFree, std::memory_order_release);
}

// ---- paths

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once links are followed (itself when it is no link); false with errno
// for a loop of links.
bool FollowLinks(std::string path, std::string* target, int* code) {
  for (int hop = 0; hop < MaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) {
      *code = errno;
      return false;
    }
    link.resize(static_cast<std::size_t>(length));
    path = !link.empty() && link[0] == '/' ? link : Folder(path) + "/" + link;
  }
  *code = ELOOP;
  return false;
}

std::string Because(int code) { return std::strerror(code); }

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string* error) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  if (path == "-") {
    out->m_name = "standard output";
    out->m_standardOutput = true;
    out->m_fd = STDOUT_FILENO;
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
  if (!FollowLinks(path, &out->m_target, &code)) {
    out->Fail("cannot be written", code, error);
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
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: written in place, never replaced.
      out->m_fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (out->m_fd < 0) {
        out->Fail("cannot be written", errno, error);
        return nullptr;
      }
      return out;
    }
    // A file the user may not write is not replaced behind their back.
    if (access(target.c_str(), W_OK) != 0) {
      out->Fail("cannot be written", errno, error);
      return nullptr;
    }
    mode = st.st_mode & 07777;
    replacing = true;
  } else if (errno != ENOENT) {
    out->Fail("cannot be written", errno, error);
    return nullptr;
  } else if (target.back() == '/') {
    out->Fail("cannot be written", EISDIR, error);
    return nullptr;
  }

  std::string base = BaseName(target);
  if (base.size() > MaxTemporaryBase) base.resize(MaxTemporaryBase);
  std::string temporary = Folder(target) + "/." + base + ".XXXXXX";
  InstallInterruptHandlers();
  // Claimed before the file exists, so that an interrupt in between finds at worst no file.
  out->m_fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (out->m_fd < 0) {
    const int why = errno;
    out->Fail(why == EACCES || why == EROFS ? "cannot be written in its folder" : "cannot be written", why, error);
    return nullptr;
  }
  out->m_temporary = temporary;
  out->m_slot = ClaimSlot(temporary);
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
  if (m_fd >= 0 && !m_standardOutput) close(m_fd);
  if (!m_temporary.empty() && !m_committed) unlink(m_temporary.c_str());
  ReleaseSlot(m_slot);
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
  if (close(fd) != 0) return Fail("cannot be written", errno, error);
  if (m_temporary.empty()) {
    m_committed = true;
    return true;
  }
  if (rename(m_temporary.c_str(), m_target.c_str()) != 0) return Fail("cannot be written", errno, error);
  m_committed = true;
  ReleaseSlot(m_slot);
  m_slot = -1;
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, error);
  return out && out->Write(bytes.data(), bytes.size(), error) && out->Commit(error);
}
