// The copy rules of the format wrappers: which engine fields reach which
// public field, what is converted, and what is left as the caller had it.
#include <gtest/gtest.h>

#include <cstring>

#include "com_doubles.h"

namespace {

using comtest::Ref;
using comtest::ResultDouble;
using comtest::Utf8;

// Fills the records of an engine result double, wraps the double in a named wrapper class and
// compares what arrives in the public records. Each test gets a fresh double; Get chooses which
// engine interfaces it answers, makes the wrapper and queries it for the public interface under
// test. Tests change the double's records or its result code between calls and expect the next
// call to show the change, except for the transport stream record, which is kept after its first
// success. Fields that a wrapper must leave alone are found by giving the caller's record marker
// values first.
class Format : public ::testing::Test {
protected:
    // The double's constructor takes the first reference itself, so the test owns one from here
    // on.
    void SetUp() override { d_ = new ResultDouble(); }
    // Gives up only the test's reference. The wrapper in w_ is released later, when the fixture
    // itself is destroyed.
    void TearDown() override { d_->Drop(); }

    // Returns the interface iid of a new wrapper of class cls. The wrapper also stays in w_, so a
    // test can query it for further interfaces; the next call replaces it.
    template <class I>
    Ref<I> Get(const char* cls, std::vector<const IID*> answers, const IID& iid) {
        // Set before wrapping, so the double already answers these ids when the wrapper attaches
        // to it.
        d_->answers = std::move(answers);
        w_ = comtest::Wrap(d_, cls);
        // Not fatal, since the function returns a value; with no wrapper, Query returns an empty
        // reference.
        EXPECT_TRUE(w_) << cls;
        return comtest::Query<I>(w_.get(), iid);
    }
    // The lists hold the address of own, so callers must pass an id that outlives the wrapper, as
    // the global IID constants do.
    std::vector<const IID*> Audio(const IID& own) { return {&IID_IEngFileObj, &IID_IEngAdo, &own}; }
    std::vector<const IID*> Image(const IID& own) { return {&IID_IEngFileObj, &IID_IEngIMG, &own}; }
    std::vector<const IID*> Video(const IID& own) { return {&IID_IEngFileObj, &IID_IEngVdo, &own}; }

    ResultDouble* d_ = nullptr;
    Ref<IVTLMediaObj> w_;
};

TEST_F(Format, AACAC3AndWAVIgnoreTheIndexesTheCallerGives) {
    // The records order their fields differently: the AAC duration is the last value, 12345, while
    // AC-3 and WAV have theirs fourth, 777 and 999.
    d_->aac = {2, 44100, 16, 128000, 1, 4, 12345};
    d_->ac3 = {6, 48000, 16, 777, 448000, 1, 7};
    d_->wav = {2, 22050, 8, 999, 352800};
    Ref<IVTLAAC> aac = Get<IVTLAAC>("VTLAACObj", Audio(IID_IEngAAC), IID_IVTLAAC);
    VTL_AACInfo a{};
    ASSERT_EQ(aac->GetAACInfo(&a, 5, 9), S_OK);
    // The double's index fields start at 0xFFFFFFFF, so a zero proves that the wrapper called the
    // engine and replaced the 5 and the 9.
    EXPECT_EQ(d_->lastPrgm, 0u);
    EXPECT_EQ(d_->lastIndex, 0u);
    // The public AAC record has the engine record's type, so the whole of it can be compared at
    // once.
    EXPECT_EQ(std::memcmp(&a, &d_->aac, sizeof a), 0);

    Ref<IVTLAC3> ac3 = Get<IVTLAC3>("VTLAC3Obj", Audio(IID_IEngAC3), IID_IVTLAC3);
    VTL_AC3Info c{};
    ASSERT_EQ(ac3->GetAC3Info(&c, 1, 1), S_OK);
    EXPECT_EQ(d_->lastPrgm, 0u);
    EXPECT_EQ(c.dwModeIndex, 7u);
    EXPECT_EQ(c.Duration, 777);

    Ref<IVTLWAV> wav = Get<IVTLWAV>("VTLWAVObj", Audio(IID_IEngWAV), IID_IVTLWAV);
    VTL_WAVInfo w{};
    // The engine's WAV getter takes no indexes, so the two threes have nowhere to go.
    ASSERT_EQ(wav->GetWAVInfo(&w, 3, 3), S_OK);
    EXPECT_EQ(w.dwBitRate, 352800u);
    EXPECT_EQ(w.Duration, 999);
    // From here every information getter of the double fails; the ones in the record below must
    // survive that.
    d_->hr = E_FAIL;
    VTL_WAVInfo kept{1, 1, 1, 1, 1};
    EXPECT_EQ(wav->GetWAVInfo(&kept), E_FAIL);
    EXPECT_EQ(kept.dwChannels, 1u);
    // The engine would still answer E_FAIL, so E_POINTER shows that the null output decides the
    // result.
    EXPECT_EQ(wav->GetWAVInfo(nullptr), E_POINTER);
}

TEST_F(Format, M4AFieldsGoByName) {
    // In engine order: channels, sample rate, bits, duration, object type, bit rate. The checks
    // below go by name, so they hold whatever order the public record uses.
    d_->m4a = {2, 48000, 16, 5555, 2, 96000};
    Ref<IVTLM4A> m4a = Get<IVTLM4A>("VTLM4AObj", Audio(IID_IEngM4A), IID_IVTLM4A);
    VTL_M4AInfo m{};
    ASSERT_EQ(m4a->GetM4AInfo(&m), S_OK);
    EXPECT_EQ(m.dwChannels, 2u);
    EXPECT_EQ(m.dwSamplesPerSec, 48000u);
    EXPECT_EQ(m.dwBitRate, 96000u);
    EXPECT_EQ(m.Duration, 5555);
    EXPECT_EQ(m.dwBitsPerSample, 16u);
    EXPECT_EQ(m.dwObjType, 2u);
}

TEST_F(Format, MPEGAudioVersionAndLayerAreOneBasedInPublic) {
    struct Case {
        DWORD version, layer;
        VTL_MPEGAdoVersion pubVersion;
        VTL_MPEGAdoLayer pubLayer;
    };
    // Engine codes count from zero: version 1 with layer 2 becomes version II, Layer III. Version
    // 4 and layer 3 are the first codes past the known ones. With 0xFFFFFFFF, adding one would
    // wrap to 0, and that too must end as unknown.
    const Case cases[] = {
        {0, 0, VTL_MPEGADO_VER_I, VTL_MPEGADO_LAYER_I},
        {1, 2, VTL_MPEGADO_VER_II, VTL_MPEGADO_LAYER_III},  // MPEG-2 Layer III
        {3, 1, VTL_MPEGADO_VER_IV, VTL_MPEGADO_LAYER_II},
        {4, 3, VTL_MPEGADO_VER_UNKNOWN, VTL_MPEGADO_LAYER_UNKNOWN},
        {0xFFFFFFFF, 0xFFFFFFFF, VTL_MPEGADO_VER_UNKNOWN, VTL_MPEGADO_LAYER_UNKNOWN},
    };
    // The MPEG audio wrapper passes the indexes on, and so does the MPEG
    // system wrapper over the same engine interface.
    Ref<IVTLMPEGAdo> adoOnly = Get<IVTLMPEGAdo>("VTLMPEGAdoObj", Audio(IID_IEngMPEGAdo), IID_IVTLMPEGAdo);
    // The next Get overwrites w_, so the first wrapper's reference is moved out and both wrappers
    // live through the loop.
    Ref<IVTLMediaObj> keepFirst = std::move(w_);
    Ref<IVTLMPEGAdo> system = Get<IVTLMPEGAdo>(
        "VTLMPEGSystemObj", {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngMPEGVdo, &IID_IEngMPEGAdo},
        IID_IVTLMPEGAdo);
    // Both wrappers stand on the same double, so one change of its record serves both.
    for (IVTLMPEGAdo* itf : {adoOnly.get(), system.get()}) {
        for (const Case& c : cases) {
            // After version and layer come duration 1000, bit rate 64000, CRC 1 and emphasis 2.
            d_->mpegAdo = {2, 22050, 16, c.version, c.layer, 1000, 64000, 1, 2};
            VTL_MPEGAdoInfo info{};
            ASSERT_EQ(itf->GetMPEGAdoInfo(&info, 1, 2), S_OK);
            EXPECT_EQ(d_->lastPrgm, 1u);
            EXPECT_EQ(d_->lastIndex, 2u);
            EXPECT_EQ(info.Version, c.pubVersion) << c.version;
            EXPECT_EQ(info.Layer, c.pubLayer) << c.layer;
            EXPECT_EQ(info.Duration, 1000);
            EXPECT_EQ(info.dwCRC, 1u);
            EXPECT_EQ(info.dwEmphasis, 2u);
        }
    }
}

TEST_F(Format, ID3VersionsAndTexts) {
    // The wrapper is the MPEG audio one; the tag is reached because the double also answers
    // IEngID3.
    Ref<IVTLID3> id3 = Get<IVTLID3>(
        "VTLMPEGAdoObj", {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngMPEGAdo, &IID_IEngID3}, IID_IVTLID3);
    ASSERT_TRUE(id3);
    d_->id3.nVersion = 1;
    d_->id3.Title = "Title";
    // Texts outside ASCII must survive the way from the engine's string to a BSTR and back to
    // UTF-8.
    d_->id3.Artist = "Ärtist";
    d_->id3.nGenre = 17;
    d_->id3.Genre = "Rock";
    d_->id3.Japanese = "日本";
    VTL_ID3Info v1{};
    ASSERT_EQ(id3->GetID3Info(&v1), S_OK);
    EXPECT_EQ(v1.Version, VTL_ID3_V1);
    EXPECT_EQ(Utf8(v1.bstrTitle), "Title");
    EXPECT_EQ(Utf8(v1.bstrArtist), "Ärtist");
    EXPECT_EQ(v1.nGenre, 17u);
    EXPECT_EQ(Utf8(v1.bstrGenre), "Rock");
    // The caller owns the BSTRs of a filled record, so each successful call is followed by a round
    // of frees.
    for (BSTR b : {v1.bstrTitle, v1.bstrArtist, v1.bstrAlbum, v1.bstrComment, v1.bstrYear, v1.bstrGenre,
                   v1.bstrLyrics})
        SysFreeString(b);
    VTL_ID3v2Info v2{};
    // The engine getter itself succeeds here; the failure comes from the tag's version being 1.
    EXPECT_EQ(id3->GetID3v2Info(&v2), E_FAIL) << "an ID3v1 tag has no ID3v2 texts";
    EXPECT_EQ(v2.bstrID3v2Japanese, nullptr);

    d_->id3.nVersion = 2;
    ASSERT_EQ(id3->GetID3v2Info(&v2), S_OK);
    EXPECT_EQ(Utf8(v2.bstrID3v2Japanese), "日本");
    // Walks the texts as an array. This needs the 31 BSTR fields to lie next to each other with
    // bstrID3v2Length first; a field added among them changes the count.
    BSTR* texts = &v2.bstrID3v2Length;
    for (int i = 0; i < 31; ++i) {
        // Most engine texts were never set, yet each public text must be an allocated, possibly
        // empty, BSTR.
        EXPECT_NE(texts[i], nullptr) << i;
        SysFreeString(texts[i]);
    }
    // One version below the known range and one above it: the call still succeeds and delivers its
    // texts, and only the version becomes unknown.
    for (DWORD other : {0u, 3u}) {
        d_->id3.nVersion = other;
        ASSERT_EQ(id3->GetID3Info(&v1), S_OK);
        EXPECT_EQ(v1.Version, VTL_ID3_UNKNOWN);
        for (BSTR b : {v1.bstrTitle, v1.bstrArtist, v1.bstrAlbum, v1.bstrComment, v1.bstrYear, v1.bstrGenre,
                       v1.bstrLyrics})
            SysFreeString(b);
    }
    // Without the engine's ID3 interface, both fail.
    Ref<IVTLID3> bare = Get<IVTLID3>("VTLMPEGAdoObj", Audio(IID_IEngMPEGAdo), IID_IVTLID3);
    // The wrapper offers IVTLID3 even though the double does not answer IEngID3, so the lack shows
    // only as a failing call.
    EXPECT_EQ(bare->GetID3Info(&v1), E_FAIL);
}

// Frees the eight texts of a filled record. The pointers in w are left as they were, so the record
// must not be read or freed again.
void FreeWMA(VTL_WMAInfo& w) {
    for (BSTR b : {w.bstrTitle, w.bstrAuthor, w.bstrDescription, w.bstrCopyright, w.bstrRating, w.bstrAlbum,
                   w.bstrYear, w.bstrGenre})
        SysFreeString(b);
}

TEST_F(Format, WMANumbersAndTextsForTheAudioAndTheVideoWrapper) {
    d_->wma.dwChannels = 2;
    d_->wma.dwSamplesPerSec = 44100;
    d_->wma.Duration = 42;
    d_->wma.dwBitRate = 64000;
    d_->wma.dwFlags = 0xFF;
    d_->wma.Title = "T";
    d_->wma.Author = "A";
    d_->wma.Genre = "G";
    Ref<IVTLWMA> audio = Get<IVTLWMA>("VTLWMAObj", Audio(IID_IEngWMA), IID_IVTLWMA);
    // Keeps the audio wrapper while Get puts the video wrapper into w_.
    Ref<IVTLMediaObj> keep = std::move(w_);
    // The video wrapper gets its audio record from IEngWMA, which therefore stands in the list
    // beside IEngWMV.
    Ref<IVTLWMA> video =
        Get<IVTLWMA>("VTLWMVObj", {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngWMV, &IID_IEngWMA}, IID_IVTLWMA);
    for (IVTLWMA* itf : {audio.get(), video.get()}) {
        VTL_WMAInfo w{};
        ASSERT_EQ(itf->GetWMAInfo(&w), S_OK);
        EXPECT_EQ(w.dwChannels, 2u);
        EXPECT_EQ(w.Duration, 42);
        EXPECT_EQ(w.dwBitRate, 64000u);
        EXPECT_EQ(Utf8(w.bstrTitle), "T");
        EXPECT_EQ(Utf8(w.bstrAuthor), "A");
        EXPECT_EQ(Utf8(w.bstrGenre), "G");
        EXPECT_EQ(Utf8(w.bstrRating), "");
        // Each round fills a record of its own, so its texts are freed before the round ends.
        FreeWMA(w);
    }
}

TEST_F(Format, WMVNumbersAndTexts) {
    // A reference into the double, so these assignments set what the engine getter will hand out.
    WMVInfoRecord& r = d_->wmv;
    r.Width = 320;
    r.Height = 240;
    r.AvgTimePerFrame = 7;
    r.BitCount = 24;
    r.Duration = 10240000;
    r.nWMVVersion = 9;
    r.nProfile = 3;
    r.Compression = 0x33564D57;
    r.VideoBitRate = 253711;
    r.nDRM = 1;
    r.szTitle = "T";
    // An empty engine text must still arrive as an allocated BSTR, which the loop over the texts
    // checks.
    r.szDescription = "";
    r.szYear = "2001";
    // UTF-8 bytes outside ASCII, compared again below after the trip through a BSTR.
    r.szGenre = "\xE6\x97\xA5";
    Ref<IVTLWMV> wmv =
        Get<IVTLWMV>("VTLWMVObj", {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngWMV, &IID_IEngWMA}, IID_IVTLWMV);
    ASSERT_TRUE(wmv);
    VTL_WMVInfo w{};
    ASSERT_EQ(wmv->GetWMVInfo(&w), S_OK);
    EXPECT_EQ(w.Width, 320u);
    EXPECT_EQ(w.Height, 240u);
    EXPECT_EQ(w.AvgTimePerFrame, 7);
    EXPECT_EQ(w.BitCount, 24u);
    EXPECT_EQ(w.Duration, 10240000);
    EXPECT_EQ(w.nWMVVersion, 9u);
    EXPECT_EQ(w.nProfile, 3u);
    EXPECT_EQ(w.Compression, 0x33564D57u);
    EXPECT_EQ(w.VideoBitRate, 253711u);
    EXPECT_EQ(w.nDRM, 1);
    EXPECT_EQ(Utf8(w.szTitle), "T");
    EXPECT_EQ(Utf8(w.szYear), "2001");
    EXPECT_EQ(Utf8(w.szGenre), "\xE6\x97\xA5");
    // The eight texts are walked as an array from szTitle, so they must stay adjacent and in this
    // number.
    BSTR* texts = &w.szTitle;
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(texts[i], nullptr) << i;
        SysFreeString(texts[i]);
    }
    // A failing engine leaves the record as the caller had it.
    d_->hr = E_FAIL;
    VTL_WMVInfo kept{};
    kept.Width = 9;
    EXPECT_EQ(wmv->GetWMVInfo(&kept), E_FAIL);
    EXPECT_EQ(kept.Width, 9u);
    // The texts stay null as well, so a caller has nothing to free after a failure.
    EXPECT_EQ(kept.szTitle, nullptr);
    EXPECT_EQ(wmv->GetWMVInfo(nullptr), E_POINTER);
}

TEST_F(Format, JPEGRulesPassKnownCodesAndMapTheRestToTheirCatchAll) {
    JPEGInfoRecord& r = d_->jpeg;
    r.dwWidth = 800;
    r.dwHeight = 600;
    r.dwBitCount = 24;
    // Huffman table 5 and chroma sampling 7 lie outside the known codes and must become the
    // unknown values, not be passed through as numbers.
    r.Huffmantable = 5;
    r.ChromaSampling = 7;
    r.bProgressive = 1;
    r.bHasJfifInfo = 1;
    // The second value, 96, is the vertical density and the fourth, 160, the thumbnail width; both
    // are looked up by name below.
    r.jfifInfo = {72, 96, 1, 160, 120};
    r.bHasExifInfo = 1;
    r.exifInfo.sCameraMODEL = "Camera";
    r.exifInfo.sExposureProgram = "Manual";
    r.exifInfo.fExifVersion = 2.2f;
    // The same kind of code as ChromaSampling: 1 means 4:2:0 here, and 0 means 4:2:2 in the second
    // pass below.
    r.exifInfo.YCbCrSubSampling = 1;
    r.exifInfo.YCbCrPositioning = 0;
    r.exifInfo.ColorSpace = 9;
    r.exifInfo.nISOSpeedRatings = 400;
    // Negative, to show that the sign is kept.
    r.exifInfo.nyResolution = -3;
    Ref<IVTLJPEG> jpeg = Get<IVTLJPEG>("VTLJPEGObj", Image(IID_IEngJPEG), IID_IVTLJPEG);
    VTL_JPEGInfo j{};
    ASSERT_EQ(jpeg->GetJPEGInfo(&j), S_OK);
    EXPECT_EQ(j.dwWidth, 800u);
    EXPECT_EQ(j.Huffmantable, VTL_HuffTableType_UNKNOWN);
    EXPECT_EQ(j.ChromaSampling, VTL_YCbCr_UNKNOWN);
    EXPECT_EQ(j.bProgressive, 1);
    EXPECT_EQ(j.jfifInfo.nPixelAspectRatio_Ydensity, 96);
    EXPECT_EQ(j.jfifInfo.nThumbnailWidth, 160);
    EXPECT_EQ(Utf8(j.exifInfo.sCameraMODEL), "Camera");
    EXPECT_EQ(Utf8(j.exifInfo.sExposureProgram), "Manual");
    // Exact comparison of floats works because the value is copied, not computed.
    EXPECT_EQ(j.exifInfo.fExifVersion, 2.2f);
    EXPECT_EQ(j.exifInfo.YCbCrSubSampling, VTL_YCbCr_4_2_0);
    EXPECT_EQ(j.exifInfo.YCbCrPositioning, VTL_YCbCr_POS_UNKNOWN) << "positioning has no value 0";
    EXPECT_EQ(j.exifInfo.ColorSpace, VTL_ColorSpace_UNKNOWN);
    EXPECT_EQ(j.exifInfo.nISOSpeedRatings, 400);
    EXPECT_EQ(j.exifInfo.nyResolution, -3);
    // Fourteen adjacent texts starting at sCameraMODEL. The pointer leads into j itself, so it
    // sees whatever a later call writes there.
    BSTR* texts = &j.exifInfo.sCameraMODEL;
    for (int i = 0; i < 14; ++i) {
        EXPECT_NE(texts[i], nullptr) << i;
        SysFreeString(texts[i]);
    }
    // The second pass uses codes that are known, including 0, which is valid for the table and the
    // sampling but was not for the positioning.
    r.Huffmantable = 0;
    r.ChromaSampling = 0;
    r.exifInfo.YCbCrPositioning = 2;
    // j still holds the pointers freed above. The call must overwrite all fourteen, or the last
    // loop would free a text twice.
    ASSERT_EQ(jpeg->GetJPEGInfo(&j), S_OK);
    EXPECT_EQ(j.Huffmantable, VTL_HuffTableType_Typical);
    EXPECT_EQ(j.ChromaSampling, VTL_YCbCr_4_2_2);
    EXPECT_EQ(j.exifInfo.YCbCrPositioning, VTL_YCbCr_POS_cosited);
    for (int i = 0; i < 14; ++i) SysFreeString(texts[i]);
}

TEST_F(Format, ImageRecords) {
    d_->png.dwWidth = 16;
    d_->png.dwHeight = 8;
    d_->png.dwBitCount = 32;
    Ref<IVTLPNG> png = Get<IVTLPNG>("VTLPNGObj", Image(IID_IEngPNG), IID_IVTLPNG);
    // Codes 5, 8 and -1 are the ones that must turn into unknown; the call succeeds for them too.
    for (LONG type : {0, 2, 3, 4, 5, 6, 7, 8, -1}) {
        d_->png.ColorType = type;
        PNGInfo p{};
        ASSERT_EQ(png->GetPNGInfo(&p), S_OK);
        const bool passes = type == 0 || type == 2 || type == 3 || type == 4 || type == 6 || type == 7;
        EXPECT_EQ(p.ColorType, passes ? static_cast<VTL_PNGColorType>(type) : VTL_PNGColorType_UNKNOWN)
            << type;
        EXPECT_EQ(p.dwBitCount, 32u);
    }

    // File type, size, two reserved words, then the offset of the pixels, 54.
    d_->bmp.FileHeader = {0x4D42, 1000, 1, 2, 54};
    // The height is -20, which in a BMP marks rows stored from the top down, so the sign has to
    // reach the public record.
    d_->bmp.InfoHeader = {40, 10, -20, 1, 24, 0, 600, 2835, 2835, 0, 0};
    Ref<IVTLBMP> bmp = Get<IVTLBMP>("VTLBMPObj", Image(IID_IEngBMP), IID_IVTLBMP);
    VTL_BMPInfo b{};
    ASSERT_EQ(bmp->GetBMPInfo(&b), S_OK);
    EXPECT_EQ(b.FileHeader.bfType, 0x4D42);
    EXPECT_EQ(b.FileHeader.bfOffBits, 54u);
    EXPECT_EQ(b.InfoHeader.biHeight, -20);
    EXPECT_EQ(b.InfoHeader.biYPelsPerMeter, 2835);

    // The TIFF's own size, the base words' bit count.
    d_->tif.dwWidth = 1;
    d_->tif.dwHeight = 1;
    d_->tif.dwBitCount = 24;
    // The base size is 1 by 1 and the TIFF's own size 300 by 200, so taking the wrong pair would
    // show at once.
    d_->tif.ImageWidth = 300;
    d_->tif.ImageLength = 200;
    Ref<IVTLTIF> tif = Get<IVTLTIF>("VTLTIFObj", Image(IID_IEngTIF), IID_IVTLTIF);
    VTL_TIFInfo t{};
    ASSERT_EQ(tif->GetTIFInfo(&t), S_OK);
    EXPECT_EQ(t.dwWidth, 300u);
    EXPECT_EQ(t.dwHeight, 200u);
    EXPECT_EQ(t.dwBitCount, 24u);

    // One telling field is enough for each of these two records: the width for PCX, the height for
    // TGA.
    d_->pcx.dwWidth = 5;
    d_->tga.dwHeight = 6;
    Ref<IVTLPCX> pcx = Get<IVTLPCX>("VTLPCXObj", Image(IID_IEngPCX), IID_IVTLPCX);
    PCXInfo px{};
    ASSERT_EQ(pcx->GetPCXInfo(&px), S_OK);
    EXPECT_EQ(px.dwWidth, 5u);
    Ref<IVTLTGA> tga = Get<IVTLTGA>("VTLTGAObj", Image(IID_IEngTGA), IID_IVTLTGA);
    TGAInfo tg{};
    ASSERT_EQ(tga->GetTGAInfo(&tg), S_OK);
    EXPECT_EQ(tg.dwHeight, 6u);
}

TEST_F(Format, GIFCopiesTheHeaderAndFreesWhatTheEngineHandedOver) {
    d_->gifTemplate.dwWidth = 10;
    d_->gifTemplate.dwHeight = 11;
    d_->gifTemplate.dwBitCount = 8;
    // Six characters and two written-out nulls fill the eight bytes that are copied and compared.
    std::memcpy(d_->gifTemplate.Header, "GIF89a\0\0", 8);
    // Makes the double hand out frames with the record; the public checks below see only size and
    // header.
    d_->gifWithFrames = true;
    Ref<IVTLGIF> gif = Get<IVTLGIF>("VTLGIFObj", Image(IID_IEngGIF), IID_IVTLGIF);
    VTL_GIFInfo g{};
    ASSERT_EQ(gif->GetGIFInfo(&g), S_OK);
    EXPECT_EQ(g.dwWidth, 10u);
    EXPECT_EQ(g.dwHeight, 11u);
    EXPECT_EQ(std::memcmp(g.Header, "GIF89a\0\0", 8), 0);
    // The count of living frames is back at zero while the wrapper still exists, so the frames
    // were freed within the call and not on release.
    EXPECT_EQ(comtest::gGifFramesAlive, 0);
}

TEST_F(Format, MPEGSystemAudioSide) {
    Ref<IVTLAdo> ado = Get<IVTLAdo>("VTLMPEGSystemObj",
                                    {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngMPEGVdo, &IID_IEngAdo,
                                     &IID_IEngAC3, &IID_IEngAAC, &IID_IEngVdoContainer},
                                    IID_IVTLAdo);
    ASSERT_TRUE(ado);
    // The first five codes are let through unchanged; 1 and 0xB009 stand for everything the
    // wrapper does not know.
    for (LONG type : {0, 0xB001, 0xB002, 0xB008, 0xA106, 1, 0xB009}) {
        d_->adoType = type;
        VTL_AdoType t{};
        const bool passes = type == 0 || type == 0xB001 || type == 0xB002 || type == 0xB008 || type == 0xA106;
        // The double keeps answering S_OK, so E_FAIL for the last two codes is the wrapper's own
        // decision.
        EXPECT_EQ(ado->GetAdoType(&t, 1, 2), passes ? S_OK : E_FAIL) << type;
        if (passes) {
            EXPECT_EQ(t, type);
        }
        EXPECT_EQ(d_->lastPrgm, 1u);
    }
    d_->hr = E_FAIL;
    VTL_AdoType t{};
    EXPECT_EQ(ado->GetAdoType(&t), E_FAIL);
    d_->hr = S_OK;
    VTL_AdoInfo info{};
    // The engine would answer this call with success; the wrapper does not offer the record at
    // all.
    EXPECT_EQ(ado->GetAdoInfo(&info), E_NOTIMPL);

    // Another interface of the same wrapper, so no new Get is needed.
    Ref<IVTLAC3> ac3 = comtest::Query<IVTLAC3>(w_.get(), IID_IVTLAC3);
    d_->ac3 = {2, 48000, 16, 10, 192000, 1, 5};
    VTL_AC3Info a{};
    // A marker: the engine's mode index is 5, and the public field must keep 0xABCD all the same.
    a.dwModeIndex = 0xABCD;
    ASSERT_EQ(ac3->GetAC3Info(&a, 0, 3), S_OK);
    EXPECT_EQ(d_->lastIndex, 3u) << "the MPEG system wrapper passes the indexes on";
    EXPECT_EQ(a.dwBitRate, 192000u);
    EXPECT_EQ(a.dwModeIndex, 0xABCDu) << "the mode index is not written";
    Ref<IVTLAAC> aac = comtest::Query<IVTLAAC>(w_.get(), IID_IVTLAAC);
    // The sixth value, 3, is the version, which this wrapper does copy.
    d_->aac = {1, 32000, 16, 1, 2, 3, 4};
    VTL_AACInfo c{};
    ASSERT_EQ(aac->GetAACInfo(&c, 4, 5), S_OK);
    EXPECT_EQ(d_->lastPrgm, 4u);
    EXPECT_EQ(c.dwVersion, 3u);

    Ref<IVTLMPEGSystem> sys = comtest::Query<IVTLMPEGSystem>(w_.get(), IID_IVTLMPEGSystem);
    for (DWORD kind : {1u, 2u, 0u, 9u}) {
        d_->containerKind = kind;
        VTL_MPEGSystemType st{};
        ASSERT_EQ(sys->GetMPEGSystemType(&st), S_OK);
        EXPECT_EQ(st, kind == 2 ? VTL_MPEGSystem_TS : kind == 1 ? VTL_MPEGSystem_PS : VTL_MPEGSystem_UNKNOWN);
    }
}

// The MPEG system wrapper's video and system records: the video record
// without its pixel and frame aspect ratios (checked at engine level), the
// program stream flags widened, the transport stream record kept from the
// first successful call, LPCM whole; the indexes pass on.
TEST_F(Format, MPEGSystemVideoAndSystemRecords) {
    std::vector<const IID*> ids = {&IID_IEngFileObj, &IID_IEngVdo,         &IID_IEngMPEGVdo, &IID_IEngPSSystem,
                                   &IID_IEngTSSystem, &IID_IEngVdoContainer, &IID_IEngLPCM};
    // The pixel and frame aspect ratios, 0x10000F and 0x50004, are filled in on the engine side so
    // that copying them by mistake would be noticed.
    d_->mpegVdo = {720,       576, 400000, 0,       9200000, 2,       4,    8,  1, 1500000.0,
                   1800000.0, 720, 576,    0x40003, 0x10000F, 0x50004, 25.0, 15, 3, 1};
    Ref<IVTLMPEGVdo> vdo = Get<IVTLMPEGVdo>("VTLMPEGSystemObj", ids, IID_IVTLMPEGVdo);
    ASSERT_TRUE(vdo);
    VTL_MPEGVdoInfo v;
    // Every byte becomes 0xA5, so a field that is not written differs from all engine values used
    // here.
    std::memset(&v, 0xA5, sizeof v);
    const VTL_MPEGVdoInfo marker = v;
    ASSERT_EQ(vdo->GetMPEGVdoInfo(&v, 2, 1), S_OK);
    EXPECT_EQ(d_->lastPrgm, 2u);
    EXPECT_EQ(d_->lastIndex, 1u);
    EXPECT_EQ(v.Width, 720u);
    EXPECT_EQ(v.Duration, 9200000);
    EXPECT_EQ(v.dMaxBitRate, 1800000.0);
    EXPECT_EQ(v.nAspectRatio, 0x40003u);
    EXPECT_EQ(v.nVideoFormat, 1u);
    EXPECT_EQ(v.nPixelAspectRatio, marker.nPixelAspectRatio);
    EXPECT_EQ(v.nFrameAspectRatio, marker.nFrameAspectRatio);
    d_->hr = E_FAIL;
    VTL_MPEGVdoInfo kept = marker;
    EXPECT_EQ(vdo->GetMPEGVdoInfo(&kept), E_FAIL);
    // After a failure not a single byte of the record may have changed.
    EXPECT_EQ(std::memcmp(&kept, &marker, sizeof kept), 0);
    // Success again, since the interfaces below share this double.
    d_->hr = S_OK;

    // The flag 0xFF must widen to 255; treated as a signed byte it would become -1.
    d_->ps = {10000000, 1820400, 1820400, 1, 2048, 1, 2, 0xFF, 1, 0};
    Ref<IVTLPSSystem> ps = comtest::Query<IVTLPSSystem>(w_.get(), IID_IVTLPSSystem);
    VTL_PSSystemInfo p{};
    ASSERT_EQ(ps->GetPSSystemInfo(&p), S_OK);
    EXPECT_EQ(p.Duration, 10000000);
    EXPECT_EQ(p.nMuxRate, 1820400u);
    EXPECT_EQ(p.nPackSize, 2048u);
    EXPECT_EQ(p.nAudioStreamNum, 2u);
    EXPECT_EQ(p.bFixedFlag, 1);
    EXPECT_EQ(p.bSCRContinuity, 255) << "the 8-bit flags widen";
    EXPECT_EQ(p.bRDI, 1);

    d_->lpcm = {2, 96000, 16, 40000000, 3072000, 1};
    Ref<IVTLLPCM> lpcm = comtest::Query<IVTLLPCM>(w_.get(), IID_IVTLLPCM);
    VTL_LPCMInfo l{};
    ASSERT_EQ(lpcm->GetLPCMInfo(&l, 0, 1), S_OK);
    EXPECT_EQ(d_->lastIndex, 1u);
    // The LPCM record has one type on both sides, so every field is covered by one comparison.
    EXPECT_EQ(std::memcmp(&l, &d_->lpcm, sizeof l), 0);

    // The transport stream record: a failing first call is tried again.
    d_->tsFirstPat = 1;
    d_->tsNextPat = 107;
    // Each program gives position, number, PID, video count, audio count and its streams. The
    // first is program 1 at position 2 with PID 4096 and three streams, the second program 2 at
    // position 3 with PID 4097 and one.
    d_->tsPrograms = {{2, 1, 4096, 1, 2, {{256, 2}, {257, 3}, {258, 0x81}}}, {3, 2, 4097, 1, 0, {{300, 1}}}};
    Ref<IVTLTSSystem> ts = comtest::Query<IVTLTSSystem>(w_.get(), IID_IVTLTSSystem);
    Ref<IVTLTSPrgmInfo> programs = comtest::Query<IVTLTSPrgmInfo>(w_.get(), IID_IVTLTSPrgmInfo);
    Ref<IVTLTSPMTInfo> pmt = comtest::Query<IVTLTSPMTInfo>(w_.get(), IID_IVTLTSPMTInfo);
    // The first attempt fails; a failure must not be remembered in place of the record.
    d_->hr = E_FAIL;
    VTL_TSSystemInfo t{};
    EXPECT_EQ(ts->GetTSSystemInfo(&t), E_FAIL);
    d_->hr = S_OK;
    // Taken after the failed attempt, so the difference below counts only the calls that follow.
    const int before = d_->calls;
    VTL_TSPrgmInfo g{};
    // Index 1 is the second program, counted from zero. This call fetches the record, through
    // another interface than the one that failed.
    ASSERT_EQ(programs->GetTSPrgmInfo(1, &g), S_OK);
    EXPECT_EQ(g.nPrgmNumber, 2);
    EXPECT_EQ(g.nPID, 4097);
    EXPECT_EQ(g.nStreamNum, 1);
    EXPECT_EQ(g.nPosInPacketSequence, 3);
    ASSERT_EQ(ts->GetTSSystemInfo(&t), S_OK);
    EXPECT_EQ(t.nPosInPacketSequence, 1u);
    EXPECT_EQ(t.nNextPATPos, 107u);
    EXPECT_EQ(t.nPrgmNum, 2u);
    VTL_TSPMTInfo s{};
    // Program 0, stream 2 is the pair of PID 258 and type 0x81.
    ASSERT_EQ(pmt->GetTSPMTInfo(0, 2, &s), S_OK);
    EXPECT_EQ(s.nID, 258);
    EXPECT_EQ(s.nType, 0x81);
    EXPECT_EQ(s.nPosInPacketSequence, 0);
    // Three public calls on three interfaces cost one engine call, so the record is shared by the
    // whole wrapper.
    EXPECT_EQ(d_->calls - before, 1) << "the record is read once, then kept";
    // Indexes equal to a count fail and write nothing.
    g.nPID = -5;
    // With two programs, index 2 is the first one out of range.
    EXPECT_EQ(programs->GetTSPrgmInfo(2, &g), E_FAIL);
    EXPECT_EQ(g.nPID, -5);
    // Program 0 has three streams, so stream 3 is out of range although the program exists.
    EXPECT_EQ(pmt->GetTSPMTInfo(0, 3, &s), E_FAIL);
    EXPECT_EQ(pmt->GetTSPMTInfo(2, 0, &s), E_FAIL);
    // Program 1 and stream 0 are valid, which leaves the null output as the only reason to fail.
    EXPECT_EQ(pmt->GetTSPMTInfo(1, 0, nullptr), E_POINTER);
}

TEST_F(Format, RealMediaAudioPassesOnlyTheRealAudioTypes) {
    d_->adoInfo = {2, 44100, 16};
    Ref<IVTLAdo> ado =
        Get<IVTLAdo>("VTLRMObj", {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngRM, &IID_IEngAdo}, IID_IVTLAdo);
    ASSERT_TRUE(ado);
    // 0 and 0xB001 pass in the MPEG system wrapper but must fail here, so each wrapper has its own
    // list of accepted codes.
    for (LONG type : {27, 28, 0, 0xB001}) {
        d_->adoType = type;
        VTL_AdoType t{};
        EXPECT_EQ(ado->GetAdoType(&t), type == 27 || type == 28 ? S_OK : E_FAIL) << type;
    }
    VTL_AdoInfo info{};
    // Unlike the MPEG system wrapper, this one does deliver the general audio record, and it
    // passes the stream index on.
    ASSERT_EQ(ado->GetAdoInfo(&info, 0, 1), S_OK);
    EXPECT_EQ(info.dwSamplesPerSec, 44100u);
    EXPECT_EQ(d_->lastIndex, 1u);
}

TEST_F(Format, H264CopiesOnlyTheProbesFields) {
    // Every engine field set; the eleven the wrapper copies reach the public
    // record, the others keep the caller's marker.
    d_->h264 = {640,       480, 400000, 24,      123456789, 2,       100,  30, 1, 800000.5,
                1500000.0, 704, 576,    0x40003, 0x10001,   0x40003, 25.0, 12, 3, 1};
    Ref<IVTLH264> h264 = Get<IVTLH264>("VTLH264Obj", Video(IID_IEngH264), IID_IVTLH264);
    VTL_MPEGVdoInfo v;
    // The marker pattern lets the copied fields be told from the untouched ones in a single call.
    std::memset(&v, 0xA5, sizeof v);
    VTL_MPEGVdoInfo marker = v;
    ASSERT_EQ(h264->GetH264Info(&v), S_OK);
    EXPECT_EQ(v.Width, 640u);
    EXPECT_EQ(v.Height, 480u);
    EXPECT_EQ(v.Duration, 123456789);
    EXPECT_EQ(v.nProfile, 100u);
    EXPECT_EQ(v.nLevel, 30u);
    EXPECT_EQ(v.dAvgBitRate, 800000.5);
    EXPECT_EQ(v.nAspectRatio, 0x40003u);
    EXPECT_EQ(v.nPixelAspectRatio, 0x10001u);
    EXPECT_EQ(v.nFrameAspectRatio, 0x40003u);
    EXPECT_EQ(v.dFPS, 25.0);
    EXPECT_EQ(v.AvgTimePerFrame, 400000);
    // From here on come the fields the wrapper leaves out; the engine has a value for each, and
    // none may appear.
    EXPECT_EQ(v.BitCount, marker.BitCount);
    EXPECT_EQ(v.nMPEGVersion, marker.nMPEGVersion);
    EXPECT_EQ(v.bCompressMode, marker.bCompressMode);
    // Compared as bytes because the marker is a byte pattern and not a number chosen as a double.
    EXPECT_EQ(std::memcmp(&v.dMaxBitRate, &marker.dMaxBitRate, sizeof v.dMaxBitRate), 0);
    EXPECT_EQ(v.nDisplayWidth, marker.nDisplayWidth);
    EXPECT_EQ(v.nDisplayHight, marker.nDisplayHight);
    EXPECT_EQ(v.nMaxGOP, marker.nMaxGOP);
    EXPECT_EQ(v.nMaxDistRefFrame, marker.nMaxDistRefFrame);
    EXPECT_EQ(v.nVideoFormat, marker.nVideoFormat);
    d_->hr = E_FAIL;
    VTL_MPEGVdoInfo kept = marker;
    EXPECT_EQ(h264->GetH264Info(&kept), E_FAIL);
    EXPECT_EQ(std::memcmp(&kept, &marker, sizeof kept), 0);
    EXPECT_EQ(h264->GetH264Info(nullptr), E_POINTER);
}

TEST_F(Format, AVIRecordsAndTheirFourCCTexts) {
    // The engine's reserved words are 1 to 4, unlike anything the caller's record holds in the
    // places checked below.
    d_->aviSystem = {0x68697661, 56, 40000, 1000, 0, 0x10, 60, 0, 2, 65536, 320, 240, {1, 2, 3, 4}};
    d_->aviVideo.Width = 320;
    d_->aviVideo.Height = 240;
    d_->aviVideo.AvgTimePerFrame = 400000;
    // Five bytes take the terminating null along. The two codes differ, so swapping handler and
    // compression would be seen.
    std::memcpy(d_->aviVideo.fccHandler, "DIVX", 5);
    std::memcpy(d_->aviVideo.fccCompression, "DX50", 5);
    // With scale 1001 and rate 30000, 300 frames last 300 * 1001 / 30000 = 10.01 seconds, or
    // 100100000 units of 100 ns, the duration set below.
    d_->aviVideo.nScale = 1001;
    d_->aviVideo.nRate = 30000;
    d_->aviVideo.nLength = 300;
    d_->aviVideo.nSuggestedBufferSize = 4096;
    d_->aviVideo.Duration = 100100000;
    d_->aviAudio = {2, 44100, 16, 0x55, 16000, 0, 0};
    Ref<IVTLAVI> avi = Get<IVTLAVI>("VTLAVIObj", Video(IID_IEngAVI), IID_IVTLAVI);
    // The main header up to dwHeight; dwReserved stays the caller's.
    VTL_AVISystemInfo s{};
    s.dwReserved[0] = 77;
    ASSERT_EQ(avi->GetAVISystemInfo(&s), S_OK);
    EXPECT_EQ(s.fcc, 0x68697661u);
    EXPECT_EQ(s.dwTotalFrames, 60u);
    EXPECT_EQ(s.dwHeight, 240u);
    EXPECT_EQ(s.dwReserved[0], 77u);
    // The engine has 4 here; the zero comes from the caller's cleared record.
    EXPECT_EQ(s.dwReserved[3], 0u);
    VTL_AVIVdoInfo v{};
    ASSERT_EQ(avi->GetAVIVdoInfo(&v), S_OK);
    // Built with a length of four, so the check does not depend on a terminating null in the
    // public field.
    EXPECT_EQ(std::string(v.fccDecType, 4), "DIVX");
    EXPECT_EQ(std::string(v.fccBiCompression, 4), "DX50");
    EXPECT_EQ(v.nScale, 1001u);
    EXPECT_EQ(v.nRate, 30000u);
    EXPECT_EQ(v.nLength, 300u);
    EXPECT_EQ(v.nSuggestedBufferSize, 4096u);
    EXPECT_EQ(v.Duration, 100100000);
    // Copied and not derived: 1001 / 30000 of a second would be about 333667 units instead of
    // 400000.
    EXPECT_EQ(v.AvgTimePerFrame, 400000);
    VTL_AVIAdoInfo a{};
    ASSERT_EQ(avi->GetAVIAdoInfo(&a), S_OK);
    EXPECT_EQ(std::memcmp(&a, &d_->aviAudio, sizeof a), 0);
    d_->hr = E_FAIL;
    VTL_AVIVdoInfo kept{};
    kept.nRate = 9;
    EXPECT_EQ(avi->GetAVIVdoInfo(&kept), E_FAIL);
    EXPECT_EQ(kept.nRate, 9u);
    EXPECT_EQ(avi->GetAVISystemInfo(nullptr), E_POINTER);
}

TEST_F(Format, MOVVC1AndRealMediaRecords) {
    d_->mov = {176, 144, 20000000};
    Ref<IVTLMOV> mov = Get<IVTLMOV>("VTLMOVObj", Video(IID_IEngMOV), IID_IVTLMOV);
    VTL_MOVInfo m{};
    ASSERT_EQ(mov->GetMOVInfo(&m), S_OK);
    EXPECT_EQ(m.Width, 176u);
    EXPECT_EQ(m.Height, 144u);
    EXPECT_EQ(m.Duration, 20000000);

    // VC-1: 16-bit engine fields widen; nFrameRateIdx stays the caller's.
    d_->vc1.nProfile = 3;
    // The engine's 7 must not arrive; the caller's 0xABCD has to stay in the public field.
    d_->vc1.nFrameRateIdx = 7;
    d_->vc1.nBitRateIdx = 31;
    d_->vc1.nDispHorizSize = 1920;
    d_->vc1.nHrdParamFlag = 0xFFFF;
    d_->vc1.nHrdNumLeakyBuckets = 2;
    // In each pair the first number is the rate and the second the buffer.
    d_->vc1.ptHRD[0][0] = 10;
    d_->vc1.ptHRD[0][1] = 20;
    // The last of the 32 pairs. The bucket count is only 2, so finding 99 in the public record
    // shows that the table is copied in full, whatever the count says.
    d_->vc1.ptHRD[31][1] = 99;
    Ref<IVTLVC1> vc1 = Get<IVTLVC1>("VTLVC1Obj", Video(IID_IEngVC1), IID_IVTLVC1);
    VTL_VC1Info c{};
    c.nFrameRateIdx = 0xABCD;
    ASSERT_EQ(vc1->GetVC1Info(&c), S_OK);
    EXPECT_EQ(c.nProfile, 3u);
    EXPECT_EQ(c.nFrameRateIdx, 0xABCDu);
    EXPECT_EQ(c.nBitRateIdx, 31u);
    EXPECT_EQ(c.nDispHorizSize, 1920u);
    EXPECT_EQ(c.nHrdParamFlag, 0xFFFFu) << "zero-extended";
    EXPECT_EQ(c.nHrdNumLeakyBuckets, 2u);
    EXPECT_EQ(c.ptHRD[0].ui16HrdRate, 10u);
    EXPECT_EQ(c.ptHRD[0].ui16HrdBuffer, 20u);
    EXPECT_EQ(c.ptHRD[31].ui16HrdBuffer, 99u);

    // RealMedia: every field by name, the two wide ones narrowed, the arrays
    // byte for byte.
    d_->rm->real_media_file_version = 0x101;
    // Narrowing keeps the low byte: 0x1FF becomes 0xFF, as 0x101 above becomes 0x01.
    d_->rm->real_media_num_headers = 0x1FF;
    // Too large for 32 bits, so a duration cut to that width would be noticed.
    d_->rm->properties_duration = 72000000000LL;
    d_->rm->audio_v5_channels = 2;
    d_->rm->content_comment_len = 3;
    // Four bytes, so that the terminating null goes along for the string comparison, while the
    // length field says 3.
    std::memcpy(d_->rm->content_comment, "abc", 4);
    // The last byte of the array, to show that the copy reaches its end.
    d_->rm->media_properties_type_specific_data[1023] = 0x7F;
    Ref<IVTLRM> rm =
        Get<IVTLRM>("VTLRMObj", {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngRM, &IID_IEngAdo}, IID_IVTLRM);
    auto info = std::make_unique<VTL_RMInfo>();
    ASSERT_EQ(rm->GetRMInfo(info.get()), S_OK);
    EXPECT_EQ(info->real_media_file_version, 0x01);
    EXPECT_EQ(info->real_media_num_headers, 0xFF);
    EXPECT_EQ(info->properties_duration, 72000000000LL);
    EXPECT_EQ(info->audio_v5_channels, 2);
    EXPECT_EQ(info->content_comment_len, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(info->content_comment), "abc");
    EXPECT_EQ(info->media_properties_type_specific_data[1023], 0x7F);
    d_->hr = E_FAIL;
    EXPECT_EQ(rm->GetRMInfo(info.get()), E_FAIL);
    EXPECT_EQ(vc1->GetVC1Info(&c), E_FAIL);
    EXPECT_EQ(mov->GetMOVInfo(nullptr), E_POINTER);
}

TEST_F(Format, MPEG4CopiesTheTypeCodesTheVideoFieldsItDerivesAndTheAACRecordButItsVersion) {
    // Duration, mux rate and the flag are set only so that a wrapper copying them would overwrite
    // the marker.
    d_->mpeg4System.Duration = 99;
    d_->mpeg4System.nMuxRate = 5;
    d_->mpeg4System.bRDI = 1;
    d_->mpeg4System.nVideoType = VTL_VDO_H263;
    d_->mpeg4System.nAudioType = VTL_ADO_AAC;
    d_->mpeg4Vdo = {192,       160, 400000, 24,      20000000, 2,   3, 10, 1, 61536.0,
                    1500000.0, 704, 576,    0x60005, 0x10001,  0x60005, 25.0, 12, 3, 1};
    // The fifth value, 2, is the profile and the sixth, 4, the version that must not reach the
    // caller.
    d_->mpeg4Aac = {1, 44100, 16, 32000, 2, 4, 20232198};
    Ref<IVTLMPEG4> mp4 = Get<IVTLMPEG4>("VTLMPEG4Obj", Video(IID_IEngMPEG4), IID_IVTLMPEG4);
    ASSERT_TRUE(mp4);

    VTL_MPEGSystemInfo sys;
    std::memset(&sys, 0xA5, sizeof sys);
    VTL_MPEGSystemInfo sysMarker = sys;
    ASSERT_EQ(mp4->GetMPEGSystemInfo(&sys), S_OK);
    EXPECT_EQ(sys.nVideoType, static_cast<DWORD>(VTL_VDO_H263));
    EXPECT_EQ(sys.nAudioType, static_cast<DWORD>(VTL_ADO_AAC));
    // Puts the marker back into the two written fields; the record must then equal the marker in
    // every byte, which covers all other fields without naming them.
    sys.nVideoType = sysMarker.nVideoType;
    sys.nAudioType = sysMarker.nAudioType;
    EXPECT_EQ(std::memcmp(&sys, &sysMarker, sizeof sys), 0) << "only the two type codes are written";

    VTL_MPEGVdoInfo v;
    std::memset(&v, 0xA5, sizeof v);
    const VTL_MPEGVdoInfo marker = v;
    ASSERT_EQ(mp4->GetMPEGVdoInfo(&v), S_OK);
    EXPECT_EQ(v.Width, 192u);
    EXPECT_EQ(v.Height, 160u);
    EXPECT_EQ(v.Duration, 20000000);
    EXPECT_EQ(v.nProfile, 3u);
    EXPECT_EQ(v.nAspectRatio, 0x60005u);
    EXPECT_EQ(v.nPixelAspectRatio, 0x10001u);
    EXPECT_EQ(v.nFrameAspectRatio, 0x60005u);
    EXPECT_EQ(v.dFPS, 25.0);
    // Not copied: the time per frame, the level, the bit rates and the rest.
    EXPECT_EQ(std::memcmp(&v.AvgTimePerFrame, &marker.AvgTimePerFrame, sizeof v.AvgTimePerFrame), 0);
    // Each of these has a real value on the engine side, so the marker can only remain if the
    // wrapper skips the field.
    EXPECT_EQ(v.BitCount, marker.BitCount);
    EXPECT_EQ(v.nMPEGVersion, marker.nMPEGVersion);
    EXPECT_EQ(v.nLevel, marker.nLevel);
    EXPECT_EQ(v.bCompressMode, marker.bCompressMode);
    EXPECT_EQ(std::memcmp(&v.dAvgBitRate, &marker.dAvgBitRate, sizeof v.dAvgBitRate), 0);
    EXPECT_EQ(std::memcmp(&v.dMaxBitRate, &marker.dMaxBitRate, sizeof v.dMaxBitRate), 0);
    EXPECT_EQ(v.nDisplayWidth, marker.nDisplayWidth);
    EXPECT_EQ(v.nDisplayHight, marker.nDisplayHight);
    EXPECT_EQ(v.nMaxGOP, marker.nMaxGOP);
    EXPECT_EQ(v.nMaxDistRefFrame, marker.nMaxDistRefFrame);
    EXPECT_EQ(v.nVideoFormat, marker.nVideoFormat);

    // One GetAACInfo behind both interfaces, whatever indexes it is given.
    Ref<IVTLAAC> aac = comtest::Query<IVTLAAC>(w_.get(), IID_IVTLAAC);
    // The double does not answer IEngAAC in this test, so the record behind IVTLAAC has to come
    // from IEngMPEG4.
    ASSERT_TRUE(aac);
    for (int way = 0; way < 2; ++way) {
        VTL_AACInfo a{};
        a.dwVersion = 0xBEEF;
        // The first round asks IVTLMPEG4, the second IVTLAAC with indexes 3 and 4; both must give
        // the same record.
        ASSERT_EQ(way ? aac->GetAACInfo(&a, 3, 4) : mp4->GetAACInfo(&a), S_OK);
        EXPECT_EQ(a.dwChannels, 1u);
        EXPECT_EQ(a.dwSamplesPerSec, 44100u);
        EXPECT_EQ(a.dwBitsPerSample, 16u);
        EXPECT_EQ(a.dwBitRate, 32000u);
        EXPECT_EQ(a.dwProfile, 2u);
        EXPECT_EQ(a.Duration, 20232198);
        EXPECT_EQ(a.dwVersion, 0xBEEFu) << "the version is not written";
    }

    d_->hr = E_FAIL;
    VTL_MPEGVdoInfo kept = marker;
    EXPECT_EQ(mp4->GetMPEGVdoInfo(&kept), E_FAIL);
    EXPECT_EQ(std::memcmp(&kept, &marker, sizeof kept), 0);
    // sysMarker was never patched, only sys was, so it still serves as the untouched pattern.
    VTL_MPEGSystemInfo keptSys = sysMarker;
    EXPECT_EQ(mp4->GetMPEGSystemInfo(&keptSys), E_FAIL);
    EXPECT_EQ(std::memcmp(&keptSys, &sysMarker, sizeof keptSys), 0);
    VTL_AACInfo keptAac{};
    keptAac.dwChannels = 7;
    EXPECT_EQ(aac->GetAACInfo(&keptAac, 0, 0), E_FAIL);
    EXPECT_EQ(keptAac.dwChannels, 7u);
    // The engine is still set to fail, so these three results come from the null pointer alone.
    EXPECT_EQ(mp4->GetMPEGVdoInfo(nullptr), E_POINTER);
    EXPECT_EQ(mp4->GetMPEGSystemInfo(nullptr), E_POINTER);
    EXPECT_EQ(mp4->GetAACInfo(nullptr), E_POINTER);
}

}  // namespace
