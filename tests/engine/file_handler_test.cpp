/*
 * Checks how FileHandler classes a file by its name, filters it, picks a kind handler and writes a
 * file into a playlist. The fixture gives the handler a table of doubles that share one
 * KindScript: a test sets the answers there, sends a request and then reads which doubles were
 * created and asked, in order. Write tests also depend on the static members of PlaylistResult,
 * which outlive a test and so are reset in SetUp. Option parsing is tested on its own, since the
 * filter cases build on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/eng_ref.h"
#include "engine/file_handler.h"
#include "engine/media_cmd.h"
#include "engine/option_value.h"
#include "engine_doubles.h"

namespace fs = std::filesystem;

namespace {

using Log = std::vector<std::string>;

// Each row is tried in three spellings behind different prefixes; ".mp3" becomes "C:\Music\x.mp3",
// "/m/y.MP3" and "z.Mp3".
TEST(FileHandlerExtensions, EveryRowTypesItsClassInAnyCase) {
    const std::pair<const char*, VTL_FileType> rows[] = {
        {".mp3", VTL_ADO_FILE},  {".wma", VTL_ADO_FILE},   {".mp1", VTL_ADO_FILE},  {".mp2", VTL_ADO_FILE},
        {".rmi", VTL_ADO_FILE},  {".ra", VTL_ADO_FILE},    {".ac3", VTL_ADO_FILE},  {".aac", VTL_ADO_FILE},
        {".dts", VTL_ADO_FILE},  {".ogg", VTL_ADO_FILE},   {".m4p", VTL_ADO_FILE},  {".wav", VTL_ADO_FILE},
        {".m4a", VTL_ADO_FILE},  {".vr", VTL_ADO_FILE},    {".mlp", VTL_ADO_FILE},  {".cpt", VTL_ADO_FILE},
        {".cptl", VTL_ADO_FILE}, {".wmv", VTL_VDO_FILE},   {".asf", VTL_VDO_FILE},  {".dvr-ms", VTL_VDO_FILE},
        {".avi", VTL_VDO_FILE},  {".divx", VTL_VDO_FILE},  {".mpeg", VTL_VDO_FILE}, {".mpg", VTL_VDO_FILE},
        {".mpe", VTL_VDO_FILE},  {".mpeg2", VTL_VDO_FILE}, {".mpg2", VTL_VDO_FILE}, {".mp4", VTL_VDO_FILE},
        {".rm", VTL_VDO_FILE},   {".rmvb", VTL_VDO_FILE},  {".m4v", VTL_VDO_FILE},  {".3gp", VTL_VDO_FILE},
        {".dat", VTL_VDO_FILE},  {".vob", VTL_VDO_FILE},   {".evo", VTL_VDO_FILE},  {".mov", VTL_VDO_FILE},
        {".qt", VTL_VDO_FILE},   {".264", VTL_VDO_FILE},   {".vc1", VTL_VDO_FILE},  {".avc", VTL_VDO_FILE},
        {".jpg", VTL_IMG_FILE},  {".jpeg", VTL_IMG_FILE},  {".bmp", VTL_IMG_FILE},  {".gif", VTL_IMG_FILE},
        {".png", VTL_IMG_FILE},  {".tif", VTL_IMG_FILE},   {".tiff", VTL_IMG_FILE}, {".jpe", VTL_IMG_FILE},
        {".pcx", VTL_IMG_FILE},  {".tga", VTL_IMG_FILE},
    };
    for (const auto& [extension, expected] : rows) {
        std::string upper = extension;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string mixed = extension;
        // Index 1 is the character after the dot, so ".dvr-ms" becomes ".Dvr-ms". For ".3gp" or
        // ".264" that is a digit and the name stays in lower case.
        mixed[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[1])));
        for (const std::string& name :
             {"C:\\Music\\x" + std::string(extension), "/m/y" + upper, "z" + mixed}) {
            // No row expects the playlist class, so a call that answered S_OK without writing its
            // output would fail the next check.
            VTL_FileType got = VTL_PL_FILE;
            EXPECT_EQ(FileHandler::ClassifyExtension(name.c_str(), &got), S_OK) << name;
            EXPECT_EQ(got, expected) << name;
        }
    }
    // Ties this list to the engine's table: 50 extensions at indexes 0 to 49, then an entry with
    // an empty extension. An extension appended to the table needs a row here and both numbers
    // raised.
    EXPECT_EQ(std::size(rows), 50u);
    EXPECT_EQ(ExtensionClassTable[50].extension[0], '\0');
}

// The extension has to be the very end of the name. "song.mp3 " fails on its trailing blank, "p3"
// is shorter than ".mp3", and "c.dvr" and "photo.jp" hold only the start of a known extension.
TEST(FileHandlerExtensions, OnlyTheRightEndMatches) {
    for (const char* name : {"song.mp3.bak", "d.xml", "noext", "song.mp3 ", "p3", "", "c.dvr", "photo.jp"}) {
        // Starts as a real class to show that a refusal still writes VTL_FILE_UNKNOWN and does not
        // leave the caller's old value.
        VTL_FileType got = VTL_PL_FILE;
        EXPECT_EQ(FileHandler::ClassifyExtension(name, &got), E_FAIL) << name;
        EXPECT_EQ(got, VTL_FILE_UNKNOWN) << name;
    }
    VTL_FileType got{};
    // A name that is nothing but the extension still counts as a match.
    EXPECT_EQ(FileHandler::ClassifyExtension(".MP3", &got), S_OK);
    EXPECT_EQ(got, VTL_ADO_FILE);
    EXPECT_EQ(FileHandler::ClassifyExtension("a.mp3", nullptr), E_POINTER);
}

// A value runs from the end of the key to the next blank followed by "-", or to the end of the
// text. " +" does not end it, so "-FILTER=VIDEO +type=DIDL" yields "VIDEO +type=DIDL". An absent
// key and an empty value give the same empty answer.
TEST(OptionValue, ReadsOneKeywordsValue) {
    const struct {
        const char* options;
        const char* key;
        const char* value;
    } cases[] = {
        {"-FILTER=VIDEO -X", "-FILTER=", "VIDEO"},
        {"-FILTER=VIDEO", "-FILTER=", "VIDEO"},
        {"-A -FILTER=.MP3.WAV -B", "-FILTER=", ".MP3.WAV"},
        {"-FILTER=VIDEO +type=DIDL", "-FILTER=", "VIDEO +type=DIDL"},
        {"-FILTER=", "-FILTER=", ""},
        {"-FILTER=-X", "-FILTER=", ""},     // the "-" right after the key
        {"-FILTER= -X", "-FILTER=", ""},    // one blank between
        {"-X", "-FILTER=", ""},             // absent
        {"-filter=VIDEO", "-FILTER=", ""},  // the key is case-sensitive
        // A "-" inside a value does not end it.
        {"-FILTER=.DVR-MS", "-FILTER=", ".DVR-MS"},
        {"-FILTER=.DVR-MS -X", "-FILTER=", ".DVR-MS"},
        {"-FILTER=.MP3.DVR-MS.WAV", "-FILTER=", ".MP3.DVR-MS.WAV"},
        {"-FILTER=AUDIO-X", "-FILTER=", "AUDIO-X"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetOptionValue(c.options, c.key), c.value) << c.options;
}

class FileHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::TempDir();
        // The doubles capture the address of script_ and the handler is given the address of
        // creators_, so later changes to either one reach a handler that already exists.
        creators_ = KindDoubles(&script_);
        ASSERT_EQ(CreateEngObject<FileHandler>(handler_.Put(), &creators_), S_OK);
    }

    // A file of that name in the test folder.
    std::string File(const std::string& name) {
        const fs::path p = root_ / name;
        // A file already there is left alone, so a test may ask for the same name again. The
        // content does not matter to the doubles, which never open the file.
        if (!fs::exists(p)) testsupport::WriteFile(p, std::string("data"));
        return p.string();
    }

    // Makes all four doubles accept, each typing its result with its own class number, so that
    // ClassOf can tell which one produced a result. Index 0 is no class and keeps its E_FAIL.
    void AcceptAll() {
        for (int k = 1; k <= 4; ++k) {
            script_.answer[k] = S_OK;
            script_.resultType[k] = static_cast<VTL_FileType>(k);
        }
    }

    // Sends one synchronous READ. Both logs are emptied first, so what they hold afterwards
    // belongs to this call alone.
    HRESULT Read(const std::string& location, const std::string& option, EngRef<IEngMediaObj>* result) {
        script_.created.clear();
        script_.handled.clear();
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, location, "", option);
        return handler_->Handle(request.Get(), result->Put());
    }

    static VTL_FileType ClassOf(IEngMediaObj* result) {
        EngRef<IEngFileObj> file;
        EXPECT_EQ(EngQuery(result, file.Put()), S_OK);
        VTL_FileType type = VTL_FILE_UNKNOWN;
        file->GetFileType(&type);
        return type;
    }

    fs::path root_;
    KindScript script_;
    HandlerCreators creators_;
    // Declared last and so destroyed first: the handler is released while the table and the script
    // it was wired to still exist.
    EngRef<IEngMediaAgent> handler_;
};

TEST_F(FileHandlerTest, FilterRejectsBeforeAnyKindHandler) {
    AcceptAll();
    // The filter value is a class word such as AUDIO, a run of extensions such as ".MP3.WAV", or
    // MEDIA, which lets both audio and image files through here. "-FILTER= " is one byte longer
    // than the bare key, so it counts as a filter whose value is a blank, and song.mp3 does not
    // match it.
    const struct {
        const char* file;
        const char* option;
        HRESULT expected;
    } cases[] = {
        {"song.mp3", "-FILTER=VIDEO", E_ABORT},
        {"song.mp3", "-filter=video", E_ABORT},  // the option is upper-cased first
        {"song.mp3", "-FILTER=AUDIO", S_OK},
        {"song.mp3", "-filter=audio", S_OK},
        {"song.mp3", "-FILTER=", S_OK},  // 8 bytes: no filter
        {"song.mp3", "-filter=", S_OK},
        {"song.mp3", "-FILTER= ", E_ABORT},
        {"song.mp3", "-FILTER=.MP3", S_OK},
        {"song.wav", "-FILTER=.MP3", E_ABORT},
        {"song.wav", "-FILTER=.MP3.WAV", S_OK},
        {"SONG.MP3", "-FILTER=.mp3", S_OK},
        {"song.mp3", "-FILTER=MEDIA", S_OK},
        {"photo.JPEG", "-FILTER=MEDIA", S_OK},
        {"d.xml", "-FILTER=MEDIA", E_ABORT},  // no class: nothing passes
        {"d.xml", "+type=DIDL -FILTER=PLIST", E_ABORT},
        {"photo.jpeg", "-X -FILTER=IMAGE -Y", S_OK},
        {"photo.jpeg", "-FILTER=VIDEO,AUDIO", E_ABORT},
        {"clip.dvr-ms", "-FILTER=.DVR-MS", S_OK},
        {"clip.dvr-ms", "-FILTER=.WMV.DVR-MS -Q", S_OK},
        {"clip.avi", "-FILTER=.DVR-MS", E_ABORT},
        {"clip.avi", "-FILTER=VIDEO", S_OK},
        {"d.xml", "", S_OK},  // no filter: the kind handlers decide
    };
    for (const auto& c : cases) {
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(Read(File(c.file), c.option, &result), c.expected) << c.file << " " << c.option;
        if (c.expected == E_ABORT) {
            // All doubles would accept, so an empty log shows that the filter judged the name
            // before a kind handler was even created.
            EXPECT_TRUE(script_.created.empty()) << c.file << " " << c.option;
            EXPECT_FALSE(result);
        } else {
            EXPECT_TRUE(result);
        }
    }
}

// The class of the extension is asked first, then the others in the order audio, video, image,
// playlist, without asking the first one again. For "photo.jpeg" with only audio accepting, image
// refuses and audio takes it. "d.xml" has no class, so the plain order applies.
TEST_F(FileHandlerTest, TypedHandlerFirstThenTheOthersInOrder) {
    const struct {
        const char* file;
        int accepting;  // class whose handler accepts; 0 none
        HRESULT expected;
        Log order;
    } cases[] = {
        {"photo.jpeg", 0, E_FAIL, {"image", "audio", "video", "playlist"}},
        {"photo.jpeg", 3, S_OK, {"image"}},
        {"photo.jpeg", 1, S_OK, {"image", "audio"}},
        {"song.mp3", 2, S_OK, {"audio", "video"}},
        {"clip.dvr-ms", 0, E_FAIL, {"video", "audio", "image", "playlist"}},
        {"clip.dvr-ms", 4, S_OK, {"video", "audio", "image", "playlist"}},
        {"d.xml", 0, E_FAIL, {"audio", "video", "image", "playlist"}},
        {"d.xml", 3, S_OK, {"audio", "video", "image"}},
    };
    for (const auto& c : cases) {
        for (int k = 1; k <= 4; ++k) {
            // At most one double accepts in each case, so the length of the log shows where the
            // search stopped.
            script_.answer[k] = k == c.accepting ? S_OK : E_FAIL;
            script_.resultType[k] = static_cast<VTL_FileType>(k);
        }
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(Read(File(c.file), "", &result), c.expected) << c.file;
        // Handlers are created one at a time as they are needed: those after the accepting one
        // never appear in the log.
        EXPECT_EQ(script_.created, c.order) << c.file;
        EXPECT_EQ(script_.handled, c.order) << c.file;
        if (c.accepting) {
            ASSERT_TRUE(result);
            EXPECT_EQ(ClassOf(result.Get()), c.accepting);
            // The caller's reference is the only one left; a count of 2 would mean that something
            // still holds the result.
            EXPECT_EQ(RefCount(result.Get()), 1u);
        } else {
            EXPECT_FALSE(result);
        }
    }
}

TEST_F(FileHandlerTest, KindHandlerCodes) {
    // Any success code of a kind handler is an acceptance; its own code is
    // not passed on.
    script_.answer[VTL_ADO_FILE] = S_FALSE;
    EngRef<IEngMediaObj> result;
    EXPECT_EQ(Read(File("song.mp3"), "", &result), S_OK);
    EXPECT_EQ(script_.handled, Log{"audio"});

    // A typed handler that cannot be created is skipped like a refusal.
    script_.answer[VTL_ADO_FILE] = S_OK;
    // The handler already exists, so this works only because it looks up the creator in the table
    // at the time of the request.
    creators_.image = nullptr;
    EXPECT_EQ(Read(File("photo.jpg"), "", &result), S_OK);
    // The null image creator leaves no entry in the log, because the doubles' creators do the
    // logging. Audio is next in order and accepts.
    EXPECT_EQ(script_.created, Log{"audio"});
}

TEST_F(FileHandlerTest, CommandsAndTheFileAlone) {
    AcceptAll();
    const std::string song = File("song.mp3");
    // "x.mp3" is never written to disk. These requests end on their command, or on the empty
    // source, which gives E_ABORT and not E_FAIL.
    const struct {
        EngCmd cmd;
        const char* src;
        HRESULT expected;
    } cases[] = {
        {ENG_CMD_EXECUTE, "x.mp3", E_NOTIMPL},
        {ENG_CMD_NONE, "x.mp3", E_FAIL},
        {static_cast<EngCmd>(8), "x.mp3", E_FAIL},
        {ENG_CMD_READ, "", E_ABORT},
    };
    for (const auto& c : cases) {
        EngRef<IEngMediaObj> request = MakeRequest(c.cmd, ENG_OP_SYNC, c.src);
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(handler_->Handle(request.Get(), result.Put()), c.expected) << c.cmd;
        EXPECT_FALSE(result);
    }
    // This test does not go through Read, so the log is never cleared and covers all the requests
    // so far. With every double accepting, one that was reached would show up here.
    EXPECT_TRUE(script_.created.empty());

    // Typed as a file: a plain file object for any name, nothing looked at.
    for (const char* name : {"no-known-extension", "song.mp3"}) {
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_NONE, ENG_OP_SYNC, name);
        // The media type makes the difference: the same ENG_CMD_NONE without it ended in E_FAIL
        // above.
        request->SetType(ENG_MEDIA_FILE);
        EngRef<IEngMediaObj> result;
        ASSERT_EQ(handler_->Handle(request.Get(), result.Put()), S_OK);
        // Even "song.mp3" stays unknown, as its extension is not looked at on this path.
        EXPECT_EQ(ClassOf(result.Get()), VTL_FILE_UNKNOWN);
        EngineString loc;
        EXPECT_EQ(result->GetSrcLoc(loc), S_OK);
        EXPECT_EQ(loc, name);
        EngMediaType type{};
        result->GetType(&type);
        EXPECT_EQ(type, ENG_MEDIA_FILE);
        EXPECT_EQ(RefCount(result.Get()), 1u);
    }
    EXPECT_TRUE(script_.created.empty());

    // A complete request for an existing file, so that the null argument is the only reason for
    // E_POINTER below.
    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, song);
    IEngMediaObj* out = nullptr;
    EXPECT_EQ(handler_->Handle(nullptr, &out), E_POINTER);
    EXPECT_EQ(handler_->Handle(request.Get(), nullptr), E_POINTER);
}

class FileHandlerWriteTest : public FileHandlerTest {
protected:
    void SetUp() override {
        FileHandlerTest::SetUp();
        AcceptAll();
        // These members are static and keep their values from one test to the next; Failures, for
        // one, ends with finishResult still set to an error.
        PlaylistResult::entries.clear();
        PlaylistResult::finished = 0;
        PlaylistResult::addResult = S_OK;
        PlaylistResult::finishResult = S_OK;
    }

    HRESULT Write(const std::string& src, const std::string& dest, EngRef<IEngMediaObj>* result) {
        // "-S" and "-D" are only markers that let a test see which option ended up on which side
        // of the result.
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_WRITE, ENG_OP_SYNC, src, dest, "-S");
        request->SetDestOption("-D");
        return handler_->Handle(request.Get(), result->Put());
    }
};

TEST_F(FileHandlerWriteTest, AddsTheSourceToTheDestinationsPlaylist) {
    script_.playlistResult = true;
    const std::string song = File("song.mp3"), list = File("list.xml");
    EngRef<IEngMediaObj> result;
    ASSERT_EQ(Write(song, list, &result), S_OK);
    // AddEntry logs the source location of the object it is given, so this shows that the entry
    // added was the one for the song and not for the list.
    EXPECT_EQ(PlaylistResult::entries, Log{song});
    EXPECT_EQ(PlaylistResult::finished, 1);
    // The destination's result carries the write request.
    EngineString s;
    // A kind handler double sets only a source location on its result. The destination, both
    // options and the command read here must have been put on it afterwards by the write.
    result->GetSrcLoc(s);
    EXPECT_EQ(s, song.c_str());
    result->GetDestLoc(s);
    EXPECT_EQ(s, list.c_str());
    result->GetSrcOption(s);
    EXPECT_EQ(s, "-S");
    result->GetDestOption(s);
    EXPECT_EQ(s, "-D");
    MediaCmd cmd;
    result->GetCmd(cmd);
    EXPECT_EQ(cmd.Command(), ENG_CMD_WRITE);
    EXPECT_EQ(RefCount(result.Get()), 1u);
}

// The steps share one script and build on each other: settings stay in force until a later step
// changes them, so their order matters.
TEST_F(FileHandlerWriteTest, Failures) {
    const std::string song = File("song.mp3"), list = File("list.xml");
    fs::create_directories(root_ / "folder");
    EngRef<IEngMediaObj> result;

    // The destination's result is not a playlist.
    EXPECT_EQ(Write(song, list, &result), E_NOTIMPL);
    EXPECT_FALSE(result);
    // The destination is not a file.
    script_.playlistResult = true;
    EXPECT_EQ(Write(song, (root_ / "folder").string(), &result), E_NOTIMPL);
    // The path is built by hand because File() would create the missing file.
    EXPECT_EQ(Write(song, (root_ / "missing.xml").string(), &result), E_NOTIMPL);
    EXPECT_FALSE(result);
    // The playlist refuses the entry, or to finish.
    PlaylistResult::addResult = E_ACCESSDENIED;
    EXPECT_EQ(Write(song, list, &result), E_ACCESSDENIED);
    EXPECT_FALSE(result);
    // Finish is reached only after the entry was accepted, so this refusal has to be lifted before
    // the next one can be seen.
    PlaylistResult::addResult = S_OK;
    PlaylistResult::finishResult = E_OUTOFMEMORY;
    EXPECT_EQ(Write(song, list, &result), E_OUTOFMEMORY);
    EXPECT_FALSE(result);
    // Nothing reads the source.
    for (int k = 1; k <= 4; ++k) script_.answer[k] = E_FAIL;
    // finishResult is still E_OUTOFMEMORY, so E_FAIL shows that the write stopped before Finish
    // was called.
    EXPECT_EQ(Write(song, list, &result), E_FAIL);
    EXPECT_FALSE(result);
}

}  // namespace
