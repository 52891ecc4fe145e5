// UTF-8 ⇄ UTF-16, for every floor of the platform: names, paths and registry text are UTF-8 here,
// while the object model's strings are 16-bit code units. Malformed input (bad UTF-8 sequences,
// lone surrogates) becomes U+FFFD rather than being dropped, so a round trip never silently
// shortens text.
#pragma once

#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
