// The text export: the exact lines the registry editor's format has for every value type,
// parents before children in name order, and a subtree on its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"
#include "platform/registry/TemporaryRegistry.h"

namespace {

LSTATUS Set(HKEY root, const char* path, const char* name, DWORD type, const std::string& data) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return status;
}

TEST(RegistryText, ExportWritesEveryValueTypeInTheEditorsFormat) {
  TemporaryRegistry store;
  const char* base = "Software\\Ondrel";
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "", REG_SZ, "default"), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Path", REG_SZ, "C:\\dir \"quoted\""), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Count", REG_DWORD, std::string("\x0a\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Bytes", REG_BINARY, std::string("\x01\x02\xff", 3)), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "List", REG_MULTI_SZ, std::string("a\0b\0\0", 5)), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Expand", REG_EXPAND_SZ, "%A%"), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Big", REG_QWORD, std::string("\x01\0\0\0\0\0\0\x80", 8)), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Lines", REG_SZ, "a\nb"), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Empty", REG_BINARY, ""), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, base, "Accent", REG_SZ, "\xc3\xa9"), ERROR_SUCCESS);
  // Children in name order whatever their case, each after its parent; an empty key is its line.
  ASSERT_EQ(Set(HKEY_CURRENT_USER, "Software\\Ondrel\\zeta", "v", REG_SZ, "z"), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, "Software\\Ondrel\\Alpha\\Inner", "", REG_SZ, "i"), ERROR_SUCCESS);
  HKEY empty = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Ondrel\\beta", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &empty,
                           nullptr),
            ERROR_SUCCESS);
  RegCloseKey(empty);

  std::string text;
  ASSERT_EQ(RegExportText(HKEY_CURRENT_USER, "software\\ondrel", &text), ERROR_SUCCESS);
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Ondrel]\n"
            "@=\"default\"\n"
            "\"Path\"=\"C:\\\\dir \\\"quoted\\\"\"\n"
            "\"Count\"=dword:0000000a\n"
            "\"Bytes\"=hex:01,02,ff\n"
            "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
            "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
            "\"Big\"=hex(b):01,00,00,00,00,00,00,80\n"
            "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
            "\"Empty\"=hex:\n"
            "\"Accent\"=\"\xc3\xa9\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Ondrel\\Alpha]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Ondrel\\Alpha\\Inner]\n"
            "@=\"i\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Ondrel\\beta]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Ondrel\\zeta]\n"
            "\"v\"=\"z\"\n"
            "\n");

  // Through an opened key, a subtree alone; a root is its own bracket line.
  HKEY alpha = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Ondrel\\Alpha", 0, KEY_READ, &alpha), ERROR_SUCCESS);
  ASSERT_EQ(RegExportText(alpha, "Inner", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Ondrel\\Alpha\\Inner]\n@=\"i\"\n\n");
  RegCloseKey(alpha);
  ASSERT_EQ(RegExportText(HKEY_LOCAL_MACHINE, nullptr, &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n\n");
  EXPECT_EQ(RegExportText(HKEY_CURRENT_USER, "Software\\Missing", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(text.empty());
}

}  // namespace
