#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/eng_ref.h"
#include "engine/media_agent.h"
#include "engine_doubles.h"

namespace fs = std::filesystem;

namespace {

class ClassifyLocation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateMediaAgent(agent_.Put(), &EngineHandlers()), S_OK);
        root_ = testsupport::TempDir();
        fs::create_directories(root_ / "music");
        fs::create_directories(root_ / "empty");
        testsupport::WriteFile(root_ / "music" / "song.mp3", std::string("ID3"));
        testsupport::WriteFile(root_ / "plain.bin", std::string("x"));
    }

    // The classification and the value left in the out type.
    std::pair<HRESULT, EngMediaType> Classify(const std::string& location) {
        EngMediaType type = static_cast<EngMediaType>(99);
        const HRESULT hr = agent_->ClassifyLocation(location.c_str(), &type);
        return {hr, type};
    }

    // The path with "\" for every "/".
    static std::string Backslashed(std::string s) {
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }

    EngRef<IEngMediaAgent> agent_;
    fs::path root_;
};

TEST_F(ClassifyLocation, InMemoryMarkerWinsOverAnEntryOfThatName) {
    // A folder literally named "?m?" in the current folder: the marker is
    // decided by its name alone.
    const fs::path old = fs::current_path();
    fs::create_directories(root_ / "?m?");
    fs::current_path(root_);
    const auto lower = Classify("?m?");
    const auto upper = Classify("?M?");
    const auto folder = Classify("./?m?");
    fs::current_path(old);
    EXPECT_EQ(lower, std::make_pair(S_OK, ENG_MEDIA_MEMORY));
    EXPECT_EQ(upper, std::make_pair(S_OK, ENG_MEDIA_MEMORY));
    // The same folder named any other way is a wildcard name in an existing folder.
    EXPECT_EQ(folder, std::make_pair(S_OK, ENG_MEDIA_FOLDER));
    EXPECT_EQ(agent_->ClassifyLocation("?M?", nullptr), E_POINTER);
}

TEST_F(ClassifyLocation, FilesFoldersAndWildcards) {
    const std::string r = root_.string();
    struct Case {
        std::string location;
        HRESULT hr;
        EngMediaType type;
    } cases[] = {
        {r + "/music/song.mp3", S_OK, ENG_MEDIA_FILE},
        {r + "/plain.bin", S_OK, ENG_MEDIA_FILE},
        {r + "/music", S_OK, ENG_MEDIA_FOLDER},
        {r + "/empty", S_OK, ENG_MEDIA_FOLDER},
        // A name ending in a separator names no entry.
        {r + "/music/", E_FAIL, static_cast<EngMediaType>(99)},
        {r + "/music/*.mp3", S_OK, ENG_MEDIA_FOLDER},
        {r + "/music/*.wav", S_OK, ENG_MEDIA_FOLDER},  // the folder's first entry decides
        {r + "/empty/so?g.*", S_OK, ENG_MEDIA_FOLDER},
        {r + "/missing/*.mp3", E_FAIL, static_cast<EngMediaType>(99)},
        {r + "/missing.mp3", E_FAIL, static_cast<EngMediaType>(99)},
        {r + "/music/song.mp3/x", E_FAIL, static_cast<EngMediaType>(99)},
    };
    for (const Case& c : cases) {
        for (const std::string& location : {c.location, Backslashed(c.location)}) {
            const auto got = Classify(location);
            EXPECT_EQ(got.first, c.hr) << location;
            EXPECT_EQ(got.second, c.type) << location;
        }
    }
}

TEST_F(ClassifyLocation, RelativeNamesResolveAgainstTheCurrentFolder) {
    const fs::path old = fs::current_path();
    fs::current_path(root_);
    const auto file = Classify("music\\song.mp3");
    const auto folder = Classify("music");
    // A wildcard name without a folder probes the current folder.
    const auto wildcard = Classify("*.bin");
    fs::current_path(old);
    EXPECT_EQ(file, std::make_pair(S_OK, ENG_MEDIA_FILE));
    EXPECT_EQ(folder, std::make_pair(S_OK, ENG_MEDIA_FOLDER));
    EXPECT_EQ(wildcard, std::make_pair(S_OK, ENG_MEDIA_FOLDER));
}

TEST_F(ClassifyLocation, DriveLetters) {
    fs::create_directories(root_ / "driveF");
    fs::create_directories(root_ / "driveG");
    testsupport::WriteFile(root_ / "driveF" / "a.txt", std::string("a"));
    ScopedDriveMap drives({{"D", "emulated:" + (root_ / "disc.desc").string()},
                           {"F", "folder:" + (root_ / "driveF").string()},
                           {"G", "folder:" + (root_ / "driveG").string()}});
    EXPECT_EQ(Classify("D:"), std::make_pair(S_OK, ENG_MEDIA_DISC));
    EXPECT_EQ(Classify("d:"), std::make_pair(S_OK, ENG_MEDIA_DISC));
    // A drive that is not optical, or no drive at all, leaves the type unset.
    EXPECT_EQ(Classify("F:"), std::make_pair(E_FAIL, ENG_MEDIA_UNKNOWN));
    EXPECT_EQ(Classify("Q:"), std::make_pair(E_FAIL, ENG_MEDIA_UNKNOWN));
    // A drive root is a folder when it holds an entry.
    EXPECT_EQ(Classify("F:\\"), std::make_pair(S_OK, ENG_MEDIA_FOLDER));
    EXPECT_EQ(Classify("F:/"), std::make_pair(S_OK, ENG_MEDIA_FOLDER));
    EXPECT_EQ(Classify("G:\\"), std::make_pair(E_FAIL, static_cast<EngMediaType>(99)));
    EXPECT_EQ(Classify("F:\\a.txt"), std::make_pair(S_OK, ENG_MEDIA_FILE));
    EXPECT_EQ(Classify("F:a"), std::make_pair(E_FAIL, static_cast<EngMediaType>(99)));
}

}  // namespace
