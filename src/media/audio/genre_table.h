// The genre names of ID3 genre numbers 0 to 125, spelt as this system has
// always reported them.
#pragma once

#include <vtlqro/vtlbase.h>

inline constexpr int kGenreCount = 126;
extern const char* const kGenreNames[kGenreCount];

// The name of a genre number; "Unknown" above 125 (255 means no genre).
const char* GenreName(DWORD number);
