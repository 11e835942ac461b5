/*
 * Checks the Windows-style file layer on real files: opening, seeking, reading, attributes,
 * folders, drive-letter paths and device names. CreateFileA takes a name down one of two ways:
 * ordinary and drive-letter paths become Linux paths, while device names such as \\.\E: go to the
 * opener set with SetDeviceOpener, whose object then serves DeviceIoControl until CloseHandle. The
 * opener is shared by the whole process, so tests that install one remove it before they end. Most
 * failures are checked through GetLastError as well as the return value, so the order of calls
 * around it matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <string>

#include "drive_map_fixture.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// 2^32, the smallest position that doesn't fit in the low half of a split 64-bit offset.
constexpr std::uint64_t k4G = 0x100000000ull;

// Opens by a native path with fixed sharing and attributes, so the tests vary only access and
// creation. The caller closes the handle.
HANDLE Open(const fs::path& p, DWORD access, DWORD creation) {
    return CreateFileA(p.c_str(), access, FILE_SHARE_READ, nullptr, creation, 0, nullptr);
}

// Gives the same path with Windows separators, to show that both spellings reach one file.
std::string Backslashed(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

TEST(FilesTest, SeeksPastFourGigabytesOnASparseFile) {
    const fs::path p = testsupport::TempDir() / "sparse.bin";
    testsupport::WriteFile(p, std::string());
    fs::resize_file(p, k4G + 1);  // sparse: no data blocks

    HANDLE h = Open(p, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    // 4 GiB + 1 splits into high half 1 and low half 1.
    EXPECT_EQ(GetFileSize(h, &high), 1u);
    EXPECT_EQ(high, 1u);

    // Write the last byte through the high half, then read it back from the end.
    LONG hi = 1;
    // High 1 and low 0 form offset 2^32, the index of the last byte in a file of 2^32 + 1 bytes.
    EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_BEGIN), 0u);
    EXPECT_EQ(hi, 1);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "X", 1, &done, nullptr));
    EXPECT_EQ(done, 1u);
    hi = -1;
    // The two halves are one signed distance, so -1 has to be given as high -1 and low -1. From
    // the end that gives 2^32: low 0 is returned and high 1 is stored in hi.
    EXPECT_EQ(SetFilePointer(h, -1, &hi, FILE_END), 0u);
    EXPECT_EQ(hi, 1);
    char c = 0;
    ASSERT_TRUE(ReadFile(h, &c, 1, &done, nullptr));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(c, 'X');
    // At the end a read gives 0 bytes and succeeds.
    ASSERT_TRUE(ReadFile(h, &c, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);

    // Append at the end: the size grows past 4 GiB + 1.
    hi = 0;
    // The earlier seek left 1 in hi, so it must be cleared first; otherwise the move would go
    // another 4 GiB past the end.
    EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_END), 1u);
    ASSERT_TRUE(WriteFile(h, "YZ", 2, &done, nullptr));
    EXPECT_EQ(GetFileSize(h, &high), 3u);
    EXPECT_EQ(high, 1u);

    // Relative moves across the 4 GiB line.
    hi = -1;
    // The position is 2^32 + 3 after the append, so moving back 3 lands exactly on the line, and
    // one more step back crosses it to 0xFFFFFFFF with high half 0.
    EXPECT_EQ(SetFilePointer(h, -3, &hi, FILE_CURRENT), 0u);
    EXPECT_EQ(hi, 1);
    hi = -1;
    EXPECT_EQ(SetFilePointer(h, -1, &hi, FILE_CURRENT), 0xFFFFFFFFu);
    // The returned low half equals INVALID_SET_FILE_POINTER, so a caller can tell success from
    // failure only by the last error, which a good seek must therefore clear.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a low half of all ones is not a failure here
    EXPECT_EQ(hi, 0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(fs::file_size(p), k4G + 3);
}

TEST(FilesTest, SetFilePointerFailures) {
    const fs::path p = testsupport::TempDir() / "f.bin";
    testsupport::WriteFile(p, std::string("0123456789"));
    HANDLE h = Open(p, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);

    // The position is 4, so moving back 10 would give -6.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // High -1 with low 0 means -2^32 from the start. After the refusal the caller's high half must
    // still hold what it passed in.
    LONG hi = -1;
    EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(hi, -1);
    // Without a high half, a position that needs one is refused.
    EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
    // Twice 0x7FFFFFFF is 0xFFFFFFFE, which still fits in the low half. It is far beyond the
    // 10-byte file, and that is allowed. Two more would make 2^32, which can't be returned without
    // a high half.
    EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // 7 is not one of the three move methods.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Failed moves leave the position where it was.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[8] = {};
    DWORD done = 0;
    // Four bytes remain after offset 6, so a read of 8 succeeds with a short count instead of
    // failing.
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(std::string(buf, done), "6789");
    EXPECT_TRUE(CloseHandle(h));
}

TEST(FilesTest, CreationDispositions) {
    const fs::path dir = testsupport::TempDir();
    const fs::path p = dir / "c.txt";
    // One open of the same path and the state expected after it. The size is compared only when
    // the file exists, so it means nothing in the first two steps.
    struct Step {
        DWORD creation;
        DWORD access;
        bool ok;
        DWORD error;  // last error after the call
        std::uintmax_t sizeAfter;
    };
    // Each step starts from the file the previous one left, so rows can't be reordered. Step 2
    // creates it, and later steps see 3 bytes until CREATE_ALWAYS empties it. OPEN_ALWAYS and
    // CREATE_ALWAYS succeed on an existing file yet report ERROR_ALREADY_EXISTS.
    const Step steps[] = {
        {OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND, 0},
        {TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND, 0},
        {OPEN_ALWAYS, GENERIC_WRITE, true, ERROR_SUCCESS, 3},  // created, then 3 bytes written
        {CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, 3},
        {OPEN_ALWAYS, GENERIC_READ, true, ERROR_ALREADY_EXISTS, 3},
        {OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS, 3},
        {TRUNCATE_EXISTING, GENERIC_READ, false, ERROR_INVALID_PARAMETER, 3},
        {CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, 0},  // truncated
        {9, GENERIC_READ, false, ERROR_INVALID_PARAMETER, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        // An unrelated value beforehand proves that a successful open also sets the last error, to
        // ERROR_SUCCESS where nothing special happened.
        SetLastError(12345);
        HANDLE h = Open(p, s.access, s.creation);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.ok) << i;
        EXPECT_EQ(GetLastError(), s.error) << i;
        if (h != INVALID_HANDLE_VALUE) {
            // Only the step that creates the file writes to it, which gives the size 3 the
            // following rows expect.
            if (i == 2) {
                DWORD done;
                EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));
            }
            CloseHandle(h);
        }
        if (fs::exists(p)) {
            EXPECT_EQ(fs::file_size(p), s.sizeAfter) << i;
        }
        ++i;
    }
    // A missing parent folder gives a different error from a missing file in an existing folder,
    // which step 0 reported as ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(Open(dir / "missing" / "x.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open(dir, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);  // a folder is not a file
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA("", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FilesTest, PathBytesPassThrough) {
    const fs::path dir = testsupport::TempDir();
    fs::create_directories(dir / "sub");
    // Not valid UTF-8, and a backslash-separated form of a Linux path.
    const std::string odd = "sub/\xFF\xFE name.bin";
    testsupport::WriteFile(dir / odd, std::string("hi"));
    const std::string native = (dir / odd).string();
    const std::string back = Backslashed(dir) + "\\sub\\\xFF\xFE name.bin";
    for (const std::string& path : {native, back}) {
        HANDLE h =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        // The starting value 7 shows that the high half is written even when it is 0.
        DWORD high = 7;
        EXPECT_EQ(GetFileSize(h, &high), 2u);
        EXPECT_EQ(high, 0u);
        CloseHandle(h);
    }
}

TEST(FilesTest, HandlesAreCheckedBeforeUse) {
    const fs::path p = testsupport::TempDir() / "h.txt";
    testsupport::WriteFile(p, std::string("x"));
    HANDLE h = Open(p, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    DWORD done = 5;
    char c;
    // The cases are a closed handle, the invalid value, null, and the address of a local variable
    // that was never a handle. Each must be refused without being used as an object.
    for (HANDLE bad : {h, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&c)}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ReadFile(bad, &c, 1, &done, nullptr));
        // A failed read still resets the count, so a caller that looks only at the count sees no
        // data.
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    }
}

TEST(FilesTest, AttributesDeleteAndFolders) {
    const fs::path dir = testsupport::TempDir();
    const fs::path file = dir / "a.txt", ro = dir / "ro.txt", sub = dir / "new";
    testsupport::WriteFile(file, std::string("a"));
    testsupport::WriteFile(ro, std::string("b"));
    // With no write bit left for anyone, the file must show the read-only attribute below.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_EQ(GetFileAttributesA(dir.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesA(ro.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesA((dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last folder of a path is created; here its parent "x" doesn't exist.
    EXPECT_FALSE(CreateDirectoryA((dir / "x" / "y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    EXPECT_FALSE(DeleteFileA(sub.c_str()));  // folders are not deleted as files
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FilesTest, DriveLettersResolveThroughTheDriveMap) {
    const fs::path root = testsupport::TempDir() / "disc";
    fs::create_directories(root / "VIDEO_TS");
    testsupport::WriteFile(root / "VIDEO_TS" / "VTS_01_0.IFO", std::string("ifo"));
    testsupport::WriteFile(root / "top.txt", std::string("top"));
    // The value for M ends in a slash, yet the translated paths below must contain no doubled
    // slash and M: alone must give the folder without it. D is mapped, but to a device.
    ScopedDriveMap map{{"M", "folder:" + root.string() + "/"}, {"D", "device:/dev/sr9"}};

    std::string out;
    // Both parts exist on disk in upper case, so the result carries the names as stored and not as
    // typed.
    ASSERT_TRUE(platform::TranslatePath("m:\\video_ts\\vts_01_0.ifo", &out));
    EXPECT_EQ(out, (root / "VIDEO_TS" / "VTS_01_0.IFO").string());
    // Names not found keep their bytes; ".." never climbs above the drive's root.
    ASSERT_TRUE(platform::TranslatePath("M:/Video_TS/New File.txt", &out));
    EXPECT_EQ(out, (root / "VIDEO_TS" / "New File.txt").string());
    // Two ".." parts at the root are absorbed, and TOP.TXT is then matched to top.txt inside the
    // mapped folder.
    ASSERT_TRUE(platform::TranslatePath("M:\\..\\..\\TOP.TXT", &out));
    EXPECT_EQ(out, (root / "top.txt").string());
    ASSERT_TRUE(platform::TranslatePath("M:", &out));
    EXPECT_EQ(out, root.string());

    HANDLE h = CreateFileA("M:\\Video_Ts\\Vts_01_0.ifo", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The folder is matched without regard to case, while the new file keeps the name given.
    h = CreateFileA("M:\\VIDEO_TS\\out.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(root / "VIDEO_TS" / "out.bin"));

    // A letter that is not a folder has no files to open.
    for (const char* path : {"Q:\\x.txt", "D:\\VIDEO_TS\\VIDEO_TS.IFO"}) {
        SetLastError(0);
        EXPECT_EQ(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << path;
        EXPECT_FALSE(platform::TranslatePath(path, &out));
    }
}

class FakeDevice : public platform::KernelObject {
public:
    explicit FakeDevice(int* alive) : alive_(alive) { ++*alive_; }
    ~FakeDevice() override { --*alive_; }
    int Kind() const override { return platform::kKindDevice; }
    BOOL IoControl(DWORD code, void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
        if (outSize >= 4) std::memcpy(out, &code, 4);
        if (returned) *returned = 4;
        return TRUE;
    }

private:
    int* alive_;
};

// A device object or an opener that throws (out of memory, a stream error
// deep in a backend) makes the call fail; nothing leaves the file layer.
class ThrowingDevice : public platform::KernelObject {
public:
    explicit ThrowingDevice(bool badAlloc) : badAlloc_(badAlloc) {}
    int Kind() const override { return platform::kKindDevice; }
    // The two exception types must end as different errors: bad_alloc as ERROR_NOT_ENOUGH_MEMORY,
    // the stream failure as ERROR_GEN_FAILURE.
    BOOL IoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) override {
        if (badAlloc_) throw std::bad_alloc();
        throw std::ios_base::failure("basic_filebuf::underflow error reading the file");
    }

private:
    bool badAlloc_;
};

TEST(FilesTest, ExceptionsOfDevicesBecomeFailedCalls) {
    // The letter picks the fault: T throws in the opener itself, M opens a device that runs out of
    // memory, and other letters open one that fails with a stream error.
    platform::SetDeviceOpener([](char letter, DWORD) -> platform::KernelObject* {
        if (letter == 'T') throw std::runtime_error("opener failed");
        return new ThrowingDevice(letter == 'M');
    });
    const struct {
        const char* name;
        DWORD error;
    } cases[] = {{"\\\\.\\M:", ERROR_NOT_ENOUGH_MEMORY}, {"\\\\.\\S:", ERROR_GEN_FAILURE}};
    for (const auto& c : cases) {
        HANDLE h = CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
        // Starting at 7 shows that the byte count is reset to 0 when the device throws.
        DWORD out = 0, returned = 7;
        EXPECT_FALSE(DeviceIoControl(h, 0x2D4800, nullptr, 0, &out, sizeof out, &returned, nullptr));
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(returned, 0u);
        CloseHandle(h);
    }
    EXPECT_EQ(CreateFileA("\\\\.\\T:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    // Without this the next test, which first expects a device open to fail because no opener is
    // installed, would reach this one.
    platform::SetDeviceOpener(nullptr);
}

TEST(FilesTest, DeviceOpensGoToTheInstalledOpener) {
    SetLastError(0);
    EXPECT_EQ(CreateFileA("\\\\.\\D:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    int alive = 0;
    std::string letters;
    // The lambda holds references to alive and letters, so it has to be removed before this test's
    // locals go away.
    platform::SetDeviceOpener([&](char letter, DWORD access) -> platform::KernelObject* {
        letters += letter;
        if (access != GENERIC_READ) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return new FakeDevice(&alive);
    });
    // Either slash works in each place of the prefix, and the letter reaches the opener in upper
    // case whichever way it was typed.
    for (const char* name : {"\\\\.\\e:", "//./E:", "\\/.\\e:"}) {
        HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        DWORD out = 0, returned = 0;
        EXPECT_TRUE(DeviceIoControl(h, 0x2D4800, nullptr, 0, &out, sizeof out, &returned, nullptr));
        EXPECT_EQ(out, 0x2D4800u);
        EXPECT_EQ(returned, 4u);
        char c;
        DWORD done = 9;
        EXPECT_FALSE(ReadFile(h, &c, 1, &done, nullptr));  // the object does not read
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
        // The handle owns the object the opener returned: it lives through the failed read and is
        // deleted by CloseHandle.
        EXPECT_EQ(alive, 1);
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(alive, 0);
    }
    EXPECT_EQ(letters, "EEE");
    // The opener refuses this access and returns null, and the last error it set must reach the
    // caller unchanged.
    EXPECT_EQ(CreateFileA("\\\\.\\E:", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);  // the opener's own error
    // Other names in the device namespace are not drives.
    EXPECT_EQ(CreateFileA("\\\\.\\E:\\", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // The installed opener accepts GENERIC_READ for any letter, so the failure shows that this
    // name was rejected before reaching it.
    EXPECT_EQ(CreateFileA("\\\\.\\CdRom0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    platform::SetDeviceOpener(nullptr);

    // Regular files refuse IoControl.
    const fs::path p = testsupport::TempDir() / "f";
    testsupport::WriteFile(p, std::string("x"));
    HANDLE h = Open(p, GENERIC_READ, OPEN_EXISTING);
    DWORD returned = 1;
    // The count starts at 1 and must be 0 afterwards, as in the other failed device calls.
    EXPECT_FALSE(DeviceIoControl(h, 1, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(returned, 0u);
    CloseHandle(h);
}

}  // namespace
