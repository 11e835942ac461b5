// The multibyte string functions of the Windows runtime, for the ANSI code
// page (UTF-8): case folding is ASCII-only, so byte positions never move,
// and searches never match inside a multibyte character.
#pragma once

#include <cstddef>
#include <string_view>

typedef unsigned char MBCHAR;

int _mbsicmp(const unsigned char* a, const unsigned char* b);
int _mbsnbicmp(const unsigned char* a, const unsigned char* b, std::size_t n);
unsigned char* _mbsstr(const unsigned char* text, const unsigned char* part);
unsigned char* _mbspbrk(const unsigned char* text, const unsigned char* set);
// ch may be a multibyte character code; only whole characters match.
unsigned char* _mbsrchr(const unsigned char* text, unsigned int ch);
unsigned char* _mbschr(const unsigned char* text, unsigned int ch);
unsigned char* _mbsupr(unsigned char* text);
unsigned char* _mbslwr(unsigned char* text);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t n);

// Equal over their whole lengths with ASCII letters folded: the rule of
// every case-insensitive name (files, registry, profiles, extensions).
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);

// The length of the longest start of text that has at most maxBytes bytes
// and does not end inside a multibyte character (a character that would be
// cut goes whole; stray continuation bytes count as characters of their own).
std::size_t CharacterPrefixLength(std::string_view text, std::size_t maxBytes);
