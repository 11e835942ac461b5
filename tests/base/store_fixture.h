// A private registration store per test, the key-path override cleared,
// and the platform's own version answer restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/settings.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "support/test_support.h"

// Gives each derived test its own registry file by pointing VTLQRO_REGISTRY at a new temporary
// path, and puts the environment back when the test ends. SetUp stores the old values before it
// changes anything and TearDown restores from the same two members, so a derived class that
// overrides either must still call the one here. The static helpers write through the ordinary
// registry calls and so land in that private store.
inline constexpr const char* kKeyPathVariable = "__@@0C025CFF_37A9_4908_9323_15FA0E0D5E06_4";

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        Save("VTLQRO_REGISTRY", &savedStore_);
        Save(kKeyPathVariable, &savedKeyPath_);
        storePath_ = (testsupport::TempDir() / "registry.reg").string();
        ::setenv("VTLQRO_REGISTRY", storePath_.c_str(), 1);
        ::unsetenv(kKeyPathVariable);
        // Comes after the variable is cleared, and in TearDown after it is restored, so that
        // whatever is resolved next sees the new environment.
        base_testing::ResetSettingsKeyPath();
    }
    void TearDown() override {
        Restore("VTLQRO_REGISTRY", savedStore_);
        Restore(kKeyPathVariable, savedKeyPath_);
        base_testing::ResetSettingsKeyPath();
        platform::SetVersionOverrideForTesting(nullptr);
    }

    static void SetValue(HKEY root, const char* key, const char* name, DWORD type, const void* data,
                         DWORD size) {
        HKEY k = nullptr;
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    static void SetDword(HKEY root, const char* name, DWORD value, const char* key = kDefaultSettingsKey) {
        SetValue(root, key, name, REG_DWORD, &value, sizeof value);
    }
    // Makes GetVersionExA answer another system.
    static void PretendVersion(DWORD platformId, DWORD major, DWORD minor,
                               BYTE productType = VER_NT_WORKSTATION) {
        OSVERSIONINFOEXA v{};
        // The size marks this as the extended structure, the one that has a product type.
        v.dwOSVersionInfoSize = sizeof v;
        v.dwPlatformId = platformId;
        v.dwMajorVersion = major;
        v.dwMinorVersion = minor;
        v.wProductType = productType;
        platform::SetVersionOverrideForTesting(&v);
    }

    std::string storePath_;

private:
    static void Save(const char* name, std::optional<std::string>* out) {
        const char* v = std::getenv(name);
        // An unset variable leaves the optional empty, and Restore then unsets it again instead of
        // setting an empty string.
        if (v) *out = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> savedStore_, savedKeyPath_;
};
