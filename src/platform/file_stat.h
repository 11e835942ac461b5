// Shared by the file, find-file and CRT calls (private to src/platform).
#pragma once

#include <sys/stat.h>

#include <string>

#include <vtlqro/vtlbase.h>

namespace platform {

// The attribute word Windows would report: exactly FILE_ATTRIBUTE_DIRECTORY
// for a folder; FILE_ATTRIBUTE_ARCHIVE, plus FILE_ATTRIBUTE_READONLY when no
// write permission bit is set, for anything else.
DWORD AttributesFromMode(mode_t mode);

// The Win32 error for a failed open or stat of a (Linux) path: a missing
// entry is ERROR_FILE_NOT_FOUND when its folder exists, else
// ERROR_PATH_NOT_FOUND.
DWORD PathErrorFromErrno(const std::string& path, int err);

// The entry of folder that equals name ignoring ASCII case; the smallest
// such name when several do, so the choice does not depend on readdir order.
bool FindEntryNoCase(const std::string& folder, const std::string& name, std::string* found);

}  // namespace platform
