// The base wrappers over an engine double: code tables, the file
// information, the media segment, the interface maps and the attach chain.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "com/code_tables.h"
#include "com_doubles.h"

namespace {

using comtest::Ref;
using comtest::ResultDouble;

// Each test drives one engine double through wrappers: it sets fields on d_, calls a public
// interface and checks both the answer and what the double recorded. Wrappers are locals of the
// test body, so they are released before TearDown gives up the fixture's own reference.
class Wrapper : public ::testing::Test {
protected:
    // The double starts with one reference, the fixture's; a count of 1 later in a test therefore
    // means that no wrapper holds it.
    void SetUp() override { d_ = new ResultDouble(); }
    void TearDown() override { d_->Drop(); }

    // Sets which engine interfaces the double admits to, then wraps it as the named class. The
    // answers must be in place before Wrap, because attaching queries them; if a needed one is
    // missing, the returned Ref is empty. A second call replaces the answers for wrappers already
    // made on the same double.
    Ref<IVTLMediaObj> Make(const char* cls, std::vector<const IID*> answers) {
        d_->answers = std::move(answers);
        return comtest::Wrap(d_, cls);
    }
    // Leaves out the engine's segment interface, which the test of a wrapper without a segment
    // depends on.
    Ref<IVTLMediaObj> Wav() { return Make("VTLWAVObj", {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV}); }
    Ref<IVTLMediaObj> Png() {
        // Includes the engine's segment interface, so the segment tests can run on this wrapper.
        return Make("VTLPNGObj", {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngPNG, &IID_IEngMediaSeg});
    }
    Ref<IVTLMediaObj> Avi() {
        // The container interface is listed so that GetContainerKind has an engine object to ask.
        return Make("VTLAVIObj", {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngAVI, &IID_IEngVdoContainer});
    }

    ResultDouble* d_ = nullptr;
};

TEST_F(Wrapper, TypeGettersMapWhatWasStoredAndNeverAnUnsetValue) {
    Ref<IVTLMediaObj> w = Wav();
    ASSERT_TRUE(w);
    Ref<IVTLFileObj> file = comtest::Query<IVTLFileObj>(w.get(), IID_IVTLFileObj);
    Ref<IVTLAdo> ado = comtest::Query<IVTLAdo>(w.get(), IID_IVTLAdo);
    // The stored code decides, not the getter's own answer.
    d_->hr = E_FAIL;
    // An image type on a WAV wrapper: the stored code is mapped as it is and not compared with the
    // wrapper's class.
    d_->fileType = VTL_IMG_FILE;
    d_->adoType = VTL_ADO_WMSP2;
    VTL_FileType ft = VTL_FILE_UNKNOWN;
    VTL_AdoType at = VTL_ADO_UNKNOWN;
    EXPECT_EQ(file->GetFileType(&ft), S_OK);
    EXPECT_EQ(ft, VTL_IMG_FILE);
    // 3 and 4 differ so that swapped arguments would show up in the double's lastPrgm and
    // lastIndex.
    EXPECT_EQ(ado->GetAdoType(&at, 3, 4), S_OK);
    EXPECT_EQ(at, VTL_ADO_WMSP2);
    EXPECT_EQ(d_->lastPrgm, 3u);
    EXPECT_EQ(d_->lastIndex, 4u);
    // Codes outside the tables: the engine's own audio codes and a stray
    // file type.
    for (LONG code : {0xB003, 0xB005, 0xB00B, 0xB00C, 0xB00D, 12}) {
        d_->adoType = code;
        EXPECT_EQ(ado->GetAdoType(&at), E_FAIL) << code;
    }
    for (LONG code : {5, -1}) {
        d_->fileType = code;
        EXPECT_EQ(file->GetFileType(&ft), E_FAIL) << code;
    }
    // A getter that stores nothing: the answer is a failure, whatever the
    // caller's variable or the stack held.
    d_->storeNothing = true;
    // Both variables get valid public values that differ from the stored codes, so neither a
    // leftover nor a default can pass for an answer.
    ft = VTL_ADO_FILE;
    at = VTL_ADO_PCM;
    EXPECT_EQ(file->GetFileType(&ft), E_FAIL);
    EXPECT_EQ(ado->GetAdoType(&at), E_FAIL);
    // On failure the caller's variable keeps its old value.
    EXPECT_EQ(ft, VTL_ADO_FILE);
    EXPECT_EQ(file->GetFileType(nullptr), E_POINTER);
    VTL_AdoInfo info{};
    // The audio type is served but the audio information is not, whatever the double holds.
    EXPECT_EQ(ado->GetAdoInfo(&info), E_NOTIMPL);
}

TEST_F(Wrapper, ImageTypeUnknownIsAnAnswerButAFailingVideoTypeIsNot) {
    Ref<IVTLMediaObj> img = Png();
    Ref<IVTLIMG> i = comtest::Query<IVTLIMG>(img.get(), IID_IVTLIMG);
    // The engine getter reports failure while storing UNKNOWN. For images the stored code alone
    // decides, and UNKNOWN is in the table, so the public answer is S_OK.
    d_->hr = E_FAIL;
    d_->imgType = VTL_IMG_UNKNOWN;
    VTL_ImgType t = VTL_IMG_PNG;
    EXPECT_EQ(i->GetImgType(&t), S_OK);
    EXPECT_EQ(t, VTL_IMG_UNKNOWN);
    // The sevens are markers that a failing call must leave in place.
    VTL_ImgInfo info{7, 7, 7};
    EXPECT_EQ(i->GetImgInfo(&info), E_FAIL);
    EXPECT_EQ(info.dwWidth, 7u) << "a failed getter writes nothing";
    d_->hr = S_OK;
    d_->imgInfo.dwWidth = 640;
    d_->imgInfo.dwHeight = 480;
    d_->imgInfo.dwBitCount = 24;
    ASSERT_EQ(i->GetImgInfo(&info), S_OK);
    EXPECT_EQ(info.dwWidth, 640u);
    EXPECT_EQ(info.dwHeight, 480u);
    EXPECT_EQ(info.dwBitCount, 24u);

    Ref<IVTLMediaObj> vdo = Avi();
    Ref<IVTLVdo> v = comtest::Query<IVTLVdo>(vdo.get(), IID_IVTLVdo);
    d_->hr = E_FAIL;
    // 24 is a code the video table accepts, so the failure below can come only from the engine's
    // own answer. This getter, unlike the image one, heeds it.
    d_->vdoType = 24;
    VTL_VdoType vt = VTL_VDO_UNKNOWN;
    EXPECT_EQ(v->GetVdoType(&vt, 2), E_FAIL);
    // The program number reached the engine, so the call was made and its failure passed on, not
    // refused beforehand.
    EXPECT_EQ(d_->lastPrgm, 2u);
}

TEST_F(Wrapper, VideoTypeCodesAroundTheCodingWithoutAPublicValue) {
    Ref<IVTLMediaObj> w = Avi();
    Ref<IVTLVdo> v = comtest::Query<IVTLVdo>(w.get(), IID_IVTLVdo);
    // The engine code is unsigned here, and pub is compared only in rows that succeed; in the two
    // failing rows it is a filler.
    struct Case {
        DWORD engine;
        HRESULT hr;
        VTL_VdoType pub;
    };
    const Case cases[] = {
        {0, S_OK, VTL_VDO_UNKNOWN},     {24, S_OK, VTL_VDO_DIVX},  {275, S_OK, VTL_VDO_WMV3},
        {276, E_FAIL, VTL_VDO_UNKNOWN}, {277, S_OK, VTL_VDO_WNV1}, {309, S_OK, VTL_VDO_NONE},
        {310, E_FAIL, VTL_VDO_UNKNOWN},
    };
    for (const Case& c : cases) {
        // The rows sit on the table's edges: 275 and 277 map while 276 between them has no public
        // value, and 309 is the last code, with 310 just past it.
        d_->vdoType = c.engine;
        VTL_VdoType got = VTL_VDO_UNKNOWN;
        EXPECT_EQ(v->GetVdoType(&got), c.hr) << c.engine;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(got, c.pub) << c.engine;
        }
    }
    d_->vdoInfo = {320, 240, 400000};
    VTL_VdoInfo info{};
    ASSERT_EQ(v->GetVdoInfo(&info), S_OK);
    EXPECT_EQ(info.Width, 320u);
    EXPECT_EQ(info.AvgTimePerFrame, 400000);
    // The container kind passes 0 to 9.
    Ref<IVTLVdoContainer> c = comtest::Query<IVTLVdoContainer>(w.get(), IID_IVTLVdoContainer);
    ASSERT_TRUE(c);
    for (DWORD kind : {0u, 6u, 9u, 10u}) {
        d_->containerKind = kind;
        // 99 lies outside the accepted kinds, so reading 0, 6 or 9 shows that the getter wrote it.
        // 10 is the first kind refused.
        DWORD got = 99;
        EXPECT_EQ(c->GetContainerKind(&got), kind < 10 ? S_OK : E_FAIL) << kind;
        if (kind < 10) {
            EXPECT_EQ(got, kind);
        }
    }
}

TEST_F(Wrapper, FileInformationBecomesNewStrings) {
    Ref<IVTLMediaObj> w = Wav();
    Ref<IVTLFileObj> file = comtest::Query<IVTLFileObj>(w.get(), IID_IVTLFileObj);
    // The accented letter is two bytes in the engine text and must come back as the same
    // character.
    d_->fileInfo.FileName = "tone é.wav";
    d_->fileInfo.CreationDate = "2024-01-02";
    // The unpadded time shows that the text is passed on as it stands and not formatted again.
    d_->fileInfo.LastWriteTime = "9:5:3";
    d_->fileInfo.nFileSizeHigh = 1;
    d_->fileInfo.nFileSizeLow = 7;
    VTL_FileInfo info{};
    ASSERT_EQ(file->GetFileInfo(&info), S_OK);
    EXPECT_EQ(comtest::Utf8(info.FileName), "tone é.wav");
    EXPECT_EQ(comtest::Utf8(info.CreationDate), "2024-01-02");
    ASSERT_NE(info.CreationTime, nullptr) << "an empty text is an empty BSTR";
    EXPECT_EQ(SysStringLen(info.CreationTime), 0u);
    EXPECT_EQ(comtest::Utf8(info.LastWriteTime), "9:5:3");
    EXPECT_EQ(info.nFileSizeHigh, 1u);
    EXPECT_EQ(info.nFileSizeLow, 7u);
    // The five strings belong to the caller once GetFileInfo succeeds, including the empty ones,
    // so each must be freed here.
    for (BSTR b :
         {info.FileName, info.CreationDate, info.CreationTime, info.LastWriteDate, info.LastWriteTime})
        SysFreeString(b);
    d_->hr = E_FAIL;
    // Starts as all nulls; a failed call leaves it so, and there is nothing to free.
    VTL_FileInfo untouched{};
    EXPECT_EQ(file->GetFileInfo(&untouched), E_FAIL);
    EXPECT_EQ(untouched.FileName, nullptr);
}

TEST_F(Wrapper, SegmentTypeBlockComesFromTheTaskAllocator) {
    Ref<IVTLMediaObj> w = Png();
    Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(w.get(), IID_IVTLMediaSeg);
    ASSERT_TRUE(seg);
    // The bytes not listed are zero. The whole block is compared below, so a copy that stopped
    // short after the first five bytes would still need the right length to pass.
    const BYTE block[40] = {40, 0, 0, 0, 16};
    d_->segFormat.SetType(VTL_MF_IMG);
    d_->segFormat.SetSubtype(VTL_SUBMF_RGB32);
    d_->segFormat.SetFormatType(VTL_TYPEMF_BITMAP);
    ASSERT_TRUE(d_->segFormat.SetFormat(block, sizeof block));
    VTL_MediaFormat out{};
    ASSERT_EQ(seg->GetSegType(&out, 2), S_OK);
    EXPECT_EQ(d_->lastSegIndex, 2u);
    EXPECT_EQ(out.majortype, VTL_MF_IMG);
    EXPECT_EQ(out.subtype, VTL_SUBMF_RGB32);
    EXPECT_EQ(out.formattype, VTL_TYPEMF_BITMAP);
    ASSERT_EQ(out.cbFormat, 40u);
    EXPECT_EQ(std::memcmp(out.pbFormat, block, 40), 0);
    // The caller gets its own block. Handing out the engine's pointer would free the engine's
    // memory on the next line.
    EXPECT_NE(out.pbFormat, d_->segFormat.pbFormat);
    CoTaskMemFree(out.pbFormat);  // the client's to free; ASan checks the allocator

    // No block: the caller's fields stay.
    d_->segFormat.SetFormat(block, 0);
    BYTE mine = 0;
    // With no block in the engine's format, these two fields must not be written. The pointer is
    // to a local variable, so it must not be freed either.
    VTL_MediaFormat keep{VTL_MF_UNKNOWN, VTL_SUBMF_UNKNOWN, VTL_TYPEMF_UNKNOWN, 5, &mine};
    ASSERT_EQ(seg->GetSegType(&keep), S_OK);
    EXPECT_EQ(keep.cbFormat, 5u);
    EXPECT_EQ(keep.pbFormat, &mine);
    // A code outside its table stops the copy where it is found.
    d_->segFormat.SetSubtype(static_cast<VTL_MediaSubType>(15));
    VTL_MediaFormat partial{};
    EXPECT_EQ(seg->GetSegType(&partial), E_FAIL);
    // The fields are copied in order: the major type is already written when subtype 15 is
    // refused, and the format type, BITMAP in the engine, is not reached. A caller must not take a
    // failed call's record as untouched.
    EXPECT_EQ(partial.majortype, VTL_MF_IMG);
    EXPECT_EQ(partial.formattype, VTL_TYPEMF_UNKNOWN);
    EXPECT_EQ(seg->GetSegType(nullptr), E_POINTER);
}

TEST_F(Wrapper, SegmentRequestIsCheckedAndHandedOverAsACopy) {
    Ref<IVTLMediaObj> w = Png();
    Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(w.get(), IID_IVTLMediaSeg);
    BYTE block[40] = {40};
    struct Case {
        // LONG lets a row hold codes outside the enums, such as 15, 4 and 8; each failing code
        // stands in a row whose other fields are good.
        LONG major, sub, type;
        DWORD cb;
        BYTE* pb;
        HRESULT hr;
    };
    const Case cases[] = {
        {VTL_MF_IMG, VTL_SUBMF_RGB32, VTL_TYPEMF_BITMAP, 40, block, S_OK},
        {VTL_MF_IMG, VTL_SUBMF_UNKNOWN, VTL_TYPEMF_BITMAP, 0, nullptr, S_OK},  // -1 is in the table
        {VTL_MF_IMG, 15, VTL_TYPEMF_BITMAP, 0, nullptr, E_FAIL},
        {4, VTL_SUBMF_RGB32, VTL_TYPEMF_BITMAP, 0, nullptr, E_FAIL},
        {VTL_MF_IMG, VTL_SUBMF_RGB32, 8, 0, nullptr, E_FAIL},
        {VTL_MF_IMG, VTL_SUBMF_RGB32, VTL_TYPEMF_BITMAP, 40, nullptr, E_FAIL},  // a length without bytes
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a format handed over by an earlier row cannot count for this
        // one.
        d_->lastSetFormat.reset();
        VTL_MediaFormat f{static_cast<VTL_MediaMajorType>(c.major), static_cast<VTL_MediaSubType>(c.sub),
                          static_cast<VTL_MediaFormatType>(c.type), c.cb, c.pb};
        EXPECT_EQ(seg->SetSegType(f), c.hr) << c.sub;
        // A refused request must not reach the engine at all: the checks come before the
        // hand-over. A length of 0 with a null pointer passes; 40 with a null pointer does not.
        EXPECT_EQ(d_->lastSetFormat.has_value(), SUCCEEDED(c.hr));
    }
    VTL_MediaFormat f{VTL_MF_IMG, VTL_SUBMF_RGB32, VTL_TYPEMF_BITMAP, 40, block};
    ASSERT_EQ(seg->SetSegType(f), S_OK);
    ASSERT_TRUE(d_->lastSetFormat);
    EXPECT_NE(d_->lastSetFormat->pbFormat, block) << "the engine owns its own copy";
    // Changing the caller's block after the call must not change what the engine holds: its first
    // byte is still 40.
    block[0] = 99;
    EXPECT_EQ(d_->lastSetFormat->pbFormat[0], 40);
    // The engine's refusal is a failure.
    d_->hr = E_FAIL;
    // The same request was accepted a moment ago, so this failure is the engine's answer coming
    // back.
    EXPECT_EQ(seg->SetSegType(f), E_FAIL);
}

TEST_F(Wrapper, SegmentDataIsCopiedIntoAPublicBuffer) {
    Ref<IVTLMediaObj> w = Png();
    Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(w.get(), IID_IVTLMediaSeg);
    // Eight bytes with status, time and length set to different values, so a mixed-up field in the
    // public record would show.
    d_->segData = {1, 2, 3, 4, 5, 6, 7, 8};
    d_->segStatus = 3;
    d_->segStamp = 100;
    d_->segLength = 200;
    VTL_MEDIA_OUTPUT_DATA_BUFFER out{};
    ASSERT_EQ(seg->GetSegData(&out), S_OK);
    ASSERT_NE(out.pBuffer, nullptr);
    EXPECT_EQ(out.dwStatus, 3u);
    EXPECT_EQ(out.rtTimestamp, 100);
    EXPECT_EQ(out.rtTimelength, 200);
    BYTE* bytes = nullptr;
    DWORD length = 0, max = 0;
    ASSERT_EQ(out.pBuffer->GetBufferAndLength(&bytes, &length), S_OK);
    ASSERT_EQ(out.pBuffer->GetMaxLength(&max), S_OK);
    EXPECT_EQ(length, 8u);
    // The public buffer is made to the size of the data, with no room to spare.
    EXPECT_EQ(max, length);
    EXPECT_EQ(std::memcmp(bytes, d_->segData.data(), 8), 0);
    // A public buffer, not the engine's: it answers IVTLMediaBuf.
    Ref<IVTLMediaBuf> again = comtest::Query<IVTLMediaBuf>(out.pBuffer, IID_IVTLMediaBuf);
    EXPECT_TRUE(again);
    // The extra reference has to go first; otherwise the Release below would answer 1 and not 0.
    again.Reset();
    EXPECT_EQ(out.pBuffer->Release(), 0u) << "the record held the only reference";

    // An empty picture and an engine failure give nothing.
    d_->segData.clear();
    VTL_MEDIA_OUTPUT_DATA_BUFFER none{};
    // The engine still answers S_OK here, so it is the empty data alone that makes the call fail.
    // No buffer is handed out that would need a Release.
    EXPECT_EQ(seg->GetSegData(&none), E_FAIL);
    EXPECT_EQ(none.pBuffer, nullptr);
    d_->hr = E_FAIL;
    EXPECT_EQ(seg->GetSegData(&none), E_FAIL);
    EXPECT_EQ(seg->SetSegData(none), E_NOTIMPL);
    // The time goes through with the engine's own answer.
    d_->segTSResult = E_NOTIMPL;
    // The engine's general answer is still E_FAIL at this point, so E_NOTIMPL shows that the
    // wrapper returns the SetSegTS result itself and does not turn it into E_FAIL.
    EXPECT_EQ(seg->SetSegTS(5, 6), E_NOTIMPL);
    EXPECT_EQ(d_->lastStamp, 5);
    EXPECT_EQ(d_->lastLength, 6);
}

TEST_F(Wrapper, SegmentWithoutTheEngineSegmentFails) {
    // Every file wrapper has IVTLMediaSeg; a WAV result has no segment.
    Ref<IVTLMediaObj> w = Wav();
    Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(w.get(), IID_IVTLMediaSeg);
    ASSERT_TRUE(seg);
    VTL_MEDIA_OUTPUT_DATA_BUFFER out{};
    VTL_MediaFormat f{};
    EXPECT_EQ(seg->GetSegData(&out), E_FAIL);
    EXPECT_EQ(seg->GetSegType(&f), E_FAIL);
    EXPECT_EQ(seg->SetSegType(f), E_FAIL);
    // E_FAIL here, but E_NOTIMPL on a wrapper that has a segment: the check for the engine segment
    // comes before the refusal of the call.
    EXPECT_EQ(seg->SetSegData(out), E_FAIL);
    EXPECT_EQ(seg->SetSegTS(0, 0), E_FAIL);
}

TEST_F(Wrapper, InterfaceMapsAndIdentity) {
    // One row per wrapper class: the engine interfaces its chain needs, the public ones it must
    // answer and one it must not. A container can lack a plain audio interface and still answer a
    // codec's, as the MPEG-4 row does with AAC.
    struct Case {
        const char* cls;
        std::vector<const IID*> answers;
        std::vector<const IID*> has;
        std::vector<const IID*> lacks;
    };
    // Interfaces common to the rows below, checked for each of them and kept out of the has lists.
    const std::vector<const IID*> file = {&IID_IVTLMediaObj, &IID_IVTLFileObj, &IID_IVTLMediaSeg};
    const Case cases[] = {
        {"VTLWAVObj",
         {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV},
         {&IID_IVTLWAV, &IID_IVTLAdo},
         {&IID_IVTLVdo}},
        {"VTLMPEGAdoObj",
         {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngMPEGAdo},
         {&IID_IVTLMPEGAdo, &IID_IVTLID3, &IID_IVTLAdo},
         {&IID_IVTLWAV}},
        {"VTLMPEG4Obj",
         {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngMPEG4},
         {&IID_IVTLAAC, &IID_IVTLMPEG4, &IID_IVTLVdo, &IID_IVTLVdoContainer},
         {&IID_IVTLAdo}},
        {"VTLMPEGSystemObj",
         {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngMPEGVdo},
         {&IID_IVTLAdo, &IID_IVTLMPEGVdo, &IID_IVTLMPEGAdo, &IID_IVTLMPEGSystem, &IID_IVTLPSSystem,
          &IID_IVTLTSSystem, &IID_IVTLTSPrgmInfo, &IID_IVTLTSPMTInfo, &IID_IVTLLPCM, &IID_IVTLAC3,
          &IID_IVTLAAC},
         {&IID_IVTLID3}},
        {"VTLRMObj",
         {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngRM},
         {&IID_IVTLRM, &IID_IVTLAdo},
         {&IID_IVTLWMA}},
        {"VTLWMVObj",
         {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngWMV, &IID_IEngWMA},
         {&IID_IVTLWMV, &IID_IVTLWMA},
         {&IID_IVTLAdo}},
        {"VTLTIFObj",
         {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngTIF},
         {&IID_IVTLTIF, &IID_IVTLIMG},
         {&IID_IVTLAdo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        Ref<IVTLMediaObj> w = Make(c.cls, c.answers);
        ASSERT_TRUE(w);
        // COM identity: asking any interface of an object for IUnknown must give this same
        // pointer, as clients compare it to tell objects apart.
        Ref<IUnknown> identity = comtest::Query<IUnknown>(w.get(), IID_IUnknown);
        for (const IID* iid : file) EXPECT_TRUE(comtest::Query<IUnknown>(w.get(), *iid));
        for (const IID* iid : c.has) {
            Ref<IUnknown> itf = comtest::Query<IUnknown>(w.get(), *iid);
            ASSERT_TRUE(itf);
            // Every interface leads back to the same identity.
            Ref<IUnknown> back = comtest::Query<IUnknown>(itf.get(), IID_IUnknown);
            EXPECT_EQ(back.get(), identity.get());
        }
        for (const IID* iid : c.lacks) EXPECT_FALSE(comtest::Query<IUnknown>(w.get(), *iid));
        // Engine ids are never answered by a wrapper.
        EXPECT_FALSE(comtest::Query<IUnknown>(w.get(), IID_IEngMediaObj));
    }
    // The audio-CD wrapper is no file wrapper.
    Ref<IVTLMediaObj> acd = Make("VTLACDObj", {&IID_IEngDISCObj, &IID_IEngCDObj, &IID_IEngACDObj});
    ASSERT_TRUE(acd);
    for (const IID* iid : {&IID_IVTLACDObj, &IID_IVTLCDDB, &IID_IVTLCDObj, &IID_IVTLDISCObj})
        EXPECT_TRUE(comtest::Query<IUnknown>(acd.get(), *iid));
    // The disc wrapper lacks the file and segment interfaces that the rows above share, so callers
    // must not expect them on every result.
    EXPECT_FALSE(comtest::Query<IUnknown>(acd.get(), IID_IVTLFileObj));
    EXPECT_FALSE(comtest::Query<IUnknown>(acd.get(), IID_IVTLMediaSeg));
    Ref<IVTLDISCObj> disc = comtest::Query<IVTLDISCObj>(acd.get(), IID_IVTLDISCObj);
    Ref<IVTLCDObj> cd = comtest::Query<IVTLCDObj>(acd.get(), IID_IVTLCDObj);
    VTL_DISCType dt = VTL_DISC_UNKNOWN;
    VTL_CDType ct = VTL_CD_UNKNOWN;
    EXPECT_EQ(disc->GetDiscType(&dt), S_OK);
    EXPECT_EQ(dt, VTL_DISC_CD);
    EXPECT_EQ(cd->GetCDType(&ct), S_OK);
    EXPECT_EQ(ct, VTL_CD_ACD);
    VTL_DiscInfo di{};
    VTL_CDInfo ci{};
    // The type getters above answer, while both information getters are not implemented.
    EXPECT_EQ(disc->GetDiscInfo(&di), E_NOTIMPL);
    EXPECT_EQ(cd->GetCDInfo(&ci), E_NOTIMPL);
}

TEST_F(Wrapper, AttachRunsTheChainAndKeepsItsReferencesUntilTheEnd) {
    // Missing any level of the chain refuses the wrapper.
    const std::vector<std::vector<const IID*>> incomplete = {
        {&IID_IEngAdo, &IID_IEngWAV},      // no file object
        {&IID_IEngFileObj, &IID_IEngWAV},  // no audio kind
        {&IID_IEngFileObj, &IID_IEngAdo},  // no WAV interface
    };
    // Each row leaves out one level, so the attach fails at a different depth each time. The count
    // of 1 below shows that references taken before the failing level were given back.
    for (const auto& answers : incomplete) EXPECT_FALSE(Make("VTLWAVObj", answers));
    EXPECT_EQ(d_->Refs(), 1u) << "a refused wrapper holds nothing";
    VTLMediaObj* raw = nullptr;
    ASSERT_EQ(kWrapperRows[21].create(&raw), S_OK);
    // A wrapper refuses a null engine object itself, before any chain is run.
    EXPECT_EQ(raw->AttachEngObj(nullptr), E_POINTER);
    IVTLMediaObj* itf = raw;
    // No Ref holds this bare object, so the AddRef and Release pair is what ends it. Neither raw
    // nor itf may be used after it.
    itf->AddRef();
    itf->Release();

    Ref<IVTLMediaObj> w = Wav();
    ASSERT_TRUE(w);
    // Only "more than one" is checked, so the test does not depend on how many references the
    // levels of the chain take.
    EXPECT_GT(d_->Refs(), 1u);
    w.Reset();
    EXPECT_EQ(d_->Refs(), 1u) << "the result lives exactly as long as its wrapper";
}

TEST_F(Wrapper, CallsOnOneResultFromTwoThreadsRunOneAfterTheOther) {
    Ref<IVTLMediaObj> w = Wav();
    // Three interfaces of one wrapper, so the test covers a lock shared by the whole object; a
    // lock for each interface would let their engine calls overlap.
    Ref<IVTLWAV> wav = comtest::Query<IVTLWAV>(w.get(), IID_IVTLWAV);
    Ref<IVTLAdo> ado = comtest::Query<IVTLAdo>(w.get(), IID_IVTLAdo);
    Ref<IVTLFileObj> file = comtest::Query<IVTLFileObj>(w.get(), IID_IVTLFileObj);
    // Makes each engine call last long enough for another thread to run into it if nothing held it
    // back.
    d_->dwellMicros = 200;
    auto hammer = [&](int which) {
        for (int i = 0; i < 50; ++i) {
            VTL_WAVInfo info{};
            VTL_AdoType t{};
            VTL_FileInfo fi{};
            if (which == 0) wav->GetWAVInfo(&info);
            if (which == 1) ado->GetAdoType(&t);
            // The strings are freed in each round by the thread that received them, and only after
            // a success.
            if (which == 2 && SUCCEEDED(file->GetFileInfo(&fi)))
                for (BSTR b :
                     {fi.FileName, fi.CreationDate, fi.CreationTime, fi.LastWriteDate, fi.LastWriteTime})
                    SysFreeString(b);
        }
    };
    std::thread a(hammer, 0), b(hammer, 1), c(hammer, 2);
    // The counters are read after all three joins, when no call can still be running.
    a.join();
    b.join();
    c.join();
    // Three threads of 50 rounds with one engine call each make 150. The exact count also shows
    // that no call was dropped, which would make the overlap check below pass for nothing.
    EXPECT_EQ(d_->calls.load(), 150);
    EXPECT_EQ(d_->overlaps.load(), 0) << "the wrapper's lock keeps engine calls apart";
}

}  // namespace
