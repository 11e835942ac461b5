// Attribute queries for the folder probes of disc detection. Windows file
// systems ignore case; on Linux the file calls fold case only on drive
// paths, so a probe such as "<folder>/video_ts" of a folder location needs
// the same folding to find the VIDEO_TS that discs carry.
#pragma once

#include <vtlqro/vtlbase.h>

// GetFileAttributesA, then (for paths that name no drive letter) a walk
// that takes each missing component from an entry equal to it ignoring
// ASCII case.
DWORD GetFileAttributesNoCase(LPCSTR path);
