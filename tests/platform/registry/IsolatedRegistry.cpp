// Linked into every test program: the process starts on a registry store of its own, in a new
// temporary folder removed when it exits, so that no test, and no program a test starts, ever
// reads or writes the user's registry. Tests that need a store of their own on top of this use
// TemporaryRegistry.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class IsolatedRegistry {
 public:
  IsolatedRegistry() : m_process(getpid()) {
    // A test program started by another one (a death test's child, a helper it runs) shares the
    // store in force in its starter, which made it or a test's own; a store named in the
    // environment by anyone else is never used.
    if (std::getenv(StarterVariable) && std::getenv("ONDREL_REGISTRY")) return;
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + FolderPrefix + "XXXXXX";
    if (char* made = mkdtemp(pattern.data())) {
      m_folder = made;
      setenv("ONDREL_REGISTRY", (m_folder + "/registry.db").c_str(), 1);
      setenv(StarterVariable, m_folder.c_str(), 1);
    } else {
      // No folder for it: a store that cannot be opened, rather than the user's.
      setenv("ONDREL_REGISTRY", "/nonexistent/ondrel-test-registry/registry.db", 1);
    }
  }
  ~IsolatedRegistry() {
    if (m_folder.empty() || getpid() != m_process) return;  // a forked child leaves it to its parent
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

 private:
  static constexpr const char* FolderPrefix = "/ondrel-test-registry-";
  static constexpr const char* StarterVariable = "ONDREL_TEST_REGISTRY_FOLDER";
  pid_t m_process;
  std::string m_folder;
};

const IsolatedRegistry isolated;

}  // namespace
