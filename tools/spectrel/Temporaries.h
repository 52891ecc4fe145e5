// The temporary files and folders of a run. Each is named after its target and this process,
// .NAME.spectrel-PID-XXXXXX, so that a run can tell its own from those of runs that are gone.
// Each is claimed in a table before it exists, so that an interrupt at any moment finds it;
// SIGINT, SIGTERM, SIGHUP (and in the spectrel program SIGPIPE) remove every claimed one and then
// end the process as they would have. A later run that writes into a folder first removes the temporaries there of runs
// whose process is gone (a kill no handler sees, a power loss).
//
// An output closed early by its reader (`spectrel levels x.wav | head`) ends every command the
// way it ends cat and sort: quietly, by SIGPIPE (status 141 as the shell shows it).
#pragma once

#include <sys/types.h>

#include <string>

// Sets up the handlers of SIGINT, SIGTERM and SIGHUP, once; a signal the caller ignored (nohup)
// stays ignored. Every temporary's creation calls it.
void InstallInterruptHandlers();
// The same, and SIGPIPE ends the run as above whatever its disposition was: for the spectrel
// program, from its start. A process that merely uses the output code (a host of the C API)
// keeps its own SIGPIPE.
void InstallProgramHandlers();
// Whether InstallProgramHandlers has run: a write that fails with EPIPE then ends the run too.
bool BrokenPipeEndsRun();

// One temporary file or folder; removed with what it holds when dropped, unless kept.
class Temporary {
 public:
  Temporary() = default;
  ~Temporary();
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // A new file beside target (same folder, name as above) with the given mode, opened for
  // writing: its descriptor, or -1 with errno.
  int CreateFile(const std::string& target, mode_t mode);
  // A new folder beside target; false with errno.
  bool CreateFolder(const std::string& target);

  const std::string& Path() const { return m_path; }
  // The temporary has become its target (renamed into place): nothing is left to remove.
  void Keep();
  // Removes it now (a folder with the files in it).
  void Remove();

 private:
  std::string m_path;
  struct TemporarySlot* m_slot = nullptr;  // where an interrupt finds it
  bool m_folder = false;
};

// While alive, SIGINT, SIGTERM, SIGHUP and SIGPIPE wait: a commit of several renames is not cut
// in the middle. One that arrives meanwhile takes effect at the end.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
};

// Removes from folder the temporaries of runs whose process is gone, of the caller's own user
// (another user's are never touched); once per folder per process.
void RemoveStaleTemporaries(const std::string& folder);

// Ends the process as a closed pipe does (SIGPIPE), after removing the temporaries; for a write
// that failed with EPIPE because something in the process ignores the signal.
[[noreturn]] void EndByBrokenPipe();

// Flushes a folder's entries to disk after a rename into it. A file system that cannot flush a
// folder (some refuse with EINVAL) still holds the renamed file, so a failure is not reported.
void FlushFolder(const std::string& folder);

// The folder of a path and its last part ("." for a bare name).
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
