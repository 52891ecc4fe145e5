// The registry: a tree of keys under three roots, each key holding named values and a default
// value (the value whose name is empty). Key and value names compare without regard to case
// (ASCII letters) and keep the case they were made with. Names and string data are UTF-8 here.
//
// The tree lives in one SQLite file per user, shared by every process of that user: the file
// named by the environment variable ONDREL_REGISTRY when it is set and not empty, otherwise
// "ondrel/registry.db" under the XDG data folder ($XDG_DATA_HOME, or ~/.local/share). A process
// follows the variable: when it changes, the next call uses the new file (keys opened before the
// change are then ERROR_INVALID_HANDLE). A store that cannot be opened or read is an error on
// every call (ERROR_BADDB for a damaged or foreign file, ERROR_CANTOPEN for one that cannot be
// opened or created), never an empty registry; RegStoreErrorText says why in words.
//
// Every call that changes the tree is one transaction of its own, unless the calling thread has
// a RegistryTransaction open, in which case it becomes part of that one. Writers of other
// threads and processes wait for it (up to RegistryBusyTimeoutMs, then ERROR_BUSY).
#pragma once

#include <string>

#include "platform/Status.h"  // HRESULT_FROM_WIN32 carries these codes as statuses
#include "platform/WinTypes.h"

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY*;

// Status codes of the registry calls (the platform's system error numbers; HRESULT_FROM_WIN32
// turns them into statuses).
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_BUSY = 170;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_BADDB = 1009;
constexpr LSTATUS ERROR_BADKEY = 1010;
constexpr LSTATUS ERROR_CANTOPEN = 1011;
constexpr LSTATUS ERROR_CANTREAD = 1012;
constexpr LSTATUS ERROR_CANTWRITE = 1013;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// The predefined roots. They are always open; closing one does nothing.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000002u));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;         // UTF-8 text with its terminating null
constexpr DWORD REG_EXPAND_SZ = 2;  // the same, holding %NAME% references
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;      // 32-bit little-endian
constexpr DWORD REG_MULTI_SZ = 7;   // null-terminated strings, then one more null
constexpr DWORD REG_QWORD = 11;     // 64-bit little-endian

// Access rights of an opened key. A key opened without a right refuses the calls that need it
// with ERROR_ACCESS_DENIED.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted and ignored: one view only
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Limits: longer names are ERROR_INVALID_PARAMETER, as is an empty component in a path
// ("a\\\\b", a leading or trailing backslash). Value data may be at most RegistryMaxValueSize.
constexpr DWORD RegistryMaxKeyNameLength = 255;      // bytes of one path component
constexpr DWORD RegistryMaxValueNameLength = 16383;  // bytes
constexpr DWORD RegistryMaxValueSize = 1u << 20;
constexpr DWORD RegistryMaxDepth = 512;              // components below a root
constexpr int RegistryBusyTimeoutMs = 10000;

// ---- keys

// Creates subKey (a path, "a\\b\\c") below key, with every missing key on the way, or opens it
// when it exists. An empty or null subKey opens key itself again. disposition, when given, says
// which happened. The reserved, class, options and security arguments are ignored.
LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM sam,
                       const void* security, PHKEY result, DWORD* disposition);
// Opens an existing key: ERROR_FILE_NOT_FOUND when any part of the path is missing.
LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some), with its values.
LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey);
// Deletes subKey with everything below it; a null or empty subKey deletes key's subkeys and
// values but keeps key. A root itself is never deleted (ERROR_ACCESS_DENIED).
LSTATUS RegDeleteTree(HKEY key, LPCSTR subKey);

// Enumerates subkeys in name order (case-insensitively): ERROR_NO_MORE_ITEMS past the last.
// nameLength is in: the buffer's size in bytes; out: the name's length without its null. A
// buffer too small is ERROR_MORE_DATA. The class and time arguments are left untouched.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD* reserved, LPSTR keyClass,
                     DWORD* classLength, void* lastWriteTime);
// Counts and longest lengths (bytes, without nulls) of a key's subkey names, value names and
// value data; any out-parameter may be null.
LSTATUS RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values, DWORD* maxValueNameLength,
                        DWORD* maxValueLength);

// ---- values

// A null or empty valueName is the key's default value. REG_SZ and REG_EXPAND_SZ data without a
// terminating null get one; REG_DWORD needs 4 bytes and REG_QWORD 8.
LSTATUS RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Reads a value: with data null, only its type and size; with a buffer too small, ERROR_MORE_DATA
// and the size it needs. ERROR_FILE_NOT_FOUND when the value does not exist.
LSTATUS RegQueryValueEx(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegDeleteValue(HKEY key, LPCSTR valueName);
// Enumerates values: the default value first, then the others in the order they were made.
LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR valueName, DWORD* valueNameLength, DWORD* reserved, DWORD* type,
                     BYTE* data, DWORD* dataLength);

// Convenience for the common string case: sets a REG_SZ value of subKey (created when missing).
LSTATUS RegSetKeyValueString(HKEY key, LPCSTR subKey, LPCSTR valueName, const std::string& text);
// Reads a REG_SZ or REG_EXPAND_SZ value of subKey as text; ERROR_BADKEY when it is of another
// type (or its data is not text).
LSTATUS RegGetValueString(HKEY key, LPCSTR subKey, LPCSTR valueName, std::string* text);

// ---- the store

// Why the last failing call of this thread failed, in words (empty after a success): names the
// store file and what is wrong with it.
std::string RegStoreErrorText();
// The store file the next call will use.
std::string RegStorePath();

// Reads of the calling thread while it lives see one state of the store, taken once: a lookup of
// several keys is consistent, and cheaper than one look at the store per call. Writers of other
// processes may wait for it to end; keep it short. Inside a RegistryTransaction it does nothing.
class RegistrySnapshot {
 public:
  RegistrySnapshot();
  ~RegistrySnapshot();
  RegistrySnapshot(const RegistrySnapshot&) = delete;
  RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

 private:
  bool m_open;
};

// A transaction of the calling thread over the whole store: every change made while it is open
// is kept together when Commit is called, or none of them (Rollback, or destruction without
// Commit, or a crash). While it is open, other threads and processes cannot write (they wait);
// they read the registry as it was before. Transactions nest: an inner one that is rolled back
// undoes its own changes only; changes are kept once the outermost one commits.
class RegistryTransaction {
 public:
  RegistryTransaction();
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  // Whether the transaction began (it fails when the store is unusable or stays busy).
  LSTATUS Status() const { return m_status; }
  LSTATUS Commit();
  void Rollback();

 private:
  LSTATUS m_status;
  bool m_open;
  unsigned m_depth;
  void* m_connection;  // the thread's connection it began on, which stays while it is open
};
