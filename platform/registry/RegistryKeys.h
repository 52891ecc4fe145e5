// The steps of the registry calls that the registrar and the text export share: handles, paths
// and values on the calling thread's connection, without the calls' own transactions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/RegistryStore.h"

namespace ondrel::registry {

// What a registry call works on: the calling thread's connection, the key a handle stands for
// with the rights it was opened with, and the components of the path below it.
struct KeyAccess {
  Connection* connection = nullptr;
  KeyId key = NoKey;
  REGSAM sam = 0;
  std::vector<std::string_view> path;
};

struct ValueRow {
  std::string name;
  DWORD type;
  std::string data;
};

// How every call on a key begins, once its own arguments are checked: the words of the thread's
// last failure are forgotten (a call that checks arguments first forgets them before that too,
// so a refused argument never leaves an older call's words behind); subKey ("a\\b\\c", or null
// for none) is split into its components, refusing empty and overlong ones; the handle is
// resolved on the calling thread's connection (a deleted key is ERROR_KEY_DELETED, a handle of
// another store ERROR_INVALID_HANDLE); and a handle opened without every one of rights is
// ERROR_ACCESS_DENIED. Calls that need a right only for some of their work pass 0.
LSTATUS AccessKey(HKEY key, LPCSTR subKey, REGSAM rights, KeyAccess* access);
LSTATUS WalkPath(Connection& c, KeyId from, const std::vector<std::string_view>& parts, KeyId* found);
LSTATUS CreatePath(Connection& c, KeyId from, const std::vector<std::string_view>& parts, KeyId* made, bool* created);
HKEY NewHandle(const Connection& c, KeyId key, REGSAM sam);

// Value data as it is stored: strings end with their null, numbers have their size.
LSTATUS NormaliseValue(DWORD type, const BYTE* data, DWORD size, std::string* stored);
LSTATUS WriteValue(Connection& c, KeyId key, std::string_view name, DWORD type, const std::string& data);
LSTATUS ReadValue(Connection& c, KeyId key, std::string_view name, DWORD* type, std::string* data);
// Subkeys in name order; values with the default one first, then in the order they were made.
LSTATUS ListSubkeys(Connection& c, KeyId key, std::vector<std::pair<KeyId, std::string>>* children);
LSTATUS ListValues(Connection& c, KeyId key, std::vector<ValueRow>* values);

}  // namespace ondrel::registry
