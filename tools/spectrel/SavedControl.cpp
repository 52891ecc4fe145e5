#include "tools/spectrel/SavedControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "OndrelSpectrel2Constants.h"
#include "platform/automation/PropertyStream.h"
#include "OndrelSpectrel2Persistence.h"
#include "platform/com/GuidText.h"
#include "platform/com/Memory.h"
#include "platform/ole/Storage.h"
#include "tools/spectrel/AutomationText.h"
#include "tools/spectrel/FileKind.h"

namespace {

constexpr OLECHAR ContentsName[] = u"Contents";

// Returns false in every case, so a caller can report and leave in one statement. The name must
// already be set, since it opens the message.
bool Fail(const SavedControl& saved, const std::string& what, std::string* error) {
  *error = saved.name + ": " + what;
  return false;
}

// What a file that starts with these bytes is when it is no saved control, as a message; empty
// when it looks like nothing known. No property stream starts as these files do (its version, at
// most 0x0800, comes first).
std::string NotASavedControl(const std::vector<BYTE>& file) {
  constexpr std::size_t HeadBytes = 512;
  const FileKind kind = FileKindOf(std::span<const std::uint8_t>(file.data(), std::min(file.size(), HeadBytes)));
  if (kind.name.empty()) return {};
  return "is " + kind.name + ", not a saved control" +
         (kind.sound ? " (levels, render and view take sound as their INPUT)" : "");
}

// A file beyond the size of any saved control: named as what it is when that can be told (a
// song is usually larger than the limit).
std::string TooLarge(const std::vector<BYTE>& head) {
  const std::string kind = NotASavedControl(head);
  return !kind.empty() ? kind
                       : "is larger than any saved control (more than " + std::to_string(MaxSavedControlBytes >> 20) + " MiB)";
}

// Reads a whole file or standard input, up to the limit.
bool ReadBytes(const std::string& path, SavedControl* saved, std::string* error) {
  const bool standardInput = path == "-";
  int fd = STDIN_FILENO;
  if (!standardInput) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(*saved, errno == ENOENT ? "no such file" : std::strerror(errno), error);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      return Fail(*saved, "is a folder, not a saved control", error);
    }
  }
  bool ok = true;
  std::string problem;
  BYTE chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      problem = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    if (saved->file.size() + static_cast<std::size_t>(n) > MaxSavedControlBytes) {
      ok = false;
      saved->file.insert(saved->file.end(), chunk, chunk + std::min<std::size_t>(static_cast<std::size_t>(n), 512));
      problem = TooLarge(saved->file);
      break;
    }
    saved->file.insert(saved->file.end(), chunk, chunk + n);
  }
  if (!standardInput) ::close(fd);
  return ok || Fail(*saved, problem, error);
}

// A compound file on a byte array in memory.
HRESULT OpenCompound(const std::vector<BYTE>& file, IStorage** storage) {
  // The byte array is made with TRUE, so it frees its memory block when its last reference goes.
  // The opened storage needs the array for as long as it lives and holds its own reference, which
  // lets this one end on return.
  ComPtr<ILockBytes> bytes;
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(bytes));
  ULARGE_INTEGER start{};
  if (SUCCEEDED(hr)) hr = bytes->WriteAt(start, file.data(), static_cast<ULONG>(file.size()), nullptr);
  if (SUCCEEDED(hr))
    hr = StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, storage);
  return hr;
}

bool ReadContents(SavedControl* saved, std::string* error) {
  ComPtr<IStorage> storage;
  HRESULT hr = OpenCompound(saved->file, OutPtr(storage));
  if (hr == STG_E_DOCFILECORRUPT) return Fail(*saved, "the compound file is damaged", error);
  if (FAILED(hr)) return Fail(*saved, "cannot be read as a compound file (" + HexStatus(hr) + ")", error);
  CLSID clsid{};
  // Only a class that can be read, is not null and differs from the control's is refused. A
  // storage with no class stamped on it goes on, and its Contents stream decides.
  if (SUCCEEDED(ReadClassStg(storage.Get(), &clsid)) && !IsEqualCLSID(clsid, CLSID_NULL) &&
      !IsEqualCLSID(clsid, CLSID_Spectrel2))
    return Fail(*saved, "the compound file holds an object of class " + GuidToString(clsid) + ", not the control",
                error);
  ComPtr<IStream> contents;
  // Compound files require streams to be opened for exclusive sharing, even for reading and even
  // though the storage itself is opened with a weaker mode.
  hr = storage->OpenStream(ContentsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, OutPtr(contents));
  if (hr == STG_E_FILENOTFOUND) return Fail(*saved, "the compound file holds no Contents stream", error);
  if (SUCCEEDED(hr)) hr = ReadStreamContents(contents.Get(), &saved->stream);
  if (FAILED(hr)) return Fail(*saved, "its Contents stream cannot be read (" + HexStatus(hr) + ")", error);
  return true;
}

// Checks every entry as the reader meets it: the extent kept, each value one its property takes.
class Checker final : public PropertyStreamSink {
 public:
  explicit Checker(SavedControl* saved) : m_saved(saved) {}
  // The width entry is recognised by its kind, and an extent entry of another kind is stored as
  // the height. Negative or huge values are kept as they are.
  HRESULT Extent(const PropertyMapEntry& entry, LONG value) override {
    (entry.kind == PropertyMapKind::ExtentWidth ? m_saved->width : m_saved->height) = value;
    return S_OK;
  }
  HRESULT Value(const PropertyMapEntry& entry, VARIANT& value) override {
    const PropertyDescription* p = Spectrel2Property(entry.dispid);
    // No problem text is set here, so CheckStream falls back to the reader's own description of
    // the fault.
    if (!p) return E_FAIL;
    const bool object = value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN;
    if (p->kind == PropertyKind::Font) {
      // Only the variant's type is tested, not its pointer, so a null font passes.
      if (object) return S_OK;
      m_problem = "a font is stored as something else";
      return E_FAIL;
    }
    // Colours are taken bit for bit from signed integers too, as the control's dispatch does.
    if (p->kind == PropertyKind::Colour && (value.vt == VT_I4 || value.vt == VT_INT)) return S_OK;
    Variant converted;
    // The conversion is a trial: its result is dropped and only its success counts. A stored
    // 16-bit 5 thus passes for a property of a 32-bit type. Objects are refused before any
    // conversion is tried.
    if (object || FAILED(VariantChangeType(&converted, &value, 0, p->variantType))) {
      m_problem = "the stored value is not one this property takes";
      return E_FAIL;
    }
    return S_OK;
  }
  const std::string& Problem() const { return m_problem; }

 private:
  SavedControl* m_saved;
  std::string m_problem;
};

bool CheckStream(SavedControl* saved, std::string* error) {
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream));
  if (SUCCEEDED(hr) && !saved->stream.empty())
    hr = stream->Write(saved->stream.data(), static_cast<ULONG>(saved->stream.size()), nullptr);
  LARGE_INTEGER start{};
  // Writing leaves the position at the end, so without this seek the reader would find no entries.
  if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return Fail(*saved, "out of memory", error);
  Checker checker(saved);
  PropertyStreamFault fault;
  hr = ReadPropertyStream(stream.Get(), Spectrel2PropertyMap(), checker, &fault);
  if (SUCCEEDED(hr)) return true;
  // The checker's reason is preferred because it says what is wrong with the value. With an entry
  // known, a compound file's message reads like "name: the Contents stream: BackColor: the stored
  // value is not one this property takes".
  const std::string what = checker.Problem().empty() ? fault.what : checker.Problem();
  const std::string where = saved->compound ? "the Contents stream: " : "";
  if (!fault.entry) return Fail(*saved, where + what, error);
  return Fail(*saved, where + fault.entry->name + ": " + what, error);
}

// The property stream, through the control's stream persistence.
HRESULT LoadStream(const std::vector<BYTE>& bytes, IUnknown* control) {
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream));
  if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER start{};
  if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ComPtr<IPersistStreamInit> persist;
  if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IPersistStreamInit, OutVoid(persist));
  if (SUCCEEDED(hr)) hr = persist->Load(stream.Get());
  return hr;
}

}  // namespace

bool ReadSavedControl(const std::string& path, SavedControl* saved, std::string* error, bool* unreadable) {
  *saved = SavedControl{};
  saved->name = path == "-" ? "standard input" : path;
  const bool read = ReadBytes(path, saved, error);
  if (unreadable) *unreadable = !read;
  return read && CheckSavedControl(saved, error);
}

bool ParseSavedControl(const BYTE* bytes, std::size_t size, const std::string& name, SavedControl* saved,
                       std::string* error) {
  *saved = SavedControl{};
  saved->name = name;
  if (size > MaxSavedControlBytes)
    return Fail(*saved, TooLarge(std::vector<BYTE>(bytes, bytes + std::min<std::size_t>(size, 512))), error);
  saved->file.assign(bytes, bytes + size);
  return CheckSavedControl(saved, error);
}

bool CheckSavedControl(SavedControl* saved, std::string* error) {
  saved->compound = saved->file.size() >= sizeof CompoundFileSignature &&
                    std::memcmp(saved->file.data(), CompoundFileSignature, sizeof CompoundFileSignature) == 0;
  if (saved->compound) {
    if (!ReadContents(saved, error)) return false;
  } else {
    if (saved->file.empty()) return Fail(*saved, "is empty, not a saved control", error);
    const std::string kind = NotASavedControl(saved->file);
    if (!kind.empty()) return Fail(*saved, kind, error);
    saved->stream = saved->file;
  }
  return CheckStream(saved, error);
}

bool LoadSavedControl(const SavedControl& saved, IUnknown* control, std::string* error) {
  HRESULT hr = S_OK;
  if (saved.compound) {
    ComPtr<IStorage> storage;
    hr = OpenCompound(saved.file, OutPtr(storage));
    ComPtr<IPersistStorage> persist;
    if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IPersistStorage, OutVoid(persist));
    if (SUCCEEDED(hr)) hr = persist->Load(storage.Get());
    // A control already holds the storage it was loaded from (or a new one) and takes no other;
    // it still takes the properties, through its stream, as a host restoring a second saved
    // control into the same control expects.
    if (hr == CO_E_ALREADYINITIALIZED) hr = LoadStream(saved.stream, control);
  } else {
    hr = LoadStream(saved.stream, control);
  }
  return SUCCEEDED(hr) || Fail(saved, "the control refused it (" + HexStatus(hr) + ")", error);
}

bool SaveControl(IUnknown* control, bool compound, std::vector<BYTE>* bytes, std::string* error) {
  bytes->clear();
  HRESULT hr = S_OK;
  HGLOBAL block = nullptr;
  // Declared outside the branches because the memory block belongs to whichever of these two made
  // it; it must outlive the copy at the end.
  ComPtr<IStream> stream;
  ComPtr<ILockBytes> file;
  if (compound) {
    ComPtr<IStorage> storage;
    ComPtr<IPersistStorage> persist;
    hr = CreateILockBytesOnHGlobal(nullptr, TRUE, OutPtr(file));
    if (SUCCEEDED(hr))
      hr = StgCreateDocfileOnILockBytes(file.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                        OutPtr(storage));
    if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IPersistStorage, OutVoid(persist));
    if (SUCCEEDED(hr)) {
      // A new document takes the new storage as its own; one that holds the storage it was loaded
      // from is saved as a container's "save as" does, and then belongs to the new one.
      hr = persist->InitNew(storage.Get());
      // Decides both calls below. After a successful InitNew the save is to the control's own
      // storage and SaveCompleted gets null; after CO_E_ALREADYINITIALIZED the storage is foreign
      // to the control and is handed over in SaveCompleted.
      const bool fresh = SUCCEEDED(hr);
      if (hr == CO_E_ALREADYINITIALIZED) hr = S_OK;
      if (SUCCEEDED(hr)) hr = OleSave(persist.Get(), storage.Get(), fresh ? TRUE : FALSE);
      // Runs even after a failed save, as this call is what ends the state in which the control
      // must not write to its storage. An earlier failure takes precedence over its result.
      const HRESULT completed = persist->SaveCompleted(fresh ? nullptr : storage.Get());
      if (SUCCEEDED(hr)) hr = completed;
    }
    // Committed before the memory handle is fetched, so that anything the storage still buffers
    // has reached the byte array.
    if (SUCCEEDED(hr)) hr = storage->Commit(STGC_DEFAULT);
    if (SUCCEEDED(hr)) hr = GetHGlobalFromILockBytes(file.Get(), &block);
  } else {
    ComPtr<IPersistStreamInit> persist;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream));
    if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IPersistStreamInit, OutVoid(persist));
    // TRUE tells the control to clear its changed flag once the stream is written.
    if (SUCCEEDED(hr)) hr = persist->Save(stream.Get(), TRUE);
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream.Get(), &block);
  }
  if (FAILED(hr)) {
    *error = "the control cannot be saved (" + HexStatus(hr) + ")";
    return false;
  }
  const auto* data = static_cast<const BYTE*>(GlobalLock(block));
  if (data) bytes->assign(data, data + GlobalSize(block));
  GlobalUnlock(block);
  return true;
}
