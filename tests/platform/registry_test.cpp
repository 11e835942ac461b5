/*
 * Checks the registry calls and platform::RegistryTransaction against a text file named by the
 * VTLQRO_REGISTRY variable. The fixture points the variable at a path under the temp folder before
 * each of its tests and restores it afterwards; it does not create the file. Key handles and
 * transactions work on the same store, so a test can write through one and read through the other,
 * or inspect the file's text, mode and folder directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Points the store at a private file for one test and back afterwards.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied at once because the pointer from getenv may not survive the setenv in
        // Use.
        if (const char* old = std::getenv("VTLQRO_REGISTRY")) saved_ = old, hadSaved_ = true;
        // Only the path is made up here. The folders are left uncreated so that a test can tell
        // whether a call made them.
        dir_ = testsupport::TempDir() / "config" / "vtlqro";
        path_ = dir_ / "registry.reg";
        Use(path_);
    }
    // Runs even when an ASSERT ends the test early, so the next test does not inherit the private
    // path.
    void TearDown() override {
        if (hadSaved_)
            setenv("VTLQRO_REGISTRY", saved_.c_str(), 1);
        else
            unsetenv("VTLQRO_REGISTRY");
    }
    // Takes effect with the next registry call, because the path is looked up anew each time; a
    // test may therefore switch stores midway.
    static void Use(const fs::path& p) { setenv("VTLQRO_REGISTRY", p.c_str(), 1); }

    std::string FileText() const {
        const auto bytes = testsupport::ReadFile(path_);
        return std::string(bytes.begin(), bytes.end());
    }

    // Creates the key with full access, along with missing parents: "CLSID\\{A}\\InprocServer32"
    // takes one call. The caller has to close the returned key.
    static HKEY Create(HKEY root, const char* sub, DWORD* disposition = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition),
                  ERROR_SUCCESS)
            << sub;
        return k;
    }
    // The size counts the terminator, as REG_SZ data does: "drive table" is stored as 12 bytes.
    static void SetString(HKEY k, const char* name, const std::string& v) {
        EXPECT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                 static_cast<DWORD>(v.size() + 1)),
                  ERROR_SUCCESS);
    }
    static void SetDword(HKEY k, const char* name, DWORD v) {
        EXPECT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
    }
    // Opens root\sub for reading and returns the value's bytes; empty
    // optional-like result through *rc.
    static std::string Query(HKEY root, const char* sub, const char* name, LONG* rc, DWORD* type = nullptr) {
        HKEY k = nullptr;
        *rc = RegOpenKeyExA(root, sub, 0, KEY_READ, &k);
        // Without a key there is nothing to query or close; *rc tells the caller why the result is
        // empty.
        if (*rc != ERROR_SUCCESS) return {};
        DWORD size = 0;
        *rc = RegQueryValueExA(k, name, nullptr, type, nullptr, &size);
        // The first query, with a null buffer, only asked for the size. The buffer is made to that
        // size and the second query fills it.
        std::string out(size, '\0');
        if (*rc == ERROR_SUCCESS)
            *rc = RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(out.data()), &size);
        RegCloseKey(k);
        // Cuts the result to the count last reported. The terminator of a string value stays in
        // it, so "C" comes back as two bytes.
        out.resize(size);
        return out;
    }

    fs::path dir_, path_;
    std::string saved_;
    // Tells a variable that was unset from one that was set to an empty text; TearDown removes it
    // in the first case and sets it in the second.
    bool hadSaved_ = false;
};

TEST_F(StoreTest, ReadersNeverCreateTheStore) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vantrel\\Dromvi", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    DWORD size = 4, value = 0;
    // The predefined roots serve as open keys without a call to open them, even while no store
    // exists.
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "CPUCHECK", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_FILE_NOT_FOUND);
    char name[64];
    DWORD nameSize = sizeof name;
    // A missing store enumerates like an empty one: the very first index is already past the end.
    EXPECT_EQ(RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    platform::RegistryTransaction t;
    EXPECT_FALSE(t.KeyExists("HKCR\\CLSID"));
    // Removing what is not there changes nothing, so nothing is written.
    t.DeleteTree("HKCR\\CLSID\\{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(t.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software"), ERROR_FILE_NOT_FOUND);
    // Looks at the folder above the store's own, so creating even an empty folder on the way would
    // fail the test.
    EXPECT_FALSE(fs::exists(dir_.parent_path())) << "a reader created " << dir_.parent_path();
}

// The store may hold proxy credentials: a new file is the owner's alone,
// and a rewrite keeps the mode the owner gave an existing one.
TEST_F(StoreTest, ANewStoreIsPrivateAndARewriteKeepsItsMode) {
    // With no mask the process removes no permission bits, so a private mode can only come from
    // the code that creates the store.
    const mode_t old = umask(0);
    {
        platform::RegistryTransaction t;
        t.SetString("HKCU\\Software\\Vantrel\\Dromvi", "Proxy", "secret");
        EXPECT_EQ(t.Commit(), ERROR_SUCCESS);
    }
    // Put back before the checks, so that files made later in this process get their usual mode.
    umask(old);
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Group read is added because it differs from the mode of a new store; a rewrite that merely
    // applied the default would lose it.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    platform::RegistryTransaction t;
    t.SetString("HKCU\\Software\\Vantrel\\Dromvi", "Other", "x");
    EXPECT_EQ(t.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(fs::status(path_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(StoreTest, ValuesRoundTripWithWin32SizeRules) {
    DWORD disposition = 0;
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Vantrel\\Dromvi", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    SetDword(k, "IOCTLFIRST", 1);
    SetString(k, "Name", "drive table");
    // A null name means the default value of the key. It is read back below under the empty name,
    // which means the same.
    SetString(k, nullptr, "default");
    RegCloseKey(k);
    EXPECT_TRUE(fs::exists(path_));
    // The path differs only in case, so the key made above is opened and no second one appears
    // beside it.
    k = Create(HKEY_CURRENT_USER, "software\\VANTREL\\dromvi", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\vantrel\\DROMVI", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0, size = 0, value = 0;
    // A null buffer asks for the size.
    EXPECT_EQ(RegQueryValueExA(k, "ioctlfirst", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    // The size works both ways: the room in the buffer going in, the bytes of the value coming
    // out. It has to be set again before each read.
    size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "IOCTLFIRST", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    // A string does not fit a 4-byte buffer: the settings reader relies on
    // this to skip values that are not 32-bit.
    size = 4;
    char small[4];
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(type, REG_SZ);
    // Eleven characters and the terminator. The needed size is reported even though the read
    // failed, so a caller can make room and try again.
    EXPECT_EQ(size, 12u);  // with its terminator
    char buf[32];
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "drive table");
    size = sizeof buf;
    // The empty name finds the value that was stored under a null name.
    EXPECT_EQ(RegQueryValueExA(k, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "default");
    EXPECT_EQ(RegQueryValueExA(k, "missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size gives no way to know its room, so this is an invalid call and not a
    // missing value.
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    // Opened for reading: writes are refused.
    EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_ACCESS_DENIED);
    RegCloseKey(k);

    // The file is readable text in the documented form.
    const std::string text = FileText();
    // Key and value names keep the spelling they were created with, although lookups ignore case
    // and the key was opened in two other spellings since.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Vantrel\\Dromvi]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"IOCTLFIRST\"=dword:00000001\n"), std::string::npos) << text;
    // The default value has no name of its own and is written as a bare "@".
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;
}

TEST_F(StoreTest, AnyBytesRoundTripThroughTheTextFormat) {
    struct Case {
        std::string name, value;
    };
    // Each pair aims at something a text format can get wrong: line breaks, its own quotes and
    // brackets, control bytes, invalid UTF-8, an embedded zero. "escape lookalike" must come back
    // as typed and not be decoded, and the value named "@" must not be taken for the default one.
    const Case cases[] = {
        {"newline", "line one\nline two\r\n"},
        {"quotes \"and\" = signs]", "say \"hi\" = [x]"},
        {"backslash\\name", "C:\\path\\to\\file\\"},
        {"controls", std::string("\x01\x1f\x7f\t", 4)},
        {"not utf-8", "\xff\xfe\xc0\x80\xed\xa0\x80 \xe2\x82"},
        {"utf-8 \xc3\xa9", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"escape lookalike", "\\x41 \\n"},
        {"embedded nul", std::string("a\0b", 3)},
        {"@", "not the default"},
        {"empty", ""},
    };
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Software\\Bytes");
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExA(k, c.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value.data()),
                                 static_cast<DWORD>(c.value.size() + 1)),
                  ERROR_SUCCESS);
    // Contains a newline and a quote, which would break a record if they were written as they are.
    const unsigned char bin[] = {0, 1, 2, 0xff, '\n', '"'};
    ASSERT_EQ(RegSetValueExA(k, "binary", 0, REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
    // Three bytes under a type that normally has four: the store keeps the bytes and the type
    // apart and does not correct either.
    ASSERT_EQ(RegSetValueExA(k, "short dword", 0, REG_DWORD, bin, 3), ERROR_SUCCESS);
    // A type with no predefined name must come back as the same number.
    ASSERT_EQ(RegSetValueExA(k, "odd type", 0, 0x4242, bin, 2), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "none", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(k);

    // Every line of the file is one record: nothing broke the format.
    const std::string text = FileText();
    // Walks the file line by line. A newline written raw inside a value would start a line with
    // some other character and be caught here.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(line.empty() || line[0] == ';' || line[0] == '[' || line[0] == '"' || line[0] == '@')
            << line;
        // The value "line one\nline two\r\n" holds a carriage return, so it must have been written
        // in an escaped form.
        EXPECT_EQ(line.find('\r'), std::string::npos);
        start = end + 1;
    }

    for (const Case& c : cases) {
        LONG rc;
        DWORD type = 0;
        const std::string got = Query(HKEY_LOCAL_MACHINE, "Software\\Bytes", c.name.c_str(), &rc, &type);
        ASSERT_EQ(rc, ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, REG_SZ);
        // The terminator was counted when the value was stored, so it is expected back: "a\0b"
        // returns as four bytes.
        EXPECT_EQ(got, c.value + '\0') << c.name;
    }
    struct Raw {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const Raw raws[] = {{"binary", REG_BINARY, std::string(reinterpret_cast<const char*>(bin), 6)},
                        {"short dword", REG_DWORD, std::string(reinterpret_cast<const char*>(bin), 3)},
                        {"odd type", 0x4242, std::string(reinterpret_cast<const char*>(bin), 2)},
                        {"none", REG_NONE, std::string()}};
    // The lengths 6, 3, 2 and 0 must return exactly, with no padding to the usual size of the
    // type.
    for (const Raw& r : raws) {
        LONG rc;
        DWORD type = 0;
        EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Bytes", r.name, &rc, &type), r.bytes) << r.name;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, r.type) << r.name;
    }
    // Key names that the format cannot carry are refused, not written.
    HKEY bad = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "a\nb", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
        ERROR_INVALID_PARAMETER);
}

TEST_F(StoreTest, DeletingKeysValuesAndTrees) {
    HKEY k = Create(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32");
    SetString(k, nullptr, "/lib/x.so");
    SetString(k, "ThreadingModel", "Both");
    HKEY cls = nullptr;
    // This handle on the parent is used below to delete the child by its relative name while k
    // still has that child open.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{A}", 0, KEY_ALL_ACCESS, &cls), ERROR_SUCCESS);

    // Value names ignore case too, so the second call, in the original spelling, finds nothing
    // left to delete.
    EXPECT_EQ(RegDeleteValueA(k, "threadingmodel"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "ThreadingModel"), ERROR_FILE_NOT_FOUND);
    // A plain delete takes only a key without sub-keys; a whole tree goes through DeleteTree, as
    // further down.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_ACCESS_DENIED);  // has a sub-key
    EXPECT_EQ(RegDeleteKeyA(cls, "InprocServer32"), ERROR_SUCCESS);
    // The open handle now names a deleted key.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_NONE, nullptr, 0), ERROR_KEY_DELETED);
    // A handle to a deleted key still has to be closed.
    RegCloseKey(k);
    RegCloseKey(cls);

    platform::RegistryTransaction t;
    t.SetString("HKCR\\CLSID\\{B}\\ProgID", "", "B.1");
    t.SetString("HKCR\\CLSID\\{C}", "", "C");
    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    platform::RegistryTransaction del;
    // The long root name and the lower-case path must reach the tree written above as
    // "HKCR\\CLSID\\{B}".
    del.DeleteTree("HKEY_CLASSES_ROOT\\clsid\\{b}");
    ASSERT_EQ(del.Commit(), ERROR_SUCCESS);
    LONG rc;
    Query(HKEY_CLASSES_ROOT, "CLSID\\{B}", nullptr, &rc);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
    // The neighbouring key shows that only the named tree was removed.
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "CLSID\\{C}", "", &rc), std::string("C\0", 2));
    EXPECT_EQ(rc, ERROR_SUCCESS);
}

TEST_F(StoreTest, EnumerationKeepsCreationOrder) {
    // The order is neither alphabetical nor its reverse, so a store that sorts its keys would
    // fail.
    const char* names[] = {"Zeta", "alpha", "Mid", "{56FD88FA-C215-4F6E-A598-4F0E60BF20A9}"};
    // Each handle is closed at once; the key itself stays in the store.
    for (const char* n : names) RegCloseKey(Create(HKEY_CURRENT_USER, (std::string("Drives\\") + n).c_str()));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Drives", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD i = 0;
    for (;; ++i) {
        char buf[64];
        // Set again in every round, because the call replaces the room with the length of the
        // name.
        DWORD size = sizeof buf;
        const LONG rc = RegEnumKeyExA(k, i, buf, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        // Stops before names[i] could be read past its four entries.
        ASSERT_LT(i, 4u);
        EXPECT_STREQ(buf, names[i]);
        EXPECT_EQ(size, std::strlen(names[i]));
    }
    EXPECT_EQ(i, 4u);
    char tiny[4];
    DWORD size = sizeof tiny;
    // "Zeta" has four characters, so four bytes leave no room for the terminator.
    EXPECT_EQ(RegEnumKeyExA(k, 0, tiny, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // The size reported on this failure includes the terminator, unlike the length after a
    // success, which is 4 for the same name.
    EXPECT_EQ(size, 5u);
    RegCloseKey(k);
}

TEST_F(StoreTest, HandlesAreCheckedAndTheRootsNeverClose) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software");
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // A second close of the same handle must be recognised and reported, as must the query through
    // it below.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    // Closing a root reports success but has no effect: the next open goes through the same root.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    HKEY again = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &again), ERROR_SUCCESS);
    RegCloseKey(again);
}

TEST_F(StoreTest, ThePathIsReadFromTheEnvironmentEveryTime) {
    const fs::path other = testsupport::TempDir() / "other.reg";
    RegCloseKey(Create(HKEY_CURRENT_USER, "OnlyInFirst"));
    // Switches to a store that does not exist yet, so the key just written must be out of sight
    // until the path is switched back.
    Use(other);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "OnlyInFirst", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::RegistryPath(), other.string());
    Use(path_);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "OnlyInFirst", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);

    unsetenv("VTLQRO_REGISTRY");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv changes the variable, for the pointer in xdg may then no longer hold
    // the old text. Afterwards xdg only tells whether it was set.
    const std::string savedXdg = xdg ? xdg : "";
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(platform::RegistryPath(), "/xdg/config/vtlqro/registry.reg");
    // A relative folder is passed over, and the path falls back to ".config" under the home
    // folder.
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    const char* home = std::getenv("HOME");
    // Without a home folder there is no known path to compare with, so the check is left out.
    if (home && *home) {
        EXPECT_EQ(platform::RegistryPath(), std::string(home) + "/.config/vtlqro/registry.reg");
    }
    // The fixture restores only its own variable, so this one has to be put back here.
    if (xdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(StoreTest, TransactionsSeeTheirPendingChangesAndLandTogether) {
    {
        platform::RegistryTransaction t;
        t.SetString("HKCR\\Test.Class\\CLSID", "", "{1}");
        t.SetDword("HKLM\\Software\\Vantrel\\Dromvi", "CPUCHECK", 7);
        std::string v;
        // Setting a value creates the keys above it as well, and the transaction finds them before
        // the commit, ignoring case.
        EXPECT_TRUE(t.KeyExists("HKCR\\test.class"));
        EXPECT_TRUE(t.GetString("HKCR\\Test.Class\\CLSID", "", &v));
        EXPECT_EQ(v, "{1}");
        // Destroyed without Commit: nothing is written.
    }
    EXPECT_FALSE(fs::exists(path_));

    platform::RegistryTransaction bad;
    bad.SetString("HKCR\\Fine", "", "x");
    // One unknown root makes the whole commit fail, so the valid change before it is not written
    // either.
    bad.SetString("HKEY_SOMEWHERE\\Else", "", "x");
    EXPECT_EQ(bad.Commit(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(fs::exists(path_));

    platform::RegistryTransaction t;
    t.CreateKey("HKCU\\Empty\\Key");
    t.SetDword("HKLM\\Software\\Vantrel\\Dromvi", "CPUCHECK", 7);
    // Deleting a value that is not there does not make the commit fail.
    t.DeleteValue("HKLM\\Software\\Vantrel\\Dromvi", "Missing");
    ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    LONG rc;
    DWORD type;
    const std::string d = Query(HKEY_LOCAL_MACHINE, "Software\\Vantrel\\Dromvi", "CPUCHECK", &rc, &type);
    EXPECT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    ASSERT_EQ(d.size(), 4u);
    DWORD value;
    std::memcpy(&value, d.data(), 4);
    EXPECT_EQ(value, 7u);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Empty\\Key", 0, KEY_READ, &k),
              ERROR_SUCCESS);  // empty keys persist
    RegCloseKey(k);
}

TEST_F(StoreTest, ADamagedStoreIsReadAroundAndNeverRewritten) {
    // Each text is one kind of damage: bad quoting, a bad escape, bad hex digits, a short number,
    // text after a value, raw bytes and faulty key headers. The raw bytes need an explicit length
    // of 14 because they contain zeros.
    const std::string damaged[] = {
        "\"Broken=\"unterminated\n",
        "\"Bad escape\"=\"\\q\"\n",
        "\"Bad hex\"=hex:0g,01\n",
        "\"Short dword\"=dword:12\n",
        "\"Trailing\"=\"x\" junk\n",
        std::string("\x00\x01\xff garbage \x00\n", 14),
        "[HKEY_NOWHERE\\Key]\n\"Lost\"=\"x\"\n",
        "[HKEY_CURRENT_USER\\\\Empty\\Component]\n",
        "[HKEY_CURRENT_USER\\Unclosed\n",
    };
    for (const std::string& bad : damaged) {
        // The damage sits between two sections of the same key. Repeating the header after it
        // gives the reader a clear point to resume from, even when the damage is itself a header.
        const std::string text = "; store\n[HKEY_CURRENT_USER\\Software\\Good]\n\"Before\"=dword:00000001\n" +
                                 bad + "[HKEY_CURRENT_USER\\Software\\Good]\n\"After\"=\"kept\"\n";
        fs::create_directories(dir_);
        testsupport::WriteFile(path_, text);
        LONG rc;
        // This value stands after the damage, so reading it shows that the reader went on and did
        // not stop at the first bad line.
        EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Good", "After", &rc), std::string("kept\0", 5)) << bad;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        Query(HKEY_CURRENT_USER, "Software\\Good", "Before", &rc);
        EXPECT_EQ(rc, ERROR_SUCCESS) << bad;
        Query(HKEY_CURRENT_USER, "Software\\Good", "Lost", &rc);
        // The value below an unknown root must be dropped and not end up in the key read before
        // it.
        EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << bad;

        HKEY k = nullptr;
        // Opening with write access still works on a damaged store; the refusal comes with the
        // first write.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Good", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        DWORD one = 1;
        EXPECT_EQ(RegSetValueExA(k, "New", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_BADDB)
            << bad;
        RegCloseKey(k);
        platform::RegistryTransaction t;
        t.SetString("HKCU\\Other", "", "x");
        // Transactions refuse in the same way as the handle calls, even for a key that has nothing
        // to do with the damage.
        EXPECT_EQ(t.Commit(), ERROR_BADDB);
        EXPECT_EQ(FileText(), text) << "a writer replaced a store it could not read";
    }
    // A store that is not a readable file is an error, not an empty store.
    fs::remove(path_);
    // A folder now stands at the store's path: something is there, but it cannot be read as a
    // file.
    fs::create_directories(path_);
    HKEY k = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_SUCCESS);
}

// Several processes write their own keys at the same time, many times over;
// the store must stay readable throughout and end with every key.
TEST_F(StoreTest, ConcurrentWritersAllLand) {
    constexpr int kWriters = 4, kRounds = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Failures are counted and passed on through the exit status, because test checks made
            // in a child process would not reach the parent's results.
            int failures = 0;
            for (int r = 0; r < kRounds; ++r) {
                const std::string key = "HKCU\\Race\\W" + std::to_string(w) + "\\R" + std::to_string(r);
                // Even rounds write through a transaction and odd ones through key handles, so
                // both ways of writing compete for the same store.
                if (r % 2 == 0) {
                    platform::RegistryTransaction t;
                    t.SetDword(key, "round", static_cast<DWORD>(r));
                    t.SetString(key, "", "writer " + std::to_string(w));
                    failures += t.Commit() != ERROR_SUCCESS;
                } else {
                    HKEY k = nullptr;
                    // Drops the five characters "HKCU\\", since the root is passed as a handle
                    // here.
                    const std::string sub = key.substr(5);
                    // The key and its value are two separate changes in this branch, so another
                    // process can write between them and neither change may be lost.
                    if (RegCreateKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &k, nullptr) != ERROR_SUCCESS) {
                        ++failures;
                        continue;
                    }
                    const DWORD v = static_cast<DWORD>(r);
                    failures += RegSetValueExA(k, "round", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                                               4) != ERROR_SUCCESS;
                    RegCloseKey(k);
                }
            }
            _exit(failures == 0 ? 0 : 1);  // no exit handlers: the parent owns the temp folder
        }
        children.push_back(pid);
    }
    // Meanwhile a reader keeps reading: it sees a whole store every time.
    std::vector<int> status(children.size(), -1);
    // Counts the children not yet collected; a status of -1 marks those still running, a number
    // that no exit code can have.
    for (std::size_t left = children.size(); left > 0;) {
        HKEY k = nullptr;
        const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Race", 0, KEY_READ, &k);
        // The key may be missing until the first writer has made it. Other errors would mean that
        // the reader met a half-written store.
        EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) << rc;
        if (k) RegCloseKey(k);
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (status[i] != -1) continue;
            int st = 0;
            // Does not wait, so the reader keeps opening the store while the writers are at work.
            const pid_t got = waitpid(children[i], &st, WNOHANG);
            // A failed wait also counts as finished, or the loop would never end. It is recorded
            // as 1, and a child that did not exit normally as 2, so both show up as failures.
            if (got == children[i] || got < 0) {
                status[i] = got < 0 ? 1 : (WIFEXITED(st) ? WEXITSTATUS(st) : 2);
                --left;
            }
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(status[i], 0) << "writer " << i;
    // Looks for all 100 keys, 4 writers with 25 rounds each. A writer that saved an old copy of
    // the store over another's change would leave a gap here.
    for (int w = 0; w < kWriters; ++w) {
        for (int r = 0; r < kRounds; ++r) {
            const std::string sub = "Race\\W" + std::to_string(w) + "\\R" + std::to_string(r);
            LONG rc;
            const std::string d = Query(HKEY_CURRENT_USER, sub.c_str(), "round", &rc);
            ASSERT_EQ(rc, ERROR_SUCCESS) << sub;
            ASSERT_EQ(d.size(), 4u);
            DWORD v;
            std::memcpy(&v, d.data(), 4);
            // The value is the number of its round, so a value stored under the wrong key would be
            // noticed too.
            EXPECT_EQ(v, static_cast<DWORD>(r)) << sub;
        }
    }
    // Still a store a writer accepts, and no temporary files left behind.
    platform::RegistryTransaction t;
    // A store damaged by the race would be refused here with ERROR_BADDB.
    t.SetString("HKCU\\Race", "", "done");
    EXPECT_EQ(t.Commit(), ERROR_SUCCESS);
    for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string n = e.path().filename().string();
        // The lock file may stay beside the store; other names in the folder count as leftovers.
        EXPECT_TRUE(n == "registry.reg" || n == "registry.reg.lock") << n;
    }
}

}  // namespace
