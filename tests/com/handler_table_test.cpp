// The engine's handlers with the module's own table: the file handler's road
// through the kind handlers, and the write of a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com/handler_table.h"
#include "engine/eng_ref.h"
#include "engine/engine_doubles.h"
#include "engine/file_handler.h"
#include "engine/folder_handler.h"
#include "engine/media_agent.h"

namespace fs = std::filesystem;

namespace {

fs::path Audio(const std::string& name) { return testsupport::DataDir() / "audio" / name; }

// Gives the same bytes a new name, so a case can pair real audio with a misleading extension.
// copy_file without options fails if the target already exists, so a name can be used only once
// while its temp folder lasts.
fs::path Copy(const fs::path& from, const std::string& name) {
    const fs::path to = testsupport::TempDir() / name;
    fs::copy_file(from, to);
    return to;
}

fs::path Text(const std::string& name, const std::string& text) {
    const fs::path to = testsupport::TempDir() / name;
    testsupport::WriteFile(to, text);
    return to;
}

// music/ a.MP3 b.mp3 c.txt, sub1/ x.mp3, sub1/deeper/ y.mp3, sub2/ qq7.dat z.mp3
fs::path MakeTree() {
    // create_directories also makes the missing parents, so this one call yields music, sub1 and
    // deeper before files are put in them.
    const fs::path root = testsupport::TempDir() / "music";
    fs::create_directories(root / "sub1" / "deeper");
    fs::create_directories(root / "sub2");
    for (const char* f :
         {"a.MP3", "b.mp3", "c.txt", "sub1/x.mp3", "sub1/deeper/y.mp3", "sub2/qq7.dat", "sub2/z.mp3"})
        testsupport::WriteFile(root / f, std::string("data"));
    return root;
}

// Drives the folder handler directly, with no agent in between. The creation check is EXPECT
// because gtest's ASSERT macros return without a value and so can't be used in a function that
// returns an HRESULT.
HRESULT Write(const HandlerCreators* creators, const std::string& src, const std::string& dest,
              const std::string& option, EngRef<IEngMediaObj>* result) {
    EngRef<IEngMediaAgent> handler;
    EXPECT_EQ(CreateEngObject<FolderHandler>(handler.Put(), creators), S_OK);
    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_WRITE, ENG_OP_SYNC, src, dest, option);
    return handler->Handle(request.Get(), result->Put());
}

}  // namespace

TEST(KindHandlers, TheFileHandlerReachesThemWithTheModulesTable) {
    struct Case {
        fs::path path;
        HRESULT expected;
        bool mpeg;
    };
    // The first two rows hold identical MP3 data under .wav and .bin names, and both must still
    // yield an MPEG object. broken.mp3 is the reverse: a fitting name over plain text, which must
    // fail.
    const Case cases[] = {
        {Copy(Audio("mp3-cbr128-44k.mp3"), "song.wav"), S_OK, true},
        // No extension class: the audio handler is first of the chain.
        {Copy(Audio("mp3-cbr128-44k.mp3"), "song.bin"), S_OK, true},
        // A playlist is recognised and refused; so is a file nothing knows.
        {Text("list.xml", "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"/>"), E_FAIL,
         false},
        {Text("broken.mp3", "no frames here"), E_FAIL, false},
        {Text("clip.avi", "RIFF"), E_FAIL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // A new handler for each case keeps one file's outcome from affecting the next.
        EngRef<IEngMediaAgent> files;
        ASSERT_EQ(CreateEngObject<FileHandler>(files.Put(), &ModuleHandlerCreators()), S_OK);
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, c.path.string());
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(files->Handle(request.Get(), result.Put()), c.expected);
        EngRef<IEngMPEGAdo> mpeg;
        // The null test comes first because a refused file may leave no object to query. No result
        // and a result without the MPEG interface both count as false, which is what the E_FAIL
        // rows expect.
        EXPECT_EQ(result && SUCCEEDED(EngQuery(result.Get(), mpeg.Put())), c.mpeg);
    }
}

TEST(FolderHandler, EveryWriteOfThisSystemEndsInAnError) {
    const fs::path root = MakeTree();
    const fs::path mp3 = testsupport::TempDir() / "dest.mp3";
    // Real audio is needed here: this destination must end in E_NOTIMPL, while the existing .m3u
    // and DIDL-Lite files must give E_FAIL.
    fs::copy_file(testsupport::DataDir() / "audio" / "mp3-cbr128-44k.mp3", mp3);
    const fs::path didl = testsupport::TempDir() / "list.xml";
    testsupport::WriteFile(didl, std::string("<DIDL-Lite/>"));
    const fs::path text = testsupport::TempDir() / "list.m3u";
    testsupport::WriteFile(text, std::string("#EXTM3U"));
    struct Case {
        const char* what;
        std::string dest;
        HRESULT expected;
    };
    // Each destination is tried by two routes that must agree on the code. For example, none.pls
    // gives E_NOTIMPL both from the folder handler and through the agent.
    const Case cases[] = {
        {"a folder", (testsupport::TempDir()).string(), E_FAIL},
        {"a missing file", (testsupport::TempDir() / "none.pls").string(), E_NOTIMPL},
        {"a file no handler reads", text.string(), E_FAIL},
        {"a DIDL-Lite playlist", didl.string(), E_FAIL},
        {"an audio file", mp3.string(), E_NOTIMPL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngRef<IEngMediaObj> result;
        // The file pattern is part of the source here, whereas the agent below is given the bare
        // folder.
        EXPECT_EQ(Write(&ModuleHandlerCreators(), root.string() + "/*.mp3", c.dest, "+recursive", &result),
                  c.expected);
        EXPECT_FALSE(result);
        // The same through the engine agent, which classifies the source.
        EngRef<IEngMediaAgent> agent;
        ASSERT_EQ(CreateMediaAgent(agent.Put(), &ModuleHandlerCreators()), S_OK);
        EngRef<IEngMediaObj> request =
            MakeRequest(ENG_CMD_WRITE, ENG_OP_SYNC, root.string(), c.dest, "+recursive");
        EXPECT_EQ(agent->Handle(request.Get(), result.Put()), c.expected);
        EXPECT_FALSE(result);
    }
    // Checked after the loop, when both routes have tried this destination: a refused write must
    // not leave a new file behind.
    EXPECT_FALSE(fs::exists(testsupport::TempDir() / "none.pls"));
}
