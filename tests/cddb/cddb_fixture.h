// One test's private world for the CDDB client: its own registration store
// (settings and drive letters) and its own data folder, so no test touches a
// real store, cache or another test's files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/cda_tracks.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "support/test_support.h"

// Sets up a private folder for one test, points the registry store and the data folder at it
// through two environment variables, and undoes both in the destructor. Settings and drive letters
// are written through the registry calls into that store, so an object must exist before a test
// builds a client or opens a mapped drive. Each change to the drive letters is followed by a
// reload of the drive map. The free functions after the class build tables of contents and raw
// track records as input for the tests.
class CddbTestEnv {
public:
    CddbTestEnv() {
        Save("VTLQRO_REGISTRY", &savedStore_);
        Save("VTLQRO_DATA_DIR", &savedData_);
        root_ = testsupport::TempDir();
        ::setenv("VTLQRO_REGISTRY", (root_ / "store.reg").c_str(), 1);
        ::setenv("VTLQRO_DATA_DIR", (root_ / "data").c_str(), 1);
        std::filesystem::create_directories(root_ / "data");
        // Has to follow the setenv calls: the drive letters are kept in the store that
        // VTLQRO_REGISTRY names. The destructor reloads after restoring for the same reason.
        platform::ReloadDriveMap();
    }
    ~CddbTestEnv() {
        Restore("VTLQRO_REGISTRY", savedStore_);
        Restore("VTLQRO_DATA_DIR", savedData_);
        platform::ReloadDriveMap();
    }
    // A copy would restore the environment a second time, and the first of the two to go would end
    // the private store while the other is still in use.
    CddbTestEnv(const CddbTestEnv&) = delete;
    CddbTestEnv& operator=(const CddbTestEnv&) = delete;

    std::filesystem::path Root() const { return root_; }
    std::filesystem::path DataDir() const { return root_ / "data"; }
    std::filesystem::path CachePath() const { return DataDir() / "VTLCDDB.INI"; }

    void SetText(const char* name, const std::string& value) {
        HKEY key = OpenSettings();
        // The size counts the terminating NUL, as REG_SZ data should.
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  static_cast<LONG>(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    void SetNumber(const char* name, DWORD value) {
        HKEY key = OpenSettings();
        ASSERT_EQ(
            RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            static_cast<LONG>(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    // value: "folder:/x", "emulated:/x.desc" or "device:/dev/srN".
    void MapDrive(char letter, const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VTLQRO\\Drives", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  static_cast<LONG>(ERROR_SUCCESS));
        // The value name is the bare letter, without a colon.
        const char name[2] = {letter, 0};
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  static_cast<LONG>(ERROR_SUCCESS));
        RegCloseKey(key);
        // Reloaded only after the value is stored, so the letter can be used as soon as this
        // returns.
        platform::ReloadDriveMap();
    }
    // A drive letter showing a folder with the track files of a TOC.
    std::filesystem::path FolderDisc(char letter, const platform::CdToc& toc, std::uint32_t serial) {
        std::filesystem::path dir = testsupport::TempDir();
        for (const platform::CdaTrackFile& f : platform::MakeCdaTrackFiles(toc, serial))
            testsupport::WriteFile(dir / f.name, std::vector<std::uint8_t>(f.record.begin(), f.record.end()));
        MapDrive(letter, "folder:" + dir.string());
        // Returned so that a test can change or remove track files behind the mapped letter.
        return dir;
    }

private:
    static void Save(const char* name, std::optional<std::string>* out) {
        if (const char* v = std::getenv(name)) *out = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
    static HKEY OpenSettings() {
        HKEY key = nullptr;
        // ASSERT_EQ needs a void function, so a failure is only recorded here and the key is
        // returned as it is. The caller owns the key and closes it.
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vantrel\\Dromvi", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  static_cast<LONG>(ERROR_SUCCESS));
        return key;
    }

    std::filesystem::path root_;
    std::optional<std::string> savedStore_, savedData_;
};

// A TOC of audio tracks from absolute start frames (LBA + 150) and the
// absolute lead-out, as CDDB tools print them.
inline platform::CdToc TocFromFrames(const std::vector<std::uint32_t>& starts, std::uint32_t leadOut) {
    platform::CdToc toc;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        platform::CdTocTrack t;
        t.number = static_cast<std::uint32_t>(i + 1);
        // Starts must be at least 150, since the unsigned subtraction would wrap below that: 150
        // gives 0 and 15795 gives 15645.
        t.start = starts[i] - 150;
        toc.tracks.push_back(t);
    }
    toc.leadOut = leadOut - 150;
    return toc;
}

// A 44-byte track record with the given fields (positions as minute,
// second, frame).
inline std::vector<std::uint8_t> CdaRecord(std::uint32_t serial, std::uint32_t startSector, int sm, int ss,
                                           int sf, int lm, int ls, int lf) {
    std::vector<std::uint8_t> r(44, 0);
    // The count 24 is given because the text contains NULs. The last two 16-bit values are both 1,
    // so the number at offset 22 is 1 whatever track the record stands for.
    std::memcpy(r.data(), "RIFF\x24\0\0\0CDDAfmt \x18\0\0\0\x01\0\x01\0", 24);
    for (int i = 0; i < 4; ++i) {
        // Low byte first: sector 15795 is 0x3DB3 and is stored as B3 3D 00 00.
        r[24 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
        r[28 + i] = static_cast<std::uint8_t>(startSector >> (8 * i));
    }
    // Frame, second, minute, in that order. The length in frames at offset 32 stays 0, so in these
    // records only the bytes from 40 on give the length.
    r[36] = static_cast<std::uint8_t>(sf);
    r[37] = static_cast<std::uint8_t>(ss);
    r[38] = static_cast<std::uint8_t>(sm);
    r[40] = static_cast<std::uint8_t>(lf);
    r[41] = static_cast<std::uint8_t>(ls);
    r[42] = static_cast<std::uint8_t>(lm);
    return r;
}
