/*
 * Converts COM strings, member names and status codes to text.
 */
#include "tools/spectrel/AutomationText.h"

#include <cstdio>

#include "platform/automation/Bstr.h"

// The length comes from the BSTR itself, so an embedded null does not cut the view short.
std::string Narrow(BSTR text) { return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

std::vector<std::string> MemberNames(ITypeInfo* info, MEMBERID memid) {
  BSTR names[16] = {};
  UINT count = 0;
  std::vector<std::string> result;
  if (FAILED(info->GetNames(memid, names, 16, &count))) return result;
  for (UINT i = 0; i < count; ++i) {
    result.push_back(Narrow(names[i]));
    // GetNames hands over each string, so it is freed once copied.
    SysFreeString(names[i]);
  }
  return result;
}

std::string HexStatus(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}
