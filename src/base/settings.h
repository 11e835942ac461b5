// The settings reader: 32-bit values under the program's settings key in
// the registration store, and the operating-system code.
#pragma once

#include <vtlqro/vtlbase.h>

// Current user first (unless machineOnly) on the codes that allow it, then
// the local machine; the default when no root yields a 4-byte value.
DWORD ReadRegistrySetting(const char* name, DWORD defaultValue, int machineOnly);
// 0 copied; the length when it does not fit; -1 for a bad index or no path.
int GetRegistryKeyPath(int index, char* buffer, int size, int useDefault);
int GetOsVersionCode();
bool IsWow64();

inline constexpr const char* kDefaultSettingsKey = "Software\\Vantrel\\Dromvi";

namespace base_testing {
// Test-only: forget the settings key path so the next read fills it again.
void ResetSettingsKeyPath();
}  // namespace base_testing
