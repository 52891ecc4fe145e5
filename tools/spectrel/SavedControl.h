// Saved controls as the spectrel host reads and writes them, in either form: a compound file whose
// root storage holds the control's "Contents" stream (what a container keeps in its document),
// or the bare property stream. The two are told apart by the compound file's signature.
#pragma once

#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "platform/WinTypes.h"

// A saved control read whole, and checked: its property stream parses entry by entry.
struct SavedControl {
  std::string name;          // what messages call it: its path, or "standard input"
  bool compound = false;     // a compound file, else a bare stream
  std::vector<BYTE> file;    // the bytes as read
  std::vector<BYTE> stream;  // the property stream (the compound file's "Contents")
  LONG width = 0;            // the stored extent, HIMETRIC
  LONG height = 0;
};

// Saved controls are small: a file beyond this is refused rather than read into memory.
constexpr std::size_t MaxSavedControlBytes = 16u << 20;

// Reads a saved control from path ("-" for standard input). False with one line naming the file
// and what is wrong with it: missing, unreadable, not a saved control, damaged and where;
// *unreadable (when given) tells the first two kinds from the others.
bool ReadSavedControl(const std::string& path, SavedControl* saved, std::string* error, bool* unreadable = nullptr);
// The same from bytes already in memory; name is what messages call them.
bool ParseSavedControl(const BYTE* bytes, std::size_t size, const std::string& name, SavedControl* saved,
                       std::string* error);
// Tells the form of saved->file, finds its property stream and checks it; for the two above.
bool CheckSavedControl(SavedControl* saved, std::string* error);

// Restores it into a control as a container does: a compound file through the control's storage
// persistence (the control then holds that storage), a bare stream through its stream
// persistence. False with a message naming the file.
bool LoadSavedControl(const SavedControl& saved, IUnknown* control, std::string* error);

// The control saved in either form, as bytes. A control loaded from a compound file is saved as
// a container's "save as" does; any other as a new document.
bool SaveControl(IUnknown* control, bool compound, std::vector<BYTE>* bytes, std::string* error);
