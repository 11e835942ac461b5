// A drive map written into a private registration store for one test, so
// tests never touch a real store nor one another's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "platform/registry.h"
#include "support/test_support.h"

class ScopedDriveMap {
public:
    // An empty store: no drive values at all.
    ScopedDriveMap() : ScopedDriveMap(std::initializer_list<std::pair<std::string, std::string>>{}) {}
    // values: letter name ("D") and value text ("folder:/tmp/x").
    ScopedDriveMap(std::initializer_list<std::pair<std::string, std::string>> values) {
        if (const char* old = std::getenv("VTLQRO_REGISTRY")) saved_ = old;
        const std::string store = (testsupport::TempDir() / "drives.reg").string();
        ::setenv("VTLQRO_REGISTRY", store.c_str(), 1);
        if (values.size() != 0) {
            HKEY key = nullptr;
            EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VTLQRO\\Drives", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      static_cast<LONG>(ERROR_SUCCESS));
            for (const auto& [name, value] : values)
                EXPECT_EQ(
                    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)),
                    static_cast<LONG>(ERROR_SUCCESS));
            RegCloseKey(key);
        }
        platform::ReloadDriveMap();
    }
    ~ScopedDriveMap() {
        if (saved_)
            ::setenv("VTLQRO_REGISTRY", saved_->c_str(), 1);
        else
            ::unsetenv("VTLQRO_REGISTRY");
        platform::ReloadDriveMap();
    }
    ScopedDriveMap(const ScopedDriveMap&) = delete;
    ScopedDriveMap& operator=(const ScopedDriveMap&) = delete;

private:
    std::optional<std::string> saved_;
};
