// The sanitizer tree's own set-up. Its programs load the JPEG library at
// start, so that the library's thread-local block is static TLS: opened
// later by its soname, the block is a heap chunk whose bounds
// LeakSanitizer guesses, and a wrong guess made its scan at exit crash
// (tests/data/regress/lsan-tls-exit/).
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <link.h>

#include <string>

#include "support/test_support.h"

namespace {

struct Found {
    std::string name;
    bool staticBlock = false;
    bool seen = false;
};

TEST(SanitizerTree, TheJpegLibraryIsLoadedAtStartWithStaticTls) {
    if (!testsupport::kSanitized) GTEST_SKIP() << "the plain build opens the JPEG library on the first JPEG";
    // This program never calls the library itself: loaded at start, its
    // entry points are in the global scope before any JPEG is read.
    void* entry = dlsym(RTLD_DEFAULT, "jpeg_std_error");
    ASSERT_NE(entry, nullptr) << "the JPEG library was not loaded at start";
    Dl_info where{};
    ASSERT_NE(dladdr(entry, &where), 0);
    ASSERT_NE(where.dli_fname, nullptr);
    Found found{where.dli_fname};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* f = static_cast<Found*>(data);
            if (!info->dlpi_name || f->name != info->dlpi_name) return 0;
            f->seen = true;
            // A static block exists in every thread from its start; a
            // dynamic one only after the thread's first use.
            f->staticBlock = info->dlpi_tls_modid != 0 && info->dlpi_tls_data != nullptr;
            return 1;
        },
        &found);
    EXPECT_TRUE(found.seen) << found.name;
    EXPECT_TRUE(found.staticBlock) << found.name;
}

}  // namespace
