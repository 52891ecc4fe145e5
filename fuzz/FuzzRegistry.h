// A registry store of the fuzz target's own: a new folder in memory-backed temporary space (or
// the temporary folder), named to the registry through ONDREL_REGISTRY before the first registry
// call and removed at exit, so no input ever reaches the user's registry.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzRegistryFolder {
 public:
  // The folder, made on first use.
  static const std::string& Path() {
    static const FuzzRegistryFolder folder;
    return folder.m_path;
  }
  // Puts a store file of the folder in force.
  static void Use(const std::string& file) { setenv("ONDREL_REGISTRY", file.c_str(), 1); }

 private:
  FuzzRegistryFolder() {
    // Stores are written with every commit synchronised: on memory-backed space that costs
    // nothing, so inputs run fast.
    const char* temporary = std::getenv("TMPDIR");
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : temporary && *temporary ? temporary : "/tmp";
    std::string pattern = base + "/ondrel-fuzz-registry-XXXXXX";
    if (!mkdtemp(pattern.data())) __builtin_trap();
    m_path = pattern;
    Use(m_path + "/registry.db");
  }
  ~FuzzRegistryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string m_path;
};
