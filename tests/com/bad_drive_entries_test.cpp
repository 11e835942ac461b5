// Drive-map entries that cannot be used, mapped beside a good emulated audio
// CD: each makes its own letter fail cleanly, and the audio CD answers as it
// does alone, through the public road, through a direct OpticalDrive and
// through vtlqro-probe, which says why once per entry on standard error.
// The unreadable description needs a process that meets file permissions
// (root reads a file of mode 000): when the test runs as root, the probe runs
// as root without the capabilities that override them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com_doubles.h"
#include "disc/optical_drive.h"
#include "platform/drives.h"
#include "platform/registry.h"

namespace {

using comtest::Ref;
namespace fs = std::filesystem;

constexpr char kGood = 'Y';

struct BadEntry {
    char letter;
    const char* what;
    std::string value;   // the drive-map value
    std::string reason;  // what standard error says about it
    int kind;            // the drive object's answer: 252 a drive with no medium, 255 no drive
};

class BadDriveEntries : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path data = testsupport::DataDir() / "disc";
        const fs::path bad = data / "bad-entries";
        dir_ = testsupport::TempDir();
        const fs::path unreadable = dir_ / "unreadable.desc";
        fs::copy_file(data / "results" / "audio_cd.desc", unreadable);
        fs::permissions(unreadable, fs::perms::none);
        entries_ = {
            {'E', "a folder", "emulated:" + bad.string(), "a folder, not a file", 252},
            {'M', "a missing file", "emulated:" + (dir_ / "missing.desc").string(),
             "No such file or directory", 252},
            {'U', "an unreadable file", "emulated:" + unreadable.string(), "Permission denied", 252},
            {'G', "binary garbage", "emulated:" + (bad / "garbage.desc").string(), "not a text file", 252},
            {'P', "no known prefix", "cdrom:/dev/sr0", "is not device:, emulated: or folder:", 255},
            {'I', "an image path that is a folder", "emulated:" + (bad / "image-is-folder.desc").string(),
             "a folder, not a file", 252},
            {'A', "absurd numbers", "emulated:" + (bad / "absurd-numbers.desc").string(),
             "track ends beyond the address range", 252},
        };

        // The module's classes, the drive map and the settings in a store of
        // the test's own; titles from the own cache, never from the network.
        agent_.Start();
        platform::RegistryTransaction t;
        const std::string drives = "HKEY_LOCAL_MACHINE\\Software\\VTLQRO\\Drives";
        t.SetString(drives, std::string(1, kGood),
                    "emulated:" + (data / "results" / "audio_cd.desc").string());
        for (const BadEntry& e : entries_) t.SetString(drives, std::string(1, e.letter), e.value);
        t.SetString("HKEY_CURRENT_USER\\Software\\Vantrel\\Dromvi", "CDDBServer", "127.0.0.1");
        t.SetDword("HKEY_CURRENT_USER\\Software\\Vantrel\\Dromvi", "CDDBPort", 9);
        ASSERT_EQ(t.Commit(), static_cast<LONG>(ERROR_SUCCESS));
        fs::create_directories(dir_ / "data");
        fs::copy_file(testsupport::DataDir() / "cddb" / "VTLCDDB.INI", dir_ / "data" / "VTLCDDB.INI");
        data_ = std::make_unique<testsupport::ScopedEnv>("VTLQRO_DATA_DIR", (dir_ / "data").string());
        platform::ReloadDriveMap();
    }
    void TearDown() override { platform::ReloadDriveMap(); }

    HRESULT Read(char letter, Ref<IVTLMediaObj>* result) {
        return agent_.Read(std::string(1, letter) + ":", result);
    }

    comtest::ScopedStore store_{"bad-drives.reg"};
    fs::path dir_;
    std::vector<BadEntry> entries_;
    std::unique_ptr<testsupport::ScopedEnv> data_;
    comtest::PublicAgent agent_;
};

}  // namespace

TEST_F(BadDriveEntries, EachFailsAloneAndTheAudioCdStillAnswers) {
    // The audio CD first and last: the entries between change nothing.
    for (int round = 0; round < 2; ++round) {
        Ref<IVTLMediaObj> result;
        ASSERT_EQ(Read(kGood, &result), S_OK) << "round " << round;
        auto acd = comtest::Query<IVTLACDObj>(result.get(), IID_IVTLACDObj);
        ASSERT_TRUE(acd);
        VTL_ACDType type{};
        EXPECT_EQ(acd->GetACDType(&type), S_OK);
        EXPECT_EQ(type, VTL_ACD_CDDA);
        auto cddb = comtest::Query<IVTLCDDB>(result.get(), IID_IVTLCDDB);
        ASSERT_TRUE(cddb);
        VTL_CDDB_AlbumInfo album{};
        ASSERT_EQ(cddb->GetAlbumInfo(&album), S_OK);
        EXPECT_EQ(comtest::Utf8(album.bstrAlbum), "Fixture Album");
        for (BSTR b : {album.bstrAlbum, album.bstrArtist, album.bstrGenre, album.bstrDiscID})
            SysFreeString(b);
        if (round == 0)
            for (const BadEntry& e : entries_) {
                SCOPED_TRACE(e.what);
                if (e.letter == 'U' && ::geteuid() == 0) continue;  // root reads it: the probe test runs it
                Ref<IVTLMediaObj> none;
                EXPECT_EQ(Read(e.letter, &none), E_FAIL);
                EXPECT_FALSE(none);
            }
    }

    // A client of the drive object itself: the table holds the audio CD.
    OpticalDrive drive(nullptr);
    EXPECT_EQ(drive.GetDiscKind("Y:", 0), 2);
    for (const BadEntry& e : entries_) {
        const char location[] = {e.letter, ':', 0};
        if (e.letter != 'U' || ::geteuid() != 0) {
            EXPECT_EQ(drive.GetDiscKind(location, 0), e.kind) << e.what;
        }
    }
}

TEST_F(BadDriveEntries, TheProbeSaysWhyOnceAndAnswersTheAudioCd) {
    std::string command;
    if (::geteuid() == 0) {
        // Still uid 0, so the store, the data and the build stay reachable
        // wherever they are; only the unreadable copy is shut.
        std::string why;
        command = testsupport::WithoutFileOverrides(&why);
        if (command.empty()) GTEST_SKIP() << "running as root: " << why;
    }
    const fs::path out = dir_ / "probe.out", err = dir_ / "probe.err";
    command += std::string("env VTLQRO_REGISTRY='") + store_.path() + "' VTLQRO_DATA_DIR='" +
               (dir_ / "data").string() + "' '" + VTLQRO_PROBE_PATH + "' --json Y:";
    for (const BadEntry& e : entries_) command += std::string(" ") + e.letter + ":";
    command += " Y: >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "some sources failed";

    auto read = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string stdoutText = read(out), stderrText = read(err);
    std::vector<std::string> lines;
    std::istringstream split(stdoutText);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), entries_.size() + 2) << stdoutText;
    for (std::size_t i : {std::size_t{0}, lines.size() - 1}) {
        EXPECT_EQ(lines[i].rfind(R"({"source": "Y:", "handle": "S_OK")", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(R"("bstrAlbum": "Fixture Album")"), std::string::npos) << lines[i];
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const BadEntry& e = entries_[i];
        SCOPED_TRACE(e.what);
        // No result, and the probe's reason for the letter.
        const std::string head = std::string(R"({"source": ")") + e.letter +
                                 R"(:", "handle": "E_FAIL", "reason": "drive )" + e.letter +
                                 R"(: gives no result: )";
        EXPECT_EQ(lines[i + 1].rfind(head, 0), 0u) << lines[i + 1];
        const std::string tail = R"(", "interfaces": {}})";
        EXPECT_EQ(lines[i + 1].substr(lines[i + 1].size() - std::min(lines[i + 1].size(), tail.size())), tail)
            << lines[i + 1];
        // The entry's reason, once.
        const std::size_t first = stderrText.find(e.reason);
        ASSERT_NE(first, std::string::npos) << stderrText;
        if (e.letter != 'E' && e.letter != 'I') {  // these two share theirs
            EXPECT_EQ(stderrText.find(e.reason, first + 1), std::string::npos) << stderrText;
        }
    }
}
