// The public agent over engine doubles: what reaches the engine, which
// wrapper a result gets, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "base/exceptions.h"
#include "com/com_module.h"
#include "com_doubles.h"

namespace {

using comtest::CapturedRequest;
using comtest::Ref;
using comtest::ResultDouble;

// The fixture owns one reference to the result double and shares it with the agent through the
// file handler. Tests shape a case by filling result_->answers, by replacing result_ or by setting
// it to null, all of which work after the agent has been made.
class Agent : public ::testing::Test {
protected:
    void SetUp() override {
        result_ = new ResultDouble();
        // The handler gets the address of result_ and not its value, so it picks up whatever
        // result_ points to at the moment of each Handle call.
        creators_ = comtest::FileHandlerReturning(&result_, &captured_);
        agent_ = comtest::MakeAgent(&creators_);
        file_ = comtest::TempFile("source.bin");
    }
    void TearDown() override {
        // The agent goes before the result and before creators_, whose address it was given. The
        // check below lets a test leave result_ null.
        agent_.Reset();
        if (result_) result_->Drop();
    }

    // Sends one request for the fixture's file. The request dies on return, so a result left in
    // out has to stand without it.
    HRESULT Run(VTLCMD cmd, VTLMediaOPMode mode, Ref<IVTLMediaObj>* out) {
        Ref<IVTLMediaObj> request = comtest::MakeRequest(file_, cmd, mode);
        return agent_->Handle(request.get(), out->put());
    }

    ResultDouble* result_ = nullptr;
    CapturedRequest captured_;
    HandlerCreators creators_;
    Ref<IVTLMediaAgent> agent_;
    std::string file_;
};

TEST_F(Agent, CopiesLocationsOptionAndMappedCommandIntoTheEngineRequest) {
    // IEngWAV selects the WAV wrapper; IEngFileObj and IEngAdo are what that wrapper needs to
    // attach. Without the last two Handle would fail after the handler had already been reached.
    result_->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    Ref<IVTLMediaObj> request = comtest::MakeRequest(file_);
    comtest::Bstr dest(u"/dest/place"), opt(u"+type=DIDL"), destOpt(u"ignored");
    request->SetMediaObjDestLoc(dest.get());
    request->SetMediaObjSrcOption(opt.get());
    request->SetMediaObjDestOption(destOpt.get());
    request->SetMediaObjType(VTL_MEDIA_DISC);
    Ref<IVTLMediaObj> out;
    ASSERT_EQ(agent_->Handle(request.get(), out.put()), S_OK);
    // Checked first, because without a call to the handler the fields below would just show their
    // initial values.
    ASSERT_TRUE(captured_.seen);
    EXPECT_EQ(captured_.command, ENG_CMD_READ);
    EXPECT_EQ(captured_.mode, ENG_OP_SYNC);
    EXPECT_FALSE(captured_.hasParams);
    EXPECT_EQ(captured_.srcLoc, file_);
    EXPECT_EQ(captured_.destLoc, "/dest/place");
    EXPECT_EQ(captured_.srcOption, "+type=DIDL");
    // The public media type is not passed on: the location decides.
    EXPECT_EQ(captured_.type, ENG_MEDIA_UNKNOWN);
}

// A command object of the client's own that delivers chosen values, or
// none at all.
class FixedCmd final : public IVTLMediaCmd {
public:
    FixedCmd(HRESULT hr, LONG cmd, LONG mode) : hr_(hr), cmd_(cmd), mode_(mode) {}
    // Refusing every interface leaves the agent with just the IVTLMediaCmd methods, so it cannot
    // depend on the command being the library's own class.
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Nothing is deleted at zero, as the tests keep this object on the stack. The count starts at
    // 1, so a balanced user leaves it at 1.
    ULONG Release() override { return --refs_; }
    HRESULT GetCmd(VTLCMD* c) override {
        // On failure the out value stays as the caller had it, so the caller's own default is what
        // counts.
        if (SUCCEEDED(hr_)) *c = static_cast<VTLCMD>(cmd_);
        return hr_;
    }
    HRESULT SetCmd(VTLCMD) override { return E_NOTIMPL; }
    HRESULT GetOPMode(VTLMediaOPMode* m) override {
        if (SUCCEEDED(hr_)) *m = static_cast<VTLMediaOPMode>(mode_);
        return hr_;
    }
    HRESULT SetOPMode(VTLMediaOPMode) override { return E_NOTIMPL; }
    // Success with a null pointer is how this command says that it has no parameters, which the
    // table test sees as HasParams() being false.
    HRESULT GetOptionalParams(IVTLMediaCmdParams** p) override {
        *p = nullptr;
        return S_OK;
    }
    HRESULT SetOptionalParams(IVTLMediaCmdParams*) override { return S_OK; }
    ULONG refs_ = 1;

private:
    HRESULT hr_;
    LONG cmd_, mode_;
};

// Calls EngineCommandOf directly, without an agent. In the E_FAIL row the command holds READ and
// ASYNC but delivers neither, so NONE and SYNC come out; the pair 9 and 7 is delivered but unknown
// and ends the same way.
TEST(AgentCommand, CommandAndModeTable) {
    struct Case {
        HRESULT delivered;
        LONG cmd, mode;
        EngCmd engCmd;
        EngOpMode engMode;
    };
    const Case cases[] = {
        {S_OK, VTL_CMD_READ, VTL_OP_SYNC, ENG_CMD_READ, ENG_OP_SYNC},
        {S_OK, VTL_CMD_WRITE, VTL_OP_ASYNC, ENG_CMD_WRITE, ENG_OP_ASYNC},
        {S_OK, VTL_CMD_EXECUTE, VTL_OP_SYNC, ENG_CMD_EXECUTE, ENG_OP_SYNC},
        {S_OK, VTL_CMD_NONE, VTL_OP_SYNC, ENG_CMD_NONE, ENG_OP_SYNC},
        // Values the command does not deliver, or unknown ones, are the
        // defaults.
        {E_FAIL, VTL_CMD_READ, VTL_OP_ASYNC, ENG_CMD_NONE, ENG_OP_SYNC},
        {S_OK, 9, 7, ENG_CMD_NONE, ENG_OP_SYNC},
    };
    for (const Case& c : cases) {
        FixedCmd cmd(c.delivered, c.cmd, c.mode);
        const MediaCmd eng = EngineCommandOf(&cmd);
        EXPECT_EQ(eng.Command(), c.engCmd) << c.cmd;
        EXPECT_EQ(eng.Mode(), c.engMode) << c.mode;
        EXPECT_FALSE(eng.HasParams());
    }
}

// READ succeeds and NONE fails, so the loop checks the reference count after both the successful
// and the failing way through Handle.
TEST_F(Agent, EveryReferenceToTheCommandIsGivenBack) {
    result_->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    for (LONG c : {VTL_CMD_READ, VTL_CMD_NONE}) {
        FixedCmd cmd(S_OK, c, VTL_OP_SYNC);
        {
            // The inner scope ends the request and the result before the count is read, since
            // either may rightly hold the command while it lives.
            Ref<IVTLMediaObj> request = comtest::MakeRequest(file_);
            ASSERT_EQ(request->SetMediaCmd(&cmd), S_OK);
            Ref<IVTLMediaObj> out;
            // NONE reaches the engine as command 0, which it refuses.
            EXPECT_EQ(agent_->Handle(request.get(), out.put()), c == VTL_CMD_READ ? S_OK : E_FAIL);
        }
        EXPECT_EQ(cmd.refs_, 1u) << c;
    }
    // A write request reaches the file handler with command 2.
    FixedCmd write(S_OK, VTL_CMD_WRITE, VTL_OP_SYNC);
    // Declared after the command, so it is destroyed first and its release still reaches a live
    // object.
    Ref<IVTLMediaObj> request = comtest::MakeRequest(file_);
    request->SetMediaCmd(&write);
    comtest::Bstr dest(u"/dest");
    request->SetMediaObjDestLoc(dest.get());
    Ref<IVTLMediaObj> out;
    // The outcome is not checked here, just what the handler recorded. The read in the loop has
    // already set seen, so it is the command value that identifies this request.
    agent_->Handle(request.get(), out.put());
    ASSERT_TRUE(captured_.seen);
    EXPECT_EQ(captured_.command, ENG_CMD_WRITE);
}

// No exception of the engine crosses the public interface: a client has no
// way to catch it, so it ends as a plain failure with no result.
TEST_F(Agent, EngineExceptionsEndAsEFail) {
    // The throw comes from the creator, before any handler exists. The three kinds are an engine
    // exception, a standard one and a plain int, which no handler for a class type would catch.
    const HandlerCreator throwers[] = {
        [](const HandlerCreators&, IEngMediaAgent**) -> HRESULT { throw EMyFileFormatError(); },
        [](const HandlerCreators&, IEngMediaAgent**) -> HRESULT { throw std::bad_alloc(); },
        [](const HandlerCreators&, IEngMediaAgent**) -> HRESULT { throw 7; },
    };
    for (const HandlerCreator& thrower : throwers) {
        // Declared before the agent that is given its address, so it outlives that agent.
        // Replacing file alone leaves the other creators as the fixture set them.
        HandlerCreators creators = creators_;
        creators.file = thrower;
        Ref<IVTLMediaAgent> agent = comtest::MakeAgent(&creators);
        Ref<IVTLMediaObj> request = comtest::MakeRequest(file_);
        // A non-null marker that is not dereferenced: finding null afterwards proves that Handle
        // wrote to out even though the exception cut the work short.
        IVTLMediaObj* out = reinterpret_cast<IVTLMediaObj*>(0x1);
        EXPECT_EQ(agent->Handle(request.get(), &out), E_FAIL);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(Agent, PointerFailures) {
    Ref<IVTLMediaObj> request = comtest::MakeRequest(file_);
    IVTLMediaObj* out = reinterpret_cast<IVTLMediaObj*>(0x1);
    // The request is tested before out is written, which is why the marker survives this call but
    // not the one without a command further down.
    EXPECT_EQ(agent_->Handle(nullptr, &out), E_POINTER);
    EXPECT_EQ(out, reinterpret_cast<IVTLMediaObj*>(0x1)) << "not touched for a null request";
    EXPECT_EQ(agent_->Handle(request.get(), nullptr), E_POINTER);

    // Built by hand because MakeRequest always puts a command into the request, and here the
    // command must be missing.
    Ref<IVTLMediaObj> noCmd;
    ASSERT_EQ(CreateClassInstance<VTLMediaObj>(nullptr, IID_IVTLMediaObj, noCmd.putVoid()), S_OK);
    comtest::Bstr loc;
    *loc.out() = comtest::MakeBstr(file_);
    // With the location set, the absent command is the one thing left to explain E_POINTER.
    noCmd->SetMediaObjSrcLoc(loc.get());
    EXPECT_EQ(agent_->Handle(noCmd.get(), &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    // Covers all three calls: each was turned down before a handler saw it.
    EXPECT_FALSE(captured_.seen);
}

TEST_F(Agent, AsynchronousRequestsAndResultsWithoutAWrapperFail) {
    result_->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    Ref<IVTLMediaObj> out;
    // The same answers succeed with a synchronous read in other tests, so the mode alone causes
    // this failure.
    EXPECT_EQ(Run(VTL_CMD_READ, VTL_OP_ASYNC, &out), E_FAIL);
    EXPECT_FALSE(out);
    // Results that only answer ids the public layer never asks for.
    for (const IID* only : {&IID_IEngAPE, &IID_IEngDTS, &IID_IEngEAC3, &IID_IEngAMR, &IID_IEngLPCM,
                            &IID_IEngVCDObj, &IID_IEngDVDObj, &IID_IEngDVDVideoObj, &IID_IEngDVDAudioObj}) {
        // The first two ids would let an audio wrapper attach, so the failure comes from the
        // selection finding no class for the third.
        result_->answers = {&IID_IEngFileObj, &IID_IEngAdo, only};
        EXPECT_EQ(Run(VTL_CMD_READ, VTL_OP_SYNC, &out), E_FAIL);
        EXPECT_FALSE(out);
    }
    // An engine failure, and a handler with nothing to hand back.
    result_->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    // With result_ null the handler itself returns E_FAIL. The pointer is kept aside and put back
    // so that the later steps and TearDown still have the double.
    ResultDouble* keep = result_;
    result_ = nullptr;
    EXPECT_EQ(Run(VTL_CMD_READ, VTL_OP_SYNC, &out), E_FAIL);
    result_ = keep;
    // A wrapper that refuses to attach: the WMV class needs IEngWMA too.
    result_->answers = {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngWMV};
    // IEngWMV picks the WMV class, then attaching fails for want of IEngWMA. The half-made wrapper
    // must not come out as a result.
    EXPECT_EQ(Run(VTL_CMD_READ, VTL_OP_SYNC, &out), E_FAIL);
    EXPECT_FALSE(out);
    // The remaining reference is the fixture's own; one leaked on any of the failing ways above
    // would make this 2 or more.
    EXPECT_EQ(result_->Refs(), 1u) << "nothing of the failed calls holds the result";
}

TEST_F(Agent, TwoHandleCallsGiveTwoWrappersOverTwoResults) {
    ResultDouble* first = result_;
    first->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    Ref<IVTLMediaObj> request = comtest::MakeRequest(file_);
    Ref<IVTLMediaObj> a, b;
    ASSERT_EQ(agent_->Handle(request.get(), a.put()), S_OK);
    // The first double now belongs to the local pointer first, and TearDown will drop this new one
    // instead.
    result_ = new ResultDouble();
    result_->answers = first->answers;
    result_->wav.dwChannels = 6;
    // Both counts are set before either wrapper is asked, 2 for the first and 6 for the second, so
    // wrappers sharing one result would report equal numbers.
    first->wav.dwChannels = 2;
    ASSERT_EQ(agent_->Handle(request.get(), b.put()), S_OK);
    EXPECT_NE(a.get(), b.get());
    VTL_WAVInfo wa{}, wb{};
    Ref<IVTLWAV> ia = comtest::Query<IVTLWAV>(a.get(), IID_IVTLWAV);
    Ref<IVTLWAV> ib = comtest::Query<IVTLWAV>(b.get(), IID_IVTLWAV);
    ASSERT_TRUE(ia && ib);
    ASSERT_EQ(ia->GetWAVInfo(&wa), S_OK);
    ASSERT_EQ(ib->GetWAVInfo(&wb), S_OK);
    EXPECT_EQ(wa.dwChannels, 2u);
    EXPECT_EQ(wb.dwChannels, 6u);
    // The wrapper reports the result's location and the request's command.
    comtest::Bstr loc;
    ASSERT_EQ(a->GetMediaObjSrcLoc(loc.out()), S_OK);
    EXPECT_EQ(comtest::Utf8(loc.get()), file_);
    Ref<IVTLMediaCmd> mine, reported;
    ASSERT_EQ(request->GetMediaCmd(mine.put()), S_OK);
    ASSERT_EQ(a->GetMediaCmd(reported.put()), S_OK);
    // Comparing addresses shows that the result carries the request's own command object and not a
    // copy with equal values.
    EXPECT_EQ(mine.get(), reported.get());
    // Each result lives exactly as long as its wrapper.
    ia.Reset();
    // ia and a refer to the same wrapper, so it lets go of the double when the second of them is
    // gone, leaving the test's reference.
    a.Reset();
    EXPECT_EQ(first->Refs(), 1u);
    // TearDown knows just the second double, so this one has to be dropped by hand.
    first->Drop();
}

// The selection order: for each row, a result that answers that id and
// every id below it gets the row's class.
TEST_F(Agent, SelectionFollowsTheOrderOfTheTwentyTwoIds) {
    // What each class needs besides its selection id to attach.
    auto needs = [](const char* cls) -> std::vector<const IID*> {
        const std::string c = cls;
        if (c == "VTLACDObj") return {&IID_IEngDISCObj, &IID_IEngCDObj};
        if (c == "VTLMPEGSystemObj" || c == "VTLVC1Obj" || c == "VTLRMObj" || c == "VTLAVIObj" ||
            c == "VTLMPEG4Obj" || c == "VTLMOVObj" || c == "VTLH264Obj")
            return {&IID_IEngFileObj, &IID_IEngVdo};
        if (c == "VTLWMVObj") return {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngWMA};
        if (c == "VTLJPEGObj" || c == "VTLPNGObj" || c == "VTLBMPObj" || c == "VTLGIFObj" ||
            c == "VTLTIFObj" || c == "VTLPCXObj" || c == "VTLTGAObj")
            return {&IID_IEngFileObj, &IID_IEngIMG};
        // What remains are the audio file classes, such as VTLWAVObj and VTLAC3Obj. A new class of
        // another kind needs a branch above.
        return {&IID_IEngFileObj, &IID_IEngAdo};
    };
    // The first public interface of each class's own list.
    auto identity = [](const char* cls) -> const IID* {
        struct Row {
            const char* cls;
            const IID* iid;
        };
        static const Row rows[] = {
            {"VTLACDObj", &IID_IVTLACDObj},      {"VTLMPEGSystemObj", &IID_IVTLAdo},
            {"VTLMPEGAdoObj", &IID_IVTLMPEGAdo}, {"VTLWMVObj", &IID_IVTLWMV},
            {"VTLWMAObj", &IID_IVTLWMA},         {"VTLVC1Obj", &IID_IVTLVC1},
            {"VTLRMObj", &IID_IVTLRM},           {"VTLAVIObj", &IID_IVTLAVI},
            {"VTLJPEGObj", &IID_IVTLJPEG},       {"VTLPNGObj", &IID_IVTLPNG},
            {"VTLBMPObj", &IID_IVTLBMP},         {"VTLGIFObj", &IID_IVTLGIF},
            {"VTLTIFObj", &IID_IVTLTIF},         {"VTLAACObj", &IID_IVTLAAC},
            {"VTLMPEG4Obj", &IID_IVTLAAC},       {"VTLMOVObj", &IID_IVTLMOV},
            {"VTLM4AObj", &IID_IVTLM4A},         {"VTLH264Obj", &IID_IVTLH264},
            {"VTLPCXObj", &IID_IVTLPCX},         {"VTLTGAObj", &IID_IVTLTGA},
            {"VTLAC3Obj", &IID_IVTLAC3},         {"VTLWAVObj", &IID_IVTLWAV},
        };
        // Names are compared by content, since equal literals from different source files need not
        // share an address.
        for (const Row& r : rows)
            if (std::strcmp(r.cls, cls) == 0) return r.iid;
        // The caller dereferences the answer, so a class added to kWrapperRows needs a row here as
        // well.
        return nullptr;
    };
    // Stops the test when the table changes size, before needs and identity are asked about
    // classes they do not list.
    ASSERT_EQ(kWrapperRowCount, 22u);
    for (std::size_t row = 0; row < kWrapperRowCount; ++row) {
        const WrapperRow& w = kWrapperRows[row];
        SCOPED_TRACE(w.className);
        // Assigning drops the previous row's ids. Row 0 then answers all 22 selection ids and row
        // 21 just its own, so a check made in another order would pick a later class.
        result_->answers = needs(w.className);
        // The row's id and every later one.
        for (std::size_t later = row; later < kWrapperRowCount; ++later)
            result_->answers.push_back(kWrapperRows[later].engineId);
        Ref<IVTLMediaObj> out;
        ASSERT_EQ(Run(VTL_CMD_READ, VTL_OP_SYNC, &out), S_OK);
        Ref<IUnknown> unk = comtest::Query<IUnknown>(out.get(), IID_IUnknown);
        // The pointer for the named interface is kept as it is, typed as IUnknown, so its address
        // can be compared with the object's COM identity.
        Ref<IUnknown> first = comtest::Query<IUnknown>(out.get(), *identity(w.className));
        ASSERT_TRUE(unk && first);
        EXPECT_EQ(unk.get(), first.get()) << "the identity is the first interface of the class's own list";
    }
}

TEST_F(Agent, MPEGVideoWithAC3BecomesTheMPEGSystemWrapper) {
    // AC3, MPEG audio and AAC each have a wrapper of their own, so this result fits several rows
    // and the order has to settle it in favour of MPEG video.
    result_->answers = {&IID_IEngFileObj, &IID_IEngVdo,     &IID_IEngAC3, &IID_IEngMPEGVdo,
                        &IID_IEngAdo,     &IID_IEngMPEGAdo, &IID_IEngAAC, &IID_IEngLPCM};
    Ref<IVTLMediaObj> out;
    ASSERT_EQ(Run(VTL_CMD_READ, VTL_OP_SYNC, &out), S_OK);
    EXPECT_TRUE(comtest::Query<IVTLMPEGSystem>(out.get(), IID_IVTLMPEGSystem));
    EXPECT_TRUE(comtest::Query<IVTLAC3>(out.get(), IID_IVTLAC3));
    EXPECT_TRUE(comtest::Query<IVTLVdo>(out.get(), IID_IVTLVdo));
    EXPECT_FALSE(comtest::Query<IVTLID3>(out.get(), IID_IVTLID3)) << "not the MPEG audio wrapper";
}

TEST_F(Agent, WrappersHoldTheModuleWhileTheyLive) {
    result_->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    // Starts from a module that nothing holds; otherwise the S_FALSE below could come from an
    // object other than the wrapper.
    agent_.Reset();
    ASSERT_EQ(ModuleCanUnloadNow(), S_OK);
    agent_ = comtest::MakeAgent(&creators_);
    Ref<IVTLMediaObj> out;
    ASSERT_EQ(Run(VTL_CMD_READ, VTL_OP_SYNC, &out), S_OK);
    // The request ended inside Run and the agent ends here, so the wrapper is all that can still
    // hold the module.
    agent_.Reset();
    EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);
    out.Reset();
    EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
}

}  // namespace
