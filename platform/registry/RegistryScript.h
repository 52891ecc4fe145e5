// Reading registry scripts into trees of lines (the grammar is described with the registrar).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"

namespace ondrel::registry {

struct ScriptLine {
  enum class Kind { Key, Value, Delete };
  enum class Flag { Plain, ForceRemove, NoRemove };
  Kind kind = Kind::Key;
  Flag flag = Flag::Plain;
  std::string name;
  bool hasValue = false;
  DWORD type = REG_NONE;
  std::string data;  // as stored: strings with their nulls, numbers little-endian
  std::vector<ScriptLine> children;
  int line = 0;      // where it stands in the script, for messages
};

struct ScriptTree {
  HKEY root;
  std::vector<ScriptLine> lines;
};

using Replacements = std::vector<std::pair<std::string, std::string>>;

// Deepest nesting of blocks a script may have.
constexpr int ScriptMaxDepth = 128;

// Reads a whole script; on failure *error says "line N: …" and nothing is returned.
bool ParseRegistryScript(std::string_view script, const Replacements& replacements, std::vector<ScriptTree>* trees,
                         std::string* error);

}  // namespace ondrel::registry
