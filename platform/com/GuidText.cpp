/*
 * Converts GUIDs to and from their braced text, for wide and narrow characters alike. Both
 * directions rest on a template: Format writes the characters without a terminator, which its
 * callers add, and Parse checks the text against a fixed pattern before it assembles the fields.
 * ParseOrNull wraps Parse so that a failed conversion leaves a null GUID, and the public functions
 * differ mainly in character type and error code.
 */
#include "platform/com/GuidText.h"

#include <cstring>

#include "platform/com/Memory.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Fills 38 characters of the braced form.
template <class Char>
void Format(REFGUID g, Char* out) {
  int pos = 0;
  auto put = [&](char c) { out[pos++] = static_cast<Char>(c); };
  auto hex = [&](std::uint64_t value, int digits) {
    // Highest digit first: 0x1A2B with 4 digits shifts by 12, 8, 4 and 0, giving 1, A, 2, B.
    for (int i = digits - 1; i >= 0; --i) put(HexDigits[(value >> (4 * i)) & 0xF]);
  };
  put('{');
  hex(g.Data1, 8);
  put('-');
  hex(g.Data2, 4);
  put('-');
  hex(g.Data3, 4);
  put('-');
  hex(g.Data4[0], 2);
  hex(g.Data4[1], 2);
  put('-');
  for (int i = 2; i < 8; ++i) hex(g.Data4[i], 2);
  put('}');
}

// Takes char32_t so that a negative narrow character becomes a huge value and matches no range.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Exactly "{8-4-4-4-12}" and the end of the text; nothing is read past the first mismatch, so an
// unterminated short buffer is never overrun beyond its terminator.
template <class Char>
bool Parse(const Char* text, GUID* g) {
  static constexpr char Pattern[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  // One entry for each X in the pattern, dashes and braces left out.
  BYTE nibbles[32];
  int n = 0;
  for (int i = 0; i < GuidTextLength; ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (Pattern[i] == 'X') {
      int v = HexValue(c);
      if (v < 0) return false;
      nibbles[n++] = static_cast<BYTE>(v);
    } else if (c != static_cast<char32_t>(Pattern[i])) {
      return false;
    }
  }
  if (text[GuidTextLength] != 0) return false;
  auto take = [&](int first, int count) {
    std::uint64_t v = 0;
    // The digits 2 and F give 2, then (2 << 4) | 15 = 47.
    for (int i = 0; i < count; ++i) v = (v << 4) | nibbles[first + i];
    return v;
  };
  g->Data1 = static_cast<std::uint32_t>(take(0, 8));
  g->Data2 = static_cast<std::uint16_t>(take(8, 4));
  g->Data3 = static_cast<std::uint16_t>(take(12, 4));
  // The first three fields used 8 + 4 + 4 = 16 digits, so the bytes start there; the last takes
  // digits 30 and 31.
  for (int i = 0; i < 8; ++i) g->Data4[i] = static_cast<BYTE>(take(16 + 2 * i, 2));
  return true;
}

template <class Char>
HRESULT ParseOrNull(const Char* text, GUID* g, HRESULT malformed) {
  if (!g) return E_INVALIDARG;
  *g = GUID_NULL;
  if (!text) return malformed;
  GUID parsed;
  if (!Parse(text, &parsed)) return malformed;
  *g = parsed;
  return S_OK;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int bufferLength) {
  // A short buffer is left untouched; on success the returned count includes the terminator.
  if (!buffer || bufferLength < GuidTextBufferLength) return 0;
  Format(guid, buffer);
  buffer[GuidTextLength] = 0;
  return GuidTextBufferLength;
}

int StringFromGUID2A(REFGUID guid, LPSTR buffer, int bufferLength) {
  if (!buffer || bufferLength < GuidTextBufferLength) return 0;
  Format(guid, buffer);
  buffer[GuidTextLength] = 0;
  return GuidTextBufferLength;
}

// The caller owns the text and frees it with CoTaskMemFree.
static HRESULT AllocatedText(REFGUID guid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(GuidTextBufferLength * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  StringFromGUID2(guid, *text, GuidTextBufferLength);
  return S_OK;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return AllocatedText(clsid, text); }
HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return AllocatedText(iid, text); }

std::string GuidToString(REFGUID guid) {
  char buffer[GuidTextBufferLength];
  StringFromGUID2A(guid, buffer, GuidTextBufferLength);
  return std::string(buffer, GuidTextLength);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  // Null text means the null class and succeeds here, whereas ParseOrNull would report it as
  // malformed.
  if (!text) {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  return ParseOrNull(text, clsid, CO_E_CLSSTRING);
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return ParseOrNull(text, iid, E_INVALIDARG); }

HRESULT GuidFromString(const char* text, GUID* guid) { return ParseOrNull(text, guid, E_INVALIDARG); }
