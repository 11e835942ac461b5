#include "com/bstr_text.h"

#include <string>

#include "platform/codepage.h"

EngineString BstrToEngine(BSTR text) {
    const UINT units = SysStringLen(text);
    if (!text || units == 0) return EngineString();
    // Up to 3 bytes per UTF-16 unit in UTF-8, and the terminator.
    const std::size_t room = static_cast<std::size_t>(units) * 3 + 1;
    if (room > 0x7FFFFFFF) return EngineString();
    std::string bytes(room, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), bytes.data(),
                                      static_cast<int>(room), nullptr, nullptr);
    if (n <= 0) return EngineString();
    // The engine string ends at the first 0 byte, as a C string would.
    return EngineString(bytes.c_str());
}

BSTR AnsiToBstr(const char* text, int length) {
    if (!text) return nullptr;
    const int need = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (need <= 0) return nullptr;
    // With length -1 the count includes the terminator.
    const UINT units = static_cast<UINT>(length == -1 ? need - 1 : need);
    BSTR out = SysAllocStringLen(nullptr, units);
    if (!out) return nullptr;
    if (units > 0 && MultiByteToWideChar(CP_ACP, 0, text, length, out, need) <= 0) {
        SysFreeString(out);
        return nullptr;
    }
    out[units] = 0;
    return out;
}

BSTR EngineToBstr(const EngineString& text) {
    BSTR converted = AnsiToBstr(text.c_str(), -1);
    if (converted) return converted;
    return SysAllocStringLen(u"", 0);
}
