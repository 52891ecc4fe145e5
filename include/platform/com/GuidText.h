// Text forms of identifiers: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits,
// in 16-bit (OLECHAR) and 8-bit form, both ways.
#pragma once

#include <string>

#include "platform/com/HResult.h"
#include "platform/com/Guid.h"

// Characters of the braced text form, without and with the terminating null.
constexpr int GuidTextLength = 38;
constexpr int GuidTextBufferLength = 39;

// Writes the braced form and its terminator; returns the characters written including the
// terminator (39), or 0 when the buffer is too small (then nothing is written).
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int bufferLength);
int StringFromGUID2A(REFGUID guid, LPSTR buffer, int bufferLength);
// Allocates the text with CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
std::string GuidToString(REFGUID guid);

// Parse the braced form exactly (hex digits of either case, braces and dashes where they belong,
// nothing before or after). Malformed text: CLSIDFromString answers CO_E_CLSSTRING and
// IIDFromString E_INVALIDARG, as the platform does; the output is then GUID_NULL. A null text
// gives GUID_NULL and success for CLSIDFromString (the platform's rule), E_INVALIDARG for IIDs.
// Program identifiers are resolved through the registry, which this layer does not consult.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// 8-bit form for hosts and scripts; malformed text gives E_INVALIDARG.
HRESULT GuidFromString(const char* text, GUID* guid);
