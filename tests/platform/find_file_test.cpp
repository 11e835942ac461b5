/*
 * Runs the Win32 file search calls over real folders and checks which names a pattern matches,
 * what the entries carry and which error a miss gives. FindAll drives one whole search from first
 * entry to close, and the tests compare its result in the order reported, so the order is pinned
 * down too. The fixture builds one folder of files, a sub-folder and links before each of its
 * tests. The drive test builds its own folders and maps letters to them for its duration.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drive_map_fixture.h"
#include "platform/find_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Holds the size joined from its two halves beside the raw record, so a test can check either
// form.
struct Entry {
    std::string name;
    DWORD attributes;
    std::uint64_t size;
    WIN32_FIND_DATAA data;
};

// Every entry a search reports, in order; empty with the error when none.
std::vector<Entry> FindAll(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<Entry> out;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern.c_str(), &d);
    // A failed first call leaves no handle to close. The error is stored only here, so after a
    // successful search the caller's variable keeps its old value.
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return out;
    }
    // FindFirstFileA has already filled d with the first entry, so the loop stores before it asks
    // for the next one.
    do {
        // The high half is widened before the shift, which would otherwise lose it: halves 1 and 1
        // give 0x100000001.
        out.push_back(
            {d.cFileName, d.dwFileAttributes, (std::uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow, d});
    } while (FindNextFileA(h, &d));
    // Read before FindClose, which could change the last error. It shows that the search ended
    // because the list ran out and not through a failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const Entry& e : entries) names.push_back(e.name);
    return names;
}

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder's own name matters: the search for the folder itself expects the entry
        // "music".
        dir_ = testsupport::TempDir() / "music";
        fs::create_directories(dir_ / "Sub");
        // The names cover both cases, a name without a dot, one with two dots and one with
        // two-byte UTF-8 characters. The five bytes of content are the size checked later.
        for (const char* name : {"a.txt", "B.TXT", "c.dat", "noext", "\xC3\xA9t\xC3\xA9.txt", "tar.tar.gz"})
            testsupport::WriteFile(dir_ / name, std::string("12345"));
        // One link leads to a folder and the other to a name that is never created, so both
        // outcomes of following a link are covered.
        fs::create_directory_symlink(dir_ / "Sub", dir_ / "link");
        fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    }
    std::string P(const std::string& last) const { return (dir_ / last).string(); }
    fs::path dir_;
};

TEST_F(FindFileTest, WildcardsMatchTheLastComponentIgnoringCase) {
    using V = std::vector<std::string>;
    // The dot entries come first, then the names sorted without regard to case: "a.txt" stands
    // before "B.TXT", which plain byte order would reverse. The accented name comes last.
    const struct {
        const char* pattern;
        V names;
    } cases[] = {
        {"*",
         {".", "..", "a.txt", "B.TXT", "c.dat", "dangling", "link", "noext", "Sub", "tar.tar.gz",
          "\xC3\xA9t\xC3\xA9.txt"}},
        {"*.*",
         {".", "..", "a.txt", "B.TXT", "c.dat", "dangling", "link", "noext", "Sub", "tar.tar.gz",
          "\xC3\xA9t\xC3\xA9.txt"}},
        {"*.txt", {"a.txt", "B.TXT", "\xC3\xA9t\xC3\xA9.txt"}},
        {"?.TxT", {"a.txt", "B.TXT"}},
        {"?t?.txt", {"\xC3\xA9t\xC3\xA9.txt"}},  // "?" is one character, not one byte
        {"*.gz", {"tar.tar.gz"}},
        {"*a*.*z", {"tar.tar.gz"}},
        {"s?b", {"Sub"}},
        {"noext.*", {"noext"}},
        {"??", {".."}},
    };
    // "*.*" also lists "noext" and "Sub", and "noext.*" finds "noext", so a final ".*" does not
    // demand a dot.
    for (const auto& c : cases) EXPECT_EQ(Names(FindAll(P(c.pattern))), c.names) << c.pattern;

    // The same through "\" separators.
    std::string back = P("*.gz");
    for (char& ch : back)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(Names(FindAll(back)), V{"tar.tar.gz"});
}

TEST_F(FindFileTest, AttributesSizesAndTimes) {
    // 2005-03-07 09:05:03 UTC as the last write time.
    const struct timespec times[2] = {{1110186303, 0}, {1110186303, 500000000}};
    // The first time is the last access and the second the last write. Only the write time has a
    // half second, so swapping the two would show.
    ASSERT_EQ(::utimensat(AT_FDCWD, P("a.txt").c_str(), times, 0), 0);
    testsupport::WriteFile(dir_ / "big.bin", std::string());
    // One byte more than 4 GiB, so that both halves of the reported size are 1 and a lost high
    // half is noticed.
    fs::resize_file(dir_ / "big.bin", 0x100000001ull);
    // Taking away write permission is what should turn into the read-only attribute.
    fs::permissions(dir_ / "c.dat", fs::perms::owner_read);

    for (const Entry& e : FindAll(P("*"))) {
        SCOPED_TRACE(e.name);
        if (e.name == "." || e.name == ".." || e.name == "Sub" || e.name == "link") {
            EXPECT_EQ(e.attributes,
                      FILE_ATTRIBUTE_DIRECTORY);  // exactly the folder bit; a link shows its target
            EXPECT_EQ(e.size, 0u);
        } else if (e.name == "c.dat") {
            EXPECT_EQ(e.attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
        } else {
            // "dangling" is checked here as well: with no target to describe, it is reported like
            // a plain file.
            EXPECT_EQ(e.attributes, FILE_ATTRIBUTE_ARCHIVE);
        }
        if (e.name == "big.bin") {
            EXPECT_EQ(e.data.nFileSizeHigh, 1u);
            EXPECT_EQ(e.data.nFileSizeLow, 1u);
        }
        if (e.name == "a.txt") {
            EXPECT_EQ(e.size, 5u);
            // A FILETIME counts units of 100 ns, so the half second adds 5,000,000 units and must
            // survive the conversion.
            const FILETIME want = platform::FileTimeFromUnix(1110186303, 500000000);
            EXPECT_EQ(e.data.ftLastWriteTime.dwLowDateTime, want.dwLowDateTime);
            EXPECT_EQ(e.data.ftLastWriteTime.dwHighDateTime, want.dwHighDateTime);
            EXPECT_EQ(platform::UnixFromFileTime(e.data.ftLastAccessTime), 1110186303);
            // The creation time cannot be set here, so it only has to be filled in. The high half
            // is nonzero for any time later than about 429 seconds after the start of 1601.
            EXPECT_NE(e.data.ftCreationTime.dwHighDateTime, 0u);
        }
        EXPECT_EQ(e.data.cAlternateFileName[0], 0);
    }
}

TEST_F(FindFileTest, NamesWithoutWildcardsFindOneEntry) {
    auto one = FindAll(P("a.txt"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "a.txt");
    EXPECT_EQ(one[0].attributes, FILE_ATTRIBUTE_ARCHIVE);
    // The pattern is the folder itself without a final separator, so the folder is the entry and
    // its contents are not listed.
    one = FindAll(dir_.string());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "music");
    EXPECT_EQ(one[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
    one = FindAll(P("dangling"));  // a link to nothing is still an entry
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NE(one[0].attributes, 0u);

    const struct {
        std::string pattern;
        DWORD error;
    } misses[] = {
        {P("A.TXT"), ERROR_FILE_NOT_FOUND},  // Linux names are exact outside mapped drives
        {P("x*"), ERROR_FILE_NOT_FOUND},
        {P("none"), ERROR_FILE_NOT_FOUND},
        {dir_.string() + "/", ERROR_FILE_NOT_FOUND},  // a name ending in a separator names nothing
        {dir_.string() + "\\", ERROR_FILE_NOT_FOUND},
        {P("none/*"), ERROR_PATH_NOT_FOUND},
        {P("none/x.txt"), ERROR_PATH_NOT_FOUND},
        {P("a.txt/*"), ERROR_PATH_NOT_FOUND},
    };
    for (const auto& m : misses) {
        // Reset for each case so that an error left by the previous one cannot pass.
        DWORD error = 0;
        EXPECT_TRUE(FindAll(m.pattern, &error).empty()) << m.pattern;
        EXPECT_EQ(error, m.error) << m.pattern;
    }
}

TEST_F(FindFileTest, HandlesOfOtherKindsAreRefused) {
    WIN32_FIND_DATAA d;
    HANDLE f =
        CreateFileA(P("a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindNextFileA(f, &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The refusal must leave the file handle open, since CloseHandle still has to succeed on it.
    EXPECT_FALSE(FindClose(f));
    EXPECT_TRUE(CloseHandle(f));
    EXPECT_EQ(FindFirstFileA(nullptr, &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileA(P("*").c_str(), nullptr), INVALID_HANDLE_VALUE);
}

// A mapped drive: the root has no "." and "..", the folder part matches
// ignoring case, and an empty root has no entry at all.
TEST(FindFileDriveTest, MappedFolderDrives) {
    const fs::path disc = testsupport::TempDir() / "disc";
    const fs::path empty = testsupport::TempDir() / "empty";
    fs::create_directories(disc / "VIDEO_TS");
    fs::create_directories(empty);
    testsupport::WriteFile(disc / "VIDEO_TS" / "VIDEO_TS.IFO", std::string("x"));
    testsupport::WriteFile(disc / "VIDEO_TS" / "VTS_01_1.VOB", std::string("x"));
    ScopedDriveMap map{{"X", "folder:" + disc.string()}, {"Y", "folder:" + empty.string()}};

    using V = std::vector<std::string>;
    EXPECT_EQ(Names(FindAll("X:\\*.*")), V{"VIDEO_TS"});
    EXPECT_EQ(Names(FindAll("x:/*")), V{"VIDEO_TS"});
    // With no separator after the colon the search still takes place in the root of the drive.
    EXPECT_EQ(Names(FindAll("X:*")), V{"VIDEO_TS"});
    EXPECT_EQ(Names(FindAll("X:\\video_ts\\*")), (V{".", "..", "VIDEO_TS.IFO", "VTS_01_1.VOB"}));
    EXPECT_EQ(Names(FindAll("X:\\video_ts\\*.vob")), V{"VTS_01_1.VOB"});
    EXPECT_EQ(Names(FindAll("X:\\video_ts\\video_ts.ifo")), V{"VIDEO_TS.IFO"});  // stored name reported
    DWORD error = 0;
    // An empty mapped drive lacks an entry, while an unmapped letter lacks the path itself. The
    // two expected codes differ, so the second check cannot pass on the first one's value.
    EXPECT_TRUE(FindAll("Y:\\*.*", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(FindAll("Q:\\*.*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

}  // namespace
