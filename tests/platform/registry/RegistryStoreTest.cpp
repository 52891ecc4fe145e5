// The store file: made for the user alone, kept across processes, and when damaged or foreign
// refused with a clear error and left exactly as it was, never emptied or rewritten.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/registry/TemporaryRegistry.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

LSTATUS WriteSomething() { return RegSetKeyValueString(HKEY_CURRENT_USER, "Software\\Probe", "", "x"); }

// A registry store with a few hundred keys, so that it spans several pages.
void FillStore() {
  RegistryTransaction transaction;
  ASSERT_EQ(transaction.Status(), ERROR_SUCCESS);
  for (int i = 0; i < 300; ++i) {
    std::string path = "CLSID\\{" + std::to_string(i) + "}\\InprocServer32";
    ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, path.c_str(), "", std::string(40, 'p')), ERROR_SUCCESS);
  }
  ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
}

TEST(RegistryStore, EveryTestProcessStartsOnAStoreOfItsOwn) {
  // Set up before main for every test program, whatever the environment said.
  EXPECT_NE(RegStorePath().find("/ondrel-test-registry-"), std::string::npos) << RegStorePath();
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_NE(RegStorePath().rfind(std::string(home) + "/.local", 0), 0u);
  }
}

TEST(RegistryStore, NewStoreIsTheUsersAloneAndOutlivesTheProcess) {
  TemporaryRegistry store;
  // A child process writes; this one, which never touched the store, reads it afterwards.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(RegSetKeyValueString(HKEY_LOCAL_MACHINE, "Written\\ByChild", "Name", "child") == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string text;
  EXPECT_EQ(RegGetValueString(HKEY_LOCAL_MACHINE, "written\\bychild", "name", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "child");
  struct stat info{};
  ASSERT_EQ(stat(store.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RegistryStore, DefaultStoreLivesUnderTheDataFolder) {
  TemporaryRegistry store;
  unsetenv(TemporaryRegistry::Variable);
  const char* previous = std::getenv("XDG_DATA_HOME");
  std::string saved = previous ? previous : "";
  setenv("XDG_DATA_HOME", (store.Folder() + "/data").c_str(), 1);
  EXPECT_EQ(RegStorePath(), store.Folder() + "/data/ondrel/registry.db");
  // The folders are made on first use, for the user alone.
  EXPECT_EQ(WriteSomething(), ERROR_SUCCESS);
  struct stat info{};
  ASSERT_EQ(stat((store.Folder() + "/data/ondrel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(store.Folder() + "/data/ondrel/registry.db"));
  // A relative data folder is not one (the rule for the variable), so the home folder decides.
  setenv("XDG_DATA_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(RegStorePath(), std::string(home) + "/.local/share/ondrel/registry.db");
  }
  if (previous)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  store.Use(store.Path());
}

struct Damage {
  const char* name;
  std::function<void(const std::string& path)> apply;
  LSTATUS status;
  const char* words;  // what the error text says
};

class DamagedStore : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStore, IsAClearErrorAndLeftAsItWas) {
  TemporaryRegistry store;
  FillStore();
  const std::string path = store.Folder() + "/damaged.db";
  std::filesystem::copy_file(store.Path(), path);
  GetParam().apply(path);
  const std::string before = std::filesystem::is_regular_file(path) ? ReadFile(path) : std::string();
  store.Use(path);

  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), GetParam().status);
  const std::string text = RegStoreErrorText();
  EXPECT_NE(text.find(path), std::string::npos) << text;
  EXPECT_NE(text.find(GetParam().words), std::string::npos) << text;
  EXPECT_EQ(WriteSomething(), GetParam().status);
  RegistryTransaction transaction;
  EXPECT_EQ(transaction.Status(), GetParam().status);
  // Still refused on the next call, and the file is untouched by any of them.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), GetParam().status);
  if (std::filesystem::is_regular_file(path)) {
    EXPECT_EQ(ReadFile(path), before);
  }
}

void OverwriteFrom(const std::string& path, std::size_t offset, std::size_t count) {
  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), offset + count);
  for (std::size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(0xA5 ^ i);
  WriteFile(path, bytes);
}

// Swaps where the store finds its index of key names and its index of value names: every page
// stays sound, but the index of keys no longer agrees with the table, as after damage that
// leaves a page intact and wrong. Looked up through it, a key's children can be anything,
// itself or a root among them.
void SwapNameIndexes(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  auto rootPage = [&](const char* index) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, index, -1, SQLITE_STATIC);
    const int page = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return page;
  };
  const int keys = rootPage("keys_by_name"), vals = rootPage("vals_by_name");
  ASSERT_GT(keys, 0);
  ASSERT_GT(vals, 0);
  const std::string sql = "PRAGMA writable_schema = ON;"
                          "UPDATE sqlite_master SET rootpage = " + std::to_string(vals) + " WHERE name = 'keys_by_name';"
                          "UPDATE sqlite_master SET rootpage = " + std::to_string(keys) + " WHERE name = 'vals_by_name';";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedStore,
    ::testing::Values(
        Damage{"NotADatabase", [](const std::string& p) { WriteFile(p, std::string(8192, 'x')); }, ERROR_BADDB,
               "damaged"},
        Damage{"HeaderOverwritten", [](const std::string& p) { OverwriteFrom(p, 0, 100); }, ERROR_BADDB, "damaged"},
        Damage{"PagesOverwritten", [](const std::string& p) { OverwriteFrom(p, 4096 * 2, 4096 * 3); }, ERROR_BADDB,
               "damaged"},
        Damage{"IndexDisagreesWithItsTable", SwapNameIndexes, ERROR_BADDB, "damaged"},
        Damage{"Truncated",
               [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2); },
               ERROR_BADDB, "damaged"},
        Damage{"SomeoneElsesDatabase",
               [](const std::string& p) {
                 std::filesystem::remove(p);
                 sqlite3* db = nullptr;
                 ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
                 ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('a');", nullptr,
                                        nullptr, nullptr),
                           SQLITE_OK);
                 sqlite3_close(db);
               },
               ERROR_BADDB, "not a registry store"},
        Damage{"NewerFormat",
               [](const std::string& p) {
                 sqlite3* db = nullptr;
                 ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
                 ASSERT_EQ(sqlite3_exec(db, "UPDATE registry_format SET value = '7'", nullptr, nullptr, nullptr),
                           SQLITE_OK);
                 sqlite3_close(db);
               },
               ERROR_BADDB, "format '7'"},
        Damage{"AFolderInItsPlace",
               [](const std::string& p) {
                 std::filesystem::remove(p);
                 std::filesystem::create_directory(p);
               },
               ERROR_CANTOPEN, "cannot be opened"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(RegistryStore, LookingIntoAStoreNeverWrittenMakesNoFile) {
  TemporaryRegistry store;
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD subKeys = 9;
  EXPECT_EQ(RegQueryInfoKey(HKEY_CURRENT_USER, &subKeys, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  {
    RegistrySnapshot snapshot;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_FALSE(std::filesystem::exists(store.Path()));
  // Another process makes it: this one sees what it wrote on its next look.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(WriteSomething() == ERROR_SUCCESS ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text;
  EXPECT_EQ(RegGetValueString(HKEY_CURRENT_USER, "Software\\Probe", "", &text), ERROR_SUCCESS);
  // And this process's first change makes the file in a folder of its own.
  store.Use(store.Folder() + "/later.db");
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(store.Path()));
  EXPECT_EQ(WriteSomething(), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(store.Path()));
  // A file that cannot be made is an error on the change, and nothing else is harmed.
  store.Use(store.Folder() + "/no/such/folder/registry.db");
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WriteSomething(), ERROR_CANTOPEN);
  EXPECT_NE(RegStoreErrorText().find("no/such/folder"), std::string::npos) << RegStoreErrorText();
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryStore, AnEmptyFileBecomesAnEmptyStore) {
  TemporaryRegistry store;
  WriteFile(store.Path(), "");
  EXPECT_EQ(WriteSomething(), ERROR_SUCCESS);
  EXPECT_TRUE(RegStoreErrorText().empty());
  std::string text;
  EXPECT_EQ(RegGetValueString(HKEY_CURRENT_USER, "Software\\Probe", "", &text), ERROR_SUCCESS);
}

TEST(RegistryStore, RepairedStoreIsUsedAgain) {
  TemporaryRegistry store;
  ASSERT_EQ(WriteSomething(), ERROR_SUCCESS);
  const std::string good = ReadFile(store.Path());
  const std::string path = store.Folder() + "/flaky.db";
  WriteFile(path, std::string(4096, 'x'));
  store.Use(path);
  EXPECT_EQ(WriteSomething(), ERROR_BADDB);
  // Once the user puts a good file back, the same process uses it.
  WriteFile(path, good);
  std::string text;
  EXPECT_EQ(RegGetValueString(HKEY_CURRENT_USER, "Software\\Probe", "", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "x");
}

}  // namespace
