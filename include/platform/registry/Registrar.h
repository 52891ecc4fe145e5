// The registrar: runs a registry script to register or unregister what it describes.
//
// A script is one or more trees `ROOT { … }` (HKCR, HKCU, HKLM or their long names). Inside, each
// line is `[ForceRemove|NoRemove|val] name [= type value] [{ children }]` or `Delete name`. Words
// are separated by white space, so a brace that opens or closes a block stands alone and
// `{8C1E…}` is a name. A name or value may be quoted, 'like this', with '' for a quote inside;
// keywords are recognised in either case and only unquoted. Types: s string, d 32-bit number
// (decimal, or hexadecimal after 0x), b binary (an even number of hex digits), m multi-string
// (the strings separated by \0). `key = s 'x'` sets the key's default value, `val name = s 'x'`
// a named value.
//
// Registration: a plain or NoRemove key is created or opened; ForceRemove first deletes the key
// with its subtree, then makes it anew; Delete removes a key with its subtree. Unregistration:
// plain and ForceRemove keys are removed with their subtrees, NoRemove keys stay while their
// children are processed (their named values are removed), Delete lines do nothing. Keys and
// values already gone are no error.
//
// %NAME% in names and values is replaced by the value given for NAME, %% by one %. Replacement
// happens after the script is read, inside the word or quoted string it occurs in, so a value
// (a module's path, say) can never change the script's structure, whatever characters it holds.
// An unknown %NAME% is an error.
//
// A script runs in one registry transaction: it is applied whole or not at all. When the calling
// thread has a RegistryTransaction open, the script becomes part of it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Resources.h"
#include "platform/registry/Registry.h"

// The resource type of registry scripts in a module.
inline const LPCSTR RT_REGISTRY = "REGISTRY";

class Registrar {
 public:
  // %name% → value in scripts run afterwards; a second value for a name replaces the first.
  void AddReplacement(std::string name, std::string value);
  void ClearReplacements() { m_replacements.clear(); }

  // S_OK; E_INVALIDARG for a script that does not parse (ErrorText says where and why);
  // HRESULT_FROM_WIN32 of the registry's status when the store refuses (nothing was changed).
  HRESULT Register(std::string_view script);
  HRESULT Unregister(std::string_view script);
  // The script held by a module's resource of type RT_REGISTRY; a missing resource is
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
  HRESULT RegisterResource(HMODULE module, WORD id);
  HRESULT UnregisterResource(HMODULE module, WORD id);

  // Why the last run failed, in words; empty after a success.
  const std::string& ErrorText() const { return m_error; }

 private:
  HRESULT Run(std::string_view script, bool registering);
  HRESULT RunResource(HMODULE module, WORD id, bool registering);

  std::vector<std::pair<std::string, std::string>> m_replacements;
  std::string m_error;
};
