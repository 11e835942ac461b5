// VOL, GOV and VOP headers of hand-built streams: sizes, time-increment
// widths, loaded and default matrices, refused layers, timing and display
// numbers, damaged VOP headers, the sprite trajectory.
#include <gtest/gtest.h>

#include <memory>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/decoder/vlc_tables.h"
#include "mpeg4/stream_builder.h"

namespace {

using namespace mpeg4test;

// A decoder over bytes that have all arrived.
struct Open {
    // The FIFO is 64 bytes larger than the data, so the whole stream goes in with one write before
    // the decoder exists. The end-of-stream mark is set before Open() runs, so the decoder works
    // on a complete stream that will get no more bytes. A test must check result before it looks
    // into the context.
    explicit Open(const Bytes& data, int max_w = 0, int max_h = 0)
        : fifo(static_cast<std::int32_t>(data.size() + 64)) {
        fifo.Write(data.data(), static_cast<std::int32_t>(data.size()));
        fifo.SetEndOfStream(1);
        decoder = std::make_unique<MPEG4Decoder>(&fifo, 0, 0, max_w, max_h);
        result = decoder->Open();
    }
    // Runs for refused streams too. The body comes before the members are destroyed, so the
    // decoder and the FIFO it was given are both still alive here.
    ~Open() { decoder->Close(); }
    MPEG4DecoderContext* dc() { return decoder->Context(); }
    // Must stay declared before decoder: members are destroyed in reverse order, so the decoder
    // goes before the FIFO whose address it was given.
    ByteFifo fifo;
    std::unique_ptr<MPEG4Decoder> decoder;
    int result;
};

TEST(VolHeader, SizesAndMacroblockCounts) {
    struct Case {
        // Sizes round up to whole macroblocks of 16: 180 x 150 gives 12 x 10 of them, so 192 x 160
        // coded. bits is the width that holds the highest macroblock number: 120 macroblocks end
        // at number 119, which needs 7 bits, and a single macroblock needs none.
        int w, h, cw, ch, mbw, mbh, bits;
    } cases[] = {{176, 144, 176, 144, 11, 9, 7},
                 {180, 150, 192, 160, 12, 10, 7},
                 {16, 16, 16, 16, 1, 1, 0},
                 {4080, 16, 4080, 16, 255, 1, 8}};
    for (const Case& c : cases) {
        VolOptions o;
        o.width = c.w, o.height = c.h;
        Open d(FlatIntraStream(o, 1));
        ASSERT_EQ(d.result, 0) << c.w;
        EXPECT_EQ(d.dc()->vol->coded_width, c.cw);
        EXPECT_EQ(d.dc()->vol->coded_height, c.ch);
        EXPECT_EQ(d.dc()->picture->mb_width, c.mbw);
        EXPECT_EQ(d.dc()->picture->mb_height, c.mbh);
        EXPECT_EQ(d.dc()->vol->mb_number_bits, c.bits);
        // The display width stays unrounded: 180 where the coded width is 192.
        EXPECT_EQ(d.dc()->display_width, c.w);
    }
}

TEST(VolHeader, TimeIncrementWidthFollowsTheResolution) {
    // Each VOL carries a fixed increment of the standard's width; a wrong
    // width shifts every later field, and the size read would be wrong.
    struct Case {
        // bits is what the largest increment, resolution - 1, needs: 29999 fits in 15 bits, 24 in
        // 5, and 4 in 3. The powers of two show that the - 1 matters, since 8 needs 3 bits and not
        // 4.
        int resolution, bits;
    } cases[] = {{30000, 15},
                 {25, 5},
                 {2, 1},
                 {3, 2},
                 {4, 2},
                 {5, 3},
                 {8, 3},
                 {65535, 16},
                 // A resolution of 1 needs one bit.
                 {1, 1}};
    for (const Case& c : cases) {
        VolOptions o;
        o.resolution = c.resolution;
        o.fixed_rate = true;
        o.fixed_increment = 1;
        o.width = 48, o.height = 32;
        // Checks the builder's helper against the table first, so that the builder and the decoder
        // cannot pass by agreeing on the same wrong width.
        ASSERT_EQ(TimeIncrementBits(c.resolution), c.bits);
        Open d(FlatIntraStream(o, 1));
        ASSERT_EQ(d.result, 0) << c.resolution;
        EXPECT_EQ(d.dc()->vol->time_increment_bits, c.bits);
        EXPECT_EQ(d.dc()->vol->video_object_layer_width, 48) << c.resolution;
        EXPECT_EQ(d.dc()->vol->video_object_layer_height, 32) << c.resolution;
    }
}

TEST(VolHeader, LoadedMatrixRepeatsItsLastValueAndUnloadedIsTheDefault) {
    VolOptions o;
    o.quant_type = true;
    // The 0 ends the list and is not itself a matrix value. Three values are loaded, and scan
    // positions 3 to 63 repeat the last one, 24.
    o.intra_matrix = {8, 16, 24, 0};
    Open e(FlatIntraStream(o, 1));
    ASSERT_EQ(e.result, 0);
    // Matrix values are sent in zigzag order but stored by coefficient position, hence the lookups
    // through kZigzagScan.
    const std::int16_t* intra = e.dc()->intra_quant_mat;
    EXPECT_EQ(intra[kZigzagScan[0]], 8);
    EXPECT_EQ(intra[kZigzagScan[1]], 16);
    EXPECT_EQ(intra[kZigzagScan[2]], 24);
    for (int i = 3; i < 64; ++i) EXPECT_EQ(intra[kZigzagScan[i]], 24) << i;
    // The non-intra matrix was not loaded: the standard's default.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(e.dc()->nonintra_quant_mat[i], kDefaultNonIntraQuantMatrix[i]);
    // A fresh decoder starts from the default matrices too.
    VolOptions plain;
    Open f(FlatIntraStream(plain, 1));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(f.dc()->intra_quant_mat[i], kDefaultIntraQuantMatrix[i]);
}

TEST(VolHeader, FieldDefaultsAndStreamsWithoutSequenceHeaders) {
    VolOptions o;
    o.sequence_headers = false;
    Open d(FlatIntraStream(o, 1));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.dc()->profile_level->profile_and_level_indication, 0);
    // With not_8_bit unset the layer carries neither field, so 5 and 8 are the values the decoder
    // fills in itself.
    EXPECT_EQ(d.dc()->vol->quant_precision, 5);
    EXPECT_EQ(d.dc()->vol->bits_per_pixel, 8);
    VolOptions with;
    // Has the top bit set, so a value read as a signed byte would come out negative and fail the
    // comparison.
    with.profile = 0xF5;
    Open e(FlatIntraStream(with, 1));
    EXPECT_EQ(e.dc()->profile_level->profile_and_level_indication, 0xF5);
}

TEST(VolHeader, RefusedLayers) {
    struct Case {
        const char* what;
        VolOptions o;
    };
    std::vector<Case> cases;
    VolOptions fgs;
    fgs.object_type = 18;  // nothing after the type is read: no size
    cases.push_back({"fine granularity scalable", fgs});
    VolOptions zero;
    zero.resolution = 0;
    cases.push_back({"resolution 0", zero});
    VolOptions points;
    // The standard widens sprite_enable to two bits when the layer's verid is not 1, which the
    // value 2 below needs.
    points.verid = 2;
    points.sprite_enable = 2;
    points.warping_points = 5;
    cases.push_back({"five warping points", points});
    VolOptions huge;
    // 4096 is 256 macroblocks, one more than the 255 of the 4080 width that
    // SizesAndMacroblockCounts opens.
    huge.width = 4096;
    huge.height = 64;
    cases.push_back({"wider than 4080", huge});
    for (const Case& c : cases) {
        Open d(FlatIntraStream(c.o, 1));
        EXPECT_EQ(d.result, kMpeg4Fail) << c.what;
    }
    // A sequence start code with its profile byte, followed at once by the sequence end code. No
    // layer is ever met, so Open() has to fail.
    Open end(Bytes{0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB1});
    EXPECT_EQ(end.result, kMpeg4Fail);
}

TEST(VolHeader, SizeCapRefusesLargerStreamsBeforeAllocating) {
    VolOptions o;
    o.width = 64, o.height = 48;
    // A cap equal to the picture size still lets it in. The two streams below each break one side
    // of the cap: 64 over 48 in width, then 48 over 32 in height.
    Open fits(FlatIntraStream(o, 1), 64, 48);
    EXPECT_EQ(fits.result, 0);
    Open wide(FlatIntraStream(o, 1), 48, 48);
    EXPECT_EQ(wide.result, kMpeg4Fail);
    // No frame pool exists after the refusal, which shows that the size was checked before the
    // buffers were made.
    EXPECT_EQ(wide.decoder->Frames(), nullptr);
    Open tall(FlatIntraStream(o, 1), 64, 32);
    EXPECT_EQ(tall.result, kMpeg4Fail);
}

TEST(VolHeader, FrameRates) {
    VolOptions ntsc;
    ntsc.resolution = 30000;
    ntsc.fixed_rate = true;
    ntsc.fixed_increment = 1001;
    Open a(FlatIntraStream(ntsc, 1));
    EXPECT_NEAR(a.decoder->FrameRate(), 29.97003, 1e-4);
    VolOptions variable;
    Open b(FlatIntraStream(variable, 1));
    EXPECT_EQ(b.decoder->FrameRate(), 15.0);
    // A fixed increment of 0 gives no rate: read as a variable rate.
    VolOptions zero = ntsc;
    zero.fixed_increment = 0;
    Open c(FlatIntraStream(zero, 1));
    ASSERT_EQ(c.result, 0);
    // The stream did set the flag; the decoder clears it, and the rate falls back to the 15.0 of a
    // variable-rate layer.
    EXPECT_EQ(c.dc()->vol->fixed_vop_rate, 0);
    EXPECT_EQ(c.decoder->FrameRate(), 15.0);
}

TEST(VolHeader, ALaterVolWithAnotherSizeEndsTheStream) {
    VolOptions o;
    BitWriter w;
    WriteVol(w, o);
    VopOptions v;
    WriteVopHeader(w, o, v);
    int dc[6] = {};
    // Four macroblocks fill the 32 x 32 picture. The 64 x 32 one further down takes eight.
    for (int m = 0; m < 4; ++m) WriteIntraMb(w, dc);
    Stuffing(w);
    VolOptions same = o;
    // A repeated layer in the middle of a stream, without a second set of sequence headers. An
    // unchanged size lets decoding go on.
    same.sequence_headers = false;
    WriteVol(w, same);
    v.increment = 1;
    WriteVopHeader(w, o, v);
    for (int m = 0; m < 4; ++m) WriteIntraMb(w, dc);
    Stuffing(w);
    VolOptions bigger = same;
    bigger.width = 64;
    WriteVol(w, bigger);
    v.increment = 2;
    WriteVopHeader(w, bigger, v);
    for (int m = 0; m < 8; ++m) WriteIntraMb(w, dc);
    Stuffing(w);
    Open d(w.build());
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(mpeg4_next_vop(d.dc()), kScVop);
    EXPECT_EQ(mpeg4_next_vop(d.dc()), kScVop);  // the same layer again
    EXPECT_EQ(mpeg4_next_vop(d.dc()), kScSequenceEnd);
    // The refused layer has not replaced the size in use, so the context still matches the buffers
    // made for 32 x 32.
    EXPECT_EQ(d.dc()->vol->coded_width, 32);
}

TEST(GovHeader, TimeCodeSetsTheAnchors) {
    VolOptions o;
    BitWriter w;
    WriteVol(w, o);
    StartCode(w, 0xB3);
    // Hours 1, minutes 2, a marker bit, seconds 3, closed_gov 1 and broken_link 0. The time code
    // is 1 x 3600 + 2 x 60 + 3 = 3723 seconds.
    w.put(1, 5);
    w.put(2, 6);
    w.put(1, 1);
    w.put(3, 6);
    w.put(1, 1);
    w.put(0, 1);
    Stuffing(w);
    Open d(w.build());
    ASSERT_EQ(d.result, 0);
    // No VOP follows the GOV header, so the call ends the sequence, yet it has read the time code
    // on its way.
    EXPECT_EQ(mpeg4_next_vop(d.dc()), kScSequenceEnd);
    MPEG4TimeBase* tb = d.dc()->vol->time_base;
    EXPECT_EQ(tb->anchor_seconds, 3723);
    EXPECT_EQ(tb->prev_anchor_seconds, 3723);
    EXPECT_EQ(tb->elapsed_seconds, 3723);
    EXPECT_EQ(tb->closed_gov, 1);
}

// VOP headers, read one after the other.
struct VopWalk {
    VolOptions vol;
    BitWriter w;
    // At 16 x 16 a picture is one macroblock, so Add() writes at most one per VOP.
    VopWalk() { vol.width = 16, vol.height = 16; }
    void Add(const VopOptions& v) {
        WriteVopHeader(w, vol, v);
        // A VOP that is not coded ends right after its header, so no macroblock may follow it.
        if (!v.coded) {
            Stuffing(w);
            return;
        }
        int dc[6] = {};
        // B- and S-VOPs get a header and stuffing but no macroblock. That is enough here, since
        // these tests read headers and decode no picture.
        if (v.type == 0) WriteIntraMb(w, dc);
        if (v.type == 1) WriteSkippedMb(w);
        Stuffing(w);
    }
};

TEST(VopHeader, TimesInTicksAndMilliseconds) {
    VopWalk s;
    s.vol.resolution = 30;
    BitWriter& w = s.w;
    WriteVol(w, s.vol);
    for (auto [modulo, inc] : {std::pair{0, 0}, {0, 10}, {0, 20}, {1, 0}}) {
        VopOptions v;
        v.modulo = modulo;
        v.increment = inc;
        s.Add(v);
    }
    Open d(w.build());
    ASSERT_EQ(d.result, 0);
    std::vector<std::int64_t> ticks;
    std::vector<std::int32_t> ms;
    while (mpeg4_next_vop(d.dc()) == kScVop) {
        ticks.push_back(d.dc()->vop->vop_time);
        ms.push_back(d.dc()->vol->time_base->vop_time_ms);
    }
    // Ticks are modulo x 30 + increment, so the last VOP (1, 0) is at 30. Milliseconds are cut,
    // not rounded: 20 x 1000 / 30 = 666.67 gives 666.
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 10, 20, 30}));
    EXPECT_EQ(ms, (std::vector<std::int32_t>{0, 333, 666, 1000}));
}

TEST(VopHeader, DisplayNumbersWithoutAFixedRate) {
    VopWalk s;
    WriteVol(s.w, s.vol);
    int types[] = {0, 1, 2, 1};
    // In coding order: the B-VOP at tick 1 comes after the P-VOP at tick 2. The I- and P-VOPs
    // count up 1, 2, 3, while the B-VOP takes 1, one less than the P-VOP before it, and does not
    // advance the count. The numbers do not follow the ticks: the VOP at tick 4 is number 3.
    int inc[] = {0, 2, 1, 4};
    for (int i = 0; i < 4; ++i) {
        VopOptions v;
        v.type = types[i];
        v.increment = inc[i];
        s.Add(v);
    }
    Open d(s.w.build());
    ASSERT_EQ(d.result, 0);
    std::vector<int> numbers;
    while (mpeg4_next_vop(d.dc()) == kScVop) numbers.push_back(d.dc()->vol->display_number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 1, 3}));
}

TEST(VopHeader, NotCodedVopsAndDamagedHeaders) {
    VopWalk s;
    WriteVol(s.w, s.vol);
    VopOptions coded;
    s.Add(coded);
    VopOptions skipped;
    skipped.type = 1;
    skipped.increment = 1;
    skipped.coded = false;
    s.Add(skipped);
    VopOptions q0;
    q0.increment = 2;
    q0.quant = 0;
    s.Add(q0);
    VopOptions f0;
    f0.type = 1;
    f0.increment = 3;
    f0.fcode_forward = 0;
    s.Add(f0);
    Open d(s.w.build());
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(mpeg4_next_vop(d.dc()), kScVop);
    MPEG4MbInfo* mb = d.dc()->vop->mb_info[0];
    // A mark planted in the first record, so that a write by the next call would show.
    mb->mb_type = 0x7777;
    ASSERT_EQ(mpeg4_next_vop(d.dc()), kScVop);
    EXPECT_EQ(d.dc()->vop->vop_coded, 0);
    EXPECT_EQ(mb->mb_type, 0x7777);  // a not-coded VOP leaves the records
    // Quantiser 0 and then forward f-code 0. The second error belongs to the next VOP, which shows
    // that a damaged header does not stop the walk.
    EXPECT_EQ(mpeg4_next_vop(d.dc()), kScHeaderError);
    EXPECT_EQ(mpeg4_next_vop(d.dc()), kScHeaderError);
}

TEST(VopHeader, SpriteTrajectoryPoints) {
    VopWalk s;
    s.vol.verid = 2;
    s.vol.sprite_enable = 2;
    s.vol.warping_points = 2;
    WriteVol(s.w, s.vol);
    VopOptions v;
    v.type = 3;
    v.increment = 0;
    // Each point after the first is coded as a difference from the one before: u is 3, then 3 + 1
    // = 4, and v is -2, then -2 + 0 = -2.
    v.trajectory = {{3, -2}, {1, 0}};
    WriteVopHeader(s.w, s.vol, v);
    Stuffing(s.w);
    Open d(s.w.build());
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(mpeg4_next_vop(d.dc()), kScVop);
    MPEG4VopHeader* vop = d.dc()->vop;
    EXPECT_EQ(vop->sprite_u[0], 3);
    EXPECT_EQ(vop->sprite_u[1], 4);
    EXPECT_EQ(vop->sprite_v[0], -2);
    EXPECT_EQ(vop->sprite_v[1], -2);
}

}  // namespace
