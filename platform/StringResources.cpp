#include "platform/StringResources.h"

#include <algorithm>
#include <cstring>

#include "platform/Utf.h"

namespace {

// The string's code units inside its block, checked against the block's size.
std::u16string_view FindString(HINSTANCE module, UINT id) {
  if (id > 0xFFFF) return {};
  const WORD block = static_cast<WORD>(id / 16 + 1);
  HRSRC resource = FindResourceA(module, MakeIntResource(block), RT_STRING);
  if (!resource) return {};
  const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
  const DWORD size = SizeofResource(module, resource);
  if (!bytes) return {};
  DWORD at = 0;
  for (UINT slot = 0; slot < 16; ++slot) {
    if (at > size || size - at < 2) return {};
    const DWORD units = bytes[at] | (bytes[at + 1] << 8);
    at += 2;
    if (units * 2 > size - at) return {};
    if (slot == id % 16) {
      // The bytes of a resource are aligned for their type; a block's strings start on 2 bytes.
      return {reinterpret_cast<const char16_t*>(bytes + at), units};
    }
    at += units * 2;
  }
  return {};
}

}  // namespace

int LoadStringW(HINSTANCE module, UINT id, LPOLESTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::u16string_view text = FindString(module, id);
  const std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  if (length) std::memcpy(buffer, text.data(), length * sizeof(OLECHAR));
  buffer[length] = 0;
  return static_cast<int>(length);
}

std::string LoadStringUtf8(HINSTANCE module, UINT id) { return Utf16ToUtf8(FindString(module, id)); }
