// Drive letters. The drive map lives in the registration store under
// HKEY_LOCAL_MACHINE\Software\VTLQRO\Drives: one REG_SZ value per letter
// ("D" ...) of the form "device:/dev/sr0" (a Linux optical drive),
// "emulated:/path/disc.desc" (a disc-description file) or "folder:/path".
// Device and emulated drives are DRIVE_CDROM, folders DRIVE_FIXED. A value of
// another form makes no drive but still counts as a configured map. With no
// drive values at all, every CD-ROM device found (/dev/srN, in order of N)
// takes the next free letter from D:.
#pragma once

#include <string>

#include <vtlqro/vtlbase.h>

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// root: "X:", "X:\" or "X:/" (any case).
UINT GetDriveTypeA(LPCSTR root);
// Bit n set for each mapped letter 'A' + n.
DWORD GetLogicalDrives();

namespace platform {

enum class DriveKind { None, Device, Emulated, Folder };

struct DriveMapping {
    DriveKind kind = DriveKind::None;
    std::string target;  // device path, description file or folder
};

// The mapping of a letter (any case); kind None when the letter is not a drive.
DriveMapping LookupDrive(char letter);
// Drop cached mappings so a changed store is read again (tests).
void ReloadDriveMap();

}  // namespace platform
