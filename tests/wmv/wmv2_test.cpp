// WMV2: the extended header, the picture header's WMV2 branch (through bit
// strings), and ffmpeg's WMV2 key frames (tests/data/wmv/ff_wmv2_*.avi)
// against ffmpeg's decode.
#include <regex>

#include "wmv/support/avi_frames.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

using testsupport::BitWriter;

// A WMV2 decoder that has read `extended` as its codec private data.
DecoderPtr MakeWmv2(MemoryInput& input, const Bytes& extended, int width = 176, int height = 144) {
    DecoderPtr d = MakeDecoder("WMV2", width, height, &input, extended);
    input.SetFrame(extended);
    EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
    return d;
}

// The extended header of the given fields, in their order and widths.
struct Extended {
    std::uint32_t fps = 25, kbps = 195, qpel = 0, loop = 0, vst = 0, x8 = 0, top_left = 0, transtab = 0, slices = 1;
    Bytes build() const {
        BitWriter w;
        w.put(fps, 5).put(kbps, 11).put(qpel, 1).put(loop, 1).put(vst, 1).put(x8, 1).put(top_left, 1);
        w.put(transtab, 1).put(slices, 3);
        return w.build();
    }
};

TEST(Wmv2ExtendedHeader, ReadsTheEncodersFields) {
    struct Case {
        Bytes bytes;
        std::int32_t fps, kbps;
        std::uint32_t qpel, loop, vst, x8, top_left, transtab;
        std::int32_t slices;
    };
    for (const Case& c : {Case{{0xC8, 0xC3, 0xB4, 0x80}, 25, 195, 1, 0, 1, 1, 0, 1, 1},
                          Case{{0xC8, 0xC3, 0xF4, 0x80}, 25, 195, 1, 1, 1, 1, 0, 1, 1},
                          // A short block: what it does not hold reads 0.
                          Case{{0xC8, 0xC3}, 25, 195, 0, 0, 0, 0, 0, 0, 0},
                          Case{{0xC8}, 25, 0, 0, 0, 0, 0, 0, 0, 0},
                          Case{{0x00, 0x00, 0x2F, 0x80}, 0, 0, 0, 0, 1, 0, 1, 1, 7}}) {
        MemoryInput input;
        DecoderPtr d = MakeWmv2(input, c.bytes);
        EXPECT_EQ(d->frame_rate_int, c.fps);
        EXPECT_EQ(d->bit_rate_kbps, c.kbps);
        EXPECT_EQ(d->qpel_enabled, c.qpel);
        EXPECT_EQ(d->loop_filter, c.loop);
        EXPECT_EQ(d->variable_size_transform, c.vst);
        EXPECT_EQ(d->x8_intra, c.x8);
        EXPECT_EQ(d->top_left_mv_flag, c.top_left);
        EXPECT_EQ(d->transtab_flag, c.transtab);
        EXPECT_EQ(d->slice_code, c.slices);
        EXPECT_EQ(d->mc_rounding_enabled, 1u);
        EXPECT_EQ(d->skip_map_coded, 1u);
        EXPECT_EQ(d->cbp_choice_coded, 1u);
    }
}

// Picture headers written bit by bit after the type, buffer fullness (intra)
// and quantiser.
void IntraStart(BitWriter& w, std::uint32_t q) { w.put(0, 1).put(0x55, 7).put(q, 5); }

// Bits the decoder's reader has taken from a frame of `bytes`.
std::size_t BitsRead(const WmvDecoder* d, const Bytes& bytes) {
    return bytes.size() * 8 - static_cast<std::size_t>(wmv_bitreader_bits_left(d->bit_reader));
}

TEST(Wmv2PictureHeader, IntraTableSelectionsAndTheX8Bit) {
    struct Case {
        const char* what;
        Extended ext;
        std::uint32_t earlier_x8;  // x8_picture before the header
        std::vector<std::pair<std::uint32_t, int>> bits;  // after the quantiser
        std::uint32_t x8_picture, per_mb, ac, intra_ac, dc;
        std::size_t bits_read;  // after the quantiser
    };
    Extended x8;
    x8.x8 = 1;
    Extended tab;
    tab.transtab = 1;
    const Case cases[] = {
        // An X8 bit that stays set makes the picture an X8 one.
        {"no X8 bit; the previous value 1 is kept", {}, 1, {{0b10, 2}}, 1, 0, 0, 0, 0, 0},
        {"no X8 bit; the previous value 0 is kept", {}, 0, {{0b10, 2}, {0b11, 2}, {1, 1}}, 0, 0, 1, 2, 1, 5},
        {"X8 bit 0, then the selections", x8, 0, {{0, 1}, {0, 1}, {0b10, 2}, {0, 1}}, 0, 0, 0, 1, 0, 5},
        {"X8 bit 1 reads no selection", x8, 0, {{1, 1}}, 1, 0, 0, 0, 0, 1},
        {"per-macroblock table bit set", tab, 0, {{1, 1}, {1, 1}}, 0, 1, 0, 0, 1, 2},
        {"per-macroblock table bit clear", tab, 0, {{0, 1}, {0b11, 2}, {0, 1}, {0, 1}}, 0, 0, 2, 0, 0, 5},
    };
    for (const Case& c : cases) {
        MemoryInput input;
        DecoderPtr d = MakeWmv2(input, c.ext.build());
        d->x8_picture = c.earlier_x8;
        BitWriter w;
        IntraStart(w, 9);
        const std::size_t start = w.bits();
        for (const auto& [v, n] : c.bits) w.put(v, n);
        w.put(0xFFFF, 16);
        const Bytes bytes = w.build();
        StartReader(d.get(), input, bytes);
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK) << c.what;
        EXPECT_EQ(d->coded_picture_type, kWmvPictureI) << c.what;
        EXPECT_EQ(d->quantizer, 9) << c.what;
        EXPECT_EQ(d->dequant_tables, d->dequant_nonuniform) << c.what;
        EXPECT_EQ(d->x8_picture, c.x8_picture) << c.what;
        EXPECT_EQ(d->per_mb_ac_table, c.per_mb) << c.what;
        EXPECT_EQ(d->ac_table_index, c.ac) << c.what;
        for (std::uint32_t i : d->intra_ac_table_index) EXPECT_EQ(i, c.intra_ac) << c.what;
        EXPECT_EQ(d->dc_table_index, c.dc) << c.what;
        EXPECT_EQ(d->rounding_control, 1u) << c.what;
        EXPECT_EQ(d->inter_intra_pred, 0u) << c.what;
        EXPECT_EQ(BitsRead(d.get(), bytes) - start, c.bits_read) << c.what;
        EXPECT_EQ(d->mb_rows_per_slice, d->mb_height) << c.what;
    }
}

TEST(Wmv2PictureHeader, IntraHeaderFailures) {
    MemoryInput input;
    DecoderPtr d = MakeWmv2(input, Extended{}.build());
    // Quantiser 0, a picture cut in its buffer fullness, and one cut in its
    // table selections.
    BitWriter q0;
    q0.put(0, 1).put(0, 7).put(0, 5).put(0, 8);
    StartReader(d.get(), input, q0.build());
    EXPECT_EQ(wmv_decode_picture_header(d.get()), WMV_ERR_HEADER);
    StartReader(d.get(), input, {0x00});
    EXPECT_EQ(wmv_decode_picture_header(d.get()), WMV_ERR_HEADER);
    BitWriter cut;
    cut.put(0, 1).put(0, 7).put(5, 5).put(0b1, 1);
    Bytes b = cut.build();
    b.resize(2);
    StartReader(d.get(), input, b);
    EXPECT_EQ(wmv_decode_picture_header(d.get()), WMV_ERR_HEADER);
    // A slice code of 0 refuses the picture.
    Extended none;
    none.slices = 0;
    DecoderPtr e = MakeWmv2(input, none.build());
    BitWriter w;
    IntraStart(w, 5);
    w.put(0, 16);
    StartReader(e.get(), input, w.build());
    EXPECT_EQ(wmv_decode_picture_header(e.get()), WMV_ERR_STREAM);
}

// Slice codes divide the macroblock rows (9 at 176 x 144).
TEST(Wmv2PictureHeader, SliceCodes) {
    for (const auto& [code, rows] : {std::pair{1, 9}, {2, 4}, {3, 3}, {7, 1}}) {
        MemoryInput input;
        Extended ext;
        ext.slices = static_cast<std::uint32_t>(code);
        DecoderPtr d = MakeWmv2(input, ext.build());
        BitWriter w;
        IntraStart(w, 5);
        w.put(0, 16);
        StartReader(d.get(), input, w.build());
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
        EXPECT_EQ(d->mb_rows_per_slice, rows) << code;
    }
}

// The skip map of a 3 x 2 macroblock picture (48 x 32): bit 0 of each
// record, in raster order.
std::vector<int> SkipFlags(const WmvDecoder* d) {
    std::vector<int> out;
    for (std::int32_t i = 0; i < d->mb_count; ++i) out.push_back(d->mb_info[static_cast<std::size_t>(i)].mb_flags & 1);
    return out;
}

TEST(Wmv2PictureHeader, PictureElements) {
    struct Case {
        const char* what;
        Extended ext;
        std::uint32_t q;
        std::vector<std::pair<std::uint32_t, int>> bits;  // after the quantiser
        std::uint32_t skip_coded, skip_type;
        std::vector<int> skipped;
        int cbp_table;  // index into vlc_inter_mb
        std::uint32_t qpel, per_mb_transform;
        std::int32_t frame_transform;
        std::uint32_t ac, dc, mv;
        std::size_t bits_read;
    };
    Extended all;
    all.qpel = 1;
    all.vst = 1;
    const std::vector<int> none(6, 0);
    const Case cases[] = {
        // Skip type 0: no skip bits at all.
        {"skip type 0", {}, 10, {{0, 2}, {0, 1}, {0b10, 2}, {1, 1}, {0, 1}}, 0, 0, none, 1, 0, 0, 0, 1, 1, 0, 7},
        {"skip type 1: a bit per macroblock", {}, 10, {{1, 2}, {0b101100, 6}, {0, 1}, {0, 1}, {0, 1}, {1, 1}},
         1, 0, {1, 0, 1, 1, 0, 0}, 1, 0, 0, 0, 0, 0, 1, 12},
        {"skip type 2: by rows", {}, 10, {{2, 2}, {1, 1}, {0, 1}, {0b010, 3}, {0, 4}},
         1, 1, {1, 1, 1, 0, 1, 0}, 1, 0, 0, 0, 0, 0, 0, 11},
        {"skip type 3: by columns", {}, 10, {{3, 2}, {0, 1}, {0b01, 2}, {1, 1}, {0, 1}, {0b10, 2}, {0, 4}},
         1, 2, {0, 1, 1, 1, 1, 0}, 1, 0, 0, 0, 0, 0, 0, 13},
        // CBP table code 10 at quantisers 10, 11 and 21; 11 and 0 at 20.
        {"CBP code 10 at 10", {}, 10, {{0, 2}, {0b10, 2}, {0, 3}}, 0, 0, none, 3, 0, 0, 0, 0, 0, 0, 7},
        {"CBP code 10 at 11", {}, 11, {{0, 2}, {0b10, 2}, {0, 3}}, 0, 0, none, 1, 0, 0, 0, 0, 0, 0, 7},
        {"CBP code 11 at 20", {}, 20, {{0, 2}, {0b11, 2}, {0, 3}}, 0, 0, none, 3, 0, 0, 0, 0, 0, 0, 7},
        {"CBP code 0 at 21", {}, 21, {{0, 2}, {0, 1}, {0, 3}}, 0, 0, none, 3, 0, 0, 0, 0, 0, 0, 6},
        {"CBP code 10 at 31", {}, 31, {{0, 2}, {0b10, 2}, {0, 3}}, 0, 0, none, 2, 0, 0, 0, 0, 0, 0, 7},
        // The quarter-pel bit and the transform types.
        {"qpel 1, per-picture 4x8", all, 5, {{0, 2}, {0, 1}, {1, 1}, {1, 1}, {0b11, 2}, {0, 3}}, 0, 0, none, 1, 1, 0, 2,
         0, 0, 0, 10},
        {"qpel 0, per-picture 8x4", all, 5, {{0, 2}, {0, 1}, {0, 1}, {1, 1}, {0b10, 2}, {0, 3}}, 0, 0, none, 1, 0, 0, 1,
         0, 0, 0, 10},
        {"per-macroblock types", all, 5, {{0, 2}, {0, 1}, {1, 1}, {0, 1}, {0, 3}}, 0, 0, none, 1, 1, 1, 0, 0, 0, 0, 8},
    };
    for (const Case& c : cases) {
        MemoryInput input;
        DecoderPtr d = MakeWmv2(input, c.ext.build(), 48, 32);
        d->frame_decoded = 1;
        d->rounding_control = 1;
        d->frame_transform_type = -1;
        BitWriter w;
        w.put(1, 1).put(c.q, 5);
        const std::size_t start = w.bits();
        for (const auto& [v, n] : c.bits) w.put(v, n);
        w.put(0xFFFF, 16);
        const Bytes bytes = w.build();
        StartReader(d.get(), input, bytes);
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK) << c.what;
        EXPECT_EQ(d->coded_picture_type, kWmvPictureP) << c.what;
        EXPECT_EQ(d->quantizer, static_cast<std::int32_t>(c.q)) << c.what;
        EXPECT_EQ(d->skip_bit_coded, c.skip_coded) << c.what;
        if (c.skip_coded) {
            EXPECT_EQ(d->skip_map_type, c.skip_type) << c.what;
        }
        EXPECT_EQ(SkipFlags(d.get()), c.skipped) << c.what;
        EXPECT_EQ(d->cbp_table, &d->vlc_inter_mb[c.cbp_table]) << c.what;
        EXPECT_EQ(d->qpel_picture, c.qpel) << c.what;
        if (c.ext.vst) {
            EXPECT_EQ(d->transform_type_per_mb, c.per_mb_transform) << c.what;
            if (!c.per_mb_transform) {
                EXPECT_EQ(d->frame_transform_type, c.frame_transform) << c.what;
            }
        }
        EXPECT_EQ(d->ac_table_index, c.ac) << c.what;
        for (std::uint32_t i : d->intra_ac_table_index) EXPECT_EQ(i, c.ac) << c.what;
        EXPECT_EQ(d->dc_table_index, c.dc) << c.what;
        EXPECT_EQ(d->mv_table_index, c.mv) << c.what;
        EXPECT_EQ(d->rounding_control, 0u) << c.what;
        EXPECT_EQ(BitsRead(d.get(), bytes) - start, c.bits_read) << c.what;
    }
}

// The CBP table choice over every quantiser class and code.
TEST(Wmv2PictureHeader, CbpTableChoice) {
    const int expected[3][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
    for (std::int32_t q = 1; q <= 31; ++q)
        for (std::uint32_t code = 0; code < 3; ++code)
            EXPECT_EQ(wmv_wmv2_cbp_table_choice(q, code), expected[q <= 10 ? 0 : q <= 20 ? 1 : 2][code]) << q;
}

// ffmpeg's WMV2 fixtures.
struct Fixture {
    std::string name;  // without ff_ and extension
    bool loop = false;
    int quantizer = 0;
    AviVideo video;
    std::vector<Bytes> reference;  // ffmpeg's decode of the key frames
};

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    const std::regex pattern("ff_wmv2_(loop_)?q([0-9]+)_([0-9]+)x([0-9]+)\\.avi");
    for (const auto& path : WmvDataFiles()) {
        std::smatch m;
        const std::string file = path.filename().string();
        if (!std::regex_match(file, m, pattern)) continue;
        Fixture f;
        f.name = file.substr(3, file.size() - 7);
        f.loop = m[1].matched;
        f.quantizer = std::stoi(m[2]);
        std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(path));
        EXPECT_TRUE(v) << file;
        if (!v) continue;
        f.video = std::move(*v);
        EXPECT_EQ(f.video.width, std::stoi(m[3])) << file;
        EXPECT_EQ(f.video.height, std::stoi(m[4])) << file;
        f.reference = SplitI420(ReadGzipFile(WmvDataDir() / (file.substr(0, file.size() - 4) + ".yuv.gz")),
                                f.video.width, f.video.height);
        out.push_back(std::move(f));
    }
    EXPECT_EQ(out.size(), 14u);
    return out;
}

std::vector<std::size_t> KeyFrames(const Fixture& f) {
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < f.video.frames.size(); ++i)
        if (f.video.keys[i]) keys.push_back(i);
    return keys;
}

TEST(FfmpegWmv2, HeadersReadWhatTheEncoderWrote) {
    for (const Fixture& f : Fixtures()) {
        EXPECT_EQ(f.video.private_data, (Bytes{0xC8, 0xC3, Bytes::value_type(f.loop ? 0xF4 : 0xB4), 0x80})) << f.name;
        MemoryInput input;
        DecoderPtr d = MakeWmv2(input, f.video.private_data, f.video.width, f.video.height);
        EXPECT_EQ(d->loop_filter, f.loop ? 1u : 0u);
        const std::vector<std::size_t> keys = KeyFrames(f);
        ASSERT_EQ(keys, (std::vector<std::size_t>{0, 12})) << f.name;
        for (std::size_t k : keys) {
            StartReader(d.get(), input, f.video.frames[k]);
            ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK) << f.name;
            EXPECT_EQ(d->coded_picture_type, kWmvPictureI);
            EXPECT_EQ(d->quantizer, f.quantizer) << f.name;
            EXPECT_EQ(d->x8_picture, 0u) << f.name;
            // DC table index 1 (vlc_dc_2, vlc_dc_3) and coefficient sets 0.
            EXPECT_EQ(d->per_mb_ac_table, 0u) << f.name;
            EXPECT_EQ(d->ac_table_index, 0u) << f.name;
            EXPECT_EQ(d->intra_ac_table_index[0], 0u) << f.name;
            EXPECT_EQ(d->dc_table_index, 1u) << f.name;
            EXPECT_EQ(d->mb_rows_per_slice, d->mb_height) << f.name;
        }
    }
}

// Floors below 45 dB, each the lower figure of the fixture's two key frames
// less 0.5 dB. With -flags +loop ffmpeg's in-loop filter is not the design's
// edge filter. The design's filter takes the pictures closer to ffmpeg's
// than no filter does (Y at q 12: 50.5 against 46.7 dB; at q 31: 42.8
// against 40.4), but not to them; at q 2 it changes nothing where ffmpeg's
// does.
struct Floor {
    const char* fixture;
    int plane;
    double psnr;
};
constexpr Floor kFloors[] = {
    {"wmv2_loop_q31_176x144", 0, 42.3},
    {"wmv2_loop_q31_176x144", 1, 40.8},
    {"wmv2_loop_q31_176x144", 2, 38.9},
};

double FloorOf(const Fixture& f, int plane) {
    for (const Floor& x : kFloors)
        if (f.name == x.fixture && plane == x.plane) {
            EXPECT_TRUE(f.loop) << f.name << " plane " << plane;
            return x.psnr;
        }
    return 45;
}

// One key frame decoded; its I420 picture.
Picture DecodeKeyFrame(const Fixture& f, std::size_t frame, bool filter) {
    MemoryInput input;
    DecoderPtr d = MakeWmv2(input, f.video.private_data, f.video.width, f.video.height);
    if (!filter) d->loop_filter = 0;
    input.SetFrame(f.video.frames[frame]);
    std::uint16_t ready = 0;
    Picture p;
    EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << f.name;
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(OutputI420(d.get(), &p), WMV_OK);
    return p;
}

// Every key frame of every fixture. They confirm vlc_dc_2 and vlc_dc_3 in
// version 5 (bit-exact without the edge filter) and the coefficient sets of
// index 0.
TEST(FfmpegWmv2, KeyFramesMatchFfmpeg) {
    for (const Fixture& f : Fixtures()) {
        MemoryInput input;
        DecoderPtr d = MakeWmv2(input, f.video.private_data, f.video.width, f.video.height);
        const std::vector<std::size_t> keys = KeyFrames(f);
        ASSERT_EQ(keys.size(), f.reference.size()) << f.name;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            input.SetFrame(f.video.frames[keys[i]]);
            std::uint16_t ready = 0;
            ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << f.name << " key frame " << i;
            EXPECT_EQ(ready, 1);
            Picture p;
            ASSERT_EQ(OutputI420(d.get(), &p), WMV_OK);
            for (int plane = 0; plane < 3; ++plane) {
                const PlaneView ours = PlaneOf(p.i420, f.video.width, f.video.height, plane);
                const PlaneView ref = PlaneOf(f.reference[i], f.video.width, f.video.height, plane);
                EXPECT_GE(PlanePsnr(ours, ref), FloorOf(f, plane)) << f.name << " key frame " << i << " plane " << plane;
                if (!f.loop) {
                    EXPECT_GE(PlanePsnr(ours, ref, true), 45) << f.name << " key frame " << i << " plane " << plane;
                }
                if (!f.loop) {
                    EXPECT_EQ(PlanePsnr(ours, ref), 99) << f.name << " key frame " << i << " plane " << plane;
                }
            }
        }
    }
}

// The edge filter runs on +loop key frames and brings luma nearer ffmpeg's
// decode than the same picture unfiltered.
TEST(FfmpegWmv2, EdgeFilterBringsLoopKeyFramesNearer) {
    for (const Fixture& f : Fixtures()) {
        if (!f.loop || f.quantizer < 5) continue;
        const Picture filtered = DecodeKeyFrame(f, 0, true);
        const Picture plain = DecodeKeyFrame(f, 0, false);
        const PlaneView ref = PlaneOf(f.reference[0], f.video.width, f.video.height, 0);
        EXPECT_GT(PlanePsnr(PlaneOf(filtered.i420, f.video.width, f.video.height, 0), ref),
                  PlanePsnr(PlaneOf(plain.i420, f.video.width, f.video.height, 0), ref) + 0.3)
            << f.name;
    }
}

// ffmpeg's q5 stream with the X8 bit set in its key frames: they read as X8
// pictures (no table selections), which end with status 2 at their first
// table selection while the X8 families are missing, leaving nothing to
// show; the stream's other bytes are those of the ordinary stream.
TEST(FfmpegWmv2, KeyFramesWithTheX8BitEndWithStatus2) {
    const std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(WmvDataDir() / "ff_wmv2_x8bit_q5_176x144.avi"));
    const std::optional<AviVideo> plain = ReadAviVideo(testsupport::ReadFile(WmvDataDir() / "ff_wmv2_q5_176x144.avi"));
    ASSERT_TRUE(v && plain);
    ASSERT_EQ(v->frames.size(), plain->frames.size());
    for (std::size_t i = 0; i < v->frames.size(); ++i) {
        Bytes expected = plain->frames[i];
        if (v->keys[i]) expected[1] |= 0x04;
        EXPECT_EQ(v->frames[i], expected) << i;
    }
    MemoryInput input;
    DecoderPtr d = MakeWmv2(input, v->private_data);
    StartReader(d.get(), input, v->frames[12]);
    ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
    EXPECT_EQ(d->x8_picture, 1u);
    for (std::size_t k : {std::size_t{0}, std::size_t{12}}) {
        input.SetFrame(v->frames[k]);
        std::uint16_t ready = 0;
        EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_ERR_NO_MEMORY) << k;
        EXPECT_EQ(ready, 0);
        Picture p;
        EXPECT_EQ(OutputI420(d.get(), &p), WMV_ERR_NOTHING_TO_OUTPUT);
    }
}

}  // namespace
}  // namespace wmvtest
