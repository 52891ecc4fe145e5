#include "tools/spectrel/Temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <system_error>

// The table of claimed temporaries: blocks of slots that are never freed, so that the handler can
// walk them at any moment with nothing but atomic loads. A slot is claimed (its path written)
// before the file or folder is created, and released only after it is gone or has become its
// target.
struct TemporarySlot {
  std::atomic<int> state{0};
  bool folder = false;
  char path[4096];
};

namespace {

constexpr std::size_t MaxTemporaryBase = 200;  // bytes of the target's name kept in a temporary's
constexpr const char* Marker = ".spectrel-";
constexpr std::size_t SuffixLength = 6;
constexpr int CreateAttempts = 100;

enum SlotState : int { SlotFree, SlotFilling, SlotActive };
constexpr int SlotsPerBlock = 64;
struct Block {
  TemporarySlot slots[SlotsPerBlock];
  std::atomic<Block*> next{nullptr};
};
Block FirstBlock;
std::mutex GrowLock;

TemporarySlot* ClaimSlot(const std::string& path, bool folder) {
  if (path.size() >= sizeof TemporarySlot::path) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  for (Block* block = &FirstBlock;;) {
    for (TemporarySlot& slot : block->slots) {
      int expected = SlotFree;
      if (slot.state.compare_exchange_strong(expected, SlotFilling, std::memory_order_acquire)) {
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.folder = folder;
        slot.state.store(SlotActive, std::memory_order_release);
        return &slot;
      }
    }
    Block* next = block->next.load(std::memory_order_acquire);
    if (!next) {
      std::lock_guard lock(GrowLock);
      next = block->next.load(std::memory_order_acquire);
      if (!next) {
        next = new (std::nothrow) Block;
        if (!next) {
          errno = ENOMEM;
          return nullptr;
        }
        block->next.store(next, std::memory_order_release);
      }
    }
    block = next;
  }
}

void ReleaseSlot(TemporarySlot* slot) {
  if (slot) slot->state.store(SlotFree, std::memory_order_release);
}

// ---- removal from a signal handler: system calls only

struct DirectoryEntry64 {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Empties a folder of its files (a frame sequence in the making holds nothing else) and removes it.
void RemoveFolderNow(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    // Entries removed while reading may hide others from the same pass; a pass that removes
    // nothing ends it.
    for (int pass = 0; pass < 8; ++pass) {
      bool removed = false;
      lseek(fd, 0, SEEK_SET);
      for (;;) {
        const long bytes = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (bytes <= 0) break;
        for (long at = 0; at < bytes;) {
          const auto* entry = reinterpret_cast<const DirectoryEntry64*>(buffer + at);
          const char* name = entry->name;
          const bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
          if (!dots && unlinkat(fd, name, 0) == 0) removed = true;
          at += entry->length;
        }
      }
      if (!removed) break;
    }
    close(fd);
  }
  rmdir(path);
}

void RemoveClaimed() {
  for (Block* block = &FirstBlock; block; block = block->next.load(std::memory_order_acquire)) {
    for (TemporarySlot& slot : block->slots) {
      if (slot.state.load(std::memory_order_acquire) != SlotActive) continue;
      if (slot.folder)
        RemoveFolderNow(slot.path);
      else
        unlink(slot.path);
    }
  }
}

// ---- signals

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
std::atomic<int> HoldDepth{0};
std::atomic<int> PendingSignal{0};

// Removes the temporaries, then lets the signal's default action end the process. Inside the
// handler the signal is blocked, so it takes effect as the handler returns.
void EndBySignal(int signal) {
  RemoveClaimed();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

extern "C" void OnSignal(int signal) {
  const int savedErrno = errno;
  if (HoldDepth.load(std::memory_order_acquire) > 0)
    PendingSignal.store(signal, std::memory_order_release);
  else
    EndBySignal(signal);
  errno = savedErrno;
}

char SuffixCharacter(unsigned value) {
  static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return Alphabet[value % (sizeof Alphabet - 1)];
}

std::string TemporaryName(const std::string& target) {
  std::string base = BaseNameOf(target);
  if (base.size() > MaxTemporaryBase) base.resize(MaxTemporaryBase);
  unsigned char random[SuffixLength] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
    // Without the kernel's randomness a counter still keeps this process's names apart.
    static std::atomic<unsigned> counter{0};
    unsigned value = counter.fetch_add(1) * 2654435761u;
    for (unsigned char& r : random) r = static_cast<unsigned char>(value >>= 5);
  }
  std::string name = "." + base + Marker + std::to_string(getpid()) + "-";
  for (unsigned char r : random) name.push_back(SuffixCharacter(r));
  return name;
}

// The process id in a temporary's name (.NAME.spectrel-PID-XXXXXX), or 0 for any other name.
pid_t TemporaryOwner(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  const std::size_t marker = name.rfind(Marker);
  if (marker == std::string::npos || marker == 0) return 0;
  std::size_t at = marker + std::strlen(Marker);
  pid_t pid = 0;
  const std::size_t digits = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits < 9) pid = pid * 10 + (name[at++] - '0');
  if (at == digits || at >= name.size() || name[at] != '-' || name.size() - at - 1 != SuffixLength) return 0;
  for (std::size_t i = at + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
  return pid;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::atomic<bool> PipeHandled{false};

void InstallHandler(int signal) {
  struct sigaction handler {};
  handler.sa_handler = OnSignal;
  sigemptyset(&handler.sa_mask);
  for (int other : HandledSignals) sigaddset(&handler.sa_mask, other);
  sigaction(signal, &handler, nullptr);
}

void InstallInterruptHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      InstallHandler(signal);
    }
  });
}

void InstallProgramHandlers() {
  InstallInterruptHandlers();
  static std::once_flag once;
  std::call_once(once, [] {
    InstallHandler(SIGPIPE);
    PipeHandled.store(true, std::memory_order_release);
  });
}

bool BrokenPipeEndsRun() { return PipeHandled.load(std::memory_order_acquire); }

Temporary::~Temporary() { Remove(); }

int Temporary::CreateFile(const std::string& target, mode_t mode) {
  InstallInterruptHandlers();
  const std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
    const std::string path = folder + "/" + TemporaryName(target);
    TemporarySlot* slot = ClaimSlot(path, false);
    if (!slot) return -1;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      m_path = path;
      m_slot = slot;
      m_folder = false;
      return fd;
    }
    const int why = errno;
    ReleaseSlot(slot);
    errno = why;
    if (why != EEXIST) return -1;
  }
  return -1;
}

bool Temporary::CreateFolder(const std::string& target) {
  InstallInterruptHandlers();
  const std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
    const std::string path = folder + "/" + TemporaryName(target);
    TemporarySlot* slot = ClaimSlot(path, true);
    if (!slot) return false;
    if (mkdir(path.c_str(), 0777) == 0) {
      m_path = path;
      m_slot = slot;
      m_folder = true;
      return true;
    }
    const int why = errno;
    ReleaseSlot(slot);
    errno = why;
    if (why != EEXIST) return false;
  }
  return false;
}

void Temporary::Keep() {
  ReleaseSlot(m_slot);
  m_slot = nullptr;
  m_path.clear();
}

void Temporary::Remove() {
  if (!m_path.empty()) {
    if (m_folder) {
      std::error_code ignored;
      std::filesystem::remove_all(m_path, ignored);
    } else {
      unlink(m_path.c_str());
    }
  }
  Keep();
}

HeldInterrupts::HeldInterrupts() {
  InstallInterruptHandlers();
  HoldDepth.fetch_add(1, std::memory_order_acq_rel);
}

HeldInterrupts::~HeldInterrupts() {
  if (HoldDepth.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (const int signal = PendingSignal.exchange(0, std::memory_order_acq_rel)) EndBySignal(signal);
}

void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    std::lock_guard guard(lock);
    if (!swept.insert(folder).second) return;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const pid_t self = getpid();
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t owner = TemporaryOwner(name);
    if (owner <= 0 || owner == self) continue;
    // A process that exists, or that may exist but is not ours to ask about, keeps its files.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != user) continue;
    if (S_ISDIR(st.st_mode)) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    } else if (S_ISREG(st.st_mode)) {
      unlink(path.c_str());
    }
  }
  closedir(dir);
}

void EndByBrokenPipe() {
  EndBySignal(SIGPIPE);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}
