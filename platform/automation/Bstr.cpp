/*
 * Allocates, replaces, measures and frees length-prefixed UTF-16 strings, and converts between
 * UTF-8 and UTF-16. Each such string comes from AllocateBytes, which returns a pointer just past a
 * stored byte length. SysFreeString and SysStringByteLen step back by that same prefix, so they
 * take only null or a pointer that came from here. The two converters keep no state and put U+FFFD
 * in place of malformed input instead of failing.
 */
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

// Expects a code point that is no surrogate; it does not check. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t Replacement = 0xFFFD;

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

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 has bytes, so this is enough for the whole result.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t extra;
    char32_t minimum;
    if (b < 0x80) {
      c = b, extra = 0, minimum = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3, minimum = 0x10000;
    } else {
      out += static_cast<char16_t>(Replacement);
      ++i;
      continue;
    }
    // j counts the bytes consumed, lead byte included, and reaches extra + 1 only when every
    // continuation byte was found. A byte that does not continue the sequence is left for the next
    // round: E2 82 41 gives one replacement, then 'A'.
    std::size_t j = 1;
    for (; j <= extra && i + j < text.size(); ++j) {
      unsigned char cont = static_cast<unsigned char>(text[i + j]);
      if ((cont & 0xC0) != 0x80) break;
      c = (c << 6) | (cont & 0x3F);
    }
    // Rejects, in order, truncated sequences, overlong forms (C0 80 decodes to 0, below its
    // minimum of 0x80), values past U+10FFFF and encoded surrogates.
    if (j <= extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // A broken sequence: one replacement for the bytes consumed so far.
      out += static_cast<char16_t>(Replacement);
      i += j;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and so gives D83D DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high half counts only with a low half right after it; any other surrogate becomes U+FFFD,
    // so AppendUtf8 never receives one.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = Replacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

BSTR SysAllocStringUtf8(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}
