// The private-profile (INI) calls over text files of our own reading and
// writing, with Windows' rules: section and key names compare ignoring ASCII
// case, the first of duplicate sections or keys wins, values lose their
// surrounding blanks and one pair of matching quotes, ";" starts a comment
// line, a file name without a folder lives in the Windows directory
// (windows_dir.h), and a missing file is an empty one.
//
// Writers take an exclusive lock on "<file>.lock", read the file, apply the
// change, and replace the file through a temporary file and a rename, so a
// crash leaves the old or the new text and concurrent writers never lose
// each other's changes. Lines they do not touch are kept byte for byte. A
// file that cannot be read as text (unreadable, holding NUL bytes, or larger
// than 64 MiB) is never rewritten: the call fails and the file stays as it
// was. Names and values that would break the line structure (CR or LF
// anywhere, "]" in a section name, "=" in a key, a key starting with "[" or
// ";") are refused with ERROR_INVALID_PARAMETER rather than written.
#pragma once

#include <vtlqro/vtlbase.h>

// section null: the section names; key null: the section's key names (each
// terminated, the list ended by a second terminator, cut to fit). Otherwise
// the value, or the default (null is "", trailing blanks dropped), cut to
// size - 1 characters. Returns the characters stored without the last
// terminator.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file);
// The value's leading decimal digits; 0 when it has none or is negative;
// the default when the key is missing. Values past 32 bits saturate.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);
// key null deletes the section, value null deletes the key; otherwise the
// key is set (appended to its section, or a new section at the end).
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
