#include "platform/registry/Registrar.h"

#include "platform/registry/RegistryScript.h"
#include "platform/registry/RegistryStore.h"

using namespace ondrel::registry;

namespace {

// Used only for the paths in error messages; the registry calls work with the handle itself.
std::string RootName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  return "HKEY_LOCAL_MACHINE";
}

std::string StatusText(LSTATUS status) {
  // The store's own message is preferred where there is one, and the status is put into words only
  // otherwise.
  std::string store = RegStoreErrorText();
  if (!store.empty()) return store;
  switch (status) {
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_PARAMETER: return "a name or value the registry refuses";
    case ERROR_KEY_DELETED: return "the key was deleted meanwhile";
    default: return "registry error " + std::to_string(status);
  }
}

// Applies lines below an open key, registering or unregistering.
class ScriptRun {
 public:
  explicit ScriptRun(bool registering) : m_registering(registering) {}

  // Works through the lines in order and stops at the first failure. Register and Unregister call
  // back into it for a key's children, with the path grown by that key's name.
  LSTATUS Lines(HKEY parent, const std::string& path, const std::vector<ScriptLine>& lines) {
    for (const ScriptLine& line : lines) {
      LSTATUS status = m_registering ? Register(parent, path, line) : Unregister(parent, path, line);
      if (status != ERROR_SUCCESS) {
        // The innermost failing line writes the message first; the keys around it see the same
        // status on the way out and must not overwrite it.
        if (m_error.empty())
          m_error = "line " + std::to_string(line.line) + ": " + path + "\\" + line.name + ": " + StatusText(status);
        return status;
      }
    }
    return ERROR_SUCCESS;
  }

  const std::string& ErrorText() const { return m_error; }

 private:
  // Something already gone counts as deleted, so a script can be unregistered twice or registered
  // on a clean machine.
  static LSTATUS IgnoreMissing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status; }

  static LSTATUS SetValue(HKEY key, const char* name, const ScriptLine& line) {
    return RegSetValueEx(key, name, 0, line.type, reinterpret_cast<const BYTE*>(line.data.data()),
                         static_cast<DWORD>(line.data.size()));
  }

  LSTATUS Register(HKEY parent, const std::string& path, const ScriptLine& line) {
    switch (line.kind) {
      case ScriptLine::Kind::Delete:
        return IgnoreMissing(RegDeleteTree(parent, line.name.c_str()));
      case ScriptLine::Kind::Value:
        return SetValue(parent, line.name.c_str(), line);
      case ScriptLine::Kind::Key:
        break;
    }
    // The old subtree goes first, so values and subkeys that the script no longer lists do not
    // survive.
    if (line.flag == ScriptLine::Flag::ForceRemove) {
      LSTATUS status = IgnoreMissing(RegDeleteTree(parent, line.name.c_str()));
      if (status != ERROR_SUCCESS) return status;
    }
    HKEY key = nullptr;
    // Opens the key if it exists already, so registering again updates it in place.
    LSTATUS status = RegCreateKeyEx(parent, line.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The empty name addresses the key's default value. Children follow only if it could be set.
    if (line.hasValue) status = SetValue(key, "", line);
    if (status == ERROR_SUCCESS) status = Lines(key, path + "\\" + line.name, line.children);
    // Reached on success and failure alike, so the handle does not leak when a child line fails.
    RegCloseKey(key);
    return status;
  }

  LSTATUS Unregister(HKEY parent, const std::string& path, const ScriptLine& line) {
    switch (line.kind) {
      case ScriptLine::Kind::Delete:
        // What a Delete line removed while registering is not brought back.
        return ERROR_SUCCESS;
      case ScriptLine::Kind::Value:
        return IgnoreMissing(RegDeleteValue(parent, line.name.c_str()));
      case ScriptLine::Kind::Key:
        break;
    }
    // Without NoRemove the key is deleted with its whole subtree, so its child lines are not
    // visited.
    if (line.flag != ScriptLine::Flag::NoRemove) return IgnoreMissing(RegDeleteTree(parent, line.name.c_str()));
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyEx(parent, line.name.c_str(), 0, KEY_ALL_ACCESS, &key);
    // If a NoRemove key does not exist, nothing below it is left to remove.
    if (status != ERROR_SUCCESS) return IgnoreMissing(status);
    status = Lines(key, path + "\\" + line.name, line.children);
    RegCloseKey(key);
    return status;
  }

  bool m_registering;
  std::string m_error;
};

}  // namespace

void Registrar::AddReplacement(std::string name, std::string value) {
  for (auto& [known, replacement] : m_replacements) {
    // Names equal under FoldName share one entry: a later value replaces the earlier one, and the
    // first spelling is kept.
    if (FoldName(known) == FoldName(name)) {
      replacement = std::move(value);
      return;
    }
  }
  m_replacements.emplace_back(std::move(name), std::move(value));
}

HRESULT Registrar::Register(std::string_view script) { return Run(script, true); }
HRESULT Registrar::Unregister(std::string_view script) { return Run(script, false); }

HRESULT Registrar::Run(std::string_view script, bool registering) {
  m_error.clear();
  std::vector<ScriptTree> trees;
  // A script that does not parse returns here, before the registry is touched; the parser supplies
  // the message.
  if (!ParseRegistryScript(script, m_replacements, &trees, &m_error)) return E_INVALIDARG;
  RegistryTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) {
    m_error = StatusText(transaction.Status());
    return HRESULT_FROM_WIN32(static_cast<DWORD>(transaction.Status()));
  }
  ScriptRun run(registering);
  for (const ScriptTree& tree : trees) {
    LSTATUS status = run.Lines(tree.root, RootName(tree.root), tree.lines);
    if (status != ERROR_SUCCESS) {
      m_error = run.ErrorText();
      return HRESULT_FROM_WIN32(static_cast<DWORD>(status));  // the transaction rolls everything back
    }
  }
  // Until this succeeds nothing is final, so a failed commit is reported as a failed run even
  // though each line went through.
  LSTATUS status = transaction.Commit();
  if (status != ERROR_SUCCESS) {
    m_error = StatusText(status);
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
  }
  return S_OK;
}

HRESULT Registrar::RegisterResource(HMODULE module, WORD id) { return RunResource(module, id, true); }
HRESULT Registrar::UnregisterResource(HMODULE module, WORD id) { return RunResource(module, id, false); }

HRESULT Registrar::RunResource(HMODULE module, WORD id, bool registering) {
  m_error.clear();
  HRSRC resource = FindResourceA(module, MakeIntResource(id), RT_REGISTRY);
  const void* bytes = resource ? LockResource(LoadResource(module, resource)) : nullptr;
  if (!bytes) {
    m_error = "no registry script " + std::to_string(id) + " in the module";
    return HRESULT_FROM_WIN32(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  // The resource's size sets the script's length, so the text needs no terminating zero.
  return Run(std::string_view(static_cast<const char*>(bytes), SizeofResource(module, resource)), registering);
}
