// The steps of the registry calls that the registrar and the text export share: handles, paths
// and values on the calling thread's connection, without the calls' own transactions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/RegistryStore.h"

namespace ondrel::registry {

// What an open handle stands for.
struct KeyRef {
  KeyId key;
  REGSAM sam;
};

struct ValueRow {
  std::string name;
  DWORD type;
  std::string data;
};

// The calling thread's connection and the key a handle stands for; a deleted key is
// ERROR_KEY_DELETED, a handle of another store ERROR_INVALID_HANDLE.
LSTATUS ResolveHandle(HKEY key, Connection** connection, KeyRef* ref);
// Splits "a\\b\\c" into its components, refusing empty and overlong ones.
LSTATUS SplitPath(LPCSTR subKey, std::vector<std::string_view>* parts);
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
