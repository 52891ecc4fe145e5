// The registry's keys and values in a store of the test's own: names without regard to case,
// values of every type, enumeration, deletion, access rights, and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"
#include "platform/registry/TemporaryRegistry.h"

namespace {

// Wraps the registry calls so that the tests can compare plain strings and lists. Create returns
// open handles that the test closes itself, SetString writes through a handle, and GetString,
// Subkeys and ValueNames read back. The calls take no store argument: they work on whichever store
// m_store has made current, which is why a test can switch stores with Use while holding handles
// to the first.
class RegistryTest : public ::testing::Test {
 protected:
  // Opens the key if it exists already, so tests also use it to get a second handle. On failure
  // the test is marked failed but goes on with a null handle. The caller closes the result.
  HKEY Create(HKEY parent, const char* path, DWORD* disposition = nullptr, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(parent, path, 0, nullptr, 0, sam, nullptr, &key, disposition), ERROR_SUCCESS) << path;
    return key;
  }
  // The size counts the terminating null, which is stored as part of a REG_SZ value. A null name
  // means the default value, the same one that "" reads.
  static LSTATUS SetString(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  }
  // A failed read becomes "<status N>", so a missing value shows as "<status 2>" in a comparison
  // and cannot be mistaken for an empty string.
  static std::string GetString(HKEY key, const char* subKey, const char* name) {
    std::string text;
    LSTATUS status = RegGetValueString(key, subKey, name, &text);
    return status == ERROR_SUCCESS ? text : "<status " + std::to_string(status) + ">";
  }
  // Asks for index 0, 1, 2 and so on until the registry says there are no more; any other status
  // fails the test. The list is in the order the registry gives, which tests rely on.
  static std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[300];
    for (DWORD i = 0;; ++i) {
      // The call overwrites length with the length of the name, so it must be set back to the full
      // buffer each time. Otherwise a short name would leave too little room for the next one.
      DWORD length = sizeof name;
      LSTATUS status = RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_SUCCESS) {
        EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
        break;
      }
      // On return the length does not count the terminating null, although on entry the room for
      // it does.
      EXPECT_EQ(length, std::strlen(name));
      names.emplace_back(name);
    }
    return names;
  }
  // Works like Subkeys. The default value, if set, appears as an empty name.
  static std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    char name[300];
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof name;
      LSTATUS status = RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_SUCCESS) {
        EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
        break;
      }
      names.emplace_back(name);
    }
    return names;
  }

  TemporaryRegistry m_store;
};

TEST_F(RegistryTest, KeyNamesCompareWithoutCaseAndKeepTheirCase) {
  DWORD disposition = 0;
  // One call makes both levels of the path, and the disposition speaks of the last one.
  HKEY made = Create(HKEY_CLASSES_ROOT, "Ondrel.Test\\CurVer", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY again = Create(HKEY_CLASSES_ROOT, "ONDREL.TEST\\curver", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(SetString(again, nullptr, "through the other spelling"), ERROR_SUCCESS);
  // Written through one handle with a null name and read through the other with "", so both
  // handles reach one key and both names mean its default value.
  EXPECT_EQ(GetString(made, nullptr, ""), "through the other spelling");

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "ondrel.test", 0, KEY_READ, &parent), ERROR_SUCCESS);
  EXPECT_EQ(Subkeys(parent), std::vector<std::string>{"CurVer"});
  // Listing a root gives its direct children only, so CurVer does not appear here.
  std::vector<std::string> roots = Subkeys(HKEY_CLASSES_ROOT);
  EXPECT_EQ(roots, std::vector<std::string>{"Ondrel.Test"});

  // A value name keeps its first spelling when written again in another case.
  ASSERT_EQ(SetString(made, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(made, "THREADINGMODEL", "Both"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(made, nullptr, "threadingmodel"), "Both");
  // Two entries and not three: the second spelling replaced the data of the first. The empty name
  // is the default value set above.
  EXPECT_EQ(ValueNames(made), (std::vector<std::string>{"", "ThreadingModel"}));
  for (HKEY key : {made, again, parent}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ValuesOfEveryTypeReadBackAsWritten) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Ondrel\\Values");
  const DWORD number = 0x0A0B0C0D;
  const ULONGLONG wide = 0x0102030405060708ull;
  const BYTE binary[] = {0x00, 0xFF, 0x10};
  // sizeof gives 9: two words of three letters, the null after each, and the null that ends the
  // list.
  const char multi[] = "one\0two\0";  // the final null is the array's
  // What is passed in against what must come back, which differ where a string lacks its ending.
  // "default" goes in as 7 bytes and returns as 8, and the multi-string "a" gains two nulls to
  // make 3. REG_EXPAND_SZ comes back with %HOME% unexpanded. Lengths are spelled out because a
  // std::string made from a plain literal stops at the first null.
  struct Case {
    const char* name;
    DWORD type;
    std::string written;
    std::string stored;
  } cases[] = {
      {"", REG_SZ, std::string("default", 7), std::string("default\0", 8)},
      {"Text", REG_SZ, std::string("text\0", 5), std::string("text\0", 5)},
      {"Expand", REG_EXPAND_SZ, "%HOME%/x", std::string("%HOME%/x\0", 9)},
      {"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4),
       std::string(reinterpret_cast<const char*>(&number), 4)},
      {"Wide", REG_QWORD, std::string(reinterpret_cast<const char*>(&wide), 8),
       std::string(reinterpret_cast<const char*>(&wide), 8)},
      {"Binary", REG_BINARY, std::string(reinterpret_cast<const char*>(binary), 3),
       std::string(reinterpret_cast<const char*>(binary), 3)},
      {"Empty", REG_BINARY, "", ""},
      {"Multi", REG_MULTI_SZ, std::string(multi, sizeof multi), std::string("one\0two\0\0", 9)},
      {"MultiUnended", REG_MULTI_SZ, std::string("a", 1), std::string("a\0\0", 3)},
  };
  // All values are written before the first is read, so a write that disturbed another value would
  // show.
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.written.data()),
                            static_cast<DWORD>(c.written.size())),
              ERROR_SUCCESS)
        << c.name;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = 0, size = 0;
    // Without a data buffer the call reports just the type and size.
    ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.stored.size());
    // The buffer is four bytes too large on purpose: room must come back as the true size, not as
    // the room offered.
    std::string read(size + 4, '\x55');
    DWORD room = static_cast<DWORD>(read.size());
    ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(read.data()), &room), ERROR_SUCCESS);
    EXPECT_EQ(room, size);
    EXPECT_EQ(read.substr(0, size), c.stored);
  }
  // Starts at 9 so that the expected 0 can only come from the call.
  DWORD subKeys = 9, values = 0, longestName = 0, longestData = 0;
  ASSERT_EQ(RegQueryInfoKey(key, &subKeys, nullptr, &values, &longestName, &longestData), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, std::size(cases));
  EXPECT_EQ(longestName, std::strlen("MultiUnended"));
  // The longest data is 9 bytes, reached by both Expand and Multi with their nulls counted. The
  // longest name, by contrast, is given without a null.
  EXPECT_EQ(longestData, 9u);
  // The default value is listed first, the others in the order they were made.
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.emplace_back(c.name);
  // The cases begin with the default value, so their own order is the expected one.
  EXPECT_EQ(ValueNames(key), expected);

  EXPECT_EQ(RegDeleteValue(key, "Number"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, "Number"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(key, "Number", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ShortBuffersSayWhatTheyNeed) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\LongEnough");
  ASSERT_EQ(SetString(key, "Name", "twelve chars"), ERROR_SUCCESS);
  char data[4] = {};
  DWORD size = sizeof data;
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_MORE_DATA);
  // Twelve characters and the null. The size reported is the whole need, so a caller can allocate
  // that much and ask again.
  EXPECT_EQ(size, 13u);
  HKEY parent = Create(HKEY_CURRENT_USER, "Software");
  char name[5] = {};
  DWORD length = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // For a name the length reported is 10, without the null, so a caller has to add one before
  // trying again. This differs from the data size above.
  EXPECT_EQ(length, std::strlen("LongEnough"));
  // length now holds 10, which would claim more room than the 5 bytes there are. "Name" and its
  // null fill the buffer exactly.
  length = sizeof name;
  EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Name");
  RegCloseKey(key);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, RefusesMalformedPathsValuesAndHandles) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Refusals");
  // Starts as something other than null, so that the check in the loop proves a failed create
  // clears it.
  HKEY out = reinterpret_cast<HKEY>(1);
  const std::string longName(RegistryMaxKeyNameLength + 1, 'k');
  // An empty part in the middle, at the front and at the end, then a name one character over the
  // limit. Opening has to refuse them as malformed too, rather than report them as not found.
  for (const char* path : {"a\\\\b", "\\a", "a\\", longName.c_str()}) {
    EXPECT_EQ(RegCreateKeyEx(key, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr), ERROR_INVALID_PARAMETER)
        << path;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RegOpenKeyEx(key, path, 0, KEY_READ, &out), ERROR_INVALID_PARAMETER) << path;
  }
  EXPECT_EQ(RegOpenKeyEx(key, "missing\\deeper", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  // One part plus RegistryMaxDepth more, so the path alone is one level over the limit, wherever
  // it starts.
  std::string tooDeep = "d";
  for (DWORD i = 0; i < RegistryMaxDepth; ++i) tooDeep += "\\d";
  EXPECT_EQ(RegCreateKeyEx(key, tooDeep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);

  const BYTE three[3] = {1, 2, 3};
  // REG_DWORD takes exactly 4 bytes and REG_QWORD 8, so three fit neither.
  EXPECT_EQ(RegSetValueEx(key, "n", 0, REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "q", 0, REG_QWORD, three, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "x", 0, REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
  // The size must be refused before the data is touched, since the array behind it holds three
  // bytes.
  EXPECT_EQ(RegSetValueEx(key, "big", 0, REG_BINARY, three, RegistryMaxValueSize + 1), ERROR_INVALID_PARAMETER);
  // The refused write to "n" must not have left a value behind.
  EXPECT_EQ(RegQueryValueEx(key, "n", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

  // Handles that were never opened, or closed already, are refused rather than followed.
  HKEY bogus = reinterpret_cast<HKEY>(&out);
  EXPECT_EQ(RegSetValueEx(bogus, "v", 0, REG_BINARY, three, 3), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyEx(key, nullptr, 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
  // The roots are always open.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Closing a root reports success without closing anything, so it can still be opened afterwards.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &out), ERROR_SUCCESS);
  RegCloseKey(out);
}

TEST_F(RegistryTest, DeletionRemovesWholeTreesButNeverARoot) {
  // Creates {A} with a subkey below it, which is what makes the plain deletion fail further down.
  HKEY top = Create(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32");
  RegCloseKey(top);
  HKEY classKey = Create(HKEY_CLASSES_ROOT, "CLSID\\{A}");
  ASSERT_EQ(SetString(classKey, "", "class"), ERROR_SUCCESS);
  HKEY sibling = Create(HKEY_CLASSES_ROOT, "CLSID\\{B}");

  // A key with subkeys is not deleted on its own; as a tree it goes whole.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_ACCESS_DENIED);
  // The lower-case path shows that deletion finds keys without regard to case, as opening does.
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "clsid\\{a}"), ERROR_SUCCESS);
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_FILE_NOT_FOUND);
  // A handle to the deleted key says so, and a new key of the same name is a different key.
  EXPECT_EQ(SetString(classKey, "", "again"), ERROR_KEY_DELETED);
  HKEY recreated = Create(HKEY_CLASSES_ROOT, "CLSID\\{A}");
  EXPECT_EQ(SetString(classKey, "", "again"), ERROR_KEY_DELETED);
  // The new {A} has no default value: neither the old key's "class" came back nor did the write
  // through the old handle land here.
  EXPECT_EQ(GetString(recreated, nullptr, ""), "<status 2>");
  // Now that the key has no subkeys, the plain deletion works.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_SUCCESS);

  HKEY clsid = Create(HKEY_CLASSES_ROOT, "CLSID");
  EXPECT_EQ(Subkeys(clsid), std::vector<std::string>{"{B}"});
  // Without a subkey, a tree deletion empties the key and keeps it.
  ASSERT_EQ(SetString(clsid, "Kept", "no"), ERROR_SUCCESS);
  // Subkeys and values both go, {B} among them, which is why the sibling handle reports a deleted
  // key below.
  EXPECT_EQ(RegDeleteTree(clsid, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(Subkeys(clsid).empty());
  EXPECT_TRUE(ValueNames(clsid).empty());
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &out), ERROR_SUCCESS);
  RegCloseKey(out);
  EXPECT_EQ(SetString(sibling, "", "gone"), ERROR_KEY_DELETED);

  // A root itself cannot be deleted, even when nothing is below it.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);  // empties the root, keeps it
  EXPECT_TRUE(Subkeys(HKEY_CLASSES_ROOT).empty());
  // Handles to deleted keys stay allocated until closed, so they are closed like the others.
  for (HKEY key : {classKey, sibling, recreated, clsid}) RegCloseKey(key);
}

TEST_F(RegistryTest, AKeyDoesOnlyWhatItWasOpenedFor) {
  HKEY writer = Create(HKEY_CURRENT_USER, "Software\\Rights");
  ASSERT_EQ(SetString(writer, "v", "x"), ERROR_SUCCESS);
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_READ, &reader), ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(SetString(reader, "v", "y"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(reader, "v"), ERROR_ACCESS_DENIED);
  // The rights asked for concern the new key; what counts for making it are the rights of the
  // parent handle.
  EXPECT_EQ(RegCreateKeyEx(reader, "child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  // The refused write and deletion left the value as it was.
  EXPECT_EQ(GetString(reader, nullptr, "v"), "x");
  HKEY setter = nullptr;
  // The right to set values does not include reading or listing, so this handle can change "v" but
  // not query it.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_SET_VALUE, &setter), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(setter, "v", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  char name[8];
  DWORD length = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(setter, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetString(setter, "v", "z"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(writer, nullptr, "v"), "z");
  for (HKEY key : {writer, reader, setter}) RegCloseKey(key);
}

TEST_F(RegistryTest, EveryCallOnAKeyNeedsItsOwnRightAndNoOther) {
  HKEY writer = Create(HKEY_CURRENT_USER, "Software\\EachRight\\child");
  RegCloseKey(writer);
  writer = Create(HKEY_CURRENT_USER, "Software\\EachRight");
  ASSERT_EQ(SetString(writer, "v", "x"), ERROR_SUCCESS);
  using Call = std::function<LSTATUS(HKEY)>;
  struct Case {
    const char* call;
    REGSAM needs;
    Call run;
  } cases[] = {
      {"RegQueryValueEx", KEY_QUERY_VALUE, [](HKEY k) { return RegQueryValueEx(k, "v", nullptr, nullptr, nullptr, nullptr); }},
      {"RegQueryInfoKey", KEY_QUERY_VALUE, [](HKEY k) { return RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"RegEnumValue", KEY_QUERY_VALUE,
       [](HKEY k) {
         char name[8];
         DWORD length = sizeof name;
         return RegEnumValue(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
       }},
      {"RegGetValueString", KEY_QUERY_VALUE,
       [](HKEY k) {
         std::string text;
         return RegGetValueString(k, nullptr, "v", &text);
       }},
      {"RegEnumKeyEx", KEY_ENUMERATE_SUB_KEYS,
       [](HKEY k) {
         char name[8];
         DWORD length = sizeof name;
         return RegEnumKeyEx(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
       }},
      {"RegExportText", KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
       [](HKEY k) {
         std::string text;
         return RegExportText(k, nullptr, &text);
       }},
      {"RegSetValueEx", KEY_SET_VALUE, [](HKEY k) { return SetString(k, "w", "y"); }},
      {"RegDeleteValue", KEY_SET_VALUE, [](HKEY k) { return RegDeleteValue(k, "w"); }},
  };
  for (const Case& c : cases) {
    // Granted alone its rights, the call works; lacking any one of them, it is refused.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\EachRight", 0, c.needs, &key), ERROR_SUCCESS);
    EXPECT_EQ(c.run(key), ERROR_SUCCESS) << c.call;
    RegCloseKey(key);
    for (REGSAM right : {KEY_QUERY_VALUE, KEY_SET_VALUE, KEY_ENUMERATE_SUB_KEYS}) {
      if (!(c.needs & right)) continue;
      ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\EachRight", 0, KEY_ALL_ACCESS & ~right, &key), ERROR_SUCCESS);
      EXPECT_EQ(c.run(key), ERROR_ACCESS_DENIED) << c.call << " without right " << right;
      RegCloseKey(key);
    }
  }
  RegCloseKey(writer);
}

TEST_F(RegistryTest, SubkeysAreListedInNameOrderWhateverTheirCase) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, "Order");
  // Made in an order that is neither sorted nor reversed. Sorting by character code would put
  // Beta1 before beta and ALPHA2 before Alpha; the expected list follows the letters alone, with
  // the shorter name first.
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "Beta1"}) RegCloseKey(Create(parent, name));
  EXPECT_EQ(Subkeys(parent), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "Beta1", "gamma"}));
  RegCloseKey(parent);
}

TEST_F(RegistryTest, WhatOneStoreHoldsStaysWithItsFile) {
  HKEY key = Create(HKEY_CURRENT_USER, "Kept");
  ASSERT_EQ(SetString(key, "", "in the first store"), ERROR_SUCCESS);
  const std::string first = m_store.Path();
  EXPECT_EQ(RegStorePath(), first);

  // Switches the current store while key is still open on the first one.
  m_store.Use(m_store.Folder() + "/second.db");
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Kept", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  // A key of the first store cannot reach into the second.
  EXPECT_EQ(SetString(key, "", "crossed over"), ERROR_INVALID_HANDLE);

  m_store.Use(first);
  // The old text also shows that the refused write through key changed neither store.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Kept", ""), "in the first store");
  // Another thread has its own connection to the same file and sees the same keys.
  std::string seen;
  // Joined at once, so the string is complete before it is compared.
  std::thread([&] { seen = GetString(HKEY_CURRENT_USER, "Kept", ""); }).join();
  EXPECT_EQ(seen, "in the first store");
  RegCloseKey(key);
}

TEST_F(RegistryTest, TransactionsKeepTheirChangesTogether) {
  {
    // Left without Commit, so the end of the block has to discard the changes.
    RegistryTransaction dropped;
    ASSERT_EQ(dropped.Status(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Dropped\\Deep", "", "never"), ERROR_SUCCESS);
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "Dropped\\Deep", ""), "never");  // its own changes are visible to it
  }
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Dropped", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);

  {
    RegistryTransaction outer;
    ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Kept", "", "outer"), ERROR_SUCCESS);
    {
      RegistryTransaction inner;
      ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Undone", "", "inner"), ERROR_SUCCESS);
      // Undoes the inner changes alone; the outer transaction stays usable and keeps "Kept".
      inner.Rollback();
    }
    {
      RegistryTransaction inner;
      ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "KeptToo", "", "inner"), ERROR_SUCCESS);
      // An inner commit hands its changes to the outer transaction, and they last only if that
      // commits as well.
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
    // A transaction ends once; a second commit is refused and does not repeat the first.
    EXPECT_EQ(outer.Commit(), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "Kept", ""), "outer");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KeptToo", ""), "inner");
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Undone", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ATransactionStaysWithItsStoreWhenTheVariableChanges) {
  const std::string first = m_store.Path();
  {
    RegistryTransaction transaction;
    ASSERT_EQ(RegSetKeyValueString(HKEY_CURRENT_USER, "Begun", "", "here"), ERROR_SUCCESS);
    // The switch happens while the transaction holds changes to the first store, which is the case
    // under test.
    m_store.Use(m_store.Folder() + "/other.db");
    // Nothing of this thread reaches the other store while the transaction is open...
    EXPECT_EQ(RegSetKeyValueString(HKEY_CURRENT_USER, "Elsewhere", "", "x"), ERROR_BUSY);
    // ...and the transaction still ends where it began.
    EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
  }
  // With the transaction over, the thread follows the switch: the other store does not have the
  // key, which shows the commit went to the first.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Begun", ""), "<status 2>");
  m_store.Use(first);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Begun", ""), "here");
}

TEST_F(RegistryTest, OtherThreadsWaitForAnOpenTransactionAndSeeTheStateBeforeIt) {
  ASSERT_EQ(RegSetKeyValueString(HKEY_CURRENT_USER, "Shared", "", "before"), ERROR_SUCCESS);
  std::atomic<bool> committed{false};
  std::atomic<bool> readDone{false};
  std::string readDuring;
  // A start value that is no success, so a writer that did not run cannot pass.
  LSTATUS writeStatus = -1;
  bool wroteAfterCommit = false;
  {
    RegistryTransaction transaction;
    ASSERT_EQ(transaction.Status(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueString(HKEY_CURRENT_USER, "Shared", "", "during"), ERROR_SUCCESS);
    std::thread reader([&] {
      readDuring = GetString(HKEY_CURRENT_USER, "Shared", "");
      readDone = true;
    });
    // Joined before the commit, so a reader that had to wait for the transaction would hang the
    // test here. It must return at once with the last committed text.
    reader.join();
    // This thread has to wait for the transaction and then succeed, rather than fail as busy.
    std::thread writer([&] {
      writeStatus = RegSetKeyValueString(HKEY_CURRENT_USER, "Shared", "Second", "writer");
      wroteAfterCommit = committed.load();
    });
    // Gives the writer time to start and run into the open transaction. A writer that did not wait
    // would most likely finish within this time and find the flag still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the commit, not after it: the writer may get through the moment the commit is
    // done, and would otherwise read false although it had waited.
    committed = true;
    EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
    writer.join();
  }
  EXPECT_TRUE(readDone);
  EXPECT_EQ(readDuring, "before");
  EXPECT_EQ(writeStatus, ERROR_SUCCESS);
  EXPECT_TRUE(wroteAfterCommit);
  // Both changes are there, so the writer added its value to the committed state without undoing
  // it.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Shared", ""), "during");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Shared", "Second"), "writer");
}

}  // namespace
