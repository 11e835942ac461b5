#include "engine/option_value.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

EngineString GetOptionValue(const EngineString& options, const EngineString& key) {
    const int at = options.Find(key);
    if (at < 0) return EngineString();
    const int start = at + key.GetLength();

    // Only a "-" that starts the next option ends the value.
    int next = options.Find('-', start);
    while (next > start && !IsBlank(options[next - 1])) next = options.Find('-', next + 1);
    if (next < 0) return options.Mid(start);
    // Drops the blank before the "-"; nothing is left when the "-" follows
    // the key at once or after one character.
    return options.Mid(start, next - start - 1);
}
