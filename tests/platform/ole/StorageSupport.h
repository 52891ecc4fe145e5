// Helpers for storage tests: a scratch folder, whole-stream reads and writes, and a listing of a
// storage's tree (through its enumeration) that tests compare as text.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/automation/Bstr.h"
#include "platform/com/GuidText.h"
#include "platform/com/Memory.h"
#include "platform/ole/Storage.h"

namespace storage_test {

// Holds the sharing part alone and is combined with STGM_READ for read-only opens. The two below
// add read and write access, and CreateNew also replaces an existing element of the same name.
constexpr DWORD Exclusive = STGM_SHARE_EXCLUSIVE;
constexpr DWORD ReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD CreateNew = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;

// A fresh folder, removed with everything in it afterwards.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    // mkdtemp writes the final name over the X characters, so it needs a writable string. If it
    // fails, path stays empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-storage-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::u16string File(const std::string& name) const { return Utf8ToUtf16((path / name).string()); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted to give tests a stable
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

inline std::vector<BYTE> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A file that cannot be opened gives an empty result, the same as an empty file.
inline std::vector<BYTE> FileBytes(const std::filesystem::path& path) {
  std::vector<BYTE> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int keeps the byte 0xFF distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<BYTE>(c));
    std::fclose(f);
  }
  return bytes;
}

// Returns void because ASSERT_NE leaves the function with a plain return.
inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Replaces a stream of that name if there is one. A short write counts as E_FAIL, and the stream
// is closed on return, so the element can be opened again straight away.
inline HRESULT PutStream(IStorage* storage, const char16_t* name, const std::vector<BYTE>& bytes) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(name, CreateNew, 0, 0, OutPtr(stream));
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : E_FAIL;
}

// On failure the result may be empty just as for an empty stream; pass status to tell the two
// apart.
inline std::vector<BYTE> GetStream(IStorage* storage, const char16_t* name, HRESULT* status = nullptr) {
  std::vector<BYTE> bytes;
  ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | Exclusive, 0, OutPtr(stream));
  if (SUCCEEDED(hr)) hr = ReadStreamContents(stream.Get(), &bytes);
  if (status) *status = hr;
  return bytes;
}

// One line per element, depth first in enumeration order: indentation, name, "stream SIZE" or
// "storage CLSID".
inline void ListInto(IStorage* storage, int depth, std::ostringstream& out) {
  ComPtr<IEnumSTATSTG> elements;
  if (FAILED(storage->EnumElements(0, nullptr, 0, OutPtr(elements)))) {
    out << "(cannot enumerate)\n";
    return;
  }
  STATSTG stat;
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    std::string name = Utf16ToUtf8(stat.pwcsName ? stat.pwcsName : u"(null)");
    out << std::string(2 * depth, ' ') << name;
    if (stat.type == STGTY_STREAM) {
      out << " stream " << stat.cbSize.QuadPart << "\n";
    } else {
      out << " storage " << GuidToString(stat.clsid) << "\n";
      ComPtr<IStorage> child;
      // The child is opened exclusively, so a storage that a test still holds open is listed as
      // "(cannot open)". Tests release their inner storages before they list the parent.
      if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, STGM_READ | Exclusive, nullptr, 0, OutPtr(child))))
        ListInto(child.Get(), depth + 1, out);
      else
        out << "(cannot open)\n";
    }
    // The enumerator allocates the name for the caller. It is freed only now because OpenStorage
    // above still needs it.
    CoTaskMemFree(stat.pwcsName);
  }
}

inline std::string Listing(IStorage* storage) {
  std::ostringstream out;
  ListInto(storage, 0, out);
  return out.str();
}

}  // namespace storage_test
