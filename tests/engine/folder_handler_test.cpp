// The folder handler and the WRITE path of a folder: the walk (a folder's
// files before its sub-folders, "+recursive", the file pattern, folder
// loops through links) seen through a playlist double, and the error codes
// every write of this system ends in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/eng_ref.h"
#include "engine/folder_handler.h"
#include "engine/media_agent.h"
#include "engine_doubles.h"

namespace fs = std::filesystem;

namespace {

// music/ a.MP3 b.mp3 c.txt, sub1/ x.mp3, sub1/deeper/ y.mp3, sub2/ qq7.dat z.mp3
fs::path MakeTree() {
    const fs::path root = testsupport::TempDir() / "music";
    fs::create_directories(root / "sub1" / "deeper");
    fs::create_directories(root / "sub2");
    for (const char* f :
         {"a.MP3", "b.mp3", "c.txt", "sub1/x.mp3", "sub1/deeper/y.mp3", "sub2/qq7.dat", "sub2/z.mp3"})
        testsupport::WriteFile(root / f, std::string("data"));
    return root;
}

// The paths a walk offered, below root, with "/" for every separator.
std::vector<std::string> Offered(const fs::path& root) {
    std::vector<std::string> out;
    const std::string prefix = root.string() + "/";
    for (std::string entry : PlaylistResult::entries) {
        std::replace(entry.begin(), entry.end(), '\\', '/');
        out.push_back(entry.rfind(prefix, 0) == 0 ? entry.substr(prefix.size()) : entry);
    }
    return out;
}

void ResetPlaylist() {
    PlaylistResult::entries.clear();
    PlaylistResult::finished = 0;
    PlaylistResult::addResult = S_OK;
    PlaylistResult::finishResult = S_OK;
}

// Every kind handler accepts every file with a playlist result.
struct PlaylistWorld {
    KindScript script;
    HandlerCreators creators;
    PlaylistWorld() {
        for (HRESULT& a : script.answer) a = S_OK;
        script.playlistResult = true;
        creators = KindDoubles(&script);
        ResetPlaylist();
    }
    ~PlaylistWorld() { ResetPlaylist(); }
};

HRESULT Write(const HandlerCreators* creators, const std::string& src, const std::string& dest,
              const std::string& option, EngRef<IEngMediaObj>* result) {
    EngRef<IEngMediaAgent> handler;
    EXPECT_EQ(CreateEngObject<FolderHandler>(handler.Put(), creators), S_OK);
    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_WRITE, ENG_OP_SYNC, src, dest, option);
    return handler->Handle(request.Get(), result->Put());
}

fs::path Playlist() {
    const fs::path p = testsupport::TempDir() / "list.pls";
    testsupport::WriteFile(p, std::string("[playlist]"));
    return p;
}

}  // namespace

TEST(FolderHandler, OffersAFoldersFilesBeforeItsSubFolders) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* tail;  // after the folder path
        const char* option;
        Names offered;
    };
    const Case cases[] = {
        {"/",
         "+recursive",
         {"a.MP3", "b.mp3", "c.txt", "sub1/x.mp3", "sub1/deeper/y.mp3", "sub2/qq7.dat", "sub2/z.mp3"}},
        {"",
         "-x +recursive",
         {"a.MP3", "b.mp3", "c.txt", "sub1/x.mp3", "sub1/deeper/y.mp3", "sub2/qq7.dat", "sub2/z.mp3"}},
        {"/", "", {"a.MP3", "b.mp3", "c.txt"}},
        {"/", "+Recursive", {"a.MP3", "b.mp3", "c.txt"}},  // the option is case-sensitive
        // "*.ext": the extension in any letter case; the pattern holds in sub-folders.
        {"/*.mp3", "+recursive", {"a.MP3", "b.mp3", "sub1/x.mp3", "sub1/deeper/y.mp3", "sub2/z.mp3"}},
        {"\\*.TXT", "", {"c.txt"}},
        // "name.*": the name before the path's last dot (the test's own folders
        // hold most letters, hence the odd name).
        {"/sub2/qq7.*", "", {"sub2/qq7.dat"}},
        {"/*.*", "", {"a.MP3", "b.mp3", "c.txt"}},
    };
    const fs::path root = MakeTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tail) + " " + c.option);
        PlaylistWorld world;
        EngRef<IEngMediaObj> result;
        const std::string src = root.string() + c.tail;
        const fs::path dest = Playlist();
        ASSERT_EQ(Write(&world.creators, src, dest.string(), c.option, &result), S_OK);
        EXPECT_EQ(Offered(root), c.offered);
        EXPECT_EQ(PlaylistResult::finished, 1);
        ASSERT_TRUE(result);
        // The destination's result carries the write request.
        MediaCmd cmd;
        result->GetCmd(cmd);
        EXPECT_EQ(cmd.Command(), ENG_CMD_WRITE);
        EngineString loc;
        result->GetSrcLoc(loc);
        EXPECT_STREQ(loc.c_str(), src.c_str());
        result->GetDestLoc(loc);
        EXPECT_STREQ(loc.c_str(), dest.c_str());
    }
}

TEST(FolderHandler, AFolderLoopThroughLinksIsWalkedOnce) {
    const fs::path root = MakeTree();
    fs::create_directory_symlink(root, root / "loop");
    fs::create_directory_symlink(root, root / "sub1" / "back");
    fs::create_directory_symlink(root / "sub2", root / "sub1" / "deeper" / "side");
    PlaylistWorld world;
    EngRef<IEngMediaObj> result;
    ASSERT_EQ(Write(&world.creators, root.string() + "/*.mp3", Playlist().string(), "+recursive", &result),
              S_OK);
    // A link to a folder outside the walk's own chain is walked like a folder.
    const std::vector<std::string> expected = {
        "a.MP3", "b.mp3", "sub1/x.mp3", "sub1/deeper/y.mp3", "sub1/deeper/side/z.mp3", "sub2/z.mp3"};
    EXPECT_EQ(Offered(root), expected);
}

TEST(FolderHandler, MatchPatternTestsOnlyTheStarDotForms) {
    struct Case {
        const char* pattern;
        const char* path;
        HRESULT expected;
    };
    const Case cases[] = {
        {"*", "C:\\m\\song.mp3", S_OK},
        {"*.mp3", "C:\\m\\song.MP3", S_OK},
        {"*.mp3", "C:\\m\\song.mp3.bak", E_FAIL},
        {"*.mp3", "C:\\m\\song", E_FAIL},
        {"*.*", "C:\\m\\song", S_OK},
        {"*.m*", "C:\\m\\song.wav", S_OK},  // an extension part with a star is not tested
        {"song.*", "C:\\m\\my song.wav", S_OK},
        {"song.*", "C:\\songs\\x.wav", S_OK},  // the name may stand anywhere before the last dot
        {"song.*", "C:\\m\\tune.wav", E_FAIL},
        {"Song.*", "C:\\m\\song.wav", E_FAIL},    // the name part is case-sensitive
        {"song?.mp3", "C:\\m\\other.wav", S_OK},  // neither form: every file
        {"Music", "C:\\m\\other.wav", S_OK},
    };
    EngRef<IEngMediaAgent> made;
    ASSERT_EQ(CreateEngObject<FolderHandler>(made.Put(), &EngineHandlers()), S_OK);
    auto* handler = static_cast<FolderHandler*>(made.Get());
    EXPECT_STREQ(handler->Pattern().c_str(), "*");
    for (const Case& c : cases) {
        handler->SetPattern(c.pattern);
        EXPECT_EQ(handler->MatchPattern(c.path), c.expected) << c.pattern << " on " << c.path;
    }
}

TEST(FolderHandler, APlaylistResultWithoutThePlaylistInterfaceOrFailingToFinish) {
    const fs::path root = MakeTree();
    {
        // A playlist type without IEngPlaylist: nothing offered, E_NOINTERFACE.
        KindScript script;
        for (HRESULT& a : script.answer) a = S_OK;
        for (VTL_FileType& t : script.resultType) t = VTL_PL_FILE;
        const HandlerCreators creators = KindDoubles(&script);
        ResetPlaylist();
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(Write(&creators, root.string(), Playlist().string(), "+recursive", &result), E_NOINTERFACE);
        EXPECT_FALSE(result);
        EXPECT_TRUE(PlaylistResult::entries.empty());
    }
    {
        PlaylistWorld world;
        PlaylistResult::finishResult = E_UNEXPECTED;
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(Write(&world.creators, root.string(), Playlist().string(), "", &result), E_UNEXPECTED);
        EXPECT_FALSE(result);
        EXPECT_EQ(PlaylistResult::entries.size(), 3u);
    }
}

TEST(FolderHandler, ReadAndExecuteAreNotImplemented) {
    const fs::path root = MakeTree();
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<FolderHandler>(handler.Put(), &EngineHandlers()), S_OK);
    const struct {
        EngCmd command;
        HRESULT expected;
    } cases[] = {{ENG_CMD_READ, E_NOTIMPL}, {ENG_CMD_EXECUTE, E_NOTIMPL}, {ENG_CMD_NONE, E_FAIL}};
    for (const auto& c : cases) {
        EngRef<IEngMediaObj> request = MakeRequest(c.command, ENG_OP_SYNC, root.string(), root.string());
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(handler->Handle(request.Get(), result.Put()), c.expected);
        EXPECT_FALSE(result);
    }
    EngRef<IEngMediaObj> result;
    EXPECT_EQ(handler->Handle(nullptr, result.Put()), E_POINTER);
    // A folder that cannot be listed.
    auto* folders = static_cast<FolderHandler*>(handler.Get());
    EngRef<IEngMediaObj> dest;
    ASSERT_EQ(CreateEngObject<FileObj>(dest.Put()), S_OK);
    EXPECT_EQ(folders->ScanFolder((root / "missing").c_str(), true, dest.Get()), E_FAIL);
    EXPECT_EQ(folders->ScanFolder(root.c_str(), true, nullptr), E_POINTER);
}
