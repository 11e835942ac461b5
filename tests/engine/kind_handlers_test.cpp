// The audio, video and playlist kind handlers: the command frame they
// share and how each picks (or refuses) a result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio_handler.h"
#include "engine/eng_ref.h"
#include "engine/file_handler.h"
#include "engine/playlist_handler.h"
#include "engine/video_handler.h"
#include "engine_doubles.h"

namespace fs = std::filesystem;

namespace {

// The fixtures are shared and read in place; a case that needs another name works on a copy made
// by Copy.
fs::path Audio(const std::string& name) { return testsupport::DataDir() / "audio" / name; }

// copy_file without options throws when the target already exists, so a name can be used only once
// within the same folder.
fs::path Copy(const fs::path& from, const std::string& name) {
    const fs::path to = testsupport::TempDir() / name;
    fs::copy_file(from, to);
    return to;
}

// The playlist cases call this again and again with the same name, so each call has to leave only
// the text given and not append to what was there.
fs::path Text(const std::string& name, const std::string& text) {
    const fs::path to = testsupport::TempDir() / name;
    testsupport::WriteFile(to, text);
    return to;
}

// An out pointer that a refusing handler must leave as it is; never used.
IEngMediaObj* Untouched() { return reinterpret_cast<IEngMediaObj*>(static_cast<std::uintptr_t>(0x5A5A5A50)); }

using MakeHandler = std::function<HRESULT(IEngMediaAgent**)>;

}  // namespace

// Sends the same bad and unsupported requests through all three handlers and expects identical
// codes. The class tables are empty, so none of the expected codes can depend on a result object
// being made.
TEST(KindHandlers, ShareTheCommandFrame) {
    const fs::path mp3 = Audio("mp3-cbr128-44k.mp3");
    // Static, so that the lambdas below can take the address without a capture.
    static const AudioClasses noAudio;
    static const VideoClasses noVideo;
    const struct {
        const char* name;
        MakeHandler make;
    } handlers[] = {
        {"audio", [](IEngMediaAgent** h) { return CreateEngObject<AudioHandler>(h, &noAudio); }},
        {"video", [](IEngMediaAgent** h) { return CreateEngObject<VideoHandler>(h, &noVideo); }},
        {"playlist", [](IEngMediaAgent** h) { return CreateEngObject<PlaylistHandler>(h); }},
    };
    for (const auto& h : handlers) {
        SCOPED_TRACE(h.name);
        EngRef<IEngMediaAgent> handler;
        ASSERT_EQ(h.make(handler.Put()), S_OK);
        // A well-formed read, so that the null pointer is the one fault in each of the two calls
        // that follow.
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, mp3.string());
        IEngMediaObj* out = nullptr;
        EXPECT_EQ(handler->Handle(nullptr, &out), E_POINTER);
        EXPECT_EQ(handler->Handle(request.Get(), nullptr), E_POINTER);
        // Writing and executing are known commands that these handlers do not carry out, hence
        // E_NOTIMPL; ENG_CMD_NONE is no command at all and gives the general E_FAIL.
        const struct {
            EngCmd command;
            HRESULT expected;
        } commands[] = {{ENG_CMD_WRITE, E_NOTIMPL}, {ENG_CMD_EXECUTE, E_NOTIMPL}, {ENG_CMD_NONE, E_FAIL}};
        for (const auto& c : commands) {
            // The destination is filled in as well, so a write cannot be refused merely for
            // lacking one.
            EngRef<IEngMediaObj> r = MakeRequest(c.command, ENG_OP_SYNC, mp3.string(), mp3.string());
            // With the marker in place, a handler that stored even a null pointer before refusing
            // would fail the check after the call.
            out = Untouched();
            EXPECT_EQ(handler->Handle(r.Get(), &out), c.expected) << c.command;
            EXPECT_EQ(out, Untouched());
        }
    }
}

// Content outranks the extension where both speak: the MP3 data copied to song.wav is still
// reported as VTL_ADO_MPEGA. The failing cases must also write the out value, not just return an
// error.
TEST(AudioHandler, TheRegistryOrTheLpcmNameGivesTheType) {
    struct Case {
        fs::path path;
        VTL_AdoType type;
    };
    const Case cases[] = {
        {Audio("mp3-cbr128-44k.mp3"), VTL_ADO_MPEGA},
        {Copy(Audio("mp3-cbr128-44k.mp3"), "song.wav"), VTL_ADO_MPEGA},
        {Audio("mp2-192k-48k.mp2"), VTL_ADO_MPEGA},
        {Audio("pcm-44k-stereo.wav"), VTL_ADO_WAV},
        {Audio("aac-adts-lc.aac"), VTL_ADO_AAC},
        {Audio("m4a-faststart.m4a"), VTL_ADO_M4A},
        {Audio("ac3-192k-stereo.ac3"), VTL_ADO_AC3},
        {Audio("mac-399.ape"), kAdoTypeAPE},
        {Audio("eac3-192k-stereo.ec3"), kAdoTypeEAC3},
        {Audio("dts-core-48k.dts"), kAdoTypeDTS},
        {Audio("truehd-48k.thd"), kAdoTypeMLP},
        // APE is found by its extension only.
        {Copy(Audio("mac-399.ape"), "song.xyz"), VTL_ADO_UNKNOWN},
        // The name alone: the file is not even opened.
        {testsupport::TempDir() / "absent.LpCm", VTL_ADO_LPCM},
        {Text("notes.txt", "nothing to hear"), VTL_ADO_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Starts at a nonzero value so that VTL_ADO_UNKNOWN after a failure proves it was written.
        // The conditional on c.type relies on VTL_ADO_UNKNOWN being zero and the other listed
        // types being nonzero.
        VTL_AdoType type = static_cast<VTL_AdoType>(1);
        EXPECT_EQ(AudioHandler::GetAudioType(c.path.c_str(), &type), c.type ? S_OK : E_FAIL);
        EXPECT_EQ(type, c.type);
    }
    // The name alone would decide this one, so the code comes from the null pointer.
    EXPECT_EQ(AudioHandler::GetAudioType("x.lpcm", nullptr), E_POINTER);
}

// Detection and reading are checked side by side: DetectPlaylist may recognise a file, yet Handle
// still ends with E_FAIL for it and leaves the out pointer alone.
TEST(PlaylistHandler, RecognisesDidlLiteAndRefusesEveryRead) {
    struct Case {
        const char* name;
        std::string content;
        const char* option;
        DWORD kind;
    };
    // A match needs the ten characters "<DIDL-Lite" at the very start, in either case; five of
    // them, or an XML declaration in front, are not enough. The entry with an embedded NUL passes
    // its length of 10, because a plain literal would end after "<DI" and test a short file
    // instead of a ten-byte mismatch.
    const Case cases[] = {
        {"list.xml", "<DIDL-Lite xmlns=\"urn:x\">", "", PlaylistHandler::kDIDL},
        {"LIST.XML", "<didl-lite>", "", PlaylistHandler::kDIDL},
        {"list.xml", "<DIDL-Lite", "", PlaylistHandler::kDIDL},  // exactly the ten bytes
        {"list.xml", "<DIDL", "", PlaylistHandler::kNoPlaylist},
        {"list.xml", "<?xml version=\"1.0\"?><DIDL-Lite>", "", PlaylistHandler::kNoPlaylist},
        {"list.xml", std::string("<DI\0L-Lite", 10), "", PlaylistHandler::kNoPlaylist},
        // An empty file is decided by the option, which is case-sensitive.
        {"list.xml", "", "+type=DIDL", PlaylistHandler::kDIDL},
        {"list.xml", "", "-x +type=DIDL", PlaylistHandler::kDIDL},
        {"list.xml", "", "+TYPE=DIDL", PlaylistHandler::kNoPlaylist},
        {"list.xml", "", "", PlaylistHandler::kNoPlaylist},
        // Content decides a non-empty file; the option plays no part then.
        {"list.xml", "<rss>", "+type=DIDL", PlaylistHandler::kNoPlaylist},
        // Only ".XML" names are looked at.
        {"list.txt", "<DIDL-Lite>", "+type=DIDL", PlaylistHandler::kNoPlaylist},
    };
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<PlaylistHandler>(handler.Put()), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " [" + c.content + "] " + c.option);
        const fs::path path = Text(c.name, c.content);
        // 9 is an arbitrary start value; finding kNoPlaylist afterwards shows that a refusal
        // resets the kind.
        DWORD kind = 9;
        EXPECT_EQ(PlaylistHandler::DetectPlaylist(path.c_str(), c.option, &kind), c.kind ? S_OK : E_FAIL);
        EXPECT_EQ(kind, c.kind);
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, path.string(), "", c.option);
        IEngMediaObj* out = Untouched();
        EXPECT_EQ(handler->Handle(request.Get(), &out), E_FAIL);
        EXPECT_EQ(out, Untouched());
    }
}

// The option "+type=DIDL" makes an empty file count as DIDL, so a missing file must not be
// mistaken for an empty one. The existence check after the calls catches an open mode that would
// create the file.
TEST(PlaylistHandler, ReadingNeverCreatesAFile) {
    const fs::path missing = testsupport::TempDir() / "absent.xml";
    DWORD kind = 9;
    EXPECT_EQ(PlaylistHandler::CheckDIDL(missing.c_str(), "+type=DIDL", &kind), E_FAIL);
    EXPECT_EQ(kind, PlaylistHandler::kNoPlaylist);
    EXPECT_EQ(PlaylistHandler::DetectPlaylist(missing.c_str(), "+type=DIDL", &kind), E_FAIL);
    EngRef<IEngMediaAgent> handler;
    ASSERT_EQ(CreateEngObject<PlaylistHandler>(handler.Put()), S_OK);
    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, missing.string(), "", "+type=DIDL");
    IEngMediaObj* out = nullptr;
    EXPECT_EQ(handler->Handle(request.Get(), &out), E_FAIL);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(PlaylistHandler::CheckDIDL(missing.c_str(), "", nullptr), E_POINTER);
}

// In this table a name yields a kind or a type or neither, but no name yields both. Case does not
// matter, and the last extension decides: "a.mpg.bak" gives nothing although it contains ".mpg".
TEST(VideoHandler, NamesGiveKindsAndTypes) {
    struct Case {
        const char* name;
        DWORD kind, type;
    };
    const Case cases[] = {
        {"a.mpg", 1, 0},   {"a.MPE", 1, 0},     {"a.mpeg", 1, 0},  {"a.mpeg2", 1, 0}, {"a.Mpg2", 1, 0},
        {"a.dat", 1, 0},   {"a.avi", 6, 0},     {"a.mp4", 3, 0},   {"a.3GP", 3, 0},   {"a.wmv", 4, 0},
        {"a.asf", 4, 0},   {"a.dvr-ms", 4, 0},  {"a.rm", 5, 0},    {"a.rmvb", 5, 0},  {"a.rmf", 5, 0},
        {"a.mov", 8, 0},   {"a.QT", 8, 0},      {"a.m1v", 0, 150}, {"a.m2v", 0, 153}, {"a.M4V", 0, 159},
        {"a.vc1", 0, 306}, {"a.divx", 0, 0},    {"a.vob", 0, 0},   {"a.evo", 0, 0},   {"a.264", 0, 0},
        {"a.avc", 0, 0},   {"a.mpg.bak", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 9 is not an expected value in either column, so a lookup that fails without writing zero
        // is noticed.
        DWORD kind = 9, type = 9;
        EXPECT_EQ(VideoHandler::KindFromExtension(c.name, &kind), c.kind ? S_OK : E_FAIL);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(VideoHandler::TypeFromExtension(c.name, &type), c.type ? S_OK : E_FAIL);
        EXPECT_EQ(type, c.type);
    }
}

namespace {

// A video result double: answers a scripted container kind and logs itself.
struct VideoScript {
    // Class names in the order their creators were called, repeats included.
    std::vector<std::string> tried;
    std::vector<std::string> accepts;  // classes that accept
    // Doubles alive now, and the highest number alive at once; the second shows whether a refused
    // candidate was released before the next one was made.
    int live = 0;
    int mostLive = 0;
};

// A file object that also answers for IEngVdoContainer. A plain FileObj lacks that interface,
// which the last test in this group uses as a refusal of its own.
class VideoDouble : public EngInterfaces<FileObj, IEngVdoContainer> {
public:
    VideoDouble(IUnknown* outer, VideoScript* script, DWORD kind)
        : EngInterfaces(outer), script_(script), kind_(kind) {
        // The count goes up before the maximum is taken. If a second double were made while the
        // first still lived, live would reach 2 and mostLive would stay at 2 even after both were
        // gone.
        script_->mostLive = std::max(script_->mostLive, ++script_->live);
    }
    HRESULT GetContainerKind(DWORD* kind) override {
        *kind = kind_;
        // Succeeds even for kind 0: a refusing double is one that reports zero, not one whose call
        // fails.
        return S_OK;
    }
    HRESULT SetContainerKind(DWORD) override { return E_NOTIMPL; }

protected:
    // Runs when the last reference goes, so live falls only once the handler has really let go of
    // the candidate.
    ~VideoDouble() override { --script_->live; }

private:
    // Borrowed, and written to by the destructor, so the script must outlive every double made
    // from it.
    VideoScript* script_;
    DWORD kind_;
};

// Fills each class entry with a creator that logs its name and then makes a double. Which classes
// accept is looked up at the time of the call, through the shared script.
VideoClasses VideoDoubles(VideoScript* script) {
    const auto make = [script](const char* name, DWORD kind) {
        // Captures by value because the returned function outlives the call to make; the names are
        // string literals, so the copied pointers stay valid.
        return [script, name, kind](IEngMediaObj** out) {
            script->tried.push_back(name);
            const bool accepts =
                std::find(script->accepts.begin(), script->accepts.end(), name) != script->accepts.end();
            return CreateEngObject<VideoDouble>(out, script, accepts ? kind : 0);
        };
    };
    VideoClasses c;
    // The kinds match those the extension table gives for these containers. vc1 and h264 have no
    // kind there, so they use 9, which just has to be nonzero to count as accepted.
    c.mpeg = make("mpeg", 1);
    c.avi = make("avi", 6);
    c.mp4 = make("mp4", 3);
    c.wmv = make("wmv", 4);
    c.vc1 = make("vc1", 9);
    c.rm = make("rm", 5);
    c.mov = make("mov", 8);
    c.h264 = make("h264", 9);
    return c;
}

}  // namespace

TEST(VideoHandler, TheNameChoosesFirstThenTheFixedOrderTriesTheRest) {
    using Names = std::vector<std::string>;
    // The fixed order in full; vc1 is absent and is reached only through its extension.
    const Names all = {"mpeg", "avi", "mp4", "wmv", "rm", "mov", "h264"};
    struct Case {
        const char* name;
        Names accepts;
        Names tried;
        DWORD found;
    };
    // A kind from the name removes its class from the later round: clip.mpg tries mpeg once, then
    // continues with avi. A type does not, so clip.m1v tries mpeg twice, first for its name and
    // again at the head of the fixed order. clip.264 names nothing and reaches h264 last.
    const Case cases[] = {
        {"clip.avi", {"avi"}, {"avi"}, 6},
        // An AVI file named .mpg: MPEG refuses, the order goes on without it.
        {"clip.mpg", {"avi"}, {"mpeg", "avi"}, 6},
        // A VOB names nothing: the fixed order starts with MPEG.
        {"movie.vob", {"mpeg"}, {"mpeg"}, 1},
        {"movie.vob", {}, all, 0},
        // .vc1 tries the VC-1 class first; the fixed order has none.
        {"clip.vc1", {}, {"vc1", "mpeg", "avi", "mp4", "wmv", "rm", "mov", "h264"}, 0},
        {"clip.mpg", {"vc1"}, {"mpeg", "avi", "mp4", "wmv", "rm", "mov", "h264"}, 0},
        // A type from the name tries its class, then the whole order.
        {"clip.m1v", {}, {"mpeg", "mpeg", "avi", "mp4", "wmv", "rm", "mov", "h264"}, 0},
        {"clip.m4v", {"mp4"}, {"mp4"}, 3},
        {"clip.264", {"h264"}, all, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the handler and the result, so it is destroyed after them, when the last
        // double has already counted itself out.
        VideoScript script;
        script.accepts = c.accepts;
        const VideoClasses classes = VideoDoubles(&script);
        EngRef<IEngMediaAgent> handler;
        ASSERT_EQ(CreateEngObject<VideoHandler>(handler.Put(), &classes), S_OK);
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, c.name);
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(handler->Handle(request.Get(), result.Put()), c.found ? S_OK : E_FAIL);
        EXPECT_EQ(script.tried, c.tried);
        EXPECT_EQ(script.mostLive, 1);  // a refused candidate goes before the next
        if (!c.found) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        EngRef<IEngVdoContainer> container;
        ASSERT_EQ(EngQuery(result.Get(), container.Put()), S_OK);
        // The kind tells which double came back, since the result itself does not carry the class
        // name.
        DWORD kind = 0;
        container->GetContainerKind(&kind);
        EXPECT_EQ(kind, c.found);
        EngineString loc;
        // The double sets no location itself, so the source found here was put there by the
        // handler.
        result->GetSrcLoc(loc);
        EXPECT_STREQ(loc.c_str(), c.name);
    }
}

// Calls the creation steps directly, because Handle would fold their different refusal codes into
// one E_FAIL.
TEST(VideoHandler, ACandidateThatCannotSayItsKindIsRefused) {
    VideoScript script;
    VideoClasses classes;
    // No container interface at all, and a class that cannot be made.
    classes.mpeg = [](IEngMediaObj** out) { return CreateEngObject<FileObj>(out); };
    classes.avi = [](IEngMediaObj**) { return E_OUTOFMEMORY; };
    EngRef<IEngMediaAgent> made;
    ASSERT_EQ(CreateEngObject<VideoHandler>(made.Put(), &classes), S_OK);
    // The cast is valid because the object was created as a VideoHandler just above; made keeps
    // the reference.
    auto* handler = static_cast<VideoHandler*>(made.Get());
    DWORD found = 7;
    IEngMediaObj* out = Untouched();
    EXPECT_EQ(handler->CreateMPEGObj("a.mpg", &found, &out), E_NOINTERFACE);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(out, Untouched());
    // A creator that fails and an entry that is empty both give S_FALSE. That counts as success
    // for SUCCEEDED, so a caller cannot take it as proof that out was set.
    EXPECT_EQ(handler->CreateAVIObj("a.avi", &found, &out), S_FALSE);
    EXPECT_EQ(handler->CreateMOVObj("a.mov", &found, &out), S_FALSE);  // empty entry
    // Every class refuses here, by a missing interface, a failed creation or an empty entry, and
    // the round as a whole ends with E_FAIL.
    EXPECT_EQ(handler->TryVideoObjs("a.mpg", 0, &found, &out), E_FAIL);
    EXPECT_EQ(out, Untouched());
    EXPECT_EQ(handler->TryVideoObjs("a.mpg", 0, nullptr, &out), E_POINTER);
}
