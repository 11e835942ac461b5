// The VC-1 result over advanced-profile sequence headers written bit by bit
// after SMPTE 421M, 6.1: rates from the post-processing quantisers, sizes,
// the display extension, the HRD pairs, refusals, and how the video handler
// reaches the class.
#include <gtest/gtest.h>

#include "media/media_test_util.h"
#include "media/video/vc1_obj.h"
#include "support/builders.h"
#include "support/vc1_streams.h"

using namespace mediatest;
using namespace testsupport::vc1;

namespace {

// What one read leaves behind: the result code, the filled record, and the object itself, which
// stays referenced so that a test can put further questions to the same instance.
struct Vc1Read {
    // Neither S_OK nor E_FAIL, so a result code that was never assigned cannot pass for an
    // expected answer.
    HRESULT hr = E_UNEXPECTED;
    VC1InfoRecord rec;
    EngRef<IEngMediaObj> obj;
};

// Writes the bytes to a temporary .vc1 file, points a new object at it and asks for the record.
// Setting the location is not checked here; a bad stream shows up in hr, which each caller has to
// test before it trusts rec.
Vc1Read ReadVc1(const Bytes& file) {
    Vc1Read r;
    EXPECT_EQ(CreateEngObject<VC1FileObj>(r.obj.Put()), S_OK);
    r.obj->SetSrcLoc(WriteTemp(file, "clip.vc1").string().c_str());
    r.hr = Query<IEngVC1>(r.obj.Get())->GetVC1Info(&r.rec);
    return r;
}

}  // namespace

// The expected figures follow fps = 2 + 4 * f and bit rate = (2 * b + 1) * 32000: f 3 and b 10
// give 14 and 21 * 32000 = 672000. The pair 0 and 31 is the exception and gives 0 for both; 0 with
// 30, and 1 with 31, still follow the formulas, so both values must match.
TEST(Vc1Object, RatesFromThePostProcessingQuantisers) {
    const struct {
        std::uint32_t f, b, fps, bitRate;
    } cases[] = {
        {3, 10, 14, 672000}, {7, 31, 30, 2016000}, {0, 30, 2, 1952000},
        {1, 31, 6, 2016000}, {0, 31, 0, 0},        {7, 0, 30, 32000},
    };
    for (const auto& c : cases) {
        Header h;
        h.frmrtq = c.f;
        h.bitrtq = c.b;
        const Vc1Read r = ReadVc1(Sequence(h));
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.rec.nFrameRate, c.fps) << c.f << " " << c.b;
        EXPECT_EQ(r.rec.nBitRate, c.bitRate) << c.f << " " << c.b;
        // The raw indices are kept even for the pair 0 and 31, whose derived rates are 0.
        EXPECT_EQ(r.rec.nFrameRateIdx, c.f);
        EXPECT_EQ(r.rec.nBitRateIdx, c.b);
    }
}

TEST(Vc1Object, SizesFlagsAndTheDisplayExtension) {
    Header h;
    const Vc1Read plain = ReadVc1(Sequence(h));
    ASSERT_EQ(plain.hr, S_OK);
    const VC1InfoRecord& r = plain.rec;
    EXPECT_EQ(r.nProfile, 3);
    EXPECT_EQ(r.nLevel, 2);
    EXPECT_EQ(r.nChromaFmt, 1);
    EXPECT_EQ(r.nPostProcInfoPresent, 1);
    EXPECT_EQ(r.nMaxFrmWidthSrc, 1920u);
    EXPECT_EQ(r.nMaxFrmHeightSrc, 1080u);
    EXPECT_EQ(r.nBroadcastFlags, 1);
    EXPECT_EQ(r.nTemporalFrmCntr, 1);
    // No display extension: its fields stay 0, the colour defaults too.
    EXPECT_EQ(r.nDisplayExt, 0);
    EXPECT_EQ(r.nDispHorizSize, 0u);
    EXPECT_EQ(r.nAspectRatio, 0u);
    EXPECT_EQ(r.nFrameRateEnr, 0u);
    EXPECT_EQ(r.nColorPrim, 0u);
    EXPECT_EQ(r.nTransferChar, 0u);
    EXPECT_EQ(r.nMatrixCoef, 0u);
    EXPECT_EQ(r.nHrdParamFlag, 0);

    // The same header is changed step by step from here on, so the display extension stays on for
    // the later read too.
    h.display = true;
    h.aspect = 15;
    h.frameRate = 0;
    const Vc1Read ext = ReadVc1(Sequence(h));
    ASSERT_EQ(ext.hr, S_OK);
    EXPECT_EQ(ext.rec.nDispHorizSize, 1920u);
    EXPECT_EQ(ext.rec.nDispVertSize, 1080u);
    EXPECT_EQ(ext.rec.nAspectRatioFlag, 1);
    EXPECT_EQ(ext.rec.nAspectRatio, 15u);
    // Aspect code 15 comes with an explicit pair, here 64 and 27; with code 3 below the pair stays
    // 0.
    EXPECT_EQ(ext.rec.nAspectHorizSize, 64u);
    EXPECT_EQ(ext.rec.nAspectVertSize, 27u);
    EXPECT_EQ(ext.rec.nFrameRateFlag, 1);
    EXPECT_EQ(ext.rec.nFrameRateEnr, 2u);
    EXPECT_EQ(ext.rec.nFrameRateEdr, 2u);
    EXPECT_EQ(ext.rec.nColorPrim, 0u);
    EXPECT_EQ(ext.rec.nTransferChar, 1u) << "the colour defaults inside the extension";
    EXPECT_EQ(ext.rec.nMatrixCoef, 6u);
    // Switches from the numerator and denominator form of the frame rate to the single 16-bit
    // exponent form, and from default to written colour values.
    h.frameRate = 1;
    h.colour = true;
    h.aspect = 3;
    const Vc1Read explicitRate = ReadVc1(Sequence(h));
    EXPECT_EQ(explicitRate.rec.nFrameRateExp, 0x7FFFu);
    EXPECT_EQ(explicitRate.rec.nAspectRatio, 3u);
    EXPECT_EQ(explicitRate.rec.nAspectHorizSize, 0u);
    EXPECT_EQ(explicitRate.rec.nMatrixCoef, 1u);
}

TEST(Vc1Object, HrdPairsInOrder) {
    Header h;
    h.hrd = {{100, 200}, {300, 400}, {0xFFFF, 1}};
    const Vc1Read r = ReadVc1(Sequence(h));
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.rec.nHrdParamFlag, 1);
    EXPECT_EQ(r.rec.nHrdNumLeakyBuckets, 3u);
    EXPECT_EQ(r.rec.nBitRateExponent, 11u);
    EXPECT_EQ(r.rec.nBufferSizeExponent, 7u);
    EXPECT_EQ(r.rec.ptHRD[0][0], 100u);
    EXPECT_EQ(r.rec.ptHRD[0][1], 200u);
    EXPECT_EQ(r.rec.ptHRD[1][0], 300u);
    // The largest 16-bit value must come back unsigned and uncut.
    EXPECT_EQ(r.rec.ptHRD[2][0], 0xFFFFu);
    EXPECT_EQ(r.rec.ptHRD[2][1], 1u);
    // Slots past the announced count stay 0.
    EXPECT_EQ(r.rec.ptHRD[3][0], 0u);
    // 31 buckets: the last pair is read from the bytes that are there.
    Header full;
    // Bucket i holds i + 1 and i + 2, so the last one, index 30, starts with 31; row 31 exists in
    // the record but is never filled.
    for (std::uint32_t i = 0; i < 31; ++i) full.hrd.push_back({i + 1, i + 2});
    const Vc1Read all = ReadVc1(Sequence(full));
    ASSERT_EQ(all.hr, S_OK);
    EXPECT_EQ(all.rec.ptHRD[30][0], 31u);
    EXPECT_EQ(all.rec.ptHRD[31][0], 0u);
}

TEST(Vc1Object, RefusalsAndRetries) {
    Header simple;
    simple.profile = 0;
    Header main;
    main.profile = 1;
    const struct {
        const char* what;
        Bytes file;
        HRESULT hr;
    } cases[] = {
        {"simple profile", Sequence(simple), E_FAIL},
        {"main profile", Sequence(main), E_FAIL},
        {"a prefix before the start code", Sequence(Header{}, Bytes{0, 0, 1, 0x0E, 0}), E_FAIL},
        {"three bytes", Bytes{0, 0, 1}, E_FAIL},
        {"an empty file", Bytes{}, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vc1Read r = ReadVc1(c.file);
        EXPECT_EQ(r.hr, c.hr);
        DWORD kind = 0;
        // A second interface of the same object must report the same failure as GetVC1Info.
        EXPECT_EQ(Query<IEngVdoContainer>(r.obj.Get())->GetContainerKind(&kind), c.hr);
    }
    // A failed read is tried again; then the header answers every getter.
    const auto path = WriteTemp(Bytes{0, 0, 1}, "later.vc1");
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngObject<VC1FileObj>(obj.Put()), S_OK);
    obj->SetSrcLoc(path.string().c_str());
    DWORD kind = 0, type = 0;
    EXPECT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), E_FAIL);
    // The file changes under the same path with no new SetSrcLoc, so the success that follows can
    // only come from reading it again.
    testsupport::WriteFile(path, Sequence(Header{}));
    ASSERT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), S_OK);
    EXPECT_EQ(kind, 9u);
    ASSERT_EQ(Query<IEngVdo>(obj.Get())->GetVdoType(&type, 0), S_OK);
    EXPECT_EQ(type, 306u);
    // Starting from ones shows that the call itself writes the zeros.
    VTL_VdoInfo info{1, 1, 1};
    ASSERT_EQ(Query<IEngVdo>(obj.Get())->GetVdoInfo(&info, 0), S_OK);
    EXPECT_EQ(info.Width, 0u) << "the video information stays zero";
    EXPECT_EQ(info.AvgTimePerFrame, 0);
    // A new path drops the header already parsed. A missing file answers E_POINTER, unlike a file
    // that is there but refused, which answers E_FAIL.
    obj->SetSrcLoc((testsupport::TempDir() / "none.vc1").string().c_str());
    EXPECT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), E_POINTER);
    EXPECT_FALSE(Query<IEngMediaSeg>(obj.Get())) << "no frames";
}

TEST(Vc1Object, OnlyTheNameLeadsToTheClass) {
    // clip.vc1 reaches the VC-1 class; the fixed order has no VC-1 class,
    // so the same stream under another name is not taken.
    const Bytes stream = Sequence(Header{});
    EngRef<IEngMediaObj> result;
    ASSERT_EQ(ReadThroughEngine(WriteTemp(stream, "clip.vc1").string(), &result), S_OK);
    EXPECT_TRUE(Query<IEngVC1>(result.Get()));
    EngRef<IEngMediaObj> none;
    EXPECT_EQ(ReadThroughEngine(WriteTemp(stream, "clip.vc1x").string(), &none), E_FAIL);
    // A refusal hands out no object.
    EXPECT_FALSE(none);
}
