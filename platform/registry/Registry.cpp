// The registry calls: handles to keys, paths below them, values, enumeration, transactions.
#include "platform/registry/Registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/registry/RegistryKeys.h"
#include "platform/registry/RegistryStore.h"

namespace ondrel::registry {

namespace {

// When this bit is in the requested rights, Rights drops the rest of the mask and stores
// KEY_ALL_ACCESS instead. No later check has to know about the bit.
constexpr REGSAM MaximumAllowed = 0x02000000;

// An opened key: the store it belongs to, its row, and what it may do.
struct OpenKey {
  std::string store;
  KeyId key;
  REGSAM sam;
};

// The mutex guards the map, not the entries. An OpenKey isn't changed once NewHandle has put it
// here, so a thread that copied the shared_ptr under the lock can read it after letting go.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<HKEY, std::shared_ptr<OpenKey>> open;
};
// Never destroyed: keys may be closed while the process exits.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

// Callers use the result as a truth value, so NoKey has to convert to false and the three root ids
// must not.
KeyId RootKey(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return ClassesRootKey;
  if (key == HKEY_CURRENT_USER) return CurrentUserKey;
  if (key == HKEY_LOCAL_MACHINE) return LocalMachineKey;
  return NoKey;
}

REGSAM Rights(REGSAM sam) { return (sam & MaximumAllowed) ? KEY_ALL_ACCESS : sam; }

LSTATUS ResolveHandle(HKEY key, KeyAccess* access) {
  LSTATUS status = ERROR_SUCCESS;
  Connection* c = Connection::ForThisThread(&status);
  if (!c) return status;
  access->connection = c;
  if (KeyId root = RootKey(key)) {
    access->key = root;
    access->sam = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  std::shared_ptr<OpenKey> open;
  {
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    auto found = table.open.find(key);
    if (found != table.open.end()) open = found->second;
  }
  if (!open) return ERROR_INVALID_HANDLE;
  if (open->store != c->Path())
    return Fail(ERROR_INVALID_HANDLE, "registry key opened in the store " + open->store + ", which is no longer in use");
  if (!KeyExists(*c, open->key, &status)) return status != ERROR_SUCCESS ? status : ERROR_KEY_DELETED;
  access->key = open->key;
  access->sam = open->sam;
  return ERROR_SUCCESS;
}

// The parts are views into subKey, not copies, so the caller's string has to outlive them.
LSTATUS SplitPath(LPCSTR subKey, std::vector<std::string_view>* parts) {
  parts->clear();
  // A null or empty path gives no parts and still succeeds. WalkPath and CreatePath then end at
  // the starting key, which is how a call addresses the handle's own key.
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::string_view rest(subKey);
  while (true) {
    std::size_t slash = rest.find('\\');
    std::string_view part = rest.substr(0, slash);
    // Leading, doubled and trailing backslashes all show up as an empty part. For "a\\" the first
    // round takes "a" and leaves an empty rest, which the second round refuses here.
    if (part.empty() || part.size() > RegistryMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts->push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // This limits the given path by itself. CreatePath also counts the depth of the key it starts
  // from.
  if (parts->size() > RegistryMaxDepth) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS AccessKey(HKEY key, LPCSTR subKey, REGSAM rights, KeyAccess* access) {
  ClearError();
  if (LSTATUS status = SplitPath(subKey, &access->path); status != ERROR_SUCCESS) return status;
  if (LSTATUS status = ResolveHandle(key, access); status != ERROR_SUCCESS) return status;
  return (access->sam & rights) == rights ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// *found is written only when the whole path exists. With no parts the result is from itself, and
// its existence isn't checked here.
LSTATUS WalkPath(Connection& c, KeyId from, const std::vector<std::string_view>& parts, KeyId* found) {
  KeyId at = from;
  for (std::string_view part : parts) {
    LSTATUS status = ERROR_SUCCESS;
    at = FindChild(c, at, part, &status);
    if (status != ERROR_SUCCESS) return status;
    if (at == NoKey) return ERROR_FILE_NOT_FOUND;
  }
  *found = at;
  return ERROR_SUCCESS;
}

LSTATUS CreatePath(Connection& c, KeyId from, const std::vector<std::string_view>& parts, KeyId* made,
                   bool* created) {
  *created = false;
  KeyId at = from;
  std::size_t index = 0;
  // First follow the part of the path that exists. When the loop stops early, at is the deepest
  // existing key and index the first missing name, which is where creation starts.
  for (; index < parts.size(); ++index) {
    LSTATUS status = ERROR_SUCCESS;
    KeyId next = FindChild(c, at, parts[index], &status);
    if (status != ERROR_SUCCESS) return status;
    if (next == NoKey) break;
    at = next;
  }
  if (index < parts.size()) {
    DWORD depth = 0;
    LSTATUS status = KeyDepth(c, at, &depth);
    if (status != ERROR_SUCCESS) return status;
    // Checked before the first insert, so a path that is too deep creates nothing. If at has depth
    // 3 and two names are missing, 5 is compared with RegistryMaxDepth.
    if (depth + (parts.size() - index) > RegistryMaxDepth) return ERROR_INVALID_PARAMETER;
    for (; index < parts.size(); ++index) {
      // A failure here can come after some of the missing keys were made, so callers should run
      // this inside a write scope and pass the status to its Finish.
      at = CreateChild(c, at, parts[index], &status);
      if (status != ERROR_SUCCESS) return status;
    }
    *created = true;
  }
  *made = at;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const Connection& c, KeyId key, REGSAM sam) {
  auto open = std::make_shared<OpenKey>(OpenKey{c.Path(), key, Rights(sam)});
  // The entry's own address is the handle, which makes it unique for as long as the table holds
  // the entry. Moving the shared_ptr into the map doesn't move the OpenKey, so the address stays
  // right.
  HKEY handle = reinterpret_cast<HKEY>(open.get());
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  table.open.emplace(handle, std::move(open));
  return handle;
}

// Brings the data into the form the readers count on: RegGetValueString, for one, reads a string
// up to its null. *stored may already have been changed when an error is returned.
LSTATUS NormaliseValue(DWORD type, const BYTE* data, DWORD size, std::string* stored) {
  if (size > RegistryMaxValueSize) return ERROR_INVALID_PARAMETER;
  if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
  stored->assign(reinterpret_cast<const char*>(data), size);
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // The two bytes "ab" are stored as three. Data that already ends with a null is kept as it
      // is.
      if (stored->empty() || stored->back() != '\0') stored->push_back('\0');
      break;
    case REG_MULTI_SZ:
      // Every string ends with a null, and an empty string ends the list.
      if (stored->empty()) {
        stored->push_back('\0');
      } else {
        if (stored->back() != '\0') stored->push_back('\0');
        // The three bytes a, null, b first get a null after b. The byte before that null is b, not
        // a null, so a second one is added to end the list, making five. A list that already ends
        // in two nulls isn't changed.
        if (stored->size() >= 2 && (*stored)[stored->size() - 2] != '\0') stored->push_back('\0');
      }
      break;
    case REG_DWORD:
      if (size != 4) return ERROR_INVALID_PARAMETER;
      break;
    case REG_QWORD:
      if (size != 8) return ERROR_INVALID_PARAMETER;
      break;
    default:
      break;
  }
  return ERROR_SUCCESS;
}

// The conflict is found on the folded name, so names that fold alike share one row. Updating that
// row also keeps its id, and with it the value's place in the enumeration order.
LSTATUS WriteValue(Connection& c, KeyId key, std::string_view name, DWORD type, const std::string& data) {
  // A value written again keeps the name's first spelling.
  Statement s = c.Prepare(
      "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  if (!s) return ERROR_CANTWRITE;
  int rc = s.Bind(1, key).Bind(2, name).Bind(3, FoldName(name)).Bind(4, type).BindBlob(5, data.data(), data.size()).Step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : c.StatusFor(rc, "writing");
}

LSTATUS ReadValue(Connection& c, KeyId key, std::string_view name, DWORD* type, std::string* data) {
  Statement s = c.Prepare("SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
  if (!s) return ERROR_CANTREAD;
  int rc = s.Bind(1, key).Bind(2, FoldName(name)).Step();
  // The first step ends at once when no row matches, which means the value doesn't exist. *type
  // and *data are then left alone.
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return c.StatusFor(rc, "reading");
  *type = static_cast<DWORD>(s.Int(0));
  *data = s.Blob(1);
  return ERROR_SUCCESS;
}

// The list is filled while stepping, so after a failure it can hold the rows read so far. Use it
// only when the status is ERROR_SUCCESS.
LSTATUS ListSubkeys(Connection& c, KeyId key, std::vector<std::pair<KeyId, std::string>>* children) {
  children->clear();
  Statement s = c.Prepare("SELECT id, name FROM keys WHERE parent = ?1 ORDER BY folded");
  if (!s) return ERROR_CANTREAD;
  s.Bind(1, key);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) children->emplace_back(s.Int(0), s.Text(1));
  return rc == SQLITE_DONE ? ERROR_SUCCESS : c.StatusFor(rc, "reading");
}

LSTATUS ListValues(Connection& c, KeyId key, std::vector<ValueRow>* values) {
  values->clear();
  // RegEnumValue sorts by the same expression. Change both together, or positions in this list and
  // its indexes will no longer agree.
  Statement s = c.Prepare("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded != '', id");
  if (!s) return ERROR_CANTREAD;
  s.Bind(1, key);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) values->push_back({s.Text(0), static_cast<DWORD>(s.Int(1)), s.Blob(2)});
  return rc == SQLITE_DONE ? ERROR_SUCCESS : c.StatusFor(rc, "reading");
}

namespace {

// Copies text into a caller's buffer of *length bytes; *length becomes the text's length.
LSTATUS CopyName(const std::string& text, LPSTR buffer, DWORD* length) {
  if (!buffer || !length) return ERROR_INVALID_PARAMETER;
  // The buffer needs room for the null, but the length reported back leaves it out. For "abc" a
  // *length of 3 fails and comes back as 3, while a buffer of 4 succeeds and also reports 3. A
  // retry must therefore add one.
  if (*length < text.size() + 1) {
    *length = static_cast<DWORD>(text.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *length = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

// Copies value data: with no buffer only the size; a short buffer is ERROR_MORE_DATA.
LSTATUS CopyData(const std::string& data, BYTE* buffer, DWORD* size) {
  // Having neither buffer nor size is fine: the caller may want just the type, or only to know
  // that the value exists.
  if (!size) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(data.size());
  if (!buffer) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // The size is that of the stored bytes, so for strings it includes the null, unlike the lengths
  // from CopyName. No null is added here, because NormaliseValue has already put it into the data.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace ondrel::registry

using namespace ondrel::registry;

LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM sam, const void*, PHKEY result,
                       DWORD* disposition) {
  ClearError();
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyAccess base;
  if (LSTATUS status = AccessKey(key, subKey, 0, &base); status != ERROR_SUCCESS) return status;
  Connection* c = base.connection;
  WriteScope write(*c);
  if (write.Status() != ERROR_SUCCESS) return write.Status();
  // Checked again under the write lock: another process may have deleted the key meanwhile.
  LSTATUS status = ERROR_SUCCESS;
  if (!KeyExists(*c, base.key, &status)) return write.Finish(status != ERROR_SUCCESS ? status : ERROR_KEY_DELETED);
  KeyId made = NoKey;
  bool created = false;
  status = CreatePath(*c, base.key, base.path, &made, &created);
  if (status == ERROR_SUCCESS && created && !(base.sam & KEY_CREATE_SUB_KEY)) status = ERROR_ACCESS_DENIED;
  status = write.Finish(status);
  if (status != ERROR_SUCCESS) return status;
  *result = NewHandle(*c, made, sam);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM sam, PHKEY result) {
  ClearError();
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyAccess base;
  if (LSTATUS status = AccessKey(key, subKey, 0, &base); status != ERROR_SUCCESS) return status;
  Connection* c = base.connection;
  KeyId found = NoKey;
  if (LSTATUS status = WalkPath(*c, base.key, base.path, &found); status != ERROR_SUCCESS) return status;
  *result = NewHandle(*c, found, sam);
  return ERROR_SUCCESS;
}

// Closing a root does nothing, since roots have no entry to erase. For other handles a second
// close finds no entry and returns ERROR_INVALID_HANDLE. A call in progress on another thread
// keeps its own reference to the entry.
LSTATUS RegCloseKey(HKEY key) {
  if (RootKey(key)) return ERROR_SUCCESS;
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  return table.open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace {

// Deletes subKey of key: with everything below it (tree) or only when it has no subkeys.
LSTATUS DeleteKeyAt(HKEY key, LPCSTR subKey, bool tree) {
  KeyAccess base;
  if (LSTATUS status = AccessKey(key, subKey, 0, &base); status != ERROR_SUCCESS) return status;
  Connection* c = base.connection;
  WriteScope write(*c);
  if (write.Status() != ERROR_SUCCESS) return write.Status();
  KeyId target = NoKey;
  LSTATUS status = WalkPath(*c, base.key, base.path, &target);
  if (status != ERROR_SUCCESS) return write.Finish(status);
  if (base.path.empty() && tree) {
    // The key stays; what it holds goes.
    if (!(base.sam & KEY_SET_VALUE)) return write.Finish(ERROR_ACCESS_DENIED);
    return write.Finish(DeleteBelow(*c, target));
  }
  if (base.path.empty() && !(base.sam & DELETE)) return write.Finish(ERROR_ACCESS_DENIED);
  if (target <= LocalMachineKey) return write.Finish(ERROR_ACCESS_DENIED);
  if (!tree) {
    std::vector<std::pair<KeyId, std::string>> children;
    status = ListSubkeys(*c, target, &children);
    if (status == ERROR_SUCCESS && !children.empty()) status = ERROR_ACCESS_DENIED;
    if (status != ERROR_SUCCESS) return write.Finish(status);
  }
  return write.Finish(DeleteKeyRow(*c, target));
}

}  // namespace

LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey) { return DeleteKeyAt(key, subKey, false); }
LSTATUS RegDeleteTree(HKEY key, LPCSTR subKey) { return DeleteKeyAt(key, subKey, true); }

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD*, LPSTR, DWORD*, void*) {
  ClearError();
  if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
  KeyAccess ref;
  if (LSTATUS status = AccessKey(key, nullptr, KEY_ENUMERATE_SUB_KEYS, &ref); status != ERROR_SUCCESS) return status;
  Connection* c = ref.connection;
  Statement s = c->Prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
  if (!s) return ERROR_CANTREAD;
  int rc = s.Bind(1, ref.key).Bind(2, static_cast<std::int64_t>(index)).Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return c->StatusFor(rc, "reading");
  return CopyName(s.Text(0), name, nameLength);
}

LSTATUS RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values, DWORD* maxValueNameLength,
                        DWORD* maxValueLength) {
  KeyAccess ref;
  if (LSTATUS status = AccessKey(key, nullptr, KEY_QUERY_VALUE, &ref); status != ERROR_SUCCESS) return status;
  Connection* c = ref.connection;
  ReadScope read(*c);
  if (read.Status() != ERROR_SUCCESS) return read.Status();
  {
    Statement s = c->Prepare("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
    if (!s) return ERROR_CANTREAD;
    int rc = s.Bind(1, ref.key).Step();
    if (rc != SQLITE_ROW) return c->StatusFor(rc, "reading");
    if (subKeys) *subKeys = static_cast<DWORD>(s.Int(0));
    if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(s.Int(1));
  }
  Statement s = c->Prepare(
      "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0) "
      "FROM vals WHERE key = ?1");
  if (!s) return ERROR_CANTREAD;
  int rc = s.Bind(1, ref.key).Step();
  if (rc != SQLITE_ROW) return c->StatusFor(rc, "reading");
  if (values) *values = static_cast<DWORD>(s.Int(0));
  if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(s.Int(1));
  if (maxValueLength) *maxValueLength = static_cast<DWORD>(s.Int(2));
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  ClearError();
  std::string_view name = valueName ? valueName : "";
  if (name.size() > RegistryMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  std::string stored;
  if (LSTATUS status = NormaliseValue(type, data, size, &stored); status != ERROR_SUCCESS) return status;
  KeyAccess ref;
  if (LSTATUS status = AccessKey(key, nullptr, KEY_SET_VALUE, &ref); status != ERROR_SUCCESS) return status;
  Connection* c = ref.connection;
  WriteScope write(*c);
  if (write.Status() != ERROR_SUCCESS) return write.Status();
  LSTATUS status = ERROR_SUCCESS;
  if (!KeyExists(*c, ref.key, &status)) return write.Finish(status != ERROR_SUCCESS ? status : ERROR_KEY_DELETED);
  return write.Finish(WriteValue(*c, ref.key, name, type, stored));
}

LSTATUS RegQueryValueEx(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  ClearError();
  if (data && !size) return ERROR_INVALID_PARAMETER;
  KeyAccess ref;
  if (LSTATUS status = AccessKey(key, nullptr, KEY_QUERY_VALUE, &ref); status != ERROR_SUCCESS) return status;
  Connection* c = ref.connection;
  DWORD foundType = REG_NONE;
  std::string stored;
  if (LSTATUS status = ReadValue(*c, ref.key, valueName ? valueName : "", &foundType, &stored); status != ERROR_SUCCESS)
    return status;
  if (type) *type = foundType;
  return CopyData(stored, data, size);
}

LSTATUS RegDeleteValue(HKEY key, LPCSTR valueName) {
  KeyAccess ref;
  if (LSTATUS status = AccessKey(key, nullptr, KEY_SET_VALUE, &ref); status != ERROR_SUCCESS) return status;
  Connection* c = ref.connection;
  WriteScope write(*c);
  if (write.Status() != ERROR_SUCCESS) return write.Status();
  Statement s = c->Prepare("DELETE FROM vals WHERE key = ?1 AND folded = ?2");
  if (!s) return write.Finish(ERROR_CANTWRITE);
  int rc = s.Bind(1, ref.key).Bind(2, FoldName(valueName ? valueName : "")).Step();
  if (rc != SQLITE_DONE) return write.Finish(c->StatusFor(rc, "deleting"));
  return write.Finish(c->Changes() > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR valueName, DWORD* valueNameLength, DWORD*, DWORD* type, BYTE* data,
                     DWORD* dataLength) {
  ClearError();
  if (!valueName || !valueNameLength) return ERROR_INVALID_PARAMETER;
  if (data && !dataLength) return ERROR_INVALID_PARAMETER;
  KeyAccess ref;
  if (LSTATUS status = AccessKey(key, nullptr, KEY_QUERY_VALUE, &ref); status != ERROR_SUCCESS) return status;
  Connection* c = ref.connection;
  Statement s = c->Prepare(
      "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded != '', id LIMIT 1 OFFSET ?2");
  if (!s) return ERROR_CANTREAD;
  int rc = s.Bind(1, ref.key).Bind(2, static_cast<std::int64_t>(index)).Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return c->StatusFor(rc, "reading");
  LSTATUS status = CopyName(s.Text(0), valueName, valueNameLength);
  if (status != ERROR_SUCCESS) return status;
  if (type) *type = static_cast<DWORD>(s.Int(1));
  return CopyData(s.Blob(2), data, dataLength);
}

LSTATUS RegSetKeyValueString(HKEY key, LPCSTR subKey, LPCSTR valueName, const std::string& text) {
  // One transaction, so a new key never appears without its value.
  RegistryTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) return transaction.Status();
  HKEY target = nullptr;
  LSTATUS status = RegCreateKeyEx(key, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &target, nullptr);
  // Returning without Commit lets the transaction's destructor roll back, which also takes away a
  // key made by this call.
  if (status != ERROR_SUCCESS) return status;
  // The size includes the null that c_str() provides, so "ab" is passed as three bytes and
  // NormaliseValue has nothing to add.
  status = RegSetValueEx(target, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  RegCloseKey(target);
  if (status != ERROR_SUCCESS) return status;
  return transaction.Commit();
}

LSTATUS RegGetValueString(HKEY key, LPCSTR subKey, LPCSTR valueName, std::string* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  text->clear();
  KeyAccess base;
  if (LSTATUS status = AccessKey(key, subKey, KEY_QUERY_VALUE, &base); status != ERROR_SUCCESS) return status;
  Connection* c = base.connection;
  KeyId target = NoKey;
  if (LSTATUS status = WalkPath(*c, base.key, base.path, &target); status != ERROR_SUCCESS) return status;
  DWORD type = REG_NONE;
  std::string stored;
  if (LSTATUS status = ReadValue(*c, target, valueName ? valueName : "", &type, &stored); status != ERROR_SUCCESS)
    return status;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_BADKEY;
  text->assign(stored.c_str());  // up to the terminating null
  return ERROR_SUCCESS;
}

// Read this right after the failed call, since the next registry call may begin with ClearError.
std::string RegStoreErrorText() { return LastErrorText(); }
std::string RegStorePath() { return ResolveStorePath(); }

// ---- snapshots and transactions

RegistrySnapshot::RegistrySnapshot() : m_open(false) {
  LSTATUS status = ERROR_SUCCESS;
  Connection* c = Connection::ForThisThread(&status);
  // A store that cannot be used leaves the calls inside to report it.
  if (c) m_open = c->BeginRead() == ERROR_SUCCESS;
}

// The connection is looked up again for the thread running the destructor, so a snapshot must end
// on the thread that made it. m_open keeps EndRead paired with a BeginRead that succeeded.
RegistrySnapshot::~RegistrySnapshot() {
  if (!m_open) return;
  LSTATUS status = ERROR_SUCCESS;
  if (Connection* c = Connection::ForThisThread(&status)) c->EndRead();
}

RegistryTransaction::RegistryTransaction() : m_status(ERROR_SUCCESS), m_open(false), m_depth(0), m_connection(nullptr) {
  ClearError();
  Connection* c = Connection::ForThisThread(&m_status);
  if (!c) return;
  m_status = c->Begin();
  m_open = m_status == ERROR_SUCCESS;
  // The depth reached after Begin marks this transaction's level. If an outer one has 1 and this
  // one 2, the outer can't be committed until this one has ended and the depth is back at 1.
  m_depth = c->Depth();
  m_connection = c;
}

RegistryTransaction::~RegistryTransaction() { Rollback(); }

LSTATUS RegistryTransaction::Commit() {
  // Without an open transaction the reason for the failed start is returned. If the start did
  // succeed, the transaction has already been ended and the answer is ERROR_INVALID_HANDLE.
  if (!m_open) return m_status == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : m_status;
  m_open = false;
  auto* c = static_cast<Connection*>(m_connection);
  if (c->Depth() != m_depth) return ERROR_INVALID_HANDLE;  // not the innermost one of this thread
  return c->Commit();
}

// The destructor calls this too, so it must do nothing after a Commit or an earlier Rollback,
// which m_open takes care of. The depth test keeps it from rolling back a level that belongs to
// another transaction.
void RegistryTransaction::Rollback() {
  if (!m_open) return;
  m_open = false;
  auto* c = static_cast<Connection*>(m_connection);
  if (c->Depth() == m_depth) c->Rollback();
}
