// Reading one keyword's value out of a request's option string, such as
// "-FILTER=VIDEO -X".
#pragma once

#include "platform/engine_string.h"

// The text after the first (case-sensitive) occurrence of key, up to the
// next option: a "-" that follows the key at once or that follows a blank;
// the blank before it is not part of the value. A "-" inside a value (as in
// "-FILTER=.DVR-MS") does not end it. Empty when the key is absent.
EngineString GetOptionValue(const EngineString& options, const EngineString& key);
