// The compound-file format is the structured-file library's: it reads and writes the sectors,
// allocation tables and directory; here the library's tree is copied into ours and back.
#include <gsf/gsf.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/Allocation.h"
#include "platform/Utf.h"
#include "platform/ole/CompoundDirectory.h"
#include "platform/ole/StorageTree.h"

namespace ondrel::storage {

namespace {

// The library reports damaged files through the logging of its object system, as warnings on
// standard error, some in its own domains and some in the default one. While this code calls the
// library, those messages belong to no user: they are silenced, but counted, since a file the
// library had to warn about is damaged, whatever it made of it. Messages at any other time go
// to the default handler as before.
thread_local int* t_warnings = nullptr;

void CountLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  if (t_warnings)
    ++*t_warnings;
  else
    g_log_default_handler(domain, level, message, data);
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole", "libgsf:utils"})
      g_log_set_handler(domain, levels, CountLibraryMessage, nullptr);
  });
}

struct ScopedWarnings {
  int count = 0;
  int* previous;
  ScopedWarnings() : previous(t_warnings) { t_warnings = &count; }
  ~ScopedWarnings() { t_warnings = previous; }
};

template <class T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* o) : object(o) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
};

// Every directory entry takes 128 bytes of the file, so the file's size bounds how many elements
// it can hold; the directory's own pass has bounded the nesting already, and the copy checks it
// again so that it can never lead the recursion down without end.
constexpr std::size_t DirectoryEntryBytes = 128;
constexpr int MaxDepth = static_cast<int>(MaxStorageDepth);
constexpr std::size_t ReadChunk = 1u << 16;

struct ReadBudget {
  std::size_t streamBytes;  // no more stream bytes than the file holds
  std::size_t elements;
};

HRESULT CopyChildren(GsfInfile* from, Element& to, int depth, ReadBudget& budget) {
  if (depth > MaxDepth) return STG_E_DOCFILECORRUPT;
  const int count = gsf_infile_num_children(from);
  if (count < 0) return STG_E_DOCFILECORRUPT;
  for (int i = 0; i < count; ++i) {
    if (budget.elements == 0) return STG_E_DOCFILECORRUPT;
    --budget.elements;
    GObjectRef<GsfInput> child(gsf_infile_child_by_index(from, i));
    const char* name = gsf_infile_name_by_index(from, i);
    if (!child.object || !name) return STG_E_DOCFILECORRUPT;
    auto element = std::make_shared<Element>();
    element->name = Utf8ToUtf16(name);
    std::u16string checked;
    if (FAILED(ValidateName(element->name.c_str(), &checked))) return STG_E_DOCFILECORRUPT;
    const bool isStorage = GSF_IS_INFILE(child.object) && gsf_infile_num_children(GSF_INFILE(child.object)) >= 0;
    if (isStorage) {
      element->type = STGTY_STORAGE;
      BYTE clsid[16] = {};
      if (GSF_IS_INFILE_MSOLE(child.object) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.object), clsid))
        element->clsid = ClassIdFromBytes(clsid);
      HRESULT hr = CopyChildren(GSF_INFILE(child.object), *element, depth + 1, budget);
      if (FAILED(hr)) return hr;
    } else {
      element->type = STGTY_STREAM;
      const gsf_off_t size = gsf_input_size(child.object);
      if (size < 0 || static_cast<std::size_t>(size) > budget.streamBytes) return STG_E_DOCFILECORRUPT;
      budget.streamBytes -= static_cast<std::size_t>(size);
      element->bytes.resize(static_cast<std::size_t>(size));
      std::size_t done = 0;
      while (done < element->bytes.size()) {
        const std::size_t chunk = std::min(ReadChunk, element->bytes.size() - done);
        const guint8* data = gsf_input_read(child.object, chunk, nullptr);
        if (!data) return STG_E_DOCFILECORRUPT;
        std::memcpy(element->bytes.data() + done, data, chunk);
        done += chunk;
      }
    }
    to.children.push_back(std::move(element));
  }
  // Sorted once, then two elements of one name are side by side.
  auto inOrder = [](const ElementPtr& a, const ElementPtr& b) { return CompareNames(a->name, b->name) < 0; };
  std::sort(to.children.begin(), to.children.end(), inOrder);
  auto same = [](const ElementPtr& a, const ElementPtr& b) { return SameName(a->name, b->name); };
  if (std::adjacent_find(to.children.begin(), to.children.end(), same) != to.children.end()) return STG_E_DOCFILECORRUPT;
  return S_OK;
}

HRESULT WriteChildren(GsfOutfile* to, const Element& from) {
  for (const auto& child : from.children) {
    const std::string name = Utf16ToUtf8(child->name);
    const bool isStorage = child->type == STGTY_STORAGE;
    GObjectRef<GsfOutput> out(gsf_outfile_new_child(to, name.c_str(), isStorage));
    if (!out.object) return STG_E_WRITEFAULT;
    bool ok = true;
    if (isStorage) {
      BYTE clsid[16];
      ClassIdToBytes(child->clsid, clsid);
      ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.object), clsid);
      HRESULT hr = ok ? WriteChildren(GSF_OUTFILE(out.object), *child) : STG_E_WRITEFAULT;
      if (FAILED(hr)) {
        gsf_output_close(out.object);
        return hr;
      }
    } else if (!child->bytes.empty()) {
      ok = gsf_output_write(out.object, child->bytes.size(), child->bytes.data());
    }
    if (!gsf_output_close(out.object) || !ok) return STG_E_WRITEFAULT;
  }
  return S_OK;
}

// The tree of a compound file whose signature was checked, counting the library's warnings.
HRESULT ReadTree(const BYTE* data, std::size_t size, const ScopedWarnings& warnings, ElementPtr* root) {
  GObjectRef<GsfInput> input(gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
  if (!input.object) return STG_E_INSUFFICIENTMEMORY;
  GError* error = nullptr;
  GObjectRef<GsfInfile> file(gsf_infile_msole_new(input.object, &error));
  if (error) g_error_free(error);
  if (!file.object || warnings.count) return STG_E_DOCFILECORRUPT;
  auto tree = std::make_shared<Element>();
  tree->type = STGTY_STORAGE;
  BYTE clsid[16] = {};
  if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(file.object), clsid)) tree->clsid = ClassIdFromBytes(clsid);
  ReadBudget budget{size, size / DirectoryEntryBytes};
  HRESULT hr = CopyChildren(file.object, *tree, 0, budget);
  if (FAILED(hr)) return hr;
  if (warnings.count) return STG_E_DOCFILECORRUPT;
  *root = std::move(tree);
  return S_OK;
}

}  // namespace

HRESULT ReadCompoundFile(const BYTE* data, std::size_t size, ElementPtr* root) {
  *root = nullptr;
  if (size < sizeof CompoundFileSignature || std::memcmp(data, CompoundFileSignature, sizeof CompoundFileSignature) != 0)
    return STG_E_FILEALREADYEXISTS;
  // The library is given only a directory whose shape our own pass has bounded.
  HRESULT shape = S_OK;
  if (FAILED(TryAllocate([&] { shape = CheckCompoundDirectory(data, size); }))) return STG_E_INSUFFICIENTMEMORY;
  if (FAILED(shape)) return STG_E_DOCFILECORRUPT;
  InitLibrary();
  ScopedWarnings warnings;
  HRESULT hr = S_OK;
  if (FAILED(TryAllocate([&] { hr = ReadTree(data, size, warnings, root); }))) return STG_E_INSUFFICIENTMEMORY;
  return hr;
}

HRESULT WriteCompoundFile(const Element& root, std::vector<BYTE>* file) {
  InitLibrary();
  file->clear();
  GObjectRef<GsfOutput> memory(gsf_output_memory_new());
  if (!memory.object) return STG_E_INSUFFICIENTMEMORY;
  // 512-byte sectors: the library's default, the format's version 3.
  GObjectRef<GsfOutfile> out(gsf_outfile_msole_new(memory.object));
  if (!out.object) return STG_E_WRITEFAULT;
  BYTE clsid[16];
  ClassIdToBytes(root.clsid, clsid);
  bool ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.object), clsid);
  HRESULT hr = ok ? WriteChildren(out.object, root) : STG_E_WRITEFAULT;
  // Closing the file writes its directory and closes the memory it went to.
  ok = gsf_output_close(GSF_OUTPUT(out.object));
  if (FAILED(hr)) return hr;
  if (!ok) return STG_E_WRITEFAULT;
  const gsf_off_t size = gsf_output_size(memory.object);
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory.object));
  if (size < 0 || (size > 0 && !bytes)) return STG_E_WRITEFAULT;
  if (FAILED(TryAllocate([&] { file->assign(bytes, bytes + size); }))) return STG_E_INSUFFICIENTMEMORY;
  // A tree beyond what reading accepts (too wide, too many elements, nested too deep) is not
  // written: the file could not be opened again.
  HRESULT bounded = S_OK;
  if (FAILED(TryAllocate([&] {
        bounded = BalanceCompoundDirectory(*file);
        if (SUCCEEDED(bounded)) bounded = CheckCompoundDirectory(file->data(), file->size());
      })))
    return STG_E_INSUFFICIENTMEMORY;
  if (FAILED(bounded)) {
    file->clear();
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

}  // namespace ondrel::storage
