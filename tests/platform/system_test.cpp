/*
 * Checks Windows-style system calls on a Linux host: environment, version, affinity, processor
 * features, path extensions, message boxes and bounded formatting. Expected values are either
 * fixed Windows conventions or answers taken straight from the host, such as its scheduler mask or
 * the compiler's processor checks. Buffers and records are often filled with a marker first, so
 * that untouched bytes can be told from written ones. The environment variables and the version
 * override are process-wide, so the tests using them clear them at the end.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cpu.h"
#include "platform/system.h"

namespace {

// A value that fits returns its length without the terminator, and one that does not returns the
// size needed with it: "abcdef" gives 6 for a 7-byte buffer but 7 for a 6-byte one. Empty and
// absent values both return 0, so only the last error tells them apart.
TEST(SystemTest, EnvironmentReturnConventions) {
    ::setenv("VTLQRO_TEST_VALUE", "abcdef", 1);
    ::setenv("VTLQRO_TEST_EMPTY", "", 1);
    ::unsetenv("VTLQRO_TEST_ABSENT");
    char buf[16];
    const struct {
        const char* name;
        DWORD size;
        DWORD result;
        DWORD error;       // checked when the result is 0
        const char* text;  // buffer afterwards, when it was filled
    } cases[] = {
        {"VTLQRO_TEST_VALUE", 16, 6, 0, "abcdef"},
        {"VTLQRO_TEST_VALUE", 7, 6, 0, "abcdef"},
        {"VTLQRO_TEST_VALUE", 6, 7, 0, nullptr},  // no room for the terminator: the size needed
        {"VTLQRO_TEST_VALUE", 0, 7, 0, nullptr},
        {"VTLQRO_TEST_EMPTY", 16, 0, ERROR_SUCCESS, ""},
        {"VTLQRO_TEST_ABSENT", 16, 0, ERROR_ENVVAR_NOT_FOUND, nullptr},
    };
    for (const auto& c : cases) {
        std::memset(buf, '#', sizeof buf);
        // A stale error is planted so that the empty value passes only if the call itself resets
        // the error to ERROR_SUCCESS.
        SetLastError(12345);
        EXPECT_EQ(GetEnvironmentVariableA(c.name, buf, c.size), c.result) << c.name << " " << c.size;
        if (c.result == 0) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
        if (c.text) {
            EXPECT_STREQ(buf, c.text);
        } else {
            EXPECT_EQ(buf[0], '#');  // untouched when it does not fit
        }
    }
    // A null buffer with size 0 is the usual way to ask for the size to allocate.
    EXPECT_EQ(GetEnvironmentVariableA("VTLQRO_TEST_VALUE", nullptr, 0), 7u);
    ::unsetenv("VTLQRO_TEST_VALUE");
    ::unsetenv("VTLQRO_TEST_EMPTY");
}

TEST(SystemTest, VersionRecords) {
    OSVERSIONINFOEXA ex;
    std::memset(&ex, 0xAB, sizeof ex);
    // The size field tells the call which record the caller owns, so it must be set before the
    // call. With the basic size, writing any extended field would overrun a caller's smaller
    // record; the 0xAB fill exposes that.
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 2600u);
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(ex.wServicePackMajor, 0xABABu);  // the basic record ends before the extended fields

    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    EXPECT_EQ(ex.dwOSVersionInfoSize, sizeof ex);

    // Only the two exact record sizes are accepted. In the Windows layout these are 148 and 156
    // bytes, so 147 is just short of the first and 152 lies between them.
    for (DWORD size : {0u, 147u, 152u, 1000u}) {
        ex.dwOSVersionInfoSize = size;
        SetLastError(0);
        EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) << size;
        EXPECT_NE(GetLastError(), 0u);
    }
    EXPECT_FALSE(GetVersionExA(nullptr));

    OSVERSIONINFOEXA vista{};
    vista.dwMajorVersion = 6;
    vista.dwPlatformId = VER_PLATFORM_WIN32_NT;
    vista.wProductType = VER_NT_SERVER;
    platform::SetVersionOverrideForTesting(&vista);
    // The loop above left 1000 in the size field, which would make this call fail whatever the
    // override says.
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 6u);
    EXPECT_EQ(ex.wProductType, VER_NT_SERVER);
    // A null record with true makes the query itself fail; null alone brings back the default 5.1
    // answer.
    platform::SetVersionOverrideForTesting(nullptr, true);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    platform::SetVersionOverrideForTesting(nullptr);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 5u);
}

TEST(SystemTest, AffinityIsReadOnly) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::uintptr_t proc = 0, sys = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &proc, &sys));
    EXPECT_NE(proc, 0u);
    // The process mask must be a subset of the system mask.
    EXPECT_EQ(proc & ~sys, 0u);
    // Bit i of the mask stands for CPU i of the scheduler's set.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(((proc >> i) & 1) != 0, CPU_ISSET(i, &before) != 0) << i;

    SetLastError(0);
    // The request is refused with an error, and the scheduler's set is read again to show that
    // nothing changed behind the refusal.
    EXPECT_FALSE(SetProcessAffinityMask(GetCurrentProcess(), 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    cpu_set_t after;
    ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));

    // Starts as TRUE so that the FALSE seen below must have been written by the call.
    BOOL wow = TRUE;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
    EXPECT_FALSE(wow);
    // Counts the CPUs this process may run on, which can be fewer than the machine has.
    EXPECT_EQ(platform::ProcessCpuCount(), CPU_COUNT(&before));
    EXPECT_GE(platform::SystemCpuCount(), 1);
}

TEST(SystemTest, ProcessorFeaturesComeFromCpuid) {
    DWORD r[4];
    platform::Cpuid(0, r);
#if defined(__x86_64__)
    ASSERT_TRUE(platform::CpuidAvailable());
    char vendor[13] = {};
    // The registers are stored as EAX, EBX, ECX, EDX, while the vendor text runs EBX, EDX, ECX,
    // hence the index order 1, 3, 2.
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    EXPECT_GT(std::strlen(vendor), 0u);
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != 0,
              __builtin_cpu_supports("sse") != 0);
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0,
              __builtin_cpu_supports("sse2") != 0);
    DWORD ext[4];
    platform::Cpuid(0x80000000u, ext);
    DWORD e1[4] = {};
    // The extended leaf is read only if the processor reports it; otherwise e1 stays zero and the
    // feature is expected to be absent.
    if (ext[0] >= 0x80000001u) platform::Cpuid(0x80000001u, e1);
    EXPECT_EQ(IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE) != 0, (e1[3] >> 31) != 0);
    // A leaf above the highest standard one answers zeros.
    DWORD high[4] = {1, 1, 1, 1};
    // Asks for the leaf just past the highest one, for example 0x17 when r[0] is 0x16, and stays
    // below 0x40000000, where hypervisors place their own leaves. The ones in high prove that the
    // zeros are written.
    platform::Cpuid(r[0] + 1 < 0x40000000u ? r[0] + 1 : 0x3FFFFFFFu, high);
    EXPECT_EQ(high[0] | high[1] | high[2] | high[3], 0u);
#else
    EXPECT_FALSE(platform::CpuidAvailable());
    EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0u);
#endif
    EXPECT_FALSE(IsProcessorFeaturePresent(12345));
}

TEST(SystemTest, PathFindExtension) {
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"song.mp3", ".mp3"},
        {"C:\\Music\\a.b\\song.MP3", ".MP3"},
        {"/music/a.b/song", ""},  // a dot in a folder name is not the file's extension
        {"C:\\Music\\a.b\\song", ""},
        {"archive.tar.gz", ".gz"},
        {".profile", ".profile"},
        {"home/.profile", ".profile"},
        {"name.", "."},
        {"", ""},
        {"dir\\", ""},
        {"\xC3\xA9t\xC3\xA9.jpg", ".jpg"},
    };
    for (const auto& c : cases) {
        const char* got = PathFindExtensionA(c.path);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.ext) << c.path;
        // With no extension the result points at the terminator, not null. For "song.mp3" the
        // offset is 8 - 4 = 4.
        EXPECT_EQ(got, c.path + std::strlen(c.path) - std::strlen(c.ext));  // a pointer into the argument
    }
    EXPECT_EQ(PathFindExtensionA(nullptr), nullptr);
}

TEST(SystemTest, MessageBoxWritesToStandardError) {
    testing::internal::CaptureStderr();
    // The caption comes first, then the text and a newline, and the call returns IDOK without
    // waiting for anyone.
    const int r = MessageBoxA(nullptr, "file format error", "VTLQRO", MB_ICONHAND | MB_SETFOREGROUND);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VTLQRO: file format error\n");
    EXPECT_EQ(r, IDOK);
}

// The Windows runtime's bounded formatter: no terminator when the text
// fills the buffer exactly, -1 and exactly count bytes when it does not fit.
TEST(SystemTest, BoundedFormatting) {
    char buf[16];
    const struct {
        std::size_t count;
        const char* arg;
        int result;
        std::size_t written;  // bytes changed from the fill
        bool terminated;
    } cases[] = {
        {16, "hello", 5, 6, true},  {6, "hello", 5, 6, true},   {5, "hello", 5, 5, false},
        {4, "hello", -1, 4, false}, {0, "hello", -1, 0, false}, {1, "", 0, 1, true},
        {0, "", 0, 0, false},
    };
    for (const auto& c : cases) {
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(_snprintf(buf, c.count, "%s", c.arg), c.result) << c.count << " " << c.arg;
        // Nothing past the expected bytes may change. For "hello", count 6 writes five letters and
        // a terminator, count 5 only the letters, and count 4 just "hell" with result -1.
        for (std::size_t i = c.written; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << "byte " << i;
        if (c.terminated) {
            EXPECT_EQ(buf[c.written - 1], 0);
        }
        if (c.written && !c.terminated) {
            EXPECT_EQ(std::string(buf, c.written), std::string(c.arg).substr(0, c.written));
        }
    }
    // A long message in a 1024-byte buffer with its last byte reserved.
    std::string msg(2000, 'm');
    char big[1024];
    // The truncated text gets no terminator, so this byte, which lies outside the count of 1023,
    // is what ends the string for strlen.
    big[1023] = 0;
    EXPECT_EQ(_snprintf(big, 1023, "%s", msg.c_str()), -1);
    EXPECT_EQ(std::strlen(big), 1023u);
    EXPECT_EQ(_snprintf(buf, sizeof buf, "%d-%02d", 2005, 3), 7);
    EXPECT_STREQ(buf, "2005-03");
}

}  // namespace
