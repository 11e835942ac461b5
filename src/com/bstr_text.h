// Text between the public surface (BSTR, UTF-16) and the engine (engine
// strings in the ANSI code page).
#pragma once

#include <vtlqro/vtlbase.h>

#include "platform/engine_string.h"

// A null or empty BSTR gives an empty string; otherwise the text up to its
// first 0 in the ANSI code page.
EngineString BstrToEngine(BSTR text);

// A new BSTR of a terminated ANSI text (length is -1 at every call). A null
// text or a failed allocation gives a null BSTR; an empty text an empty,
// non-null BSTR. The caller owns the result.
BSTR AnsiToBstr(const char* text, int length = -1);

// What every public getter hands out: a new BSTR of the text, an empty one
// when the conversion gives none (null only when even that cannot be had).
BSTR EngineToBstr(const EngineString& text);

// Frees a BSTR and clears the variable.
inline void FreeBstr(BSTR& text) {
    SysFreeString(text);
    text = nullptr;
}
