/*
 * Exercises the Windows-style descriptor calls, their wide-path variant and the stdio opener on
 * real files, and checks the results with plain POSIX and filesystem calls. The files live below a
 * temporary folder, and tests that use drive letters install a ScopedDriveMap first, because a
 * letter leads nowhere until the map names its folder. Steps inside a test build on one another: a
 * read or seek relies on the bytes and the position that earlier calls left behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "drive_map_fixture.h"
#include "platform/crt_io.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(CrtIoTest, FlagsTranslateToPosix) {
    const fs::path p = testsupport::TempDir() / "f.bin";
    const std::string s = p.string();
    errno = 0;
    EXPECT_EQ(_open(s.c_str(), _O_RDONLY | _O_BINARY), -1);
    EXPECT_EQ(errno, ENOENT);

    int fd = _open(s.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 3);
    // With close-on-exec set, the descriptor does not stay open in a program this process later
    // starts through exec.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(_write(fd, "hello\n", 6), 6);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_write, fs::perms::none);

    // The file exists from the first create, so _O_EXCL has to turn the open into a failure
    // instead of reusing it.
    EXPECT_EQ(_open(s.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE), -1);
    EXPECT_EQ(errno, EEXIST);

    fd = _open(s.c_str(), _O_WRONLY | _O_APPEND | _O_TEXT);  // text mode writes bytes as they are
    ASSERT_GE(fd, 3);
    EXPECT_EQ(_write(fd, "x\n", 2), 2);
    _close(fd);

    fd = _open(s.c_str(), _O_RDWR | _O_BINARY);
    ASSERT_GE(fd, 3);
    char buf[16] = {};
    // 6 bytes from the first write and 2 appended make 8. An added carriage return, or an append
    // that started at offset 0, would change the count or the text.
    EXPECT_EQ(_read(fd, buf, sizeof buf), 8);
    EXPECT_EQ(std::string(buf, 8), "hello\nx\n");
    EXPECT_EQ(_read(fd, buf, sizeof buf), 0);
    // Origins are 0 for the start, 1 for the current position and 2 for the end; 7 is none of
    // them.
    EXPECT_EQ(_lseeki64(fd, 0, 7), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_lseeki64(fd, -1, 0), -1);
    _close(fd);

    // Without _S_IWRITE a new file is read-only.
    const std::string ro = (p.parent_path() / "ro.bin").string();
    // The permission bits bind later opens, not the one that creates the file, so a write-only
    // open still succeeds here.
    fd = _open(ro.c_str(), _O_WRONLY | _O_CREAT, _S_IREAD);
    ASSERT_GE(fd, 3);
    _close(fd);
    EXPECT_EQ(fs::status(ro).permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);

    // POSIX open accepts a folder for reading, so this refusal has to come from _open itself.
    EXPECT_EQ(_open(p.parent_path().c_str(), _O_RDONLY), -1);  // a folder
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_open(nullptr, _O_RDONLY), -1);
}

TEST(CrtIoTest, SixtyFourBitPositions) {
    const fs::path p = testsupport::TempDir() / "sparse.bin";
    testsupport::WriteFile(p, std::string());
    // The size is 4 GiB + 1. Cut to 32 bits it would read as 1, and the offset 0x100000000 used
    // below would read as 0, so a narrowed value shows up at once.
    fs::resize_file(p, 0x100000001ull);
    const int fd = _open(p.c_str(), _O_RDWR | _O_BINARY);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(_filelengthi64(fd), 0x100000001ll);
    EXPECT_EQ(_lseeki64(fd, 0x100000000ll, 0), 0x100000000ll);
    EXPECT_EQ(_write(fd, "Q", 1), 1);
    // The write replaced the last byte, so the position now equals the size and the file did not
    // grow.
    EXPECT_EQ(_telli64(fd), 0x100000001ll);
    EXPECT_EQ(_lseeki64(fd, -1, 2), 0x100000000ll);
    char c = 0;
    EXPECT_EQ(_read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'Q');
    // The one-byte read moved the position from 0x100000000 to 0x100000001, so going back by that
    // amount lands exactly on 0.
    EXPECT_EQ(_lseeki64(fd, -0x100000001ll, 1), 0);
    _close(fd);
    EXPECT_EQ(_filelengthi64(fd), -1);  // closed
}

TEST(CrtIoTest, WidePathsAndDriveLetters) {
    const fs::path dir = testsupport::TempDir();
    testsupport::WriteFile(dir / "\xC3\xA9t\xC3\xA9.bin", std::string("wide"));
    std::u16string wide;
    // Widening byte by byte gives correct UTF-16 only while the temporary path is plain ASCII.
    for (char ch : dir.string()) wide += static_cast<char16_t>(static_cast<unsigned char>(ch));
    // The UTF-16 name has to reach the disk as the UTF-8 bytes written above; the length 4 of
    // "wide" confirms it is that file.
    int fd = _wopen((wide + u"/\u00E9t\u00E9.bin").c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(_filelengthi64(fd), 4);
    _close(fd);
    // A lone surrogate has no UTF-8 name; the open fails rather than opening a substitute.
    std::u16string lone = wide + u"/x";
    lone += static_cast<char16_t>(0xD800);
    EXPECT_EQ(_wopen(lone.c_str(), _O_RDONLY), -1);

    fs::create_directories(dir / "Disc" / "MPEGAV");
    testsupport::WriteFile(dir / "Disc" / "MPEGAV" / "AVSEQ01.DAT", std::string("vcd"));
    ScopedDriveMap map{{"V", "folder:" + (dir / "Disc").string()}};
    // The letter, both folder names and the file name differ in case from the disk, so this passes
    // only if all of them are matched without regard to case.
    fd = _open("v:\\mpegav\\avseq01.dat", _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(_filelengthi64(fd), 3);
    _close(fd);
    EXPECT_EQ(_open("W:\\x", _O_RDONLY), -1);
    EXPECT_EQ(_wopen(u"W:\\x", _O_RDONLY), -1);
}

// The runtime's fopen takes the paths every other file call takes.
TEST(CrtIoTest, StdioStreamsOpenThroughTheSameTranslation) {
    const fs::path dir = testsupport::TempDir();
    fs::create_directories(dir / "Media" / "Extras");
    testsupport::WriteFile(dir / "Media" / "Extras" / "Tone.wav", std::string("RIFF"));
    ScopedDriveMap map{{"F", "folder:" + (dir / "Media").string()}};
    // Row order matters: "wb" creates New.bin, and the "wbx" row after it needs that file to
    // exist. The last four rows name a file that can be opened, so their EINVAL can only come from
    // the mode.
    const struct {
        const char* path;
        const char* mode;
        int error;  // 0: opens
    } cases[] = {
        {"F:/Extras/Tone.wav", "rb", 0},
        {"f:\\EXTRAS\\tone.WAV", "r", 0},
        {"F:\\extras/TONE.wav", "rb+", 0},
        {"F:/Extras/New.bin", "wb", 0},  // created below the letter's folder
        {"F:/Extras/New.bin", "wbx", EEXIST},
        {"F:/Extras/Missing.wav", "rb", ENOENT},
        {"F:/Extras", "rb", EACCES},           // a folder, as the Windows runtime answers
        {"Q:/Extras/Tone.wav", "rb", ENOENT},  // no such drive
        {"F:/Extras/Tone.wav", "", EINVAL},
        {"F:/Extras/Tone.wav", "rw", EINVAL},
        {"F:/Extras/Tone.wav", "rq", EINVAL},
        {"F:/Extras/Tone.wav", "rx", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.mode);
        errno = 0;
        std::FILE* f = platform::OpenStdioFile(c.path, c.mode);
        if (c.error) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(errno, c.error);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_GE(::fileno(f), 3);
        EXPECT_NE(::fcntl(::fileno(f), F_GETFD) & FD_CLOEXEC, 0);
        // Only the read modes find the "RIFF" bytes; the "wb" row has just created an empty file.
        if (c.mode[0] == 'r') {
            char buf[4] = {};
            EXPECT_EQ(std::fread(buf, 1, 4, f), 4u);
            EXPECT_EQ(std::string(buf, 4), "RIFF");
        }
        std::fclose(f);
    }
    EXPECT_TRUE(fs::exists(dir / "Media" / "Extras" / "New.bin"));
    EXPECT_EQ(platform::OpenStdioFile(nullptr, "rb"), nullptr);
}

// Callers take descriptor 0 as failure: with 0, 1 and 2 closed the first
// opens would get exactly those numbers.
TEST(CrtIoTest, DescriptorsAreNeverTheStandardOnes) {
    const fs::path p = testsupport::TempDir() / "low.bin";
    testsupport::WriteFile(p, std::string("x"));
    // The standard descriptors are closed in a child process, so the test runner keeps its own
    // output.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(0);
        ::close(1);
        ::close(2);
        // With its output closed the child can't report through test macros, so it collects
        // failures as bits: 1 for a low number, 2 for missing close-on-exec, 4 for a low number
        // left open. Exit status 5 would mean the first and the last.
        int code = 0;
        // Four opens, one more than the three free low numbers, and none is closed, so a low
        // number kept by mistake can't hide behind reuse.
        for (int i = 0; i < 4; ++i) {
            const int fd = _open(p.c_str(), _O_RDONLY | _O_BINARY);
            if (fd < 3) code |= 1;
            if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) code |= 2;
        }
        // The low numbers stay free: the moved-from descriptors were closed.
        for (int low = 0; low < 3; ++low)
            if (::fcntl(low, F_GETFD) != -1) code |= 4;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
