#include "platform/registry/RegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ondrel::registry {

namespace {

constexpr const char* StoreVariable = "ONDREL_REGISTRY";
constexpr const char* StoreFormat = "1";

thread_local std::string t_error;
thread_local std::unique_ptr<Connection> t_connection;

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// Makes each missing folder of path's parent, readable by the user alone.
void MakeParentFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

std::string ResolveStorePath() {
  if (const char* explicitPath = std::getenv(StoreVariable); explicitPath && *explicitPath) return explicitPath;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    data = xdg;
  } else {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    data = home + "/.local/share";
  }
  return data + "/ondrel/registry.db";
}

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& ch : folded)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return folded;
}

void ClearError() { t_error.clear(); }
LSTATUS Fail(LSTATUS status, std::string text) {
  t_error = std::move(text);
  return status;
}
const std::string& LastErrorText() { return t_error; }

// ---- statements

Statement::~Statement() {
  if (!m_stmt) return;
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}
Statement& Statement::Bind(int index, std::string_view text) {
  if (m_stmt) sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
  // A zero-length blob still binds as a blob, not as null.
  if (m_stmt) sqlite3_bind_blob64(m_stmt, index, size ? data : "", size, SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::BindNull(int index) {
  if (m_stmt) sqlite3_bind_null(m_stmt, index);
  return *this;
}

int Statement::Step() {
  if (!m_stmt) return SQLITE_ERROR;
  int rc = sqlite3_step(m_stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) m_connection.StatusFor(rc, "reading or writing");
  return rc;
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
std::string Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}
std::string Statement::Blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}
bool Statement::IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

// ---- the connection

Connection* Connection::ForThisThread(LSTATUS* status) {
  *status = ERROR_SUCCESS;
  std::string path = ResolveStorePath();
  if (path.empty()) {
    *status = Fail(ERROR_CANTOPEN, "registry store: no home folder to keep it in (set ONDREL_REGISTRY)");
    return nullptr;
  }
  if (t_connection && t_connection->m_process != ::getpid()) {
    // Inherited through fork: SQLite's locks belong to the parent, and closing the copy could
    // disturb them. The copy is abandoned, not closed.
    (void)t_connection.release();
  }
  // A connection whose file could not be made when a change began is given up.
  if (t_connection && !t_connection->m_db) t_connection.reset();
  if (t_connection && t_connection->m_standIn && t_connection->m_depth == 0 && t_connection->m_readDepth == 0) {
    // Another process may have made the file meanwhile: from now on it is what is read.
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0) t_connection.reset();
  }
  if (t_connection && t_connection->m_path != path) {
    // The store changed under an open transaction: that transaction cannot follow it.
    if (t_connection->m_depth > 0) {
      *status = Fail(ERROR_BUSY, "registry store: changed while a transaction on " + t_connection->m_path + " is open");
      return nullptr;
    }
    t_connection.reset();
  }
  if (!t_connection) {
    std::unique_ptr<Connection> fresh(new Connection(path));
    *status = fresh->Open(false);
    if (*status != ERROR_SUCCESS) return nullptr;  // tried again on the next call
    t_connection = std::move(fresh);
  }
  return t_connection.get();
}

Connection::Connection(std::string path) : m_path(std::move(path)), m_process(::getpid()) {}

Connection::~Connection() { Close(); }

LSTATUS Connection::StatusFor(int rc, std::string_view doing) {
  const int primary = rc & 0xFF;
  const char* message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
  std::string where = "registry store " + m_path + ": ";
  switch (primary) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return Fail(ERROR_BADDB, where + "damaged (" + message + "); it was left as it is");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Fail(ERROR_BUSY, where + "busy: another writer kept it locked");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Fail(ERROR_ACCESS_DENIED, where + "cannot be written (" + message + ")");
    case SQLITE_CANTOPEN:
      return Fail(ERROR_CANTOPEN, where + "cannot be opened (" + message + ")");
    case SQLITE_NOMEM:
      return Fail(ERROR_OUTOFMEMORY, where + "out of memory");
    case SQLITE_FULL:
    case SQLITE_IOERR:
      return Fail(ERROR_CANTWRITE, where + std::string(doing) + " failed (" + message + ")");
    default:
      return Fail(ERROR_CANTREAD, where + std::string(doing) + " failed (" + message + ")");
  }
}

void Connection::Close() {
  for (auto& [sql, stmt] : m_statements) sqlite3_finalize(stmt);
  m_statements.clear();
  if (m_db) sqlite3_close_v2(m_db);
  m_db = nullptr;
  m_readOpen = false;
  m_standIn = false;
}

LSTATUS Connection::Open(bool create) {
  // A new file is the user's alone; SQLite would otherwise make it readable by everyone.
  struct stat info{};
  if (::stat(m_path.c_str(), &info) != 0 && errno == ENOENT) {
    if (!create) {
      // Nothing was ever registered: an empty registry is read from memory, and the file is made
      // by the first change, not by a look.
      int rc = sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc != SQLITE_OK) return StatusFor(rc, "opening");
      m_standIn = true;
      return MakeSchema();
    }
    // The default place is made when missing; a path given in the variable is taken as it is.
    const char* explicitPath = std::getenv(StoreVariable);
    if (!explicitPath || !*explicitPath) MakeParentFolders(m_path);
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  int rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    return Fail(ERROR_CANTOPEN, "registry store " + m_path + ": cannot be opened (" + message + ")");
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, RegistryBusyTimeoutMs);
  // Each commit reaches the disk before it counts: registration is rare, losing it is not.
  rc = sqlite3_exec(m_db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return StatusFor(rc, "opening");
  return CheckSchema();
}

LSTATUS Connection::CheckSchema() {
  // Reading the table list is the first read of the file: a file that is not a database, or
  // whose first pages are damaged, fails here.
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(m_db, "SELECT count(*), sum(name = 'registry_format') FROM sqlite_master", -1, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) return StatusFor(rc, "reading");
  rc = sqlite3_step(stmt);
  std::int64_t tables = sqlite3_column_int64(stmt, 0);
  bool ours = sqlite3_column_int64(stmt, 1) > 0;
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) return StatusFor(rc, "reading");
  if (tables == 0) return MakeSchema();
  if (!ours)
    return Fail(ERROR_BADDB, "registry store " + m_path + ": not a registry store (a database of something else)");

  rc = sqlite3_prepare_v2(m_db, "SELECT value FROM registry_format WHERE name = 'format'", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return StatusFor(rc, "reading");
  rc = sqlite3_step(stmt);
  std::string format = rc == SQLITE_ROW && sqlite3_column_text(stmt, 0)
                           ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                           : "";
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusFor(rc, "reading");
  if (format != StoreFormat)
    return Fail(ERROR_BADDB, "registry store " + m_path + ": format '" + format + "' is not one this version reads");

  // A look over every page, so damage inside the file is found now rather than as a missing key
  // later. The full check, not the quick one: it also proves each index agrees with its table,
  // and an index of keys that disagrees could lead a walk down the tree round in a loop. The
  // store is small; this costs well under a millisecond.
  rc = sqlite3_prepare_v2(m_db, "PRAGMA integrity_check", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return StatusFor(rc, "checking");
  rc = sqlite3_step(stmt);
  std::string verdict = rc == SQLITE_ROW && sqlite3_column_text(stmt, 0)
                            ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                            : "";
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) return StatusFor(rc, "checking");
  if (verdict != "ok") return Fail(ERROR_BADDB, "registry store " + m_path + ": damaged (" + verdict + ")");

  // The roots must be there for anything to make sense.
  rc = sqlite3_prepare_v2(m_db, "SELECT count(*) FROM keys WHERE id IN (1, 2, 3) AND parent IS NULL", -1, &stmt,
                          nullptr);
  if (rc != SQLITE_OK) return StatusFor(rc, "reading");
  rc = sqlite3_step(stmt);
  std::int64_t roots = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) return StatusFor(rc, "reading");
  if (roots != 3) return Fail(ERROR_BADDB, "registry store " + m_path + ": damaged (its root keys are missing)");
  return ERROR_SUCCESS;
}

LSTATUS Connection::MakeSchema() {
  // Two processes may find the same empty file: the write lock decides, and the second one
  // finds the schema made.
  int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return StatusFor(rc, "creating");
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
  std::int64_t tables = -1;
  if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) tables = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  if (tables != 0) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (tables < 0) return StatusFor(rc == SQLITE_OK ? SQLITE_ERROR : rc, "creating");
    return CheckSchema();
  }
  rc = sqlite3_exec(m_db,
                    "CREATE TABLE registry_format(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                    "INSERT INTO registry_format VALUES('format', '1');"
                    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                    "  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
                    "  name TEXT NOT NULL, folded TEXT NOT NULL);"
                    "CREATE UNIQUE INDEX keys_by_name ON keys(parent, folded);"
                    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                    "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
                    "  name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
                    "CREATE UNIQUE INDEX vals_by_name ON vals(key, folded);"
                    "INSERT INTO keys(id, parent, name, folded) VALUES"
                    "  (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
                    "  (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
                    "  (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');"
                    "COMMIT;",
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    LSTATUS status = StatusFor(rc, "creating");
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }
  return ERROR_SUCCESS;
}

Statement Connection::Prepare(const char* sql) {
  auto found = m_statements.find(sql);
  if (found != m_statements.end()) return Statement(*this, found->second);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    StatusFor(rc, "preparing");
    return Statement(*this, nullptr);
  }
  m_statements.emplace(sql, stmt);
  return Statement(*this, stmt);
}

int Connection::Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

LSTATUS Connection::Begin() {
  if (m_standIn && m_depth == 0) {
    // The first change makes the file.
    Close();
    if (LSTATUS status = Open(true); status != ERROR_SUCCESS) {
      Close();
      return status;
    }
  }
  std::string sql = m_depth == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT level" + std::to_string(m_depth);
  // A read in progress on this thread cannot take the write lock; it has nothing to lose by
  // ending first.
  if (m_depth == 0 && m_readOpen) {
    Exec("COMMIT");
    m_readOpen = false;
  }
  int rc = Exec(sql.c_str());
  if (rc != SQLITE_OK) return StatusFor(rc, "beginning a change");
  ++m_depth;
  return ERROR_SUCCESS;
}

LSTATUS Connection::Commit() {
  if (m_depth == 0) return ERROR_SUCCESS;
  if (m_depth > 1) {
    --m_depth;
    std::string sql = "RELEASE level" + std::to_string(m_depth);
    int rc = Exec(sql.c_str());
    return rc == SQLITE_OK ? ERROR_SUCCESS : StatusFor(rc, "keeping a change");
  }
  int rc = Exec("COMMIT");
  if (rc != SQLITE_OK) {
    // A commit that could not finish leaves the transaction open: end it, so nothing of it stays.
    LSTATUS status = StatusFor(rc, "committing");
    Exec("ROLLBACK");
    m_depth = 0;
    return status;
  }
  m_depth = 0;
  return ERROR_SUCCESS;
}

void Connection::Rollback() {
  if (m_depth == 0) return;
  --m_depth;
  if (m_depth == 0) {
    Exec("ROLLBACK");
    return;
  }
  std::string level = "level" + std::to_string(m_depth);
  Exec(("ROLLBACK TO " + level).c_str());
  Exec(("RELEASE " + level).c_str());
}

LSTATUS Connection::BeginRead() {
  if (m_depth > 0 || m_readOpen) {
    ++m_readDepth;
    return ERROR_SUCCESS;
  }
  int rc = Exec("BEGIN");
  if (rc != SQLITE_OK) return StatusFor(rc, "reading");
  m_readOpen = true;
  ++m_readDepth;
  return ERROR_SUCCESS;
}

void Connection::EndRead() {
  if (m_readDepth == 0) return;
  if (--m_readDepth == 0 && m_readOpen) {
    Exec("COMMIT");
    m_readOpen = false;
  }
}

// ---- the tree

bool KeyExists(Connection& c, KeyId key, LSTATUS* status) {
  Statement s = c.Prepare("SELECT 1 FROM keys WHERE id = ?1");
  if (!s) {
    *status = ERROR_CANTREAD;
    return false;
  }
  int rc = s.Bind(1, key).Step();
  *status = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : c.StatusFor(rc, "reading");
  return rc == SQLITE_ROW;
}

KeyId FindChild(Connection& c, KeyId parent, std::string_view name, LSTATUS* status) {
  Statement s = c.Prepare("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  if (!s) {
    *status = ERROR_CANTREAD;
    return NoKey;
  }
  int rc = s.Bind(1, parent).Bind(2, FoldName(name)).Step();
  *status = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : c.StatusFor(rc, "reading");
  return rc == SQLITE_ROW ? s.Int(0) : NoKey;
}

KeyId CreateChild(Connection& c, KeyId parent, std::string_view name, LSTATUS* status) {
  Statement s = c.Prepare("INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3) RETURNING id");
  if (!s) {
    *status = ERROR_CANTWRITE;
    return NoKey;
  }
  int rc = s.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Step();
  if (rc != SQLITE_ROW) {
    *status = c.StatusFor(rc, "writing");
    return NoKey;
  }
  *status = ERROR_SUCCESS;
  return s.Int(0);
}

LSTATUS DeleteKeyRow(Connection& c, KeyId key) {
  Statement s = c.Prepare("DELETE FROM keys WHERE id = ?1 AND parent IS NOT NULL");
  if (!s) return ERROR_CANTWRITE;
  int rc = s.Bind(1, key).Step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : c.StatusFor(rc, "deleting");
}

LSTATUS DeleteBelow(Connection& c, KeyId key) {
  {
    Statement s = c.Prepare("DELETE FROM keys WHERE parent = ?1");
    if (!s) return ERROR_CANTWRITE;
    int rc = s.Bind(1, key).Step();
    if (rc != SQLITE_DONE) return c.StatusFor(rc, "deleting");
  }
  Statement s = c.Prepare("DELETE FROM vals WHERE key = ?1");
  if (!s) return ERROR_CANTWRITE;
  int rc = s.Bind(1, key).Step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : c.StatusFor(rc, "deleting");
}

namespace {

// Walks from key up to its root: the names on the way, nearest first.
LSTATUS Ancestry(Connection& c, KeyId key, std::vector<std::string>* names) {
  names->clear();
  for (DWORD guard = 0; key != NoKey; ++guard) {
    if (guard > RegistryMaxDepth + 1) return Fail(ERROR_BADDB, "registry store " + c.Path() + ": damaged (a loop of keys)");
    Statement s = c.Prepare("SELECT parent, name FROM keys WHERE id = ?1");
    if (!s) return ERROR_CANTREAD;
    int rc = s.Bind(1, key).Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return c.StatusFor(rc, "reading");
    names->push_back(s.Text(1));
    key = s.IsNull(0) ? NoKey : s.Int(0);
  }
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS KeyDepth(Connection& c, KeyId key, DWORD* depth) {
  std::vector<std::string> names;
  LSTATUS status = Ancestry(c, key, &names);
  *depth = names.empty() ? 0 : static_cast<DWORD>(names.size() - 1);
  return status;
}

LSTATUS KeyPath(Connection& c, KeyId key, std::string* path) {
  std::vector<std::string> names;
  LSTATUS status = Ancestry(c, key, &names);
  if (status != ERROR_SUCCESS) return status;
  path->clear();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path->empty()) path->push_back('\\');
    path->append(*it);
  }
  return ERROR_SUCCESS;
}

}  // namespace ondrel::registry
