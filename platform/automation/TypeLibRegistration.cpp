// Type library registration in the registry: for library {LIBID} version M.m,
// HKCR\TypeLib\{LIBID}\M.m (the library's help string) with <lcid>\win64 (the file holding the
// library), FLAGS and HELPDIR below it, and HKCR\Interface\{IID} for each of its dual and dispatch
// interfaces (name; ProxyStubClsid32, the automation marshaler; TypeLib with its Version). A
// registered library is found again by its GUID and version; the libraries this process
// registered or loaded are kept, so that asking again for one gives the same object.
#include "platform/automation/TypeLibObjects.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/Bstr.h"
#include "platform/com/GuidText.h"
#include "platform/registry/Registry.h"

namespace {

// The automation marshaler, which carries calls to dual and dispatch interfaces.
constexpr const char* AutomationMarshaler = "{00020424-0000-0000-C000-000000000046}";
// The platform word size this registration stands for (the file is found under it).
constexpr const char* PlatformKey = sizeof(void*) == 8 ? "win64" : "win32";

// Versions and locales are written in hexadecimal, as the platform writes them ("2.0", "409").
std::string VersionText(WORD major, WORD minor) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%x", major, minor);
  return text;
}
std::string HexText(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}
bool ParseVersion(const char* text, WORD* major, WORD* minor) {
  unsigned a = 0, b = 0;
  char rest = 0;
  if (std::sscanf(text, "%x.%x%c", &a, &b, &rest) != 2 || a > 0xFFFF || b > 0xFFFF) return false;
  *major = static_cast<WORD>(a);
  *minor = static_cast<WORD>(b);
  return true;
}

HRESULT RegistryFailure(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Libraries this process registered or loaded through the registry, by GUID, version, locale
// and the file they came from.
struct KnownLibrary {
  GUID guid;
  WORD major;
  WORD minor;
  LCID lcid;
  std::string path;
  ITypeLib* lib;  // counted
};

// Never destroyed: a module may unregister its library while the process exits.
std::mutex& KnownMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<KnownLibrary>& Known() {
  static std::vector<KnownLibrary>* known = new std::vector<KnownLibrary>;
  return *known;
}

void Remember(const TLIBATTR& attr, const std::string& path, ITypeLib* lib) {
  std::lock_guard lock(KnownMutex());
  for (auto& k : Known()) {
    if (IsEqualGUID(k.guid, attr.guid) && k.major == attr.wMajorVerNum && k.minor == attr.wMinorVerNum &&
        k.lcid == attr.lcid) {
      lib->AddRef();
      k.lib->Release();
      k.lib = lib;
      k.path = path;
      return;
    }
  }
  lib->AddRef();
  Known().push_back({attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, path, lib});
}

void Forget(REFGUID guid, WORD major, WORD minor, LCID lcid) {
  ITypeLib* released = nullptr;
  {
    std::lock_guard lock(KnownMutex());
    auto& known = Known();
    for (auto it = known.begin(); it != known.end(); ++it) {
      if (IsEqualGUID(it->guid, guid) && it->major == major && it->minor == minor && it->lcid == lcid) {
        released = it->lib;
        known.erase(it);
        break;
      }
    }
  }
  if (released) released->Release();
}

ITypeLib* FindKnown(REFGUID guid, WORD major, WORD minor, LCID lcid, const std::string& path) {
  std::lock_guard lock(KnownMutex());
  for (const auto& k : Known()) {
    if (IsEqualGUID(k.guid, guid) && k.major == major && k.minor == minor && k.lcid == lcid && k.path == path) {
      k.lib->AddRef();
      return k.lib;
    }
  }
  return nullptr;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Dual and dispatch interfaces of a library: each one's IID and name.
struct InterfaceEntry {
  GUID iid;
  std::string name;
};

HRESULT AutomationInterfaces(ITypeLib* lib, std::vector<InterfaceEntry>* entries) {
  const UINT count = lib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    ITypeInfo* info = nullptr;
    HRESULT hr = lib->GetTypeInfo(i, &info);
    if (FAILED(hr)) return hr;
    TYPEATTR* attr = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (FAILED(hr)) {
      info->Release();
      return hr;
    }
    const bool automation =
        attr->typekind == TKIND_DISPATCH || (attr->typekind == TKIND_INTERFACE && (attr->wTypeFlags & TYPEFLAG_FDUAL));
    const GUID iid = attr->guid;
    info->ReleaseTypeAttr(attr);
    info->Release();
    if (!automation) continue;
    bool seen = false;
    for (const auto& e : *entries) seen = seen || IsEqualGUID(e.iid, iid);
    if (seen) continue;
    BSTR name = nullptr;
    hr = lib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    entries->push_back({iid, Utf16ToUtf8(std::u16string_view(name ? name : u"", SysStringLen(name)))});
    SysFreeString(name);
  }
  return S_OK;
}

// Every HKCR\Interface\{IID} whose TypeLib entry names this library and version.
LSTATUS RemoveInterfacesOf(const std::string& libid, const std::string& version) {
  HKEY interfaces = nullptr;
  LSTATUS status = RegOpenKeyEx(HKEY_CLASSES_ROOT, "Interface", 0, KEY_READ, &interfaces);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> owned;
  char name[RegistryMaxKeyNameLength + 1];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    status = RegEnumKeyEx(interfaces, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      RegCloseKey(interfaces);
      return status;
    }
    std::string lib, libVersion;
    const std::string typeLibKey = std::string(name) + "\\TypeLib";
    if (RegGetValueString(interfaces, typeLibKey.c_str(), "", &lib) != ERROR_SUCCESS) continue;
    if (RegGetValueString(interfaces, typeLibKey.c_str(), "Version", &libVersion) != ERROR_SUCCESS) continue;
    GUID a{}, b{};
    if (FAILED(GuidFromString(lib.c_str(), &a)) || FAILED(GuidFromString(libid.c_str(), &b)) || !IsEqualGUID(a, b))
      continue;
    if (libVersion == version) owned.emplace_back(name);
  }
  status = ERROR_SUCCESS;
  for (const std::string& key : owned) {
    status = RegDeleteTree(interfaces, key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) break;
    status = ERROR_SUCCESS;
  }
  RegCloseKey(interfaces);
  return status;
}

// Names of a key's subkeys.
LSTATUS SubkeyNames(HKEY key, std::vector<std::string>* names) {
  names->clear();
  char name[RegistryMaxKeyNameLength + 1];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    LSTATUS status = RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    names->emplace_back(name);
  }
}

bool IsLocaleKey(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (char ch : name)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// The file registered for the library: the same major version with the highest minor at least
// the one asked for, and the locale asked for, else its language alone, else neutral, else
// whichever is there. S_OK with *path empty when none is.
HRESULT FindRegisteredFile(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, std::string* path,
                           std::string* version, LCID* found) {
  const std::string libKey = "TypeLib\\" + GuidToString(rguid);
  std::string& best = *version;
  RegistrySnapshot snapshot;  // versions, locales and file as one registration wrote them
  HKEY libHandle = nullptr;
  LSTATUS status = RegOpenKeyEx(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &libHandle);
  if (status == ERROR_FILE_NOT_FOUND) return TYPE_E_LIBNOTREGISTERED;
  if (status != ERROR_SUCCESS) return RegistryFailure(status);
  // The same major version with the highest minor version at least the one asked for.
  std::vector<std::string> versions;
  status = SubkeyNames(libHandle, &versions);
  WORD bestMinor = 0;
  for (const std::string& name : versions) {
    WORD major = 0, minor = 0;
    if (!ParseVersion(name.c_str(), &major, &minor) || major != wVerMajor || minor < wVerMinor) continue;
    if (best.empty() || minor > bestMinor) {
      best = name;
      bestMinor = minor;
    }
  }
  if (status != ERROR_SUCCESS || best.empty()) {
    RegCloseKey(libHandle);
    return status != ERROR_SUCCESS ? RegistryFailure(status) : TYPE_E_LIBNOTREGISTERED;
  }
  // The locale asked for, else its language alone, else neutral, else whichever is there.
  std::vector<std::string> locales;
  HKEY versionHandle = nullptr;
  status = RegOpenKeyEx(libHandle, best.c_str(), 0, KEY_READ, &versionHandle);
  RegCloseKey(libHandle);
  if (status == ERROR_SUCCESS) status = SubkeyNames(versionHandle, &locales);
  if (status != ERROR_SUCCESS) {
    if (versionHandle) RegCloseKey(versionHandle);
    return RegistryFailure(status);
  }
  std::vector<DWORD> candidates = {lcid, lcid & 0x3FF, 0};
  for (const std::string& name : locales) {
    unsigned value = 0;
    if (IsLocaleKey(name) && std::sscanf(name.c_str(), "%x", &value) == 1) candidates.push_back(value);
  }
  for (DWORD candidate : candidates) {
    const std::string fileKey = HexText(candidate) + "\\" + PlatformKey;
    if (RegGetValueString(versionHandle, fileKey.c_str(), "", path) == ERROR_SUCCESS && !path->empty()) {
      *found = candidate;
      break;
    }
  }
  RegCloseKey(versionHandle);
  return S_OK;
}

}  // namespace

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  if (!ptlib || !fullPath || !*fullPath) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = ptlib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  const TLIBATTR lib = *attr;
  ptlib->ReleaseTLibAttr(attr);
  BSTR doc = nullptr;
  hr = ptlib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  const std::string help = Utf16ToUtf8(std::u16string_view(doc ? doc : u"", SysStringLen(doc)));
  SysFreeString(doc);
  std::vector<InterfaceEntry> interfaces;
  hr = AutomationInterfaces(ptlib, &interfaces);
  if (FAILED(hr)) return hr;

  const std::string path = Utf16ToUtf8(fullPath);
  const std::string libid = GuidToString(lib.guid);
  const std::string version = VersionText(lib.wMajorVerNum, lib.wMinorVerNum);
  const std::string versionKey = "TypeLib\\" + libid + "\\" + version;
  // Written whole or not at all.
  RegistryTransaction transaction;
  LSTATUS status = transaction.Status();
  auto set = [&](const std::string& key, const char* name, const std::string& value) {
    if (status == ERROR_SUCCESS) status = RegSetKeyValueString(HKEY_CLASSES_ROOT, key.c_str(), name, value);
  };
  set(versionKey, "", help);
  set(versionKey + "\\" + HexText(lib.lcid) + "\\" + PlatformKey, "", path);
  set(versionKey + "\\FLAGS", "", std::to_string(lib.wLibFlags));
  set(versionKey + "\\HELPDIR", "", helpDir && *helpDir ? Utf16ToUtf8(helpDir) : FolderOf(path));
  for (const InterfaceEntry& entry : interfaces) {
    const std::string key = "Interface\\" + GuidToString(entry.iid);
    // Nothing of an older registration of the interface stays.
    if (status == ERROR_SUCCESS) {
      status = RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
      if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    set(key, "", entry.name);
    set(key + "\\ProxyStubClsid32", "", AutomationMarshaler);
    set(key + "\\TypeLib", "", libid);
    set(key + "\\TypeLib", "Version", version);
  }
  if (status == ERROR_SUCCESS) status = transaction.Commit();
  if (status != ERROR_SUCCESS) return RegistryFailure(status);
  Remember(lib, path, ptlib);
  return S_OK;
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND) {
  const std::string libid = GuidToString(libID);
  const std::string version = VersionText(wVerMajor, wVerMinor);
  const std::string libKey = "TypeLib\\" + libid;
  const std::string versionKey = libKey + "\\" + version;
  Forget(libID, wVerMajor, wVerMinor, lcid);

  RegistryTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) return RegistryFailure(transaction.Status());
  HKEY versionHandle = nullptr;
  LSTATUS status = RegOpenKeyEx(HKEY_CLASSES_ROOT, versionKey.c_str(), 0, KEY_ALL_ACCESS, &versionHandle);
  if (status == ERROR_FILE_NOT_FOUND) return TYPE_E_LIBNOTREGISTERED;
  if (status != ERROR_SUCCESS) return RegistryFailure(status);
  status = RegDeleteTree(versionHandle, HexText(lcid).c_str());
  if (status == ERROR_FILE_NOT_FOUND) {
    RegCloseKey(versionHandle);
    return TYPE_E_LIBNOTREGISTERED;
  }
  // The version stays while another locale of it is registered; with the last one go the
  // version, its interfaces, and the library's key once no version is left.
  std::vector<std::string> remaining;
  if (status == ERROR_SUCCESS) status = SubkeyNames(versionHandle, &remaining);
  RegCloseKey(versionHandle);
  bool otherLocales = false;
  for (const std::string& name : remaining) otherLocales = otherLocales || IsLocaleKey(name);
  if (status == ERROR_SUCCESS && !otherLocales) {
    status = RemoveInterfacesOf(libid, version);
    if (status == ERROR_SUCCESS) status = RegDeleteTree(HKEY_CLASSES_ROOT, versionKey.c_str());
    HKEY libHandle = nullptr;
    if (status == ERROR_SUCCESS) status = RegOpenKeyEx(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &libHandle);
    std::vector<std::string> versions;
    if (status == ERROR_SUCCESS) {
      status = SubkeyNames(libHandle, &versions);
      RegCloseKey(libHandle);
    }
    if (status == ERROR_SUCCESS && versions.empty()) status = RegDeleteTree(HKEY_CLASSES_ROOT, libKey.c_str());
  }
  if (status == ERROR_SUCCESS) status = transaction.Commit();
  return RegistryFailure(status);
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** ppTLib) {
  if (!ppTLib) return E_POINTER;
  *ppTLib = nullptr;
  if (IsEqualGUID(rguid, LIBID_stdole) && wVerMajor == 2) {
    *ppTLib = ondrel::typelib::StandardTypeLib();
    (*ppTLib)->AddRef();
    return S_OK;
  }
  std::string path, best;  // the file, and the version key it is registered under
  LCID found = 0;
  HRESULT hr = FindRegisteredFile(rguid, wVerMajor, wVerMinor, lcid, &path, &best, &found);
  if (FAILED(hr)) return hr;
  if (path.empty()) return TYPE_E_LIBNOTREGISTERED;

  WORD major = 0, minor = 0;
  ParseVersion(best.c_str(), &major, &minor);
  if (ITypeLib* known = FindKnown(rguid, major, minor, found, path)) {
    *ppTLib = known;
    return S_OK;
  }
  // The file is a type library file, or a module holding one as its resource, as on the
  // original platform.
  ITypeLib* lib = nullptr;
  hr = LoadTypeLib(Utf8ToUtf16(path).c_str(), &lib);
  if (FAILED(hr)) return hr;
  // The file must hold the library the registry says it does.
  TLIBATTR* attr = nullptr;
  hr = lib->GetLibAttr(&attr);
  if (SUCCEEDED(hr)) {
    const bool same = IsEqualGUID(attr->guid, rguid) && attr->wMajorVerNum == major && attr->wMinorVerNum == minor;
    TLIBATTR copy = *attr;
    lib->ReleaseTLibAttr(attr);
    if (!same) hr = TYPE_E_LIBNOTREGISTERED;
    if (SUCCEEDED(hr)) {
      copy.lcid = found;
      Remember(copy, path, lib);
    }
  }
  if (FAILED(hr)) {
    lib->Release();
    return hr;
  }
  *ppTLib = lib;
  return S_OK;
}
