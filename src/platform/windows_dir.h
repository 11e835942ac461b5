// The "Windows directory": the folder where the system keeps its own data
// files (title caches). On Linux it is a data folder of the user's:
// $VTLQRO_DATA_DIR when set to an absolute path, else $XDG_DATA_HOME/vtlqro
// (an absolute XDG_DATA_HOME only), else ~/.local/share/vtlqro. It is created
// (mode 0700) when missing, since Windows' own folder always exists.
#pragma once

#include <string>

#include <vtlqro/vtlbase.h>

// The length without the terminator when the path fits the buffer, else the
// size needed with the terminator (the buffer is then untouched); 0 with the
// last error set when no folder can be named.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

namespace platform {
// The folder GetWindowsDirectoryA answers (taken from the environment on
// every call); empty when none can be named.
std::string DataDirectory();
}  // namespace platform
