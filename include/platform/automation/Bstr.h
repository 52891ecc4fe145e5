// Automation strings: length-prefixed strings of 16-bit code units, and the conversions hosts
// written in UTF-8 need.
#pragma once

#include "platform/Utf.h"
#include "platform/WinTypes.h"

#include <string>
#include <string_view>

using BSTR = OLECHAR*;

// A BSTR points at its first code unit; the 32-bit byte length sits just before it and a null
// code unit follows the last one, so a BSTR also reads as a terminated string. A null BSTR is the
// empty string to every function here.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: length zeros
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
// Replaces *target with a copy of text; FALSE (and *target unchanged) when memory runs out.
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// A new BSTR holding text converted from UTF-8.
BSTR SysAllocStringUtf8(std::string_view text);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const OLECHAR* text) : m_str(text ? SysAllocString(text) : nullptr) {}
  explicit Bstr(std::u16string_view text)
      : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  static Bstr FromUtf8(std::string_view text) { return Bstr(Utf8ToUtf16(text)); }
  Bstr(const Bstr& other) : m_str(other.m_str ? SysAllocStringLen(other.m_str, other.Length()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : m_str(other.Detach()) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(m_str, other.m_str);
    return *this;
  }
  ~Bstr() { SysFreeString(m_str); }

  BSTR Get() const { return m_str; }
  UINT Length() const { return SysStringLen(m_str); }
  std::u16string_view View() const { return {m_str ? m_str : u"", Length()}; }
  std::string Utf8() const { return Utf16ToUtf8(View()); }
  void Attach(BSTR text) {
    SysFreeString(m_str);
    m_str = text;
  }
  BSTR Detach() {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  // For out-parameters: frees what is held and hands out the slot.
  BSTR* Out() {
    Attach(nullptr);
    return &m_str;
  }
  BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, Length()) : nullptr; }

 private:
  BSTR m_str = nullptr;
};
