// The ANSI code page converters of aligned_memory.h, kept in their own
// object so the allocator links without the code-page service.
#include "base/aligned_memory.h"
#include "platform/codepage.h"

OLECHAR* AnsiToWide(const char* text, OLECHAR* buffer) {
    if (!buffer) return buffer;
    buffer[0] = 0;
    if (!text) return buffer;
    // A text that does not fit fails as a whole; never hand back a cut,
    // unterminated one.
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, kAnsiToWideChars) == 0) buffer[0] = 0;
    return buffer;
}

int WideToAnsi(const OLECHAR* text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!text) return 0;
    int written = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, size, nullptr, nullptr);
    if (written <= 0) {
        buffer[0] = 0;
        return 0;
    }
    return written;
}
