/*
 * Covers the lookup of numeric settings in the registry: the key path comes from an environment
 * variable or a default, the roots to search follow the OS version code, and the value must be
 * four bytes long. ReadRegistrySetting joins these steps and hands back the caller's default when
 * nothing fits. The key path is kept for the process after the first good fill, so a test that
 * changes the variable later must call ResetSettingsKeyPath.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store_fixture.h"

namespace {

using SettingsTest = StoreTest;

TEST_F(SettingsTest, KeyPathFromEnvironmentOrDefault) {
    char buf[64];
    // Index 4 is the highest accepted. The result is 0 on success, -1 for a bad index or no path,
    // and otherwise the length of a path that did not fit, without its terminator.
    EXPECT_EQ(GetRegistryKeyPath(5, buf, sizeof buf, 1), -1);
    EXPECT_EQ(GetRegistryKeyPath(-1, buf, sizeof buf, 1), -1);

    EXPECT_EQ(GetRegistryKeyPath(4, buf, sizeof buf, 1), 0);
    EXPECT_STREQ(buf, "Software\\Vantrel\\Dromvi");
    EXPECT_EQ(GetRegistryKeyPath(4, buf, sizeof buf, 0), -1);
    EXPECT_EQ(GetRegistryKeyPath(4, buf, 10, 1), static_cast<int>(std::strlen(kDefaultSettingsKey)));
    EXPECT_STREQ(buf, "");

    ::setenv(kKeyPathVariable, "Software\\Other\\KeyTwenty", 1);  // 24 characters
    EXPECT_EQ(GetRegistryKeyPath(4, buf, sizeof buf, 0), 0);
    EXPECT_STREQ(buf, "Software\\Other\\KeyTwenty");
    // Filled with 'x' so that the empty string afterwards must come from the call.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetRegistryKeyPath(4, buf, 10, 1), 24);
    EXPECT_STREQ(buf, "");  // cleared, nothing copied
    // Only index 4's variable counts for index 4.
    EXPECT_EQ(GetRegistryKeyPath(3, buf, sizeof buf, 1), 0);
    EXPECT_STREQ(buf, kDefaultSettingsKey);
}

TEST_F(SettingsTest, OverlongOverrideIsIgnored) {
    char buf[128];
    const std::string fits(63, 'k');
    ::setenv(kKeyPathVariable, fits.c_str(), 1);
    EXPECT_EQ(GetRegistryKeyPath(4, buf, sizeof buf, 1), 0);
    EXPECT_EQ(std::string(buf), fits);
    // 64 characters is already too long although buf holds 128, so the limit is not the caller's
    // buffer. The override then counts as unset: the default path when the last argument is 1, -1
    // when it is 0.
    for (std::size_t n : {64u, 65u, 200u}) {
        const std::string tooLong(n, 'k');
        ::setenv(kKeyPathVariable, tooLong.c_str(), 1);
        EXPECT_EQ(GetRegistryKeyPath(4, buf, sizeof buf, 1), 0) << n;
        EXPECT_STREQ(buf, kDefaultSettingsKey) << n;
        EXPECT_EQ(GetRegistryKeyPath(4, buf, sizeof buf, 0), -1) << n;
    }
}

TEST_F(SettingsTest, CurrentUserBeforeLocalMachine) {
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 77u);  // empty store: the default
    SetDword(HKEY_LOCAL_MACHINE, "Value", 2);
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 2u);
    SetDword(HKEY_CURRENT_USER, "Value", 1);
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 1u);
    // A last argument of 1 skips the current user's root.
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 1), 2u);  // machine only
    SetDword(HKEY_CURRENT_USER, "UserOnly", 5);
    EXPECT_EQ(ReadRegistrySetting("UserOnly", 77, 1), 77u);
    EXPECT_EQ(ReadRegistrySetting("Missing", 0xDEADBEEF, 0), 0xDEADBEEFu);
}

TEST_F(SettingsTest, RootsFollowTheOsCode) {
    SetDword(HKEY_LOCAL_MACHINE, "Value", 2);
    SetDword(HKEY_CURRENT_USER, "Value", 1);
    struct Case {
        DWORD platformId, major, minor;
        BYTE product;
        DWORD expected;
    } cases[] = {
        {VER_PLATFORM_WIN32_NT, 5, 1, VER_NT_WORKSTATION, 1},        // XP
        {VER_PLATFORM_WIN32_NT, 5, 0, VER_NT_WORKSTATION, 1},        // 2000
        {VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_WORKSTATION, 1},        // code 12
        {VER_PLATFORM_WIN32_NT, 6, 0, VER_NT_WORKSTATION, 1},        // Vista
        {VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_SERVER, 2},             // code 13: machine only
        {VER_PLATFORM_WIN32_NT, 4, 0, VER_NT_WORKSTATION, 2},        // NT 4
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, VER_NT_WORKSTATION, 2},  // 98
        {VER_PLATFORM_WIN32s, 3, 1, VER_NT_WORKSTATION, 2},
    };
    for (const Case& c : cases) {
        PretendVersion(c.platformId, c.major, c.minor, c.product);
        EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), c.expected)
            << c.platformId << " " << c.major << "." << c.minor << " code " << GetOsVersionCode();
    }
}

TEST_F(SettingsTest, ValueNotFourBytesFallsThrough) {
    // Reading just the first four bytes would give 1, so the 77 shows that the value was refused
    // for its size.
    const std::uint8_t eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    SetValue(HKEY_CURRENT_USER, kDefaultSettingsKey, "Wide", REG_BINARY, eight, 8);
    EXPECT_EQ(ReadRegistrySetting("Wide", 77, 0), 77u);
    SetDword(HKEY_LOCAL_MACHINE, "Wide", 3);
    EXPECT_EQ(ReadRegistrySetting("Wide", 77, 0), 3u);
    // The type is not examined: four bytes of any type are the value.
    const std::uint8_t four[4] = {0x78, 0x56, 0x34, 0x12};
    SetValue(HKEY_CURRENT_USER, kDefaultSettingsKey, "Bytes", REG_BINARY, four, 4);
    // The bytes 78 56 34 12 are read in little-endian order.
    EXPECT_EQ(ReadRegistrySetting("Bytes", 77, 0), 0x12345678u);
}

TEST_F(SettingsTest, KeyPathOverrideIsReadOnceAndFixed) {
    SetDword(HKEY_CURRENT_USER, "Value", 1);
    SetDword(HKEY_CURRENT_USER, "Value", 9, "Software\\Elsewhere");
    ::setenv(kKeyPathVariable, "Software\\Elsewhere", 1);
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 9u);
    // Fixed for the process once filled.
    ::unsetenv(kKeyPathVariable);
    // The cached path still points at the other key, where the value is 9.
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 9u);
    base_testing::ResetSettingsKeyPath();
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 1u);
}

TEST_F(SettingsTest, FailedPathFillGivesDefaultAndIsRetried) {
    SetDword(HKEY_CURRENT_USER, "Value", 1);
    // 63 characters fit the environment buffer but not the 63-byte path.
    ::setenv(kKeyPathVariable, std::string(63, 'k').c_str(), 1);
    // The value 1 exists under the default key, yet the caller's 77 comes back: a failed path fill
    // ends the lookup instead of falling back to the default key.
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 77u);
    ::unsetenv(kKeyPathVariable);
    // A failed fill is not cached, so no reset is needed here.
    EXPECT_EQ(ReadRegistrySetting("Value", 77, 0), 1u);
}

// Codes do not rise with the version, so they suit tests for equality, not for order: 4.90 gives 9
// but 5.0 gives 6, and 5.1 and 10.0 share 10. Combinations outside the known ones, such as 5.3 or
// platform 7, give 0.
TEST_F(SettingsTest, OsVersionCodes) {
    EXPECT_EQ(GetOsVersionCode(), 10);  // the platform's own answer
    EXPECT_FALSE(IsWow64());
    struct Case {
        DWORD platformId, major, minor;
        BYTE product;
        int code;
    } cases[] = {
        {VER_PLATFORM_WIN32s, 3, 1, 0, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0, 2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0, 3},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0, 9},
        {VER_PLATFORM_WIN32_NT, 3, 51, VER_NT_WORKSTATION, 4},
        {VER_PLATFORM_WIN32_NT, 4, 0, VER_NT_WORKSTATION, 5},
        {VER_PLATFORM_WIN32_NT, 5, 0, VER_NT_WORKSTATION, 6},
        {VER_PLATFORM_WIN32_NT, 5, 1, VER_NT_WORKSTATION, 10},
        {VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_WORKSTATION, 12},
        {VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_DOMAIN_CONTROLLER, 12},
        {VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_SERVER, 13},
        {VER_PLATFORM_WIN32_NT, 5, 3, VER_NT_WORKSTATION, 0},
        {VER_PLATFORM_WIN32_NT, 6, 0, VER_NT_WORKSTATION, 14},
        {VER_PLATFORM_WIN32_NT, 10, 0, VER_NT_WORKSTATION, 10},
        {VER_PLATFORM_WIN32_NT, 2, 0, VER_NT_WORKSTATION, 0},
        {7, 5, 1, VER_NT_WORKSTATION, 0},
    };
    for (const Case& c : cases) {
        PretendVersion(c.platformId, c.major, c.minor, c.product);
        EXPECT_EQ(GetOsVersionCode(), c.code) << c.platformId << " " << c.major << "." << c.minor;
    }
    platform::SetVersionOverrideForTesting(nullptr, true);
    EXPECT_EQ(GetOsVersionCode(), 0);
}

}  // namespace
