// A registry store of the test's own: a fresh file in a new temporary folder, in force from
// construction to destruction, so no test ever reads or writes the user's registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

class TemporaryRegistry {
 public:
  TemporaryRegistry() {
    std::string pattern = ::testing::TempDir() + "ondrel-registry-XXXXXX";
    if (char* made = mkdtemp(pattern.data())) m_folder = made;
    EXPECT_FALSE(m_folder.empty()) << "no temporary folder";
    if (const char* previous = std::getenv(Variable)) m_previous = previous;
    Use(m_folder + "/registry.db");
  }
  ~TemporaryRegistry() {
    if (m_previous)
      setenv(Variable, m_previous->c_str(), 1);
    else
      unsetenv(Variable);
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }
  TemporaryRegistry(const TemporaryRegistry&) = delete;
  TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

  static constexpr const char* Variable = "ONDREL_REGISTRY";

  // The store file in force, and the folder it lives in (for more stores or damaged copies).
  const std::string& Path() const { return m_path; }
  const std::string& Folder() const { return m_folder; }
  // Puts another store file in force until the next call or destruction.
  void Use(const std::string& path) {
    m_path = path;
    setenv(Variable, path.c_str(), 1);
  }

 private:
  std::string m_folder;
  std::string m_path;
  std::optional<std::string> m_previous;
};
