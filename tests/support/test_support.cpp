#include "support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

fs::path DataDir() { return fs::path(VTLQRO_TEST_DATA_DIR); }

namespace {
struct TempRoot {
    fs::path root;
    TempRoot() {
        root = fs::temp_directory_path() / ("vtlqro-test-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
}  // namespace

fs::path TempDir() {
    static TempRoot root;
    static std::atomic<int> counter{0};
    std::string name = "t";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
    }
    fs::path p = root.root / (name + "-" + std::to_string(counter++));
    fs::create_directories(p);
    return p;
}

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void WriteFile(const fs::path& p, const std::string& text) {
    WriteFile(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace testsupport
