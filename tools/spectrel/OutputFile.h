// Every file the spectrel host writes goes through here, so that what a user keeps is written
// whole or not at all:
//  - a new file, or an existing regular file, is written to a temporary file in the same folder
//    and renamed into place only by Commit; an output dropped before Commit (an error on the way,
//    a full disk, an interrupt) removes its temporary file and leaves everything else as it was;
//  - an existing path that is not a regular file (a device, a pipe) is written in place, and is
//    never replaced or removed;
//  - a folder is refused, and so is a file the run reads as an input (NoteInputFile);
//  - "-" is standard output.
// A link is followed to the file it names, which is replaced; the link stays. As the kernel
// protects links in sticky, world-writable folders (the shared temporary folder), a link there
// is followed only when its owner is the folder's owner or the caller; another user's is refused.
// A replaced file keeps its mode and owner, but never its set-user-id or set-group-id bit.
// Before the rename the file is flushed to disk, and the folder after it, so that what a user
// keeps survives a power loss as the old or the new file. Temporaries are named and removed as
// Temporaries.h says.
//
// Writers that do their own output (an encoder with a write callback, a muxer that takes a file
// descriptor) write through Write or Descriptor(); many outputs may be open at once, each used by
// one thread at a time, so a pool of workers can write a file each.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tools/spectrel/Temporaries.h"

class OutputFile {
 public:
  // Opens path for writing as above; null with a message naming it when it cannot be.
  static std::unique_ptr<OutputFile> Open(const std::string& path, std::string* error);
  // Without Commit, the temporary file is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // What messages call the output: its path, or "standard output".
  const std::string& Name() const { return m_name; }
  // Where the bytes go; writes through it count as the output's own. A temporary file and many
  // devices can seek; standard output and pipes usually cannot.
  int Descriptor() const { return m_fd; }
  bool Seekable() const;
  bool IsStandardOutput() const { return m_standardOutput; }

  // Appends size bytes; false with a message naming the output (the output is then dropped by
  // its owner, which removes the temporary file).
  bool Write(const void* data, std::size_t size, std::string* error);
  // Finishes the output: the temporary file is closed and renamed over the path, a device or
  // pipe closed; false with a message when the bytes may not all have arrived.
  bool Commit(std::string* error);

  // For an encoder's write callback: context is the output. A failure is kept: Commit then
  // reports it, and WriteFailed tells it at once.
  static int WriteCallback(void* context, const void* data, std::size_t size);
  bool WriteFailed(std::string* error) const;

 private:
  OutputFile() = default;
  bool Fail(const std::string& what, int code, std::string* error) const;

  std::string m_name;
  std::string m_target;     // the file the temporary replaces
  Temporary m_temporary;    // none when written in place
  int m_fd = -1;
  bool m_standardOutput = false;
  bool m_committed = false;
  int m_writeError = 0;     // errno of a failed callback write
};

// Notes that the run reads the file open on fd (name is what messages call it), so that no output
// replaces it, whatever name, link or hard link the output is given. Anything but a regular file
// (standard input, a pipe, a device) is not noted.
void NoteInputFile(int fd, const std::string& name);

// Writes bytes as one output file (as above); false with a message.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error);
