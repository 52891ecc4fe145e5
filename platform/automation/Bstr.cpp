#include "platform/automation/Bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Layout of one allocation: the byte length, the code units, then two zero bytes, so that an odd
// byte length still ends in a full null code unit.
constexpr std::size_t PrefixBytes = sizeof(std::uint32_t);
constexpr std::size_t MaxByteLength = 0x7FFFFFF0u;  // keeps the size arithmetic below in range

// With null data the block is zero-filled at the asked length, so a caller can reserve space and
// fill it later. A length of 0 still yields a real block, distinct from null. For 3 bytes the
// total is 4 + 4 + 2 = 10, and the last memset clears the final 3: one padding byte and the
// terminator.
BSTR AllocateBytes(const void* data, std::size_t byteLength) {
  if (byteLength > MaxByteLength) return nullptr;
  // Rounded to whole code units, plus the terminator.
  std::size_t total = PrefixBytes + ((byteLength + 1) & ~std::size_t{1}) + sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (!block) return nullptr;
  std::uint32_t length = static_cast<std::uint32_t>(byteLength);
  std::memcpy(block, &length, PrefixBytes);
  if (data)
    std::memcpy(block + PrefixBytes, data, byteLength);
  else
    std::memset(block + PrefixBytes, 0, byteLength);
  std::memset(block + PrefixBytes + byteLength, 0, total - PrefixBytes - byteLength);
  return reinterpret_cast<BSTR>(block + PrefixBytes);
}

std::size_t TerminatedLength(const OLECHAR* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  // The count stops at the first null; text with embedded nulls has to go through
  // SysAllocStringLen.
  return SysAllocStringLen(text, static_cast<UINT>(TerminatedLength(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Widened before the multiplication, so that doubling a large length does not wrap in 32 bits.
  return AllocateBytes(text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocateBytes(bytes, byteLength); }

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  // Null text replaces the target with an empty string, not with null.
  return SysReAllocStringLen(target, text, text ? static_cast<UINT>(TerminatedLength(text)) : 0);
}

BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
  if (!target) return FALSE;
  // Allocate first: text may point into the string being replaced.
  BSTR fresh = SysAllocStringLen(text, length);
  // On failure the old string is still in place and still owned by the caller.
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (!text) return;
  std::free(reinterpret_cast<unsigned char*>(text) - PrefixBytes);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<const unsigned char*>(text) - PrefixBytes, PrefixBytes);
  return length;
}

// An odd byte length rounds down: 3 bytes count as one code unit.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR SysAllocStringUtf8(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}
