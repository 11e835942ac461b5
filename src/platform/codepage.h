// Code-page conversions. The ANSI code page (CP_ACP) is UTF-8. Invalid
// input becomes U+FFFD (UTF-8 to UTF-16) or "?"-free UTF-8 of U+FFFD (lone
// surrogates); neither call writes past its buffer nor splits a character.
#pragma once

#include <vtlqro/vtlbase.h>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Lengths as Win32: -1 for a terminated source (the terminator is then
// converted and counted); a size of 0 asks for the needed size. Returns the
// count written (or needed), 0 on failure with the last error set
// (ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION with the
// _ERR_INVALID_CHARS flag, ERROR_INVALID_PARAMETER).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPOLESTR dst, int dstChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCOLESTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, BOOL* usedDefault);
