/*
 * Checks the path of a request through the media agent: it is validated, its source classified
 * unless a type is preset, a handler created for the command and kind, and the handler's result
 * stamped with the request. Most of the tests replace the handlers with doubles that share one
 * script, which sets their answer and logs which of them were created. Run clears that log before
 * each request, so a test reads only what its own call caused. The file request tests use the
 * module's real handlers instead and compare the reported information with files they have just
 * written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/eng_ref.h"
#include "engine/file_obj.h"
#include "engine/media_agent.h"
#include "engine/media_cmd.h"
#include "engine_doubles.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Handler doubles for the agent's dispatch: each answers a scripted code
// and, on success, a plain file result; the log names what was created.
struct AgentScript {
    // The code returned by Handle; a success code here still yields no result when giveResult is
    // false.
    HRESULT answer = S_OK;
    bool giveResult = true;
    // Logged by the creators, not by Handle, so an empty list means that no handler was even asked
    // for.
    std::vector<std::string> created;
};

// Ignores the request entirely. Whatever location or command a test later finds on the result must
// therefore have been put there by the agent.
class DispatchDouble : public MediaHandler {
public:
    DispatchDouble(IUnknown* outer, AgentScript* script) : MediaHandler(outer), script_(script) {}
    HRESULT Handle(IEngMediaObj*, IEngMediaObj** result) override {
        // The out pointer is written only on success with a result to give; otherwise it stays as
        // the agent passed it.
        if (SUCCEEDED(script_->answer) && script_->giveResult) {
            // The local reference is detached into the out pointer, so ownership passes on without
            // an extra count. The reference count of 1 checked further down depends on this.
            EngRef<IEngMediaObj> made;
            EXPECT_EQ(CreateEngObject<FileObj>(made.Put()), S_OK);
            *result = made.Detach();
        }
        return script_->answer;
    }

private:
    AgentScript* script_;
};

// Each creator notes its name before it makes the double. The script is held by pointer and must
// outlive the creators and the handlers they make.
HandlerCreators DispatchDoubles(AgentScript* script) {
    HandlerCreators c;
    const auto make = [script](const char* name) {
        // The table passed in is not needed, since a double creates no further handlers.
        return [script, name](const HandlerCreators&, IEngMediaAgent** out) {
            script->created.push_back(name);
            return CreateEngObject<DispatchDouble>(out, script);
        };
    };
    c.file = make("file");
    c.disc = make("disc");
    c.memory = make("memory");
    c.folder = make("folder");
    return c;
}

class MediaAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::TempDir();
        file_ = (root_ / "song.mp3").string();
        // The file and the folder must really exist, because a request without a preset type is
        // classified by looking at its source. The content plays no part with the doubles.
        testsupport::WriteFile(file_, std::string("ID3"));
        fs::create_directories(root_ / "folder");
        folder_ = (root_ / "folder").string();
        creators_ = DispatchDoubles(&script_);
        ASSERT_EQ(CreateMediaAgent(agent_.Put(), &creators_), S_OK);
    }

    // Tests may pass the same result several times and expect it to be empty after a failure, so
    // no reference from an earlier call may survive this one.
    HRESULT Run(IEngMediaObj* request, EngRef<IEngMediaObj>* result) {
        script_.created.clear();
        return agent_->Handle(request, result->Put());
    }

    fs::path root_;
    std::string file_, folder_;
    AgentScript script_;
    HandlerCreators creators_;
    // Declared last and so destroyed first, while the creators and the script it was set up with
    // still exist.
    EngRef<IEngMediaAgent> agent_;
};

// Every case must end before a handler is created, and must leave the result empty and the type of
// the request unchanged.
TEST_F(MediaAgentTest, InvalidRequestsEndWithTheirCodes) {
    EngRef<IEngMediaCmdParams> data;
    ASSERT_EQ(CreateEngObject<TestParams>(data.Put(), true), S_OK);
    // With ENG_MEDIA_UNKNOWN the agent classifies the source itself; a preset type is taken as it
    // stands, so file_ typed as a folder is refused like a folder. Kinds that cannot be written
    // give E_NOTIMPL, the other refusals E_FAIL. That includes ENG_CMD_EXECUTE, which the kind
    // handlers answer with E_NOTIMPL.
    struct Case {
        const char* what;
        EngCmd cmd;
        EngOpMode mode;
        std::string src, dest;
        EngMediaType presetType;
        bool withData;
        HRESULT expected;
    } cases[] = {
        {"command none", ENG_CMD_NONE, ENG_OP_SYNC, file_, "", ENG_MEDIA_UNKNOWN, false, E_FAIL},
        {"execute", ENG_CMD_EXECUTE, ENG_OP_SYNC, file_, file_, ENG_MEDIA_UNKNOWN, false, E_FAIL},
        {"unknown command", static_cast<EngCmd>(9), ENG_OP_SYNC, file_, "", ENG_MEDIA_UNKNOWN, false, E_FAIL},
        {"read without source", ENG_CMD_READ, ENG_OP_SYNC, "", "", ENG_MEDIA_UNKNOWN, false, E_FAIL},
        {"write without destination", ENG_CMD_WRITE, ENG_OP_SYNC, file_, "", ENG_MEDIA_UNKNOWN, false,
         E_FAIL},
        {"asynchronous", ENG_CMD_READ, ENG_OP_ASYNC, file_, "", ENG_MEDIA_UNKNOWN, false, E_FAIL},
        {"asynchronous with data", ENG_CMD_READ, ENG_OP_ASYNC, file_, "", ENG_MEDIA_UNKNOWN, true, E_FAIL},
        {"other mode", ENG_CMD_READ, static_cast<EngOpMode>(5), file_, "", ENG_MEDIA_UNKNOWN, false, E_FAIL},
        {"unclassifiable", ENG_CMD_READ, ENG_OP_SYNC, file_ + ".missing", "", ENG_MEDIA_UNKNOWN, false,
         E_FAIL},
        {"read of a folder", ENG_CMD_READ, ENG_OP_SYNC, folder_, "", ENG_MEDIA_UNKNOWN, false, E_FAIL},
        {"read typed as folder", ENG_CMD_READ, ENG_OP_SYNC, file_, "", ENG_MEDIA_FOLDER, false, E_FAIL},
        {"write of a disc", ENG_CMD_WRITE, ENG_OP_SYNC, file_, file_, ENG_MEDIA_DISC, false, E_NOTIMPL},
        {"write of memory", ENG_CMD_WRITE, ENG_OP_SYNC, "?M?", file_, ENG_MEDIA_UNKNOWN, false, E_NOTIMPL},
    };
    for (const Case& c : cases) {
        EngRef<IEngMediaObj> request = MakeRequest(c.cmd, c.mode, c.src, c.dest);
        // Sets the command again so that it can carry the parameter object, or null for the cases
        // without data.
        request->SetCmd(MediaCmd(c.cmd, c.mode, c.withData ? data.Get() : nullptr));
        request->SetType(c.presetType);
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(Run(request.Get(), &result), c.expected) << c.what;
        EXPECT_FALSE(result) << c.what;
        EXPECT_TRUE(script_.created.empty()) << c.what;
        // The request keeps its own type: the agent classifies into a local value.
        EngMediaType type{};
        request->GetType(&type);
        EXPECT_EQ(type, c.presetType) << c.what;
    }

    EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, file_);
    IEngMediaObj* out = nullptr;
    EXPECT_EQ(agent_->Handle(nullptr, &out), E_POINTER);
    EXPECT_EQ(agent_->Handle(request.Get(), nullptr), E_POINTER);
}

// The source decides the kind even for a write: folder_ as source goes to the folder handler
// although the destination is a file. A preset type outranks the path, so file_ typed as a disc
// goes to the disc handler.
TEST_F(MediaAgentTest, DispatchesByCommandAndKind) {
    struct Case {
        EngCmd cmd;
        std::string src;
        EngMediaType presetType;
        const char* handler;
    } cases[] = {
        {ENG_CMD_READ, file_, ENG_MEDIA_UNKNOWN, "file"},
        {ENG_CMD_READ, "?m?", ENG_MEDIA_UNKNOWN, "memory"},
        {ENG_CMD_READ, file_, ENG_MEDIA_DISC, "disc"},
        {ENG_CMD_WRITE, file_, ENG_MEDIA_UNKNOWN, "file"},
        {ENG_CMD_WRITE, folder_, ENG_MEDIA_UNKNOWN, "folder"},
    };
    EngRef<IEngMediaCmdParams> data;
    ASSERT_EQ(CreateEngObject<TestParams>(data.Put(), true), S_OK);
    for (const Case& c : cases) {
        EngRef<IEngMediaObj> request = MakeRequest(c.cmd, ENG_OP_SYNC, c.src, file_);
        // Parameters are attached to each request to show that they do not disturb a synchronous
        // dispatch.
        request->SetCmd(MediaCmd(c.cmd, ENG_OP_SYNC, data.Get()));
        request->SetType(c.presetType);
        EngRef<IEngMediaObj> result;
        EXPECT_EQ(Run(request.Get(), &result), S_OK) << c.handler;
        // Compares the whole log, so creating a second handler besides the right one would fail
        // too.
        EXPECT_EQ(script_.created, std::vector<std::string>{c.handler});
        ASSERT_TRUE(result);
    }
}

TEST_F(MediaAgentTest, HandlerOutcomes) {
    EngRef<IEngMediaObj> result;
    EngRef<IEngMediaObj> read = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, file_);
    // The destination does not exist yet, which must not matter, as the agent classifies the
    // source.
    EngRef<IEngMediaObj> write = MakeRequest(ENG_CMD_WRITE, ENG_OP_SYNC, file_, file_ + ".xml");

    // A handler that cannot be created.
    HandlerCreators none = creators_;
    // Changes a copy, so the fixture's own agent keeps its working creators. The creator's
    // E_OUTOFMEMORY comes back as E_FAIL, unlike the code of a handler that did run.
    none.file = [](const HandlerCreators&, IEngMediaAgent**) { return E_OUTOFMEMORY; };
    EngRef<IEngMediaAgent> agent;
    ASSERT_EQ(CreateMediaAgent(agent.Put(), &none), S_OK);
    EXPECT_EQ(agent->Handle(read.Get(), result.Put()), E_FAIL);
    none.file = nullptr;
    EXPECT_EQ(agent->Handle(read.Get(), result.Put()), E_FAIL);

    // A failing handler's code is passed on.
    script_.answer = E_ABORT;
    EXPECT_EQ(Run(read.Get(), &result), E_ABORT);
    EXPECT_FALSE(result);

    // A success code other than S_OK: S_OK on read, passed on for write.
    script_.answer = S_FALSE;
    EXPECT_EQ(Run(read.Get(), &result), S_OK);
    EXPECT_TRUE(result);
    EXPECT_EQ(Run(write.Get(), &result), S_FALSE);
    EXPECT_TRUE(result);

    // A success that hands back nothing is not reported as a success.
    script_.giveResult = false;
    // The scripted answer is still S_FALSE, so E_FAIL can only stem from the missing result.
    EXPECT_EQ(Run(read.Get(), &result), E_FAIL);
    EXPECT_FALSE(result);
}

// The doubles return blank file objects, so the locations and the command read back here show what
// the agent copies from the request.
TEST_F(MediaAgentTest, StampsTheResultWithTheRequest) {
    EngRef<IEngMediaObj> result;
    EngRef<IEngMediaObj> read = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, file_, "", "-FILTER=AUDIO");
    ASSERT_EQ(Run(read.Get(), &result), S_OK);
    EngineString s;
    EXPECT_EQ(result->GetSrcLoc(s), S_OK);
    EXPECT_EQ(s, file_.c_str());
    // A read has no destination, and the result reports that as a failure instead of an empty
    // name.
    EXPECT_EQ(result->GetDestLoc(s), E_FAIL);
    MediaCmd cmd;
    result->GetCmd(cmd);
    EXPECT_EQ(cmd.Command(), ENG_CMD_READ);
    EXPECT_EQ(cmd.Mode(), ENG_OP_SYNC);
    EXPECT_EQ(RefCount(result.Get()), 1u);  // the caller holds the only reference

    const std::string list = (root_ / "list.xml").string();
    EngRef<IEngMediaObj> write = MakeRequest(ENG_CMD_WRITE, ENG_OP_SYNC, file_, list);
    // The reference to the read result is replaced here, so the checks below see the write result
    // only.
    ASSERT_EQ(Run(write.Get(), &result), S_OK);
    EXPECT_EQ(result->GetSrcLoc(s), S_OK);
    EXPECT_EQ(s, file_.c_str());
    EXPECT_EQ(result->GetDestLoc(s), S_OK);
    EXPECT_EQ(s, list.c_str());
    result->GetCmd(cmd);
    EXPECT_EQ(cmd.Command(), ENG_CMD_WRITE);
}

// A request typed as a file reaches the module's file handler, which answers
// the file alone: its information comes from the file system.
class FileRequestTest : public ::testing::Test {
protected:
    // Local time five and a half hours ahead of UTC, without daylight time.
    ScopedEnv tz_{"TZ", "IST-5:30"};

    // Takes UTC; from_sys converts to the file clock, whose epoch need not be that of the system
    // clock.
    static void Touch(const fs::path& p, std::chrono::sys_seconds utc) {
        fs::last_write_time(p, std::chrono::file_clock::from_sys(utc));
    }

    // Sends a location through the real handlers and returns the file information. After a failure
    // the data is left at its defaults, so callers check hr first. The checks inside are EXPECT
    // because ASSERT works only in functions returning void.
    static FileInfoData InfoThroughAgent(const std::string& location, HRESULT* hr) {
        EngRef<IEngMediaAgent> agent;
        EXPECT_EQ(CreateMediaAgent(agent.Put(), &EngineHandlers()), S_OK);
        EngRef<IEngMediaObj> request = MakeRequest(ENG_CMD_READ, ENG_OP_SYNC, location);
        request->SetType(ENG_MEDIA_FILE);
        EngRef<IEngMediaObj> result;
        *hr = agent->Handle(request.Get(), result.Put());
        FileInfoData info;
        if (FAILED(*hr)) return info;
        EngRef<IEngFileObj> file;
        EXPECT_EQ(EngQuery(result.Get(), file.Put()), S_OK);
        // Starts at another type so that VTL_FILE_UNKNOWN proves the call wrote it.
        VTL_FileType type = VTL_IMG_FILE;
        EXPECT_EQ(file->GetFileType(&type), S_OK);
        EXPECT_EQ(type, VTL_FILE_UNKNOWN);  // the plain file object has no class
        EXPECT_EQ(file->GetFileInfo(&info), S_OK);
        return info;
    }
};

// The write times are set in UTC and expected in local time: 03:35:03 plus five and a half hours
// is 09:05:03. Dates are padded with zeros but times are not, hence "2005-03-07" beside "9:5:3".
TEST_F(FileRequestTest, ReportsNameLocalTimesAndSize) {
    const fs::path dir = testsupport::TempDir();
    const fs::path early = dir / "early.mp3";
    const fs::path late = dir / "late.mp3";
    // Both files are written before Touch is called, since writing afterwards would replace the
    // time it set.
    testsupport::WriteFile(early, std::string("abc"));
    testsupport::WriteFile(late, std::string("abcd"));
    using std::chrono::sys_days;
    using namespace std::chrono;
    // 2005-03-07 09:05:03 and 2005-12-25 18:30:45 local time.
    Touch(early, sys_days{2005y / March / 7} + 3h + 35min + 3s);
    Touch(late, sys_days{2005y / December / 25} + 13h + 0min + 45s);

    // The name is reported exactly as given, "\" separators included.
    std::string asGiven = early.string();
    for (char& c : asGiven)
        if (c == '/') c = '\\';
    HRESULT hr = E_FAIL;
    FileInfoData info = InfoThroughAgent(asGiven, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(info.FileName, asGiven.c_str());
    EXPECT_EQ(info.LastWriteDate, "2005-03-07");
    EXPECT_EQ(info.LastWriteTime, "9:5:3");
    EXPECT_EQ(info.nFileSizeHigh, 0u);
    EXPECT_EQ(info.nFileSizeLow, 3u);
    // The test cannot set the creation time, so it only asks that one is reported.
    EXPECT_FALSE(info.CreationDate.IsEmpty());
    EXPECT_FALSE(info.CreationTime.IsEmpty());

    info = InfoThroughAgent(late.string(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(info.LastWriteDate, "2005-12-25");
    EXPECT_EQ(info.LastWriteTime, "18:30:45");
}

TEST_F(FileRequestTest, SizeAboveFourGigabytesSplitsIntoTwoWords) {
    const fs::path big = testsupport::TempDir() / "big.bin";
    // resize_file does not create a file, so an empty one has to exist first.
    testsupport::WriteFile(big, std::string());
    // Sparse: no data blocks are written.
    fs::resize_file(big, (std::uintmax_t{1} << 32) + 1);
    HRESULT hr = E_FAIL;
    const FileInfoData info = InfoThroughAgent(big.string(), &hr);
    ASSERT_EQ(hr, S_OK);
    // The size is 2^32 + 1 bytes: the high word counts one full 2^32 and the low word holds the
    // remaining 1. A size cut to 32 bits would give 0 and 1.
    EXPECT_EQ(info.nFileSizeHigh, 1u);
    EXPECT_EQ(info.nFileSizeLow, 1u);
    fs::remove(big);
}

}  // namespace
