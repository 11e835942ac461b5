// Doubles and helpers of the COM-layer tests: an engine result that answers
// any chosen set of engine ids with configurable records, a file handler
// that hands it out, and small owners for BSTRs and references.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vtlqro/vtlqro.h>

#include "com/com_object.h"
#include "com/vtl_media_agent.h"
#include "com/vtl_media_cmd.h"
#include "com/vtl_media_obj.h"
#include "com/wrapper_selection.h"
#include "engine/eng_disc_interfaces.h"
#include "engine/eng_interfaces.h"
#include "engine/eng_result_interfaces.h"
#include "engine/media_buf.h"
#include "engine/media_handler.h"
#include "engine/media_obj.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace comtest {

using testsupport::ScopedEnv;

// A registration store of the test's own.
class ScopedStore {
public:
    explicit ScopedStore(const std::string& name = "store.reg")
        : path_((testsupport::TempDir() / name).string()), env_("VTLQRO_REGISTRY", path_) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
    ScopedEnv env_;
};

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const char16_t* text) : b_(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return b_; }
    BSTR* out() {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    std::u16string str() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }

private:
    BSTR b_ = nullptr;
};

// UTF-8 of a BSTR, for comparisons.
std::string Utf8(BSTR b);
// A new BSTR of UTF-8 text.
BSTR MakeBstr(const std::string& utf8);

// An owned reference to a public interface.
template <class I>
class Ref {
public:
    Ref() = default;
    explicit Ref(I* p) : p_(p) {}
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    I** put() {
        Reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    I* p_ = nullptr;
};

// The interface iid of any object, or null.
template <class I>
Ref<I> Query(IUnknown* from, const IID& iid) {
    Ref<I> r;
    void* p = nullptr;
    if (from && SUCCEEDED(from->QueryInterface(iid, &p))) r = Ref<I>(static_cast<I*>(p));
    return r;
}

// The engine result double. It answers the ids in `answers` (IEngMediaObj
// always); ids without an engine interface declared yet are answered with
// its IUnknown. Each getter hands out the configured record and result and
// counts its calls.
class ResultDouble : public MediaObj,
                     public IEngFileObj,
                     public IEngAdo,
                     public IEngVdo,
                     public IEngVdoContainer,
                     public IEngIMG,
                     public IEngMediaSeg,
                     public IEngWAV,
                     public IEngAAC,
                     public IEngAC3,
                     public IEngM4A,
                     public IEngMPEGAdo,
                     public IEngID3,
                     public IEngWMA,
                     public IEngJPEG,
                     public IEngPNG,
                     public IEngBMP,
                     public IEngGIF,
                     public IEngTIF,
                     public IEngPCX,
                     public IEngTGA,
                     public IEngDISCObj,
                     public IEngCDObj,
                     public IEngACDObj,
                     public IEngCDDB,
                     public IEngH264,
                     public IEngAVI,
                     public IEngMOV,
                     public IEngRM,
                     public IEngVC1,
                     public IEngMPEGVdo,
                     public IEngPSSystem,
                     public IEngTSSystem,
                     public IEngLPCM,
                     public IEngWMV,
                     public IEngMPEG4 {
public:
    ResultDouble() : MediaObj(nullptr) { NonDelegatingAddRef(); }

    ENG_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // The test's own reference.
    void Drop() { NonDelegatingRelease(); }
    ULONG Refs() {
        NonDelegatingAddRef();
        return NonDelegatingRelease();
    }

    // Configuration.
    std::vector<const IID*> answers;
    HRESULT hr = S_OK;          // what every information getter answers
    bool storeNothing = false;  // type getters then leave their output alone
    LONG fileType = VTL_ADO_FILE;
    FileInfoData fileInfo;
    LONG adoType = VTL_ADO_WAV;
    DWORD vdoType = 0;
    VTL_VdoInfo vdoInfo{};
    DWORD containerKind = 0;
    LONG imgType = VTL_IMG_PNG;
    ImgInfoRecord imgInfo;
    LONG discType = VTL_DISC_CD;
    LONG cdType = VTL_CD_ACD;
    LONG acdType = VTL_ACD_CDDA;
    LONG cddbState = VTL_CDDB_NONE;
    VTL_WAVInfo wav{};
    VTL_AACInfo aac{};
    VTL_AC3Info ac3{};
    M4AInfoRecord m4a{};
    MPEGAdoInfoRecord mpegAdo{};
    ID3TagRecord id3;
    WMAInfoRecord wma;
    JPEGInfoRecord jpeg;
    PNGInfoRecord png;
    BMPInfoRecord bmp;
    GIFInfoRecord gifTemplate;  // width, height, bit count and header
    bool gifWithFrames = false;
    TIFInfoRecord tif;
    PCXInfoRecord pcx;
    TGAInfoRecord tga;
    VTL_MPEGVdoInfo h264{};
    VTL_AVISystemInfo aviSystem{};
    AVIVdoRecord aviVideo;
    VTL_AVIAdoInfo aviAudio{};
    MOVRecord mov;
    std::unique_ptr<RMInfoRecord> rm = std::make_unique<RMInfoRecord>();
    VC1InfoRecord vc1;
    VTL_MPEGVdoInfo mpegVdo{};
    PSSystemRecord ps{};
    VTL_LPCMInfo lpcm{};
    // The transport stream record: PAT positions, then per program its six
    // fields and its streams' PID and type.
    struct TSProgram {
        LONG position, number, pid, video, audio;
        std::vector<std::pair<LONG, LONG>> streams;
    };
    DWORD tsFirstPat = 0, tsNextPat = 0;
    std::vector<TSProgram> tsPrograms;
    WMVInfoRecord wmv;
    VTL_AACInfo mpeg4Aac{};
    VTL_MPEGVdoInfo mpeg4Vdo{};
    MPEG4SystemRecord mpeg4System;
    // Media segment.
    MediaFormat segFormat;
    std::vector<BYTE> segData;  // empty: GetSegData hands out no bytes
    DWORD segStatus = 0;
    LONGLONG segStamp = 0;
    LONGLONG segLength = 0;
    HRESULT segTSResult = S_OK;
    std::optional<MediaFormat> lastSetFormat;
    LONGLONG lastStamp = -1;
    LONGLONG lastLength = -1;
    UINT lastSegIndex = 0xFFFFFFFF;
    int segTypeCalls = 0;
    int segDataCalls = 0;
    int callsBeforeSetSegType = -1;  // of every getter, when SetSegType came

    // What the getters saw.
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    UINT lastPrgm = 0xFFFFFFFF;
    UINT lastIndex = 0xFFFFFFFF;
    // Set: each getter waits this long while inside (to catch overlapping
    // calls from two threads).
    int dwellMicros = 0;

    // IEngFileObj
    HRESULT GetFileType(VTL_FileType* type) override;
    HRESULT SetFileType(VTL_FileType) override { return E_NOTIMPL; }
    HRESULT GetFileInfo(FileInfoData* info) override;
    HRESULT SetFileInfo(EngineString, EngineString, EngineString, EngineString, EngineString, DWORD,
                        DWORD) override {
        return E_NOTIMPL;
    }
    // IEngAdo
    HRESULT GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) override;
    HRESULT SetAdoType(VTL_AdoType, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) override;
    HRESULT SetAdoInfo(VTL_AdoInfo, UINT, UINT) override { return E_NOTIMPL; }
    VTL_AdoInfo adoInfo{};
    // IEngVdo
    HRESULT GetVdoType(DWORD* type, UINT prgm) override;
    HRESULT SetVdoType(DWORD, UINT) override { return E_NOTIMPL; }
    HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) override;
    HRESULT SetVdoInfo(VTL_VdoInfo, UINT) override { return E_NOTIMPL; }
    // IEngVdoContainer
    HRESULT GetContainerKind(DWORD* kind) override;
    HRESULT SetContainerKind(DWORD) override { return E_NOTIMPL; }
    // IEngIMG
    HRESULT GetImgType(VTL_ImgType* type) override;
    HRESULT SetImgType(VTL_ImgType) override { return E_NOTIMPL; }
    HRESULT GetImgInfo(ImgInfoRecord* info) override;
    HRESULT SetImgInfo(ImgInfoRecord) override { return E_NOTIMPL; }
    HRESULT LoadImgInfo(ImgInfoRecord**) override { return E_NOTIMPL; }
    // IEngMediaSeg
    HRESULT GetSegType(VTL_MediaFormat* format, UINT index) override;
    HRESULT SetSegType(MediaFormat format) override;
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override;
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER) override { return E_NOTIMPL; }
    HRESULT SetSegTS(LONGLONG stamp, LONGLONG length) override;
    HRESULT GetSegTS(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    // Audio formats
    HRESULT GetWAVInfo(VTL_WAVInfo* info) override;
    HRESULT SetWAVInfo(VTL_WAVInfo) override { return E_NOTIMPL; }
    HRESULT GetAACInfo(VTL_AACInfo* info, UINT prgm, UINT index) override;
    HRESULT SetAACInfo(VTL_AACInfo, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetAC3Info(VTL_AC3Info* info, UINT prgm, UINT index) override;
    HRESULT SetAC3Info(VTL_AC3Info, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetM4AInfo(M4AInfoRecord* info, UINT reserved) override;
    HRESULT SetM4AInfo(M4AInfoRecord, UINT) override { return E_NOTIMPL; }
    HRESULT GetMPEGAdoInfo(MPEGAdoInfoRecord* info, UINT prgm, UINT index) override;
    HRESULT SetMPEGAdoInfo(MPEGAdoInfoRecord, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetID3Tag(ID3TagRecord* tag) override;
    HRESULT SetID3Tag(ID3TagRecord) override { return E_NOTIMPL; }
    HRESULT GetWMAInfo(WMAInfoRecord* info) override;
    HRESULT SetWMAInfo(WMAInfoRecord) override { return E_NOTIMPL; }
    // Image formats
    HRESULT GetJPEGInfo(JPEGInfoRecord* info) override;
    HRESULT SetJPEGInfo(JPEGInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetPNGInfo(PNGInfoRecord* info) override;
    HRESULT SetPNGInfo(PNGInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetBMPInfo(BMPInfoRecord* info) override;
    HRESULT SetBMPInfo(BMPInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetGIFInfo(GIFInfoRecord* info) override;
    HRESULT SetGIFInfo(GIFInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetTIFInfo(TIFInfoRecord* info) override;
    HRESULT SetTIFInfo(TIFInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetPCXInfo(PCXInfoRecord* info) override;
    HRESULT SetPCXInfo(PCXInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetTGAInfo(TGAInfoRecord* info) override;
    HRESULT SetTGAInfo(TGAInfoRecord) override { return E_NOTIMPL; }
    // Discs
    HRESULT GetDiscType(VTL_DISCType* type) override;
    HRESULT SetDiscType(VTL_DISCType) override { return E_NOTIMPL; }
    HRESULT GetDiscInfo(DiscInfoRecord*) override { return E_NOTIMPL; }
    HRESULT SetDiscInfo(DiscInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetCDType(VTL_CDType* type) override;
    HRESULT SetCDType(VTL_CDType) override { return E_NOTIMPL; }
    HRESULT GetCDInfo(VTL_CDInfo*) override { return E_NOTIMPL; }
    HRESULT SetCDInfo(VTL_CDInfo) override { return E_NOTIMPL; }
    HRESULT SetACDType(VTL_ACDType) override { return E_NOTIMPL; }
    HRESULT GetACDType(VTL_ACDType* type) override;
    HRESULT SetACDInfo(VTL_ACDInfo) override { return E_NOTIMPL; }
    HRESULT GetACDInfo(VTL_ACDInfo*) override { return E_NOTIMPL; }
    // The audio CD's titles: the state only; no album is ever found.
    HRESULT SetCDDBSettings(const CDDBSettings*) override { return S_OK; }
    HRESULT GetState(VTL_CDDB_STATE* state) override;
    HRESULT GetAlbumCount(DWORD*) override { return E_FAIL; }
    HRESULT GetAlbums(CDDBAlbumRecord*, UINT) override { return E_FAIL; }
    // Video formats
    HRESULT GetH264Info(VTL_MPEGVdoInfo* info) override;
    HRESULT SetH264Info(VTL_MPEGVdoInfo) override { return E_NOTIMPL; }
    HRESULT GetAVISystemInfo(VTL_AVISystemInfo* info) override;
    HRESULT SetAVISystemInfo(VTL_AVISystemInfo) override { return E_NOTIMPL; }
    HRESULT GetAVIVdoInfo(AVIVdoRecord* info) override;
    HRESULT SetAVIVdoInfo(AVIVdoRecord) override { return E_NOTIMPL; }
    HRESULT GetAVIAdoInfo(VTL_AVIAdoInfo* info) override;
    HRESULT SetAVIAdoInfo(VTL_AVIAdoInfo) override { return E_NOTIMPL; }
    HRESULT GetMOVInfo(MOVRecord* info) override;
    HRESULT SetMOVInfo(MOVRecord) override { return E_NOTIMPL; }
    HRESULT GetRMInfo(RMInfoRecord* info) override;
    HRESULT SetRMInfo(const RMInfoRecord&) override { return E_NOTIMPL; }
    HRESULT GetVC1Info(VC1InfoRecord* info) override;
    HRESULT SetVC1Info(VC1InfoRecord) override { return E_NOTIMPL; }
    HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* info, UINT prgm, UINT index) override;
    HRESULT SetMPEGVdoInfo(VTL_MPEGVdoInfo, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetPSSystemInfo(PSSystemRecord* info) override;
    HRESULT SetPSSystemInfo(PSSystemRecord) override { return E_NOTIMPL; }
    HRESULT GetTSSystemInfo(TSSystemRecord* info) override;
    HRESULT SetTSSystemInfo(const TSSystemRecord&) override { return E_NOTIMPL; }
    HRESULT GetLPCMInfo(VTL_LPCMInfo* info, UINT prgm, UINT index) override;
    HRESULT SetLPCMInfo(VTL_LPCMInfo, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT GetWMVInfo(WMVInfoRecord* info) override;
    HRESULT SetWMVInfo(WMVInfoRecord) override { return E_NOTIMPL; }
    HRESULT GetAACInfo(VTL_AACInfo* info) override;
    HRESULT SetAACInfo(VTL_AACInfo) override { return E_NOTIMPL; }
    HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* info) override;
    HRESULT SetMPEGVdoInfo(VTL_MPEGVdoInfo) override { return E_NOTIMPL; }
    HRESULT GetMPEGSystemInfo(MPEG4SystemRecord* info) override;
    HRESULT SetMPEGSystemInfo(MPEG4SystemRecord) override { return E_NOTIMPL; }

protected:
    ~ResultDouble() override = default;

private:
    bool Answers(REFIID iid) const;
    // Counts the call and notes overlapping ones; the body runs only when
    // the configured result succeeds.
    HRESULT Enter();
    void Leave();
    template <class Body>
    HRESULT Run(Body body) {
        const HRESULT r = Enter();
        if (SUCCEEDED(r)) body();
        Leave();
        return r;
    }
};

// GIF frames the double handed out that are still alive.
extern int gGifFramesAlive;

// A wrapper of the selection table's class for the double (attached), or
// null when it cannot be made or refuses to attach.
Ref<IVTLMediaObj> Wrap(ResultDouble* result, const char* className);

// Handler creators whose file handler hands out `result` (a new reference
// per request) and notes the engine request it was given.
struct CapturedRequest {
    bool seen = false;
    EngCmd command = ENG_CMD_NONE;
    EngOpMode mode = ENG_OP_SYNC;
    bool hasParams = false;
    std::string srcLoc, destLoc, srcOption;
    LONG type = -1;
};
HandlerCreators FileHandlerReturning(ResultDouble** result, CapturedRequest* captured);

// A VTLMediaAgent (static copy of the module) that runs the given handlers.
Ref<IVTLMediaAgent> MakeAgent(const HandlerCreators* creators);
// A public request for a READ of `location` with the given command values.
Ref<IVTLMediaObj> MakeRequest(const std::string& location, VTLCMD command = VTL_CMD_READ,
                              VTLMediaOPMode mode = VTL_OP_SYNC, IVTLMediaCmd** cmdOut = nullptr);

// An existing empty file in the test's folder.
std::string TempFile(const std::string& name);

// The real module registered into the current store and its agent made
// through CoCreateInstance, as a client does it. Start from SetUp (it
// asserts); the destructor releases the agent, the module and COM.
class PublicAgent {
public:
    PublicAgent() = default;
    ~PublicAgent();
    PublicAgent(const PublicAgent&) = delete;
    PublicAgent& operator=(const PublicAgent&) = delete;
    void Start();
    IVTLMediaAgent* operator->() const { return agent_.get(); }
    // Handle of a request; a failure must leave the result null.
    HRESULT Handle(IVTLMediaObj* request, Ref<IVTLMediaObj>* result);
    // Handle of a READ of `location`.
    HRESULT Read(const std::string& location, Ref<IVTLMediaObj>* result);

private:
    bool initialized_ = false;
    HMODULE module_ = nullptr;
    Ref<IVTLMediaAgent> agent_;
};

}  // namespace comtest
