// The registry's SQLite store: where the file is, one connection per thread to it, the schema,
// statements, transactions and the translation of SQLite's errors into registry statuses.
//
// Schema: keys(id, parent, name, folded) with the roots as keys 1 to 3 and no parent; values(id,
// key, name, folded, type, data). `folded` is the name with ASCII letters in lower case, which is
// what lookups compare; `name` keeps the case it was made with. Ids are never reused, so a handle
// to a deleted key can never land on a newer one. Deleting a key deletes everything below it
// (foreign keys with cascading deletes).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

namespace ondrel::registry {

using KeyId = std::int64_t;
constexpr KeyId NoKey = 0;

// The file the calling thread's next call uses (see the public header for the rule).
std::string ResolveStorePath();

// Folding for comparison: ASCII letters to lower case, every other byte as it is.
std::string FoldName(std::string_view name);

// The last failure's words, per thread.
void ClearError();
LSTATUS Fail(LSTATUS status, std::string text);
const std::string& LastErrorText();

class Connection;

// A prepared statement of a connection, reset when the holder lets go.
class Statement {
 public:
  Statement(Connection& connection, sqlite3_stmt* stmt) : m_connection(connection), m_stmt(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, const void* data, std::size_t size);
  Statement& BindNull(int index);
  // SQLITE_ROW, SQLITE_DONE, or the error (already recorded as the thread's error text).
  int Step();
  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  std::string Blob(int column) const;
  bool IsNull(int column) const;
  explicit operator bool() const { return m_stmt != nullptr; }

 private:
  Connection& m_connection;
  sqlite3_stmt* m_stmt;
};

class Connection {
 public:
  // The calling thread's connection to the store file in force, opened (and checked, and the
  // schema made in an empty file) when needed. Null with the thread's error set when the store
  // cannot be used.
  static Connection* ForThisThread(LSTATUS* status);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& Path() const { return m_path; }
  // A cached prepared statement; an empty one (error recorded) when SQLite refuses the text.
  Statement Prepare(const char* sql);
  // Runs statements without results; SQLITE_OK or the error.
  int Exec(const char* sql);
  // Rows changed by the last statement.
  int Changes() const { return sqlite3_changes(m_db); }

  // Registry status for an SQLite result, with the thread's error text naming the store.
  LSTATUS StatusFor(int sqliteResult, std::string_view doing);

  // Write transactions of this thread nest: the outermost begins immediately (taking the store's
  // write lock, waiting while another writer holds it), inner ones are savepoints.
  LSTATUS Begin();
  LSTATUS Commit();
  void Rollback();
  unsigned Depth() const { return m_depth; }

  // A read of several statements sees one state of the store.
  LSTATUS BeginRead();
  void EndRead();

 private:
  explicit Connection(std::string path);
  // Opens the file; one that does not exist is made when create is set, else read as an empty
  // registry held in memory (a stand-in) until the first change.
  LSTATUS Open(bool create);
  void Close();
  LSTATUS CheckSchema();
  LSTATUS MakeSchema();

  std::string m_path;
  int m_process;  // a connection never crosses a fork: the child opens its own
  sqlite3* m_db = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> m_statements;
  unsigned m_depth = 0;
  unsigned m_readDepth = 0;
  bool m_readOpen = false;
  bool m_standIn = false;
};

// A write of one call: joins the thread's transaction or makes one of its own; rolled back
// unless committed.
class WriteScope {
 public:
  explicit WriteScope(Connection& connection) : m_connection(connection), m_status(connection.Begin()) {}
  ~WriteScope() {
    if (m_status == ERROR_SUCCESS && !m_done) m_connection.Rollback();
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  LSTATUS Status() const { return m_status; }
  // Commits after a success; rolls back after a failure. Returns the call's result.
  LSTATUS Finish(LSTATUS result) {
    if (m_status != ERROR_SUCCESS) return m_status;
    m_done = true;
    if (result != ERROR_SUCCESS) {
      m_connection.Rollback();
      return result;
    }
    return m_connection.Commit();
  }

 private:
  Connection& m_connection;
  LSTATUS m_status;
  bool m_done = false;
};

class ReadScope {
 public:
  explicit ReadScope(Connection& connection) : m_connection(connection), m_status(connection.BeginRead()) {}
  ~ReadScope() {
    if (m_status == ERROR_SUCCESS) m_connection.EndRead();
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  LSTATUS Status() const { return m_status; }

 private:
  Connection& m_connection;
  LSTATUS m_status;
};

// ---- the tree, on a connection (callers hold the scopes they need)

constexpr KeyId ClassesRootKey = 1;
constexpr KeyId CurrentUserKey = 2;
constexpr KeyId LocalMachineKey = 3;

// Whether a key exists; an SQLite failure is reported in *status.
bool KeyExists(Connection& c, KeyId key, LSTATUS* status);
// The child of parent with that name (any case), or NoKey.
KeyId FindChild(Connection& c, KeyId parent, std::string_view name, LSTATUS* status);
KeyId CreateChild(Connection& c, KeyId parent, std::string_view name, LSTATUS* status);
LSTATUS DeleteKeyRow(Connection& c, KeyId key);
LSTATUS DeleteBelow(Connection& c, KeyId key);  // subkeys and values, the key stays
// Number of a key's components below its root, and the name of the key itself.
LSTATUS KeyDepth(Connection& c, KeyId key, DWORD* depth);
LSTATUS KeyPath(Connection& c, KeyId key, std::string* path);  // "HKEY_…\\a\\b"

}  // namespace ondrel::registry
