/*
 * Gives tests their data folder, scratch folders, whole-file reads and writes, and a command
 * prefix for permission tests. Scratch folders share one root per process, made on first use and
 * deleted by a static object's destructor at normal exit. File errors are thrown as exceptions,
 * whereas a missing prefix is reported by an empty string and a reason.
 */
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
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
}  // namespace

fs::path TempDir() {
    static TempRoot root;
    static std::atomic<int> counter{0};
    std::string name = "t";
    // Null when no test is running, in which case the name stays "t".
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterized tests have '/' in their names, which would otherwise create nested
        // folders.
        for (char& c : name)
            if (c == '/') c = '_';
    }
    // The counter separates repeated calls within one test.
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

std::string WithoutFileOverrides(std::string* why) {
    const char kSetpriv[] = "/usr/bin/setpriv";
    if (::access(kSetpriv, X_OK) != 0) {
        *why = "no /usr/bin/setpriv to drop the capabilities that override file permissions";
        return {};
    }
    const std::string prefix =
        std::string(kSetpriv) + " --bounding-set -dac_override,-dac_read_search --inh-caps -all ";
    // Proven on a file of mode 000: the prefix runs, and the file stays shut.
    const fs::path locked = TempDir() / "locked";
    WriteFile(locked, std::string("x"));
    fs::permissions(locked, fs::perms::none);
    // The `!` inverts cat's result, so status 0 means that setpriv ran and the read was refused. A
    // setpriv that fails to start gives a nonzero status too.
    const std::string probe = prefix + "/bin/sh -c '! cat \"" + locked.string() + "\" >/dev/null 2>&1'";
    const int status = std::system(probe.c_str());
    // Deleting needs write access to the folder, not to the file, so mode 000 does not prevent it.
    fs::remove(locked);
    if (status != 0) {
        *why = "the capabilities that override file permissions cannot be dropped here";
        return {};
    }
    return prefix;
}

}  // namespace testsupport
