// Where the system has mounted a block device, so that paths on a drive
// letter mapped to a real optical drive reach the files of its medium.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The mount point of the device numbers major:minor in a text of the
// /proc/self/mountinfo form: the first mount of the device's whole file
// system (root "/"), with the octal escapes of the field undone. False when
// no line mounts it; malformed lines are skipped.
bool MountPointIn(std::string_view mountinfo, unsigned major, unsigned minor, std::string* folder);

// The same for a device path of the running system; false when the device
// does not exist, is not a block device or is not mounted.
bool DeviceMountPoint(const std::string& device, std::string* folder);

}  // namespace platform
