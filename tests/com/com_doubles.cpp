/*
 * Stands in for the engine behind the public agent and builds the public objects that tests put
 * around it. A ResultDouble takes the shape of the interface ids a test lists and serves its
 * getters from plain fields. It reaches a wrapper in two ways: Wrap attaches it to a named class
 * directly, while FileHandlerReturning gives the agent a handler that records the request and
 * hands the double back. PublicAgent takes the client's road instead, through the loaded module
 * and COM, and its Start must succeed before Handle or Read is called.
 */
#include "com_doubles.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <vtlqro/client.h>

#include "com/bstr_text.h"
#include "engine/eng_ref.h"
#include "engine/interface_chain.h"
#include "platform/system.h"

namespace comtest {

// The string stays with the caller, who still has to free it.
std::string Utf8(BSTR b) { return BstrToEngine(b).str(); }

// The caller owns the new string and frees it with SysFreeString. Reading through c_str() ends the
// text at the first null character.
BSTR MakeBstr(const std::string& utf8) { return AnsiToBstr(utf8.c_str()); }

// One byte is enough content, because the handler double reports a result without opening the
// file.
std::string TempFile(const std::string& name) {
    const auto p = testsupport::TempDir() / name;
    testsupport::WriteFile(p, std::string("x"));
    return p.string();
}

// Ids are compared by value, so the order of the list and the addresses in it do not matter. An
// empty list answers nothing.
bool ResultDouble::Answers(REFIID iid) const {
    for (const IID* id : answers)
        if (IsEqualIID(*id, iid)) return true;
    return false;
}

HRESULT ResultDouble::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // These two are answered whatever the list says, so a double with an empty list can still be
    // passed around as an engine result.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEngMediaObj))
        return MediaObj::NonDelegatingQueryInterface(iid, out);
    // The list decides before the table does: a class that implements all these interfaces looks
    // like a WAV file or a JPEG picture just by what a test put in answers.
    if (!Answers(iid)) return E_NOINTERFACE;
    struct Row {
        const IID* id;
        IUnknown* itf;
    };
    // Each interface is a separate base with its own address, so every row needs its own cast; one
    // shared pointer would send calls into the wrong method table.
    const Row rows[] = {
        {&IID_IEngFileObj, static_cast<IEngFileObj*>(this)},
        {&IID_IEngAdo, static_cast<IEngAdo*>(this)},
        {&IID_IEngVdo, static_cast<IEngVdo*>(this)},
        {&IID_IEngVdoContainer, static_cast<IEngVdoContainer*>(this)},
        {&IID_IEngIMG, static_cast<IEngIMG*>(this)},
        {&IID_IEngMediaSeg, static_cast<IEngMediaSeg*>(this)},
        {&IID_IEngWAV, static_cast<IEngWAV*>(this)},
        {&IID_IEngAAC, static_cast<IEngAAC*>(this)},
        {&IID_IEngAC3, static_cast<IEngAC3*>(this)},
        {&IID_IEngM4A, static_cast<IEngM4A*>(this)},
        {&IID_IEngMPEGAdo, static_cast<IEngMPEGAdo*>(this)},
        {&IID_IEngID3, static_cast<IEngID3*>(this)},
        {&IID_IEngWMA, static_cast<IEngWMA*>(this)},
        {&IID_IEngJPEG, static_cast<IEngJPEG*>(this)},
        {&IID_IEngPNG, static_cast<IEngPNG*>(this)},
        {&IID_IEngBMP, static_cast<IEngBMP*>(this)},
        {&IID_IEngGIF, static_cast<IEngGIF*>(this)},
        {&IID_IEngTIF, static_cast<IEngTIF*>(this)},
        {&IID_IEngPCX, static_cast<IEngPCX*>(this)},
        {&IID_IEngTGA, static_cast<IEngTGA*>(this)},
        {&IID_IEngDISCObj, static_cast<IEngDISCObj*>(this)},
        {&IID_IEngCDObj, static_cast<IEngCDObj*>(this)},
        {&IID_IEngACDObj, static_cast<IEngACDObj*>(this)},
        {&IID_IEngCDDB, static_cast<IEngCDDB*>(this)},
        {&IID_IEngH264, static_cast<IEngH264*>(this)},
        {&IID_IEngAVI, static_cast<IEngAVI*>(this)},
        {&IID_IEngMOV, static_cast<IEngMOV*>(this)},
        {&IID_IEngRM, static_cast<IEngRM*>(this)},
        {&IID_IEngVC1, static_cast<IEngVC1*>(this)},
        {&IID_IEngMPEGVdo, static_cast<IEngMPEGVdo*>(this)},
        {&IID_IEngPSSystem, static_cast<IEngPSSystem*>(this)},
        {&IID_IEngTSSystem, static_cast<IEngTSSystem*>(this)},
        {&IID_IEngLPCM, static_cast<IEngLPCM*>(this)},
        {&IID_IEngWMV, static_cast<IEngWMV*>(this)},
        {&IID_IEngMPEG4, static_cast<IEngMPEG4*>(this)},
    };
    // An id that is listed but has no row, such as IID_IEngAPE, gets the plain IUnknown. That
    // serves a query that just asks whether the id is answered, but no method of that interface
    // may be called through it.
    IUnknown* itf = NonDelegatingIUnknown();
    for (const Row& r : rows)
        if (IsEqualIID(*r.id, iid)) itf = r.itf;
    *out = itf;
    itf->AddRef();
    return S_OK;
}

// fetch_add returns the count before the addition, so a caller that finds 1 or more arrived while
// another was still inside, and overlaps goes up. It stays at 0 as long as calls come one at a
// time.
HRESULT ResultDouble::Enter() {
    ++calls;
    if (inside.fetch_add(1) > 0) ++overlaps;
    // A longer stay gives a second thread time to arrive, so missing serialisation shows up
    // instead of slipping through.
    if (dwellMicros) std::this_thread::sleep_for(std::chrono::microseconds(dwellMicros));
    return hr;
}

// Has to follow each Enter; a missed one would make all later calls count as overlaps.
void ResultDouble::Leave() { --inside; }

// The body becomes a lambda that captures by reference, so it can use the getter's parameters. A
// comma outside parentheses would split it into two macro arguments, so bodies declare one
// variable per statement.
#define DOUBLE_GETTER(body) return Run([&] { body; })

HRESULT ResultDouble::GetFileType(VTL_FileType* type) {
    const HRESULT r = Run([] {});
    // The value is stored after Run whatever it returned, and storeNothing alone holds it back. A
    // test can thus combine a failure with a stored value, or success with an untouched one. The
    // other getters that cast to an enum work the same way.
    if (!storeNothing) *type = static_cast<VTL_FileType>(fileType);
    return r;
}

HRESULT ResultDouble::GetFileInfo(FileInfoData* info) { DOUBLE_GETTER(*info = fileInfo); }

HRESULT ResultDouble::GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) {
    // Programme and index are noted before Run and whatever its outcome, so a test can check what
    // the wrapper passed on even when the call fails.
    lastPrgm = prgm;
    lastIndex = index;
    const HRESULT r = Run([] {});
    if (!storeNothing) *type = static_cast<VTL_AdoType>(adoType);
    return r;
}

HRESULT ResultDouble::GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) {
    lastPrgm = prgm;
    lastIndex = index;
    DOUBLE_GETTER(*info = adoInfo);
}

HRESULT ResultDouble::GetVdoType(DWORD* type, UINT prgm) {
    lastPrgm = prgm;
    const HRESULT r = Run([] {});
    if (!storeNothing) *type = vdoType;
    return r;
}

HRESULT ResultDouble::GetVdoInfo(VTL_VdoInfo* info, UINT prgm) {
    lastPrgm = prgm;
    DOUBLE_GETTER(*info = vdoInfo);
}

HRESULT ResultDouble::GetContainerKind(DWORD* kind) { DOUBLE_GETTER(*kind = containerKind); }

HRESULT ResultDouble::GetImgType(VTL_ImgType* type) {
    const HRESULT r = Run([] {});
    if (!storeNothing) *type = static_cast<VTL_ImgType>(imgType);
    return r;
}

HRESULT ResultDouble::GetImgInfo(ImgInfoRecord* info) {
    // Three fields are copied one by one; anything else in the caller's record keeps its value.
    DOUBLE_GETTER(info->dwWidth = imgInfo.dwWidth; info->dwHeight = imgInfo.dwHeight;
                  info->dwBitCount = imgInfo.dwBitCount);
}

HRESULT ResultDouble::GetSegType(VTL_MediaFormat* format, UINT index) {
    lastSegIndex = index;
    // Counted apart from calls, which goes up for any getter that passes through Enter.
    ++segTypeCalls;
    DOUBLE_GETTER(CopyMediaFormat(format, &segFormat));
}

HRESULT ResultDouble::SetSegType(MediaFormat format) {
    // Read before Run adds this call, so it holds the number of engine calls that came earlier:
    // after two others it stores 2. Tests can use it to check the order of calls.
    callsBeforeSetSegType = calls;
    DOUBLE_GETTER(lastSetFormat = std::move(format));
}

HRESULT ResultDouble::GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) {
    ++segDataCalls;
    DOUBLE_GETTER({
        IVTLMediaBuf* buf = nullptr;
        if (SUCCEEDED(CreateMediaBuf(&buf, static_cast<DWORD>(segData.size()), 1))) {
            // If the buffer cannot be created this block is skipped and a null pBuffer is handed
            // out with the status and times still filled in.
            BYTE* bytes = nullptr;
            DWORD length = 0;
            // The length is set before it is read back, because the copy below uses the reported
            // length: with 5 bytes of segData the buffer is made for 5, set to 5 and filled with
            // 5.
            buf->SetLength(static_cast<DWORD>(segData.size()));
            buf->GetBufferAndLength(&bytes, &length);
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes. The finished buffer then goes to the caller along with its
            // reference.
            if (length) std::memcpy(bytes, segData.data(), length);
        }
        data->pBuffer = buf;
        data->dwStatus = segStatus;
        data->rtTimestamp = segStamp;
        data->rtTimelength = segLength;
    });
}

// Does not pass through Run, so it changes neither calls nor overlaps and answers with its own
// segTSResult instead of hr.
HRESULT ResultDouble::SetSegTS(LONGLONG stamp, LONGLONG length) {
    lastStamp = stamp;
    lastLength = length;
    return segTSResult;
}

HRESULT ResultDouble::GetWAVInfo(VTL_WAVInfo* info) { DOUBLE_GETTER(*info = wav); }

HRESULT ResultDouble::GetH264Info(VTL_MPEGVdoInfo* info) { DOUBLE_GETTER(*info = h264); }
HRESULT ResultDouble::GetAVISystemInfo(VTL_AVISystemInfo* info) { DOUBLE_GETTER(*info = aviSystem); }
HRESULT ResultDouble::GetAVIVdoInfo(AVIVdoRecord* info) { DOUBLE_GETTER(*info = aviVideo); }
HRESULT ResultDouble::GetAVIAdoInfo(VTL_AVIAdoInfo* info) { DOUBLE_GETTER(*info = aviAudio); }
HRESULT ResultDouble::GetMOVInfo(MOVRecord* info) { DOUBLE_GETTER(*info = mov); }
// rm is held through a pointer, unlike its neighbours, so it must point to a record by the time
// the body runs.
HRESULT ResultDouble::GetRMInfo(RMInfoRecord* info) { DOUBLE_GETTER(*info = *rm); }
HRESULT ResultDouble::GetVC1Info(VC1InfoRecord* info) { DOUBLE_GETTER(*info = vc1); }
HRESULT ResultDouble::GetWMVInfo(WMVInfoRecord* info) { DOUBLE_GETTER(*info = wmv); }
// This form serves mpeg4Aac, while the one with programme and index serves aac. GetMPEGVdoInfo is
// split likewise into mpeg4Vdo and mpegVdo, so the values show which interface a wrapper called.
HRESULT ResultDouble::GetAACInfo(VTL_AACInfo* info) { DOUBLE_GETTER(*info = mpeg4Aac); }
HRESULT ResultDouble::GetMPEGVdoInfo(VTL_MPEGVdoInfo* info) { DOUBLE_GETTER(*info = mpeg4Vdo); }
HRESULT ResultDouble::GetMPEGSystemInfo(MPEG4SystemRecord* info) { DOUBLE_GETTER(*info = mpeg4System); }

HRESULT ResultDouble::GetMPEGVdoInfo(VTL_MPEGVdoInfo* info, UINT prgm, UINT index) {
    lastPrgm = prgm;
    lastIndex = index;
    DOUBLE_GETTER(*info = mpegVdo);
}

HRESULT ResultDouble::GetPSSystemInfo(PSSystemRecord* info) { DOUBLE_GETTER(*info = ps); }

HRESULT ResultDouble::GetTSSystemInfo(TSSystemRecord* info) {
    DOUBLE_GETTER({
        info->nPosInPacketSequence = tsFirstPat;
        info->nNextPATPos = tsNextPat;
        info->nPrgmNum = static_cast<DWORD>(tsPrograms.size());
        info->ResetPrograms(static_cast<DWORD>(tsPrograms.size()));
        for (std::size_t i = 0; i < tsPrograms.size(); ++i) {
            // The entries exist because ResetPrograms has just made them, and the same holds for
            // the streams after ResetStreams; indexing before either call would reach entries that
            // are not there. One programme with two streams gives nPrgmNum 1 and nStreamNum 2.
            const TSProgram& p = tsPrograms[i];
            TSPrgmEntry* e = info->programs[i];
            e->nPosInPacketSequence = p.position;
            e->nPrgmNumber = p.number;
            e->nPID = p.pid;
            e->nStreamNum = static_cast<LONG>(p.streams.size());
            // Video and audio counts are taken as the test gave them and not derived from the
            // stream list, so the two may disagree on purpose.
            e->nVideoStream = p.video;
            e->nAdoStream = p.audio;
            e->ResetStreams(static_cast<DWORD>(p.streams.size()));
            for (std::size_t j = 0; j < p.streams.size(); ++j) {
                e->Streams()[j]->nID = p.streams[j].first;
                e->Streams()[j]->nType = p.streams[j].second;
            }
        }
    });
}

HRESULT ResultDouble::GetLPCMInfo(VTL_LPCMInfo* info, UINT prgm, UINT index) {
    lastPrgm = prgm;
    lastIndex = index;
    DOUBLE_GETTER(*info = lpcm);
}

HRESULT ResultDouble::GetAACInfo(VTL_AACInfo* info, UINT prgm, UINT index) {
    lastPrgm = prgm;
    lastIndex = index;
    DOUBLE_GETTER(*info = aac);
}

HRESULT ResultDouble::GetAC3Info(VTL_AC3Info* info, UINT prgm, UINT index) {
    lastPrgm = prgm;
    lastIndex = index;
    DOUBLE_GETTER(*info = ac3);
}

// The index is not recorded, so lastIndex still shows an earlier call.
HRESULT ResultDouble::GetM4AInfo(M4AInfoRecord* info, UINT) { DOUBLE_GETTER(*info = m4a); }

HRESULT ResultDouble::GetMPEGAdoInfo(MPEGAdoInfoRecord* info, UINT prgm, UINT index) {
    lastPrgm = prgm;
    lastIndex = index;
    DOUBLE_GETTER(*info = mpegAdo);
}

HRESULT ResultDouble::GetID3Tag(ID3TagRecord* tag) { DOUBLE_GETTER(*tag = id3); }

HRESULT ResultDouble::GetWMAInfo(WMAInfoRecord* info) { DOUBLE_GETTER(*info = wma); }

HRESULT ResultDouble::GetJPEGInfo(JPEGInfoRecord* info) { DOUBLE_GETTER(*info = jpeg); }

HRESULT ResultDouble::GetPNGInfo(PNGInfoRecord* info) { DOUBLE_GETTER(*info = png); }

HRESULT ResultDouble::GetBMPInfo(BMPInfoRecord* info) { DOUBLE_GETTER(*info = bmp); }

namespace {

// Counts itself in on construction and out on destruction. The destructor is virtual in the base,
// so the count also falls when a frame is deleted through a GIFFrameRecord pointer.
struct CountedFrame : GIFFrameRecord {
    explicit CountedFrame(int* alive) : alive_(alive) { ++*alive_; }
    ~CountedFrame() override { --*alive_; }
    int* alive_;
};

}  // namespace

// Shared by the whole process: it returns to 0 once all records that received frames are gone, and
// a higher value means that some frames are still owned.
int gGifFramesAlive = 0;

HRESULT ResultDouble::GetGIFInfo(GIFInfoRecord* info) {
    // Copied field by field, because the record owns its screen and frames through unique_ptr and
    // cannot be assigned from the template.
    DOUBLE_GETTER({
        info->dwWidth = gifTemplate.dwWidth;
        info->dwHeight = gifTemplate.dwHeight;
        info->dwBitCount = gifTemplate.dwBitCount;
        std::memcpy(info->Header, gifTemplate.Header, sizeof info->Header);
        if (gifWithFrames) {
            // Without gifWithFrames, Screen and Frames stay as the caller had them. With it, each
            // call makes new frames and raises gGifFramesAlive by 2 until the caller's record is
            // destroyed.
            info->Screen = std::make_unique<GIFScreenRecord>();
            info->Screen->ColorTable.assign(8, 0x55);
            info->FrameCount = 2;
            info->Frames.push_back(std::make_unique<CountedFrame>(&gGifFramesAlive));
            info->Frames.push_back(std::make_unique<CountedFrame>(&gGifFramesAlive));
        }
    });
}

HRESULT ResultDouble::GetTIFInfo(TIFInfoRecord* info) { DOUBLE_GETTER(*info = tif); }

HRESULT ResultDouble::GetPCXInfo(PCXInfoRecord* info) { DOUBLE_GETTER(*info = pcx); }

HRESULT ResultDouble::GetTGAInfo(TGAInfoRecord* info) { DOUBLE_GETTER(*info = tga); }

HRESULT ResultDouble::GetDiscType(VTL_DISCType* type) {
    const HRESULT r = Run([] {});
    if (!storeNothing) *type = static_cast<VTL_DISCType>(discType);
    return r;
}

HRESULT ResultDouble::GetCDType(VTL_CDType* type) {
    const HRESULT r = Run([] {});
    if (!storeNothing) *type = static_cast<VTL_CDType>(cdType);
    return r;
}

HRESULT ResultDouble::GetACDType(VTL_ACDType* type) {
    const HRESULT r = Run([] {});
    if (!storeNothing) *type = static_cast<VTL_ACDType>(acdType);
    return r;
}

HRESULT ResultDouble::GetState(VTL_CDDB_STATE* state) {
    const HRESULT r = Run([] {});
    if (!storeNothing) *state = static_cast<VTL_CDDB_STATE>(cddbState);
    return r;
}

// Picks the wrapper by class name and attaches the double itself, so neither the agent nor its
// selection order has a part in it.
Ref<IVTLMediaObj> Wrap(ResultDouble* result, const char* className) {
    for (const WrapperRow& row : kWrapperRows) {
        if (std::strcmp(row.className, className) != 0) continue;
        VTLMediaObj* w = nullptr;
        if (FAILED(row.create(&w)) || !w) return Ref<IVTLMediaObj>();
        IVTLMediaObj* itf = w;
        // Ref takes over the reference added here and does not add another. Since it holds the
        // wrapper before AttachEngObj is called, a refused attach frees the wrapper on return.
        itf->AddRef();
        Ref<IVTLMediaObj> ref(itf);
        if (FAILED(w->AttachEngObj(result->NonDelegatingIUnknown()))) return Ref<IVTLMediaObj>();
        return ref;
    }
    // A misspelt name fails the test but does not stop it, so the caller still has to cope with an
    // empty Ref.
    ADD_FAILURE() << "no wrapper class " << className;
    return Ref<IVTLMediaObj>();
}

namespace {

class ReturningHandler : public MediaHandler {
public:
    ReturningHandler(IUnknown* outer, ResultDouble** result, CapturedRequest* captured)
        : MediaHandler(outer), result_(result), captured_(captured) {}

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** out) override {
        // Recording is optional: a null captured_ skips it and the result is handed out all the
        // same.
        if (captured_) {
            MediaCmd cmd;
            request->GetCmd(cmd);
            captured_->seen = true;
            captured_->command = cmd.Command();
            captured_->mode = cmd.Mode();
            captured_->hasParams = cmd.HasParams();
            // One string serves all three getters, so its text is copied into the record before
            // the next call overwrites it.
            EngineString s;
            request->GetSrcLoc(s);
            captured_->srcLoc = s.str();
            request->GetDestLoc(s);
            captured_->destLoc = s.str();
            request->GetSrcOption(s);
            captured_->srcOption = s.str();
            // The start value is what gets recorded if GetType stores nothing.
            EngMediaType t = ENG_MEDIA_UNKNOWN;
            request->GetType(&t);
            captured_->type = t;
        }
        *out = nullptr;
        // Looked up at call time, so a test can swap the double between two calls or clear it to
        // make the engine fail.
        if (!*result_) return E_FAIL;
        IEngMediaObj* obj = nullptr;
        // The query adds a reference for the caller, and the test keeps its own. The base answers
        // IEngMediaObj even when the answers list is empty, so this works for any double.
        EngQuery((*result_)->NonDelegatingIUnknown(), &obj);
        *out = obj;
        return obj ? S_OK : E_FAIL;
    }

protected:
    ~ReturningHandler() override = default;

private:
    // Both point at variables of the test, which must outlive the handler.
    ResultDouble** result_;
    CapturedRequest* captured_;
};

}  // namespace

HandlerCreators FileHandlerReturning(ResultDouble** result, CapturedRequest* captured) {
    HandlerCreators c;
    // The two addresses are captured by value, so the creator stays valid after this function
    // returns, and each call of it makes a new handler.
    c.file = [result, captured](const HandlerCreators&, IEngMediaAgent** out) {
        return CreateEngObject<ReturningHandler>(out, result, captured);
    };
    return c;
}

Ref<IVTLMediaAgent> MakeAgent(const HandlerCreators* creators) {
    ComObject<VTLMediaAgent>* agent = nullptr;
    // EXPECT is used because ASSERT would need a function that returns void.
    EXPECT_EQ(ComObject<VTLMediaAgent>::CreateInstance(&agent), S_OK);
    agent->SetHandlerCreators(creators);
    IVTLMediaAgent* itf = agent;
    // As in Wrap, this is the reference that the returned Ref takes over.
    itf->AddRef();
    return Ref<IVTLMediaAgent>(itf);
}

// Makes a complete request from the public classes: location, command and mode. Options and
// destination are left for the test to set.
Ref<IVTLMediaObj> MakeRequest(const std::string& location, VTLCMD command, VTLMediaOPMode mode,
                              IVTLMediaCmd** cmdOut) {
    Ref<IVTLMediaObj> obj;
    EXPECT_EQ(CreateClassInstance<VTLMediaObj>(nullptr, IID_IVTLMediaObj, obj.putVoid()), S_OK);
    Ref<IVTLMediaCmd> cmd;
    EXPECT_EQ(CreateClassInstance<VTLMediaCmd>(nullptr, IID_IVTLMediaCmd, cmd.putVoid()), S_OK);
    cmd->SetCmd(command);
    cmd->SetOPMode(mode);
    BSTR loc = MakeBstr(location);
    obj->SetMediaObjSrcLoc(loc);
    SysFreeString(loc);
    obj->SetMediaCmd(cmd.get());
    if (cmdOut) {
        // The caller gets a reference of its own beside the request's and has to release it.
        cmd->AddRef();
        *cmdOut = cmd.get();
    }
    return obj;
}

// The order matters: the agent's code lives in the module, so it must be released before the
// module is unloaded, and COM is closed last. The checks let this run after a Start that stopped
// halfway.
PublicAgent::~PublicAgent() {
    agent_.Reset();
    if (module_) FreeLibrary(module_);
    if (initialized_) CoUninitialize();
}

// A failed ASSERT leaves just this function, so initialized_ and module_ are set at once for the
// destructor to know what to undo.
void PublicAgent::Start() {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    initialized_ = true;
    module_ = LoadLibraryA(VTLQRO_MODULE_PATH);
    ASSERT_NE(module_, nullptr) << platform::LastModuleError();
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    // Registration comes before CoCreateInstance, which finds the class through the registry. It
    // writes to the store in force, so a test puts its own in place first.
    ASSERT_EQ(reg(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_VTLMediaAgent, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaAgent,
                               agent_.putVoid()),
              S_OK);
}

HRESULT PublicAgent::Handle(IVTLMediaObj* request, Ref<IVTLMediaObj>* result) {
    // The marker shows whether a failing call cleared the pointer or left it alone.
    IVTLMediaObj* out = reinterpret_cast<IVTLMediaObj*>(0x1);
    const HRESULT hr = agent_->Handle(request, &out);
    if (FAILED(hr)) {
        EXPECT_EQ(out, nullptr) << "a failed Handle hands out no result";
        // If that check failed, out still holds the marker; clearing it keeps Ref from releasing
        // address 1.
        out = nullptr;
    }
    *result = Ref<IVTLMediaObj>(out);
    return hr;
}

HRESULT PublicAgent::Read(const std::string& location, Ref<IVTLMediaObj>* result) {
    SCOPED_TRACE(location);
    // The temporary request lives until the end of this statement, which covers the whole call.
    return Handle(MakeRequest(location).get(), result);
}

}  // namespace comtest
