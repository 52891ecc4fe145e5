#include "platform/registry/RegistryText.h"

#include <cstdio>

#include "platform/Utf.h"
#include "platform/registry/RegistryKeys.h"

using namespace ondrel::registry;

namespace {

constexpr const char* ExportHeader = "Windows Registry Editor Version 5.00";

// Backslash and quote each get a backslash in front: C:\a is written as "C:\\a".
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    if (ch == '\\' || ch == '"') out += '\\';
    out += ch;
  }
  out += '"';
}

void AppendHexBytes(std::string& out, std::string_view bytes) {
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the unsigned cast, a byte from 0x80 up could be sign-extended and print as ffffff80
    // instead of 80.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i) out += ',';
    out += digits;
  }
}

// The UTF-16 little-endian bytes of UTF-8 data that holds its own null terminators.
std::string Utf16Bytes(std::string_view data) {
  std::u16string wide = Utf8ToUtf16(data);
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  // Low byte first: 'A' (0x0041) gives 41,00.
  for (char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

void AppendHexValue(std::string& out, DWORD type, std::string_view bytes) {
  if (type == REG_BINARY) {
    out += "hex:";
  } else {
    char prefix[24];
    // The type number is itself in hex, so REG_MULTI_SZ (7) gives hex(7): and type 11 gives
    // hex(b):.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    out += prefix;
  }
  AppendHexBytes(out, bytes);
}

// A string value written plainly: text up to one terminating null, no control characters.
bool IsPlainString(std::string_view data) {
  // Data that is empty or lacks its final null goes out as hex, since the quoted form cannot show
  // that difference. A null inside the text fails the control character test below.
  if (data.empty() || data.back() != '\0') return false;
  data.remove_suffix(1);
  for (char ch : data)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
  return true;
}

void AppendValue(std::string& out, const ValueRow& value) {
  if (value.name.empty())
    out += '@';
  else
    AppendQuoted(out, value.name);
  out += '=';
  switch (value.type) {
    case REG_SZ:
      if (IsPlainString(value.data)) {
        AppendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
      } else {
        AppendHexValue(out, REG_SZ, Utf16Bytes(value.data));
      }
      break;
    case REG_DWORD:
      if (value.data.size() == 4) {
        DWORD number = 0;
        // Stored little-endian, so the loop starts at the highest byte: 2a 00 00 00 becomes
        // dword:0000002a.
        for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
        char text[20];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
        out += text;
      } else {
        // A REG_DWORD of another length keeps its exact bytes as hex(4).
        AppendHexValue(out, REG_DWORD, value.data);
      }
      break;
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
      AppendHexValue(out, value.type, Utf16Bytes(value.data));
      break;
    default:
      AppendHexValue(out, value.type, value.data);
      break;
  }
  out += '\n';
}

LSTATUS ExportKey(Connection& c, KeyId key, const std::string& path, std::string& out, DWORD depth) {
  // Depth counts from the exported key, not from the root; the limit ends the recursion if damaged
  // data makes keys loop.
  if (depth > RegistryMaxDepth + 1)
    return Fail(ERROR_BADDB, "registry store " + c.Path() + ": damaged (keys nested past the limit)");
  out += '[';
  out += path;
  out += "]\n";
  std::vector<ValueRow> values;
  LSTATUS status = ListValues(c, key, &values);
  if (status != ERROR_SUCCESS) return status;
  for (const ValueRow& value : values) AppendValue(out, value);
  out += '\n';
  std::vector<std::pair<KeyId, std::string>> children;
  status = ListSubkeys(c, key, &children);
  if (status != ERROR_SUCCESS) return status;
  for (const auto& [child, name] : children) {
    status = ExportKey(c, child, path + '\\' + name, out, depth + 1);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegExportText(HKEY key, LPCSTR subKey, std::string* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  text->clear();
  KeyAccess base;
  constexpr REGSAM needed = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
  if (LSTATUS status = AccessKey(key, subKey, needed, &base); status != ERROR_SUCCESS) return status;
  Connection* c = base.connection;
  // One consistent picture, even while another process registers.
  ReadScope read(*c);
  if (read.Status() != ERROR_SUCCESS) return read.Status();
  KeyId target = NoKey;
  if (LSTATUS status = WalkPath(*c, base.key, base.path, &target); status != ERROR_SUCCESS) return status;
  std::string path;
  if (LSTATUS status = KeyPath(*c, target, &path); status != ERROR_SUCCESS) return status;
  std::string out = std::string(ExportHeader) + "\n\n";
  if (LSTATUS status = ExportKey(*c, target, path, out, 0); status != ERROR_SUCCESS) return status;
  *text = std::move(out);
  return ERROR_SUCCESS;
}
