// Our private-profile reader and writer, and the data folder it defaults to.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "cddb_fixture.h"
#include "platform/errors.h"
#include "platform/ini_profile.h"
#include "platform/windows_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const fs::path& p) {
    auto bytes = testsupport::ReadFile(p);
    return std::string(bytes.begin(), bytes.end());
}

std::string Get(const char* section, const char* key, const char* def, const fs::path& file,
                DWORD size = 256) {
    std::vector<char> buf(size + 1, '#');
    DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
    EXPECT_EQ(buf[n], '\0');
    return std::string(buf.data(), n);
}

ino_t Inode(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(IniProfile, ReadsAsWindowsDoes) {
    CddbTestEnv env;
    const fs::path f = env.Root() / "a.ini";
    testsupport::WriteFile(f, std::string("junk before any section\r\n"
                                          "[Disc]\r\n"
                                          "; artist=commented\r\n"
                                          "  Artist  =  Band Name  \r\n"
                                          "title=\"  Quoted  \"\r\n"
                                          "single='x'\r\n"
                                          "odd=\"x'\r\n"
                                          "bare\r\n"
                                          "artist=second\r\n"
                                          "[ disc ]\r\n"
                                          "genre=later section\r\n"
                                          "[Other]\r\n"
                                          "n=12abc\r\n"
                                          "neg=-5\r\n"
                                          "big=99999999999\r\n"
                                          "word=abc"));
    struct Case {
        const char *section, *key, *def, *want;
    } cases[] = {
        {"disc", "ARTIST", "d", "Band Name"},  // names ignore case, blanks go, first key wins
        {"Disc", "title", "d", "  Quoted  "},  // one pair of matching quotes goes
        {"Disc", "single", "d", "x"},
        {"Disc", "odd", "d", "\"x'"},
        {"Disc", "bare", "d", ""},  // a key line without "=" is an empty value
        {"Disc", "genre", "Unknown  ",
         "Unknown"},  // the first section only; the default loses trailing blanks
        {"Missing", "x", nullptr, ""},
        {"Other", "word", "d", "abc"},  // the last line needs no line end
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.def, f), c.want) << c.section << "/" << c.key;
    EXPECT_EQ(Get("Disc", "artist", "", f, 5), "Band");  // cut to size - 1

    EXPECT_EQ(GetPrivateProfileIntA("Other", "n", 7, f.c_str()), 12u);
    EXPECT_EQ(GetPrivateProfileIntA("Other", "word", 7, f.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("Other", "neg", 7, f.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("Other", "big", 7, f.c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(GetPrivateProfileIntA("Other", "none", 7, f.c_str()), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("x", "y", 3, (env.Root() / "missing.ini").c_str()), 3u);

    // Name lists: each name terminated, then one more terminator.
    char list[64];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, f.c_str());
    EXPECT_EQ(std::string(list, n), std::string("Disc\0disc\0Other\0", 16));
    n = GetPrivateProfileStringA("Other", nullptr, "", list, sizeof list, f.c_str());
    EXPECT_EQ(std::string(list, n), std::string("n\0neg\0big\0word\0", 15));
    // Cut: the last name shortened and followed by two terminators; size - 2.
    n = GetPrivateProfileStringA(nullptr, nullptr, "", list, 8, f.c_str());
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(list, 8), std::string("Disc\0d\0\0", 8));
}

TEST(IniProfile, WritesKeepOtherLinesAndTheirLineEnds) {
    CddbTestEnv env;
    const fs::path f = env.Root() / "w.ini";
    const std::string original = "; keep me\r\n[a]\r\nx = 1\r\n\r\n[b]\r\ny=2\r\n";
    testsupport::WriteFile(f, original);

    EXPECT_TRUE(WritePrivateProfileStringA("A", "X", "9", f.c_str()));  // replaces, keeps the stored key name
    EXPECT_TRUE(WritePrivateProfileStringA("a", "z", "new", f.c_str()));  // before the blank line
    EXPECT_TRUE(WritePrivateProfileStringA("c", "k", "v", f.c_str()));    // a new section at the end
    EXPECT_EQ(Text(f), "; keep me\r\n[a]\r\nx=9\r\nz=new\r\n\r\n[b]\r\ny=2\r\n[c]\r\nk=v\r\n");

    EXPECT_TRUE(WritePrivateProfileStringA("a", "x", nullptr, f.c_str()));      // delete a key
    EXPECT_TRUE(WritePrivateProfileStringA("b", nullptr, nullptr, f.c_str()));  // delete a section
    EXPECT_TRUE(WritePrivateProfileStringA("b", "gone", nullptr, f.c_str()));   // deleting the absent is fine
    EXPECT_EQ(Text(f), "; keep me\r\n[a]\r\nz=new\r\n\r\n[c]\r\nk=v\r\n");

    // A write that changes nothing leaves the file alone.
    const ino_t before = Inode(f);
    EXPECT_TRUE(WritePrivateProfileStringA("c", "k", "v", f.c_str()));
    EXPECT_EQ(Inode(f), before);

    // A new file, in the data folder when the name has no folder.
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v", "fresh.ini"));
    EXPECT_EQ(Text(env.DataDir() / "fresh.ini"), "[s]\nk=v\n");
    EXPECT_EQ(Get("s", "k", "", "fresh.ini"), "v");
    // Deleting from a missing file creates nothing.
    EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, "never.ini"));
    EXPECT_FALSE(fs::exists(env.DataDir() / "never.ini"));
    // A folder that does not exist is an error, as on Windows.
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", (env.Root() / "no" / "x.ini").c_str()));
}

TEST(IniProfile, RefusesWhatWouldBreakTheFile) {
    CddbTestEnv env;
    const fs::path f = env.Root() / "r.ini";
    const std::string original = "[a]\nx=1\n";
    testsupport::WriteFile(f, original);
    struct Case {
        const char *section, *key, *value;
    } bad[] = {
        {"a", "x", "1\r\n[evil]"}, {"a", "x\n", "1"}, {"a]", "x", "1"},
        {"a\n", "x", "1"},         {"a", "x=y", "1"}, {"a", "[k", "1"},
        {"a", ";k", "1"},          {"a", "", "1"},    {nullptr, "x", "1"},
    };
    for (const Case& c : bad) {
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, f.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(Text(f), original);

    // A file that is not text is never rewritten, and reads give defaults.
    const std::string binary("[a]\nx=1\n\0\x01\x02", 11);
    testsupport::WriteFile(f, binary);
    EXPECT_FALSE(WritePrivateProfileStringA("a", "x", "2", f.c_str()));
    EXPECT_EQ(Text(f), binary);
    EXPECT_EQ(Get("a", "x", "def", f), "def");
    // Nor is a folder in the file's place.
    fs::create_directories(env.Root() / "dir.ini");
    EXPECT_FALSE(WritePrivateProfileStringA("a", "x", "2", (env.Root() / "dir.ini").c_str()));
    EXPECT_TRUE(fs::is_directory(env.Root() / "dir.ini"));
}

TEST(IniProfile, ConcurrentWritersLoseNothing) {
    CddbTestEnv env;
    const std::string f = (env.Root() / "c.ini").string();
    auto writer = [&](const char* section) {
        for (int i = 0; i < 40; ++i)
            WritePrivateProfileStringA(section, std::to_string(i).c_str(), "v", f.c_str());
    };
    std::thread a(writer, "one"), b(writer, "two");
    a.join();
    b.join();
    for (const char* s : {"one", "two"})
        for (int i = 0; i < 40; ++i) EXPECT_EQ(Get(s, std::to_string(i).c_str(), "", f), "v") << s << i;
    // No temporary files are left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(env.Root()))
        files += e.path().filename().string().rfind("c.ini", 0) == 0;
    EXPECT_EQ(files, 2);  // the file and its lock
}

TEST(IniProfile, PathsOnDriveLetters) {
    CddbTestEnv env;
    const fs::path dir = testsupport::TempDir();
    env.MapDrive('M', "folder:" + dir.string());
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v", "m:\\Sub\\..\\T.INI"));
    EXPECT_EQ(Text(dir / "T.INI"), "[s]\nk=v\n");
    EXPECT_EQ(Get("s", "k", "", "M:/t.ini"), "v");  // case-insensitive below a drive
}

TEST(WindowsDirectory, FollowsTheDataFolderSetting) {
    const char* names[] = {"VTLQRO_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(names[i])) saved[i] = v;
    const fs::path root = testsupport::TempDir();
    const std::string r = root.string();
    struct Case {
        std::optional<std::string> data, xdg, home;
        std::string want;
    } cases[] = {
        {r + "/d", r + "/x", r, r + "/d"},
        {"relative", r + "/x", r, r + "/x/vtlqro"},
        {std::nullopt, "relative", r, r + "/.local/share/vtlqro"},
        {r + "/slash/", std::nullopt, r, r + "/slash"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            const std::optional<std::string>& v = i == 0 ? c.data : i == 1 ? c.xdg : c.home;
            if (v)
                ::setenv(names[i], v->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
        char buf[512];
        const UINT n = GetWindowsDirectoryA(buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n), c.want);
        EXPECT_TRUE(fs::is_directory(c.want)) << "made when missing";
        EXPECT_EQ((fs::status(c.want).permissions() & fs::perms::all), fs::perms::owner_all);
        // Too small a buffer: the size needed, terminator included, and the buffer untouched.
        char small[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), c.want.size() + 1);
        EXPECT_EQ(small[0], 'x');
    }
    for (int i = 0; i < 3; ++i)
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
}
