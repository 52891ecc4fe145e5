#include "platform/automation/TypeLibObjects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Resources.h"
#include "platform/automation/TypeLibFormat.h"
#include "platform/com/Modules.h"

// Reads the binary form described with its constants in TypeLibFormat.h. All counts are bounded
// by the bytes that remain, so hostile input cannot make the reader allocate beyond a small
// multiple of its size, and type descriptions nest at most MaxTypeDepth deep.

using namespace ondrel::typelib;

namespace {

class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
  bool ok() const { return m_ok; }
  std::size_t remaining() const { return m_size - m_pos; }
  bool Bytes(void* out, std::size_t n) {
    if (!m_ok || n > remaining()) return m_ok = false;
    std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  std::uint8_t U8() {
    std::uint8_t v = 0;
    Bytes(&v, 1);
    return v;
  }
  std::uint16_t U16() {
    unsigned char b[2] = {};
    Bytes(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t U32() {
    unsigned char b[4] = {};
    Bytes(b, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  GUID Guid() {
    GUID g{};
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    Bytes(g.Data4, 8);
    return g;
  }
  // Returns false for the "no string" marker.
  bool Str(std::u16string* out) {
    std::uint16_t n = U16();
    out->clear();
    if (n == NoString || !m_ok) return false;
    if (n > remaining()) {
      m_ok = false;
      return false;
    }
    *out = Utf8ToUtf16({reinterpret_cast<const char*>(m_data + m_pos), n});
    m_pos += n;
    return true;
  }
  // A count of records that each take at least `minBytes`; more than the rest of the input holds
  // is malformed.
  std::uint16_t Count(std::size_t minBytes) {
    std::uint16_t n = U16();
    if (static_cast<std::size_t>(n) * minBytes > remaining()) m_ok = false;
    return m_ok ? n : 0;
  }
  void Fail() { m_ok = false; }

 private:
  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

bool ReadTypeDesc(Reader& r, TypeInfo& owner, TYPEDESC* out, std::size_t depth) {
  if (depth > MaxTypeDepth) return false;
  out->vt = r.U16();
  out->lptdesc = nullptr;
  if (out->vt == VT_PTR || out->vt == VT_SAFEARRAY) {
    owner.nested.emplace_back();
    TYPEDESC* inner = &owner.nested.back();
    if (!ReadTypeDesc(r, owner, inner, depth + 1)) return false;
    out->lptdesc = inner;
  } else if (out->vt == VT_USERDEFINED) {
    out->hreftype = r.U32();
  } else if (out->vt > VT_LPWSTR || (out->vt > VT_DECIMAL && out->vt < VT_I1) || out->vt == VT_NULL) {
    return false;
  }
  return r.ok();
}

bool CheckRefs(const TYPEDESC& d, const TypeLib& lib) {
  if (d.vt == VT_PTR || d.vt == VT_SAFEARRAY) return CheckRefs(*d.lptdesc, lib);
  if (d.vt != VT_USERDEFINED) return true;
  if (d.hreftype & ExternRef) return (d.hreftype & ~ExternRef) < lib.externs.size();
  return d.hreftype < lib.types.size();
}

// The slot count of the virtual table an interface inherits.
WORD BaseVtableSize(TypeLib& lib, HREFTYPE base) {
  ITypeInfo* info = nullptr;
  if (FAILED(lib.Resolve(base, &info))) return 0;
  TYPEATTR* attr = nullptr;
  WORD size = 0;
  if (SUCCEEDED(info->GetTypeAttr(&attr))) {
    size = attr->cbSizeVft;
    info->ReleaseTypeAttr(attr);
  }
  info->Release();
  return size;
}

HRESULT FindImportedType(ITypeLib* lib, const std::u16string& name, ITypeInfo** out) {
  UINT count = lib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    BSTR typeName = nullptr;
    if (FAILED(lib->GetDocumentation(static_cast<INT>(i), &typeName, nullptr, nullptr, nullptr))) continue;
    bool match = std::u16string_view(typeName ? typeName : u"", SysStringLen(typeName)) == name;
    SysFreeString(typeName);
    if (match) return lib->GetTypeInfo(i, out);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// What a path may name when a library is loaded from it.
enum class FileKinds { LibraryOrModule, LibraryOnly };
HRESULT LoadFromPath(std::u16string_view path, FileKinds kinds, ITypeLib** out);

// An import names its file inside the library's bytes, which may come from anywhere: that file
// is read as a type library file only, never loaded as a module, since loading one runs its code.
HRESULT LoadImport(const GUID& guid, WORD major, WORD minor, const std::u16string& file, ITypeLib** out) {
  HRESULT hr = LoadRegTypeLib(guid, major, minor, 0, out);
  if (SUCCEEDED(hr)) return hr;
  return LoadFromPath(file, FileKinds::LibraryOnly, out);
}

// Builds the dispatch view of a dual interface from its interface view: the same members, each
// returning its [retval] value instead of a status, without the [retval] parameter.
void MakeDispatchView(const TypeInfo& iface, TypeInfo& view) {
  view.attr = iface.attr;
  view.attr.typekind = TKIND_DISPATCH;
  view.attr.cbSizeVft = 7 * PointerSize;  // a dispatch interface's table is IDispatch's
  view.name = iface.name;
  view.doc = iface.doc;
  view.hasDoc = iface.hasDoc;
  view.impls = iface.impls;
  for (const auto& f : iface.funcs) {
    FuncModel d = f;
    d.desc.funckind = FUNC_DISPATCH;
    d.desc.elemdescFunc = ELEMDESC{};
    d.desc.elemdescFunc.tdesc.vt = VT_VOID;
    d.params.clear();
    d.paramNames.clear();
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
        // The pointee of the retval pointer; the description node is owned by the interface view,
        // which lives as long as this one.
        const TYPEDESC& t = f.params[i].tdesc;
        d.desc.elemdescFunc.tdesc = t.vt == VT_PTR ? *t.lptdesc : t;
      } else {
        d.params.push_back(f.params[i]);
        d.paramNames.push_back(f.paramNames[i]);
      }
    }
    view.funcs.push_back(std::move(d));
  }
  view.Fixup();
}

HRESULT Parse(const unsigned char* data, std::size_t size, TypeLib* lib) {
  Reader r(data, size);
  char magic[sizeof Magic - 1] = {};
  r.Bytes(magic, sizeof magic);
  if (!r.ok() || std::memcmp(magic, Magic, sizeof magic) != 0 || r.U16() != FormatVersion)
    return TYPE_E_CANTLOADLIBRARY;
  lib->attr.guid = r.Guid();
  lib->attr.wMajorVerNum = r.U16();
  lib->attr.wMinorVerNum = r.U16();
  lib->attr.lcid = r.U32();
  lib->attr.wLibFlags = r.U16();
  lib->attr.syskind = HostSysKind;
  if (!r.Str(&lib->name)) return TYPE_E_CANTLOADLIBRARY;
  lib->hasDoc = r.Str(&lib->doc);
  if (!r.ok()) return TYPE_E_CANTLOADLIBRARY;

  std::uint16_t importCount = r.Count(MinImportBytes);
  for (std::uint16_t i = 0; i < importCount && r.ok(); ++i) {
    GUID guid = r.Guid();
    WORD major = r.U16();
    WORD minor = r.U16();
    std::u16string file;
    r.Str(&file);
    if (!r.ok()) break;
    ITypeLib* imported = nullptr;
    HRESULT hr = LoadImport(guid, major, minor, file, &imported);
    if (FAILED(hr)) return TYPE_E_CANTLOADLIBRARY;
    lib->imports.push_back(imported);
  }
  std::uint16_t externCount = r.Count(MinExternBytes);
  for (std::uint16_t i = 0; i < externCount && r.ok(); ++i) {
    std::uint16_t importIndex = r.U16();
    std::u16string typeName;
    if (!r.Str(&typeName) || importIndex >= lib->imports.size()) return TYPE_E_CANTLOADLIBRARY;
    ITypeInfo* info = nullptr;
    if (FAILED(FindImportedType(lib->imports[importIndex], typeName, &info))) return TYPE_E_CANTLOADLIBRARY;
    // The imported library is held by this one; its type infos need no reference of their own.
    info->Release();
    lib->externs.push_back(info);
  }

  std::uint16_t typeCount = r.Count(MinTypeBytes);
  for (std::uint16_t index = 0; index < typeCount && r.ok(); ++index) {
    auto t = std::make_unique<TypeInfo>(lib, index);
    std::uint8_t kind = r.U8();
    WORD flags = r.U16();
    GUID guid = r.Guid();
    if (kind != TKIND_ENUM && kind != TKIND_INTERFACE && kind != TKIND_DISPATCH && kind != TKIND_COCLASS &&
        kind != TKIND_ALIAS)
      return TYPE_E_CANTLOADLIBRARY;
    InitAttr(t->attr, static_cast<TYPEKIND>(kind), guid, flags, lib->attr);
    if (!r.Str(&t->name)) return TYPE_E_CANTLOADLIBRARY;
    t->hasDoc = r.Str(&t->doc);
    if (kind == TKIND_ALIAS && !ReadTypeDesc(r, *t, &t->attr.tdescAlias, 0)) return TYPE_E_CANTLOADLIBRARY;

    std::uint16_t implCount = r.Count(MinImplBytes);
    if (implCount && kind != TKIND_INTERFACE && kind != TKIND_DISPATCH && kind != TKIND_COCLASS)
      return TYPE_E_CANTLOADLIBRARY;
    for (std::uint16_t i = 0; i < implCount && r.ok(); ++i) {
      HREFTYPE href = r.U32();
      INT implFlags = r.U16();
      t->impls.push_back({href, implFlags});
    }

    std::uint16_t funcCount = r.Count(MinFuncBytes);
    if (funcCount && kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) return TYPE_E_CANTLOADLIBRARY;
    for (std::uint16_t i = 0; i < funcCount && r.ok(); ++i) {
      FuncModel f;
      f.desc.memid = r.I32();
      std::uint8_t invkind = r.U8();
      std::uint8_t funckind = r.U8();
      if (invkind != INVOKE_FUNC && invkind != INVOKE_PROPERTYGET && invkind != INVOKE_PROPERTYPUT &&
          invkind != INVOKE_PROPERTYPUTREF)
        return TYPE_E_CANTLOADLIBRARY;
      if (funckind > FUNC_DISPATCH) return TYPE_E_CANTLOADLIBRARY;
      f.desc.invkind = static_cast<INVOKEKIND>(invkind);
      f.desc.funckind = static_cast<FUNCKIND>(funckind);
      f.desc.callconv = CC_STDCALL;
      if (!r.Str(&f.name)) return TYPE_E_CANTLOADLIBRARY;
      f.hasDoc = r.Str(&f.doc);
      if (!ReadTypeDesc(r, *t, &f.desc.elemdescFunc.tdesc, 0)) return TYPE_E_CANTLOADLIBRARY;
      std::uint16_t paramCount = r.Count(MinParamBytes);
      if (paramCount > 0x7FFF) return TYPE_E_CANTLOADLIBRARY;
      for (std::uint16_t p = 0; p < paramCount && r.ok(); ++p) {
        std::u16string paramName;
        if (!r.Str(&paramName)) return TYPE_E_CANTLOADLIBRARY;
        ELEMDESC e{};
        e.paramdesc.wParamFlags = r.U16();
        if (!ReadTypeDesc(r, *t, &e.tdesc, 0)) return TYPE_E_CANTLOADLIBRARY;
        f.params.push_back(e);
        f.paramNames.push_back(std::move(paramName));
      }
      t->funcs.push_back(std::move(f));
    }

    std::uint16_t varCount = r.Count(MinVarBytes);
    if (varCount && kind != TKIND_ENUM) return TYPE_E_CANTLOADLIBRARY;
    for (std::uint16_t i = 0; i < varCount && r.ok(); ++i) {
      VarModel v;
      v.desc.memid = r.I32();
      if (!r.Str(&v.name)) return TYPE_E_CANTLOADLIBRARY;
      v.hasDoc = r.Str(&v.doc);
      VariantInit(&v.value);
      v.value.vt = VT_I4;
      v.value.lVal = r.I32();
      v.desc.varkind = VAR_CONST;
      v.desc.elemdescVar.tdesc.vt = VT_I4;
      t->vars.push_back(std::move(v));
    }
    lib->types.push_back(std::move(t));
  }
  if (!r.ok() || r.remaining() != 0 || lib->types.size() != typeCount) return TYPE_E_CANTLOADLIBRARY;

  // References must land inside the library or its externs.
  for (auto& t : lib->types) {
    for (auto& impl : t->impls)
      if ((impl.href & ExternRef) ? (impl.href & ~ExternRef) >= lib->externs.size() : impl.href >= lib->types.size())
        return TYPE_E_CANTLOADLIBRARY;
    if (t->attr.typekind == TKIND_ALIAS && !CheckRefs(t->attr.tdescAlias, *lib)) return TYPE_E_CANTLOADLIBRARY;
    for (auto& f : t->funcs) {
      if (!CheckRefs(f.desc.elemdescFunc.tdesc, *lib)) return TYPE_E_CANTLOADLIBRARY;
      for (auto& p : f.params)
        if (!CheckRefs(p.tdesc, *lib)) return TYPE_E_CANTLOADLIBRARY;
    }
  }

  // Virtual-table offsets follow the inherited table. A dual interface is listed in its dispatch
  // view, as containers expect; its interface view is reached through impl type -1.
  lib->interfaceViews.resize(lib->types.size());
  for (std::size_t i = 0; i < lib->types.size(); ++i) {
    TypeInfo& t = *lib->types[i];
    if (t.attr.typekind == TKIND_INTERFACE) {
      WORD base = t.impls.empty() ? 0 : BaseVtableSize(*lib, t.impls[0].href);
      for (std::size_t k = 0; k < t.funcs.size(); ++k)
        t.funcs[k].desc.oVft = static_cast<SHORT>(base + k * PointerSize);
      t.attr.cbSizeVft = static_cast<WORD>(base + t.funcs.size() * PointerSize);
    } else if (t.attr.typekind == TKIND_DISPATCH) {
      t.attr.cbSizeVft = 7 * PointerSize;
    }
    t.Fixup();
    if (t.attr.typekind == TKIND_INTERFACE && (t.attr.wTypeFlags & TYPEFLAG_FDUAL)) {
      auto view = std::make_unique<TypeInfo>(lib, static_cast<UINT>(i));
      MakeDispatchView(t, *view);
      view->hasOtherView = true;
      view->defaultViewRef = InterfaceViewRef | static_cast<HREFTYPE>(i);
      t.hasOtherView = true;
      t.defaultViewRef = static_cast<HREFTYPE>(i);
      lib->interfaceViews[i] = std::move(lib->types[i]);
      lib->types[i] = std::move(view);
    }
  }
  return S_OK;
}

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::u16string tail(text.substr(text.size() - suffix.size()));
  return SameNameIgnoringCase(suffix, tail.c_str());
}

bool IsModuleHeader(const unsigned char* head, std::size_t size) {
  return size >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

// The module's resource is read while the module is loaded; the reader copies the bytes, so the
// module may go again at once.
HRESULT LoadFromModuleFile(const std::string& path, ITypeLib** out) {
  HMODULE module = LoadLibrary(path.c_str());
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  const HRESULT hr = LoadTypeLibFromModule(module, out);
  FreeLibrary(module);
  return hr;
}

HRESULT LoadFromPath(std::u16string_view path, FileKinds kinds, ITypeLib** out) {
  if (EndsWithIgnoringCase(path, Utf8ToUtf16(StandardLibraryFile))) {
    *out = StandardTypeLib();
    (*out)->AddRef();
    return S_OK;
  }
  // Only a regular file of a size a library can have is read, and whole: a path that names a
  // folder, a device or a pipe is no library, and reading one would fail midway or never end.
  // Imports load their libraries through here by the paths a library names, so a library that
  // imports itself, directly or through others, stops at a depth no real one needs.
  constexpr long long MaxLibraryBytes = 16LL << 20;
  constexpr int MaxImportDepth = 16;
  static thread_local int depth = 0;
  if (depth >= MaxImportDepth) return TYPE_E_CANTLOADLIBRARY;
  const std::string file = Utf16ToUtf8(path);
  // Opened without waiting, so that a pipe with no writer is refused rather than waited for.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return TYPE_E_CANTLOADLIBRARY;
  struct stat st {};
  std::vector<unsigned char> bytes;
  bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A module is told by its header and may be of any size; it is never read here.
  unsigned char head[4] = {};
  const bool module = read && pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                      IsModuleHeader(head, sizeof head);
  read = read && !module && st.st_size <= MaxLibraryBytes;
  if (read) bytes.resize(static_cast<std::size_t>(st.st_size));
  for (std::size_t done = 0; read && done < bytes.size();) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    read = n > 0;
    if (read) done += static_cast<std::size_t>(n);
  }
  close(fd);
  if (module) return kinds == FileKinds::LibraryOrModule ? LoadFromModuleFile(file, out) : TYPE_E_CANTLOADLIBRARY;
  if (!read) return TYPE_E_CANTLOADLIBRARY;
  ++depth;
  const HRESULT hr = LoadTypeLibFromMemory(bytes.data(), bytes.size(), out);
  --depth;
  return hr;
}

}  // namespace

HRESULT LoadTypeLibFromMemory(const void* data, SIZE_T size, ITypeLib** ppTLib) {
  if (!ppTLib) return E_POINTER;
  *ppTLib = nullptr;
  if (!data) return E_INVALIDARG;
  auto* lib = new TypeLib;
  HRESULT hr = Parse(static_cast<const unsigned char*>(data), size, lib);
  if (FAILED(hr)) {
    lib->Release();
    return hr;
  }
  *ppTLib = lib;
  return S_OK;
}

HRESULT LoadTypeLibFromModule(HMODULE module, ITypeLib** ppTLib) {
  if (!ppTLib) return E_POINTER;
  *ppTLib = nullptr;
  HRSRC resource = module ? FindResourceA(module, MakeIntResource(TypeLibResourceId), RT_TYPELIB) : nullptr;
  const void* bytes = resource ? LockResource(LoadResource(module, resource)) : nullptr;
  if (!bytes) return TYPE_E_CANTLOADLIBRARY;
  return LoadTypeLibFromMemory(bytes, SizeofResource(module, resource), ppTLib);
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** ppTLib) {
  if (!ppTLib) return E_POINTER;
  *ppTLib = nullptr;
  if (!file) return E_INVALIDARG;
  return LoadFromPath(file, FileKinds::LibraryOrModule, ppTLib);
}
