/*
 * Checks the media object and its command value through their interfaces: what a fresh object
 * answers, which setters refuse their input, which combinations of command, mode, locations and
 * parameters are valid, and how references are counted. Each test makes its own object into an
 * EngRef, so no state passes between tests. Parameters objects come from MakeParams, and RefCount
 * judges their balance: 1 means that only the test's own reference is left.
 */
#include <gtest/gtest.h>

#include "engine/eng_ref.h"
#include "engine/media_cmd.h"
#include "engine/media_obj.h"
#include "engine_doubles.h"

namespace {

EngRef<IEngMediaCmdParams> MakeParams(bool hasData) {
    EngRef<IEngMediaCmdParams> params;
    // An EXPECT is needed here, because a gtest ASSERT cannot be used in a function that returns a
    // value. After a failed creation the caller goes on with whatever reference came out.
    EXPECT_EQ(CreateEngObject<TestParams>(params.Put(), hasData), S_OK);
    return params;
}

TEST(MediaObj, FreshObjectState) {
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngMediaObj(obj.Put()), S_OK);
    // Starts at a value other than the expected one, so the check proves that GetType wrote to it.
    EngMediaType type = ENG_MEDIA_DISC;
    EXPECT_EQ(obj->GetType(&type), S_OK);
    EXPECT_EQ(type, ENG_MEDIA_UNKNOWN);
    EXPECT_EQ(obj->GetType(nullptr), E_POINTER);
    EngineString s("untouched");
    EXPECT_EQ(obj->GetSrcLoc(s), E_FAIL);
    EXPECT_EQ(obj->GetDestLoc(s), E_FAIL);
    EXPECT_EQ(s, "untouched");
    // Options differ from locations: an option that was never set is a success and overwrites the
    // string with an empty one.
    EXPECT_EQ(obj->GetSrcOption(s), S_OK);
    EXPECT_EQ(s, "");
    // Write and async are both changed by GetCmd, so the defaults below must come from the object.
    MediaCmd cmd(ENG_CMD_WRITE, ENG_OP_ASYNC);
    EXPECT_EQ(obj->GetCmd(cmd), S_OK);
    EXPECT_EQ(cmd.Command(), ENG_CMD_NONE);
    EXPECT_EQ(cmd.Mode(), ENG_OP_SYNC);
    EXPECT_FALSE(cmd.HasParams());
}

TEST(MediaObj, TypeIsSetOnceAndLocationsRefuseEmpty) {
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngMediaObj(obj.Put()), S_OK);
    EXPECT_EQ(obj->SetType(ENG_MEDIA_UNKNOWN), S_OK);  // 0 leaves it settable
    EXPECT_EQ(obj->SetType(ENG_MEDIA_DISC), S_OK);
    EXPECT_EQ(obj->SetType(ENG_MEDIA_FILE), E_FAIL);
    EngMediaType type{};
    obj->GetType(&type);
    EXPECT_EQ(type, ENG_MEDIA_DISC);

    EXPECT_EQ(obj->SetSrcLoc("C:\\a.mp3"), S_OK);
    // A refused location leaves the earlier one in place, as the read below shows. Options do
    // accept an empty string, which clears them.
    EXPECT_EQ(obj->SetSrcLoc(""), E_FAIL);
    EXPECT_EQ(obj->SetDestLoc(""), E_FAIL);
    EngineString s;
    EXPECT_EQ(obj->GetSrcLoc(s), S_OK);
    EXPECT_EQ(s, "C:\\a.mp3");
    EXPECT_EQ(obj->SetSrcOption("-FILTER=AUDIO"), S_OK);
    EXPECT_EQ(obj->SetSrcOption(""), S_OK);
    EXPECT_EQ(obj->GetSrcOption(s), S_OK);
    EXPECT_EQ(s, "");
    EXPECT_EQ(obj->SetDestOption("x"), S_OK);
    EXPECT_EQ(obj->GetDestOption(s), S_OK);
    EXPECT_EQ(s, "x");
}

TEST(MediaObj, Validity) {
    // The rows pin these rules: a plain sync read needs only a source; an async read also needs a
    // parameters object with data; a "?m?" source in either case needs a parameters object, even
    // one without data; a write needs a destination. Execute, none and the out-of-range code 7 are
    // invalid even with both locations given.
    struct Case {
        EngCmd cmd;
        EngOpMode mode;
        const char* src;
        const char* dest;
        int params;  // 0 none, 1 without data, 2 with data
        BOOL valid;
    } cases[] = {
        {ENG_CMD_READ, ENG_OP_SYNC, "C:\\a.mp3", "", 0, TRUE},
        {ENG_CMD_READ, ENG_OP_ASYNC, "C:\\a.mp3", "", 0, FALSE},
        {ENG_CMD_READ, ENG_OP_ASYNC, "C:\\a.mp3", "", 1, FALSE},
        {ENG_CMD_READ, ENG_OP_ASYNC, "C:\\a.mp3", "", 2, TRUE},
        {ENG_CMD_READ, ENG_OP_SYNC, "", "", 0, FALSE},
        {ENG_CMD_READ, ENG_OP_SYNC, "?m?", "", 0, FALSE},
        {ENG_CMD_READ, ENG_OP_SYNC, "?M?", "", 1, TRUE},  // the data object may be null
        {ENG_CMD_READ, ENG_OP_SYNC, "?m?", "", 2, TRUE},
        {ENG_CMD_WRITE, ENG_OP_SYNC, "a.mp3", "", 0, FALSE},
        {ENG_CMD_WRITE, ENG_OP_SYNC, "a.mp3", "list.xml", 0, TRUE},
        {ENG_CMD_EXECUTE, ENG_OP_SYNC, "a.mp3", "b", 0, FALSE},
        {ENG_CMD_NONE, ENG_OP_SYNC, "a.mp3", "b", 0, FALSE},
        {static_cast<EngCmd>(7), ENG_OP_SYNC, "a.mp3", "b", 0, FALSE},
    };
    for (const Case& c : cases) {
        EngRef<IEngMediaObj> obj;
        ASSERT_EQ(CreateEngMediaObj(obj.Put()), S_OK);
        auto params = c.params ? MakeParams(c.params == 2) : EngRef<IEngMediaCmdParams>();
        // The setters' results are ignored on purpose of the table: an empty source or destination
        // is refused, which leaves that location unset, and IsValid is then asked about that
        // state.
        obj->SetCmd(MediaCmd(c.cmd, c.mode, params.Get()));
        obj->SetSrcLoc(c.src);
        obj->SetDestLoc(c.dest);
        EXPECT_EQ(obj->IsValid(), c.valid) << c.cmd << " " << c.mode << " " << c.src << " " << c.params;
        if (params) {
            // The object goes first because its stored command holds a reference to the
            // parameters.
            obj.Reset();
            // Every reference IsValid took has been given back.
            EXPECT_EQ(RefCount(params.Get()), 1u);
        }
    }
}

TEST(MediaCmd, SharesItsParametersByCount) {
    auto params = MakeParams(true);
    {
        // The count runs from 1 for params to 2 with a, and to 3 once b is assigned.
        MediaCmd a(ENG_CMD_READ, ENG_OP_ASYNC, params.Get());
        EXPECT_EQ(RefCount(params.Get()), 2u);
        MediaCmd b;
        b = a;
        EXPECT_EQ(RefCount(params.Get()), 3u);
        EXPECT_EQ(b.Command(), ENG_CMD_READ);
        EXPECT_EQ(b.Mode(), ENG_OP_ASYNC);
        MediaCmd& same = b;
        b = same;  // self-assignment keeps everything
        EXPECT_EQ(RefCount(params.Get()), 3u);
        // The last holder of the object may be the one assigned over.
        MediaCmd c(a);
        // The copy c raised the count to 4 and clearing a brings it back to 3: params, b and c.
        a = MediaCmd();
        MediaCmd& alias = c;
        c = alias;
        EXPECT_EQ(RefCount(params.Get()), 3u);
        IEngMediaCmdParams* got = nullptr;
        EXPECT_EQ(a.GetParams(&got), E_FAIL);
        EXPECT_EQ(b.GetParams(nullptr), E_POINTER);
        ASSERT_EQ(b.GetParams(&got), S_OK);
        EXPECT_EQ(got, params.Get());
        // GetParams hands out a counted reference. Without this release the count after the block
        // would be 2, not 1.
        got->Release();
    }
    EXPECT_EQ(RefCount(params.Get()), 1u);
}

TEST(MediaObj, CommandIsCopiedNotShared) {
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngMediaObj(obj.Put()), S_OK);
    MediaCmd cmd(ENG_CMD_READ, ENG_OP_SYNC);
    obj->SetCmd(cmd);
    cmd.SetCommand(ENG_CMD_WRITE);
    MediaCmd out;
    obj->GetCmd(out);
    EXPECT_EQ(out.Command(), ENG_CMD_READ);
}

TEST(MediaObj, AnswersItsInterfaceAndIUnknownOnly) {
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngMediaObj(obj.Put()), S_OK);
    EngRef<IEngMediaObj> again;
    EXPECT_EQ(EngQuery(obj.Get(), again.Put()), S_OK);
    EXPECT_EQ(again.Get(), obj.Get());
    EngRef<IEngFileObj> file;
    EXPECT_EQ(EngQuery(obj.Get(), file.Put()), E_NOINTERFACE);
    EngRef<IEngMediaAgent> agent;
    EXPECT_EQ(EngQuery(obj.Get(), agent.Put()), E_NOINTERFACE);
    // Two references: obj and again. The refused queries added none.
    EXPECT_EQ(RefCount(obj.Get()), 2u);
}

}  // namespace
