// What the tool itself can see about a source that Handle refused, in words
// a user knows: the library answers only a result code.
#pragma once

#include <string>

// "no such file", "permission denied", "empty file", "a folder (only a WRITE
// destination)", "a damaged or unsupported MP4 file: MP4, M4V and MOV files
// are read only with ..." (the first bytes name a kind, and the README limit
// it may fall under), "format not recognised", or what a drive letter means.
std::string WhyRefused(const std::string& source);

// True for "D:" and "D:\..." (either separator): a drive of the store's
// drive map, not a path of this machine.
bool IsDriveLocation(const std::string& source);
