// Small helpers shared by the test executables.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/simd_caps.h"

namespace testsupport {

// True in the sanitizer build, whose times and memory figures are not the
// code's own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Folder of committed test files (tests/data).
std::filesystem::path DataDir();
// A fresh, empty folder unique to this process and test; removed at exit.
std::filesystem::path TempDir();

// A gtest case name from a file name: every character but letters and
// digits becomes '_'.
inline std::string CaseName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::filesystem::path& p, const std::string& text);

// For a process running as root: a command prefix under which a program
// meets file permissions as any user does (a file of mode 000 cannot be
// read) while uid 0 keeps reaching everything root owns, such as a build
// tree in a private folder. It keeps the uid and drops the capabilities
// that override permissions. Empty, with the reason in *why, when that
// cannot be had here.
std::string WithoutFileOverrides(std::string* why);

// Sets an environment variable for one scope (a null value unsets it) and
// puts back what it held.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Pins the CPU level for its scope and gives back -1 (the detected level) on
// every exit, also when an assertion ends the test early.
class LevelGuard {
public:
    explicit LevelGuard(int level) { base_testing::SetSimdLevelOverride(level); }
    ~LevelGuard() { base_testing::SetSimdLevelOverride(-1); }
    LevelGuard(const LevelGuard&) = delete;
    LevelGuard& operator=(const LevelGuard&) = delete;
};

}  // namespace testsupport
