// Text from the automation layer for the spectrel host's messages and records: strings, the names
// a type description gives a member and its parameters, status codes.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/TypeInfo.h"

std::string Narrow(BSTR text);
// Every name of a member: the member's own first, then its parameters'; empty when unknown.
std::vector<std::string> MemberNames(ITypeInfo* info, MEMBERID memid);
// "0x80004005".
std::string HexStatus(HRESULT hr);
