// The public request and command classes, and the text rules between BSTRs
// and engine strings.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "com/bstr_text.h"
#include "com/code_tables.h"
#include "com_doubles.h"

namespace {

using comtest::Bstr;
using comtest::Ref;

// EXPECT_EQ rather than ASSERT_EQ, because a fatal assertion returns void and cannot stand in a
// function that returns a value. After a failed creation the test is marked failed but goes on
// with whatever the Ref holds.
Ref<IVTLMediaObj> NewObj() {
    Ref<IVTLMediaObj> obj;
    EXPECT_EQ(CreateClassInstance<VTLMediaObj>(nullptr, IID_IVTLMediaObj, obj.putVoid()), S_OK);
    return obj;
}

// The returned Ref owns the new command's single reference. Tests below count on that: AddRef on a
// command nobody else holds answers 2.
Ref<IVTLMediaCmd> NewCmd() {
    Ref<IVTLMediaCmd> cmd;
    EXPECT_EQ(CreateClassInstance<VTLMediaCmd>(nullptr, IID_IVTLMediaCmd, cmd.putVoid()), S_OK);
    return cmd;
}

TEST(MediaObj, FreshObjectIsUnknownAndEmpty) {
    Ref<IVTLMediaObj> obj = NewObj();
    // 77 is a marker: reading UNKNOWN afterwards shows that the getter wrote the variable.
    VTLMediaType type = static_cast<VTLMediaType>(77);
    EXPECT_EQ(obj->GetMediaObjType(&type), S_OK);
    EXPECT_EQ(type, VTL_MEDIA_UNKNOWN);
    Bstr s;
    EXPECT_EQ(obj->GetMediaObjSrcLoc(s.out()), S_OK);
    ASSERT_NE(s.get(), nullptr) << "an empty text is an empty BSTR, not a null one";
    EXPECT_EQ(SysStringLen(s.get()), 0u);
    EXPECT_EQ(obj->GetMediaObjDestLoc(s.out()), S_OK);
    EXPECT_EQ(s.str(), u"");
    EXPECT_EQ(obj->GetMediaObjSrcOption(s.out()), S_OK);
    EXPECT_EQ(s.str(), u"");
    // With no command set, the answer is E_POINTER although the out pointer itself is valid. A
    // caller cannot tell this case from a null argument by the code alone.
    IVTLMediaCmd* cmd = reinterpret_cast<IVTLMediaCmd*>(0x1);
    EXPECT_EQ(obj->GetMediaCmd(&cmd), E_POINTER);
    EXPECT_EQ(obj->GetMediaObjType(nullptr), E_POINTER);
    EXPECT_EQ(obj->GetMediaObjSrcLoc(nullptr), E_POINTER);
}

TEST(MediaObj, TypeTableMapsFolderToItsInternalCodeAndRefusesOthers) {
    struct Case {
        // A LONG can carry 4 and -1, which are no named public types; the cast to the enum is made
        // at the call.
        LONG pub;
        HRESULT set;
    };
    const Case cases[] = {{VTL_MEDIA_FILE, S_OK}, {4, E_FAIL}, {-1, E_FAIL}};
    for (const Case& c : cases) {
        // A new object for each case, since an object takes its type once and an earlier case
        // could otherwise colour the next answer.
        Ref<IVTLMediaObj> obj = NewObj();
        EXPECT_EQ(obj->SetMediaObjType(static_cast<VTLMediaType>(c.pub)), c.set) << c.pub;
    }
    Ref<IVTLMediaObj> obj = NewObj();
    ASSERT_EQ(obj->SetMediaObjType(VTL_MEDIA_FOLDER), S_OK);
    VTLMediaType type = VTL_MEDIA_UNKNOWN;
    ASSERT_EQ(obj->GetMediaObjType(&type), S_OK);
    EXPECT_EQ(type, VTL_MEDIA_FOLDER);
    EngMediaType eng = ENG_MEDIA_UNKNOWN;
    // The engine code is checked directly as well: a public round trip would also pass if both
    // directions agreed on a wrong internal code.
    ASSERT_TRUE(MediaTypeToEngine(VTL_MEDIA_FOLDER, &eng));
    EXPECT_EQ(eng, ENG_MEDIA_FOLDER);
    // The in-memory type has no public value.
    VTLMediaType pub = VTL_MEDIA_UNKNOWN;
    EXPECT_FALSE(MediaTypeToPublic(ENG_MEDIA_MEMORY, &pub));
    // The internal object takes its type once; the answer stays S_OK.
    EXPECT_EQ(obj->SetMediaObjType(VTL_MEDIA_DISC), S_OK);
    ASSERT_EQ(obj->GetMediaObjType(&type), S_OK);
    EXPECT_EQ(type, VTL_MEDIA_FOLDER);
}

TEST(MediaObj, TextsRoundTripAndEmptyLocationIsRefused) {
    Ref<IVTLMediaObj> obj = NewObj();
    // The text mixes two-byte UTF-8 letters with a character beyond U+FFFF, which is a surrogate
    // pair in the BSTR and four bytes in UTF-8. It has to survive both conversions.
    Bstr src(u"/media/Ünïcødé 🎵.mp3");
    Bstr dest(u"/out/dest");
    Bstr opt(u"-FILTER=AUDIO");
    EXPECT_EQ(obj->SetMediaObjSrcLoc(src.get()), S_OK);
    EXPECT_EQ(obj->SetMediaObjDestLoc(dest.get()), S_OK);
    EXPECT_EQ(obj->SetMediaObjSrcOption(opt.get()), S_OK);
    Bstr empty(u"");
    // Empty and null are refused alike, after a good location is already stored, so the read below
    // can show that a refusal does not clear it.
    EXPECT_EQ(obj->SetMediaObjSrcLoc(empty.get()), E_FAIL);
    EXPECT_EQ(obj->SetMediaObjSrcLoc(nullptr), E_FAIL);
    Bstr s;
    ASSERT_EQ(obj->GetMediaObjSrcLoc(s.out()), S_OK);
    EXPECT_EQ(s.str(), u"/media/Ünïcødé 🎵.mp3") << "an empty location keeps the old one";
    ASSERT_EQ(obj->GetMediaObjDestLoc(s.out()), S_OK);
    EXPECT_EQ(s.str(), u"/out/dest");
    ASSERT_EQ(obj->GetMediaObjSrcOption(s.out()), S_OK);
    EXPECT_EQ(s.str(), u"-FILTER=AUDIO");
    // The destination option is neither stored nor handed out.
    EXPECT_EQ(obj->SetMediaObjDestOption(opt.get()), E_NOTIMPL);
    // The marker address must come back unchanged. It is kept in a plain BSTR and not in a Bstr,
    // as it is no real string and must not be freed.
    BSTR untouched = reinterpret_cast<BSTR>(0x10);
    EXPECT_EQ(obj->GetMediaObjDestOption(&untouched), E_NOTIMPL);
    EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x10));
}

// Each setter frees the text or command it replaces: without the object's
// lock two threads on one request free the same one twice (ASan sees it).
TEST(MediaObj, TwoThreadsOnOneRequestNeverShareAText) {
    Ref<IVTLMediaObj> obj = NewObj();
    // Each thread changes the state of its own command, but both commands pass through the one
    // request, so either thread may release the other's from it.
    Ref<IVTLMediaCmd> cmds[2] = {NewCmd(), NewCmd()};
    auto hammer = [&](int which) {
        // The two texts differ in length and content, so a mixture of both would match neither
        // side of the check below.
        Bstr mine(which == 0 ? u"/a/first.mp3" : u"/b/second-and-longer.wav");
        for (int i = 0; i < 2000; ++i) {
            obj->SetMediaObjSrcLoc(mine.get());
            obj->SetMediaObjSrcOption(mine.get());
            obj->SetMediaCmd(cmds[which].get());
            cmds[which]->SetCmd(i & 1 ? VTL_CMD_READ : VTL_CMD_WRITE);
            Bstr got;
            // This thread has set a location before it reads, and none is cleared in between, so
            // the text is its own or the other thread's, whichever was stored last.
            if (SUCCEEDED(obj->GetMediaObjSrcLoc(got.out()))) {
                EXPECT_TRUE(got.str() == u"/a/first.mp3" || got.str() == u"/b/second-and-longer.wav");
            }
            Ref<IVTLMediaCmd> held;
            // A command can be replaced here but not removed, since null is refused; after this
            // thread's first SetMediaCmd the getter has one to give. The Ref drops it at the end
            // of each round.
            EXPECT_EQ(obj->GetMediaCmd(held.put()), S_OK);
        }
    };
    std::thread a(hammer, 0), b(hammer, 1);
    // Both joins must come before the test returns, because the lambda holds the request and the
    // commands by reference.
    a.join();
    b.join();
}

TEST(MediaObj, CommandIsKeptByReferenceAndReplaced) {
    Ref<IVTLMediaObj> obj = NewObj();
    Ref<IVTLMediaCmd> a = NewCmd();
    Ref<IVTLMediaCmd> b = NewCmd();
    // Null is refused, so a request's command cannot be cleared this way, only replaced.
    EXPECT_EQ(obj->SetMediaCmd(nullptr), E_POINTER);
    ASSERT_EQ(obj->SetMediaCmd(a.get()), S_OK);
    ASSERT_EQ(obj->SetMediaCmd(b.get()), S_OK);
    Ref<IVTLMediaCmd> got;
    ASSERT_EQ(obj->GetMediaCmd(got.put()), S_OK);
    EXPECT_EQ(got.get(), b.get());
    // The first command was released by the replacement: ours is the last.
    EXPECT_EQ(a->AddRef(), 2u);
    // Balances the AddRef above, which was made just to read the count: 1 held by the Ref plus 1
    // gives 2. Had the request kept its reference, the answer would have been 3.
    a->Release();
    EXPECT_EQ(obj->GetMediaCmd(nullptr), E_POINTER);
}

TEST(MediaObj, AnswersIUnknownAndIVTLMediaObjOnly) {
    Ref<IVTLMediaObj> obj = NewObj();
    Ref<IUnknown> unk = comtest::Query<IUnknown>(obj.get(), IID_IUnknown);
    EXPECT_EQ(static_cast<void*>(unk.get()), static_cast<void*>(obj.get()));
    // The refused ids include two other public classes' interfaces and the engine's own object id,
    // so the internal interface does not leak out through the public request.
    for (const IID* iid : {&IID_IVTLFileObj, &IID_IVTLMediaCmd, &IID_IVTLMediaSeg, &IID_IEngMediaObj}) {
        // The non-null start shows that a refused query sets the out pointer to null, as COM
        // requires.
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(obj->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(MediaCmd, FreshCommandIsNoneAndSynchronous) {
    Ref<IVTLMediaCmd> cmd = NewCmd();
    // Both variables start at the opposite of the expected defaults, so a getter that wrote
    // nothing would be noticed.
    VTLCMD c = VTL_CMD_READ;
    VTLMediaOPMode m = VTL_OP_ASYNC;
    ASSERT_EQ(cmd->GetCmd(&c), S_OK);
    ASSERT_EQ(cmd->GetOPMode(&m), S_OK);
    EXPECT_EQ(c, VTL_CMD_NONE);
    EXPECT_EQ(m, VTL_OP_SYNC);
    EXPECT_EQ(cmd->GetCmd(nullptr), E_POINTER);
    EXPECT_EQ(cmd->GetOPMode(nullptr), E_POINTER);
}

TEST(MediaCmd, CommandAndModeTables) {
    struct Case {
        LONG pub;
        HRESULT hr;
        // Compared for accepted values alone; in the two refused rows it is a filler.
        EngCmd eng;
    };
    // The public values and their internal codes; outside 0 to 3 nothing
    // is stored.
    const Case commands[] = {{VTL_CMD_READ, S_OK, ENG_CMD_READ},
                             {VTL_CMD_WRITE, S_OK, ENG_CMD_WRITE},
                             {VTL_CMD_EXECUTE, S_OK, ENG_CMD_EXECUTE},
                             {VTL_CMD_NONE, S_OK, ENG_CMD_NONE},
                             {4, E_FAIL, ENG_CMD_NONE},
                             {-1, E_FAIL, ENG_CMD_NONE}};
    for (const Case& c : commands) {
        Ref<IVTLMediaCmd> cmd = NewCmd();
        // Storing WRITE first gives a refused value something to leave alone. For 4, SetCmd
        // answers E_FAIL and GetCmd must still say WRITE; for READ it must say READ.
        ASSERT_EQ(cmd->SetCmd(VTL_CMD_WRITE), S_OK);
        EXPECT_EQ(cmd->SetCmd(static_cast<VTLCMD>(c.pub)), c.hr) << c.pub;
        VTLCMD got = VTL_CMD_NONE;
        ASSERT_EQ(cmd->GetCmd(&got), S_OK);
        EXPECT_EQ(got, SUCCEEDED(c.hr) ? static_cast<VTLCMD>(c.pub) : VTL_CMD_WRITE) << c.pub;
        if (SUCCEEDED(c.hr)) {
            EngCmd eng = ENG_CMD_NONE;
            ASSERT_TRUE(CmdToEngine(static_cast<VTLCMD>(c.pub), &eng));
            EXPECT_EQ(eng, c.eng);
        }
    }
    Ref<IVTLMediaCmd> cmd = NewCmd();
    EXPECT_EQ(cmd->SetOPMode(VTL_OP_ASYNC), S_OK);
    // The refused mode 2 comes after ASYNC was stored, and the read below must still find ASYNC.
    EXPECT_EQ(cmd->SetOPMode(static_cast<VTLMediaOPMode>(2)), E_FAIL);
    VTLMediaOPMode m = VTL_OP_SYNC;
    ASSERT_EQ(cmd->GetOPMode(&m), S_OK);
    EXPECT_EQ(m, VTL_OP_ASYNC);
}

TEST(MediaCmd, OptionalParamsAreNeitherKeptNorHandedOut) {
    Ref<IVTLMediaCmd> cmd = NewCmd();
    // Any object will do: it is not referenced.
    Ref<IVTLMediaCmd> other = NewCmd();
    // The cast pointer is no real params object; it serves as an address whose reference count can
    // be watched. A count of 2 after the next AddRef means the setter took none.
    EXPECT_EQ(cmd->SetOptionalParams(reinterpret_cast<IVTLMediaCmdParams*>(other.get())), S_OK);
    EXPECT_EQ(other->AddRef(), 2u);
    other->Release();
    // The out pointer is written (null), so a caller never releases what
    // its variable held before.
    IVTLMediaCmdParams* params = reinterpret_cast<IVTLMediaCmdParams*>(0x1);
    EXPECT_EQ(cmd->GetOptionalParams(&params), S_OK);
    EXPECT_EQ(params, nullptr);
    EXPECT_EQ(cmd->GetOptionalParams(nullptr), E_POINTER);
}

TEST(BstrText, ConversionRules) {
    EXPECT_EQ(BstrToEngine(nullptr).str(), "");
    Bstr embedded;
    // The explicit length of 4 puts the zero inside the BSTR, which counts its own length; a
    // conversion that relies on a terminator sees two characters.
    const char16_t withNul[] = {u'a', u'b', 0, u'c'};
    *embedded.out() = SysAllocStringLen(withNul, 4);
    EXPECT_EQ(BstrToEngine(embedded.get()).str(), "ab") << "the engine text ends at the first 0";
    // Three characters of three bytes and one surrogate pair of four bytes: 5 units become 13
    // bytes, within the 15 that three per unit allow.
    Bstr wide(u"日本語\U0001F600");
    EXPECT_EQ(BstrToEngine(wide.get()).str(), "日本語\xF0\x9F\x98\x80") << "three bytes per unit fit";

    // Null stays null, while an empty text becomes a real BSTR of length 0. The two cases must be
    // kept apart.
    EXPECT_EQ(AnsiToBstr(nullptr), nullptr);
    BSTR empty = AnsiToBstr("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    BSTR text = AnsiToBstr("Grüße");
    // SysStringLen counts 16-bit units, so the seven UTF-8 bytes give a length of 5.
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"Grüße");
    SysFreeString(text);
    // Bytes that are not UTF-8 become replacement characters.
    BSTR bad = AnsiToBstr("a\xFFz");
    // One bad byte costs one U+FFFD, and the text after it is still converted.
    EXPECT_EQ(std::u16string(bad, SysStringLen(bad)), u"a\uFFFDz");
    SysFreeString(bad);
    BSTR none = EngineToBstr(EngineString());
    ASSERT_NE(none, nullptr);
    SysFreeString(none);
}

}  // namespace
