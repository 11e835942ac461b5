// Small helpers shared by the test executables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Folder of committed test files (tests/data).
std::filesystem::path DataDir();
// Folder of the shared sample files next to the checkout.
std::filesystem::path SharedDataDir();
// A fresh, empty folder unique to this process and test; removed at exit.
std::filesystem::path TempDir();

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::filesystem::path& p, const std::string& text);

}  // namespace testsupport
