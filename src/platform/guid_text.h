// GUID text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <string>

#include <vtlqro/vtlbase.h>

// Parses with or without braces is refused: the braces are required, as in
// the registry. Hex digits of either case.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// Writes the 38-character form plus terminator; returns 39, or 0 when the
// buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

namespace platform {
std::string GuidToString(REFGUID guid);  // upper-case hex, with braces
bool GuidFromString(const std::string& text, GUID* guid);
}  // namespace platform
