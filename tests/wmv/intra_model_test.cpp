// The intra loops of every version decode the writer's pictures as the
// model in the test predicts: DC differences through the escape code (DC
// steps 2 and 4 included), AC levels of the High Rate sets (PQINDEX 8 and
// below), every escape mode, AC prediction, per-macroblock table indices
// (which ffmpeg refuses in WMV3 streams), and the older versions' slices,
// DC scalers and escape-mode-3 fields.
#include "intra_model.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// A decoder of the version, and its tables for the writer.
struct ModelDecoder {
    // Declared before the decoder because members are destroyed in reverse order: the decoder is
    // made with this object's address and reads its frames from it, so it has to go first.
    MemoryInput input;
    DecoderPtr d;
    CodeTables tables;
    // The sequence header counts only for WMV3, where it is written out and given to the decoder.
    // The other versions ignore it, so their test passes a default one.
    ModelDecoder(const char* fourcc, const SequenceHeader& s, int w, int h) {
        if (std::string(fourcc) == "WMV3") {
            d = MakeWmv3(input, WriteSequenceHeader(s), w, h);
        } else {
            d = MakeDecoder(fourcc, w, h, &input);
        }
        // Taken from the finished decoder, so that the writer codes each picture with the same
        // tables the decoder will read it with.
        tables = TablesOf(*d);
    }
};

// Writes the picture, decodes it and compares the decoder's planes with the model's. A failed
// ASSERT leaves only this function, so the caller still goes on to its next picture with the same
// decoder.
void ExpectModel(ModelDecoder& st, const SequenceHeader& s, const IntraPicture& p, int w, int h, const std::string& what) {
    const Bytes frame = WriteIntraPicture(s, p, w, h, st.tables);
    st.input.SetFrame(frame, {7, 512, 33});
    std::uint16_t ready = 0;
    ASSERT_EQ(wmv_decode_frame(st.d.get(), &ready, 0), WMV_OK) << what;
    ASSERT_EQ(ready, 1) << what;
    // The model works from the picture's syntax elements and not from the written frame, so a
    // coding or parsing error shows up as a difference in pixels.
    const ModelPlanes m = ModelIntraPicture(s, p, w, h);
    const WmvDecoder* d = st.d.get();
    for (int plane = 0; plane < 3; ++plane) {
        // The padded size is compared, not the visible one: 170 x 100 becomes 176 x 112 in luma
        // and 88 x 56 in chroma, so the macroblocks' hidden edges must match too.
        const int pw = plane ? m.width / 2 : m.width;
        const int ph = plane ? m.height / 2 : m.height;
        const std::uint8_t* base = plane == 0 ? d->cur_y + d->luma_origin
                                              : (plane == 1 ? d->cur_u : d->cur_v) + d->chroma_origin;
        const std::int32_t stride = plane ? d->chroma_stride : d->luma_stride;
        const std::vector<std::uint8_t>& want = plane == 0 ? m.y : plane == 1 ? m.u : m.v;
        // Both loops test this count, so a plane stops at its third mismatch and one picture
        // reports nine at most.
        int bad = 0;
        for (int y = 0; y < ph && bad < 3; ++y)
            for (int x = 0; x < pw && bad < 3; ++x)
                if (base[y * stride + x] != want[static_cast<std::size_t>(y * pw + x)]) {
                    ++bad;
                    ADD_FAILURE() << what << " plane " << plane << " (" << x << ", " << y << "): "
                                  << int(base[y * stride + x]) << " != " << int(want[static_cast<std::size_t>(y * pw + x)]);
                }
    }
}

struct Wmv3Case {
    const char* what;
    // Decides with the fields below how the model rounds: mode 0 is uniform up to PQINDEX 8, mode
    // 1 follows pquantizer, and mode 3 is uniform throughout.
    std::uint32_t quantizer_mode;
    std::uint32_t pqindex;
    std::uint32_t halfqp;
    std::uint32_t pquantizer;
    std::uint32_t transtab;
    int width, height;
};

TEST(IntraModel, Wmv3Pictures) {
    const Wmv3Case cases[] = {
        {"PQINDEX 1, High Rate sets, DC step 2", 0, 1, 0, 0, 0, 176, 144},
        {"PQINDEX 2 with HALFQP, DC step 4", 0, 2, 1, 0, 0, 170, 100},
        {"PQINDEX 5 to 8", 0, 7, 1, 0, 0, 48, 32},
        {"explicit quantiser per picture, non-uniform", 1, 3, 0, 0, 0, 176, 144},
        {"explicit quantiser per picture, uniform", 1, 8, 1, 1, 0, 16, 16},
        {"uniform quantiser, PQINDEX 20", 3, 20, 0, 0, 0, 64, 48},
        {"per-macroblock tables", 0, 10, 0, 0, 1, 176, 144},
        {"per-macroblock tables at PQINDEX 4", 0, 4, 0, 0, 1, 80, 64},
    };
    // Incremented before each use, so the 24 pictures take seeds 8 to 31. A case inserted in the
    // middle changes the random pictures of all later ones.
    std::uint32_t seed = 7;
    for (const Wmv3Case& c : cases) {
        SequenceHeader s;
        s.quantizer = c.quantizer_mode;
        s.transtab = c.transtab;
        ModelDecoder st("WMV3", s, c.width, c.height);
        for (std::uint32_t table = 0; table < 3; ++table) {
            IntraPicture p;
            p.header.pqindex = c.pqindex;
            p.header.halfqp = c.halfqp;
            p.header.pquantizer = c.pquantizer;
            // One case field sets both the sequence's flag and the picture's, so per-macroblock
            // tables are used wherever the sequence allows them.
            p.header.per_mb_ac = c.transtab;
            p.header.transacfrm = table;
            // Runs 1, 2, 0 against transacfrm's 0, 1, 2. The two indices differ in every picture,
            // so swapping them cannot go unnoticed by both being equal.
            p.header.transacfrm2 = (table + 1) % 3;
            p.header.transdctab = table & 1;
            RandomIntraOptions o;
            o.max_dc_symbol = 60;
            o.dc_escape_share = 0.1;
            FillRandomMacroblocks(p, s, c.width, c.height, st.tables, ++seed, o);
            ExpectModel(st, s, p, c.width, c.height, std::string(c.what) + " table " + std::to_string(table));
        }
    }
}

TEST(IntraModel, OlderVersions) {
    struct Case {
        const char* what;
        int version;
        // The model's step is twice this, with a rounding term of q when odd and q - 1 when even:
        // at 4, level -2 becomes -2 * 8 - 3 = -19; at 5 it becomes -25.
        std::uint32_t pquant;
        // For version 3 the model divides the macroblock rows by the code less 22: with eight
        // rows, code 26 gives slices of two rows, and prediction from above stops at rows 0, 2, 4
        // and 6. For WMV1 the model takes the picture as one slice whatever the code.
        std::uint32_t slice_code;
        std::uint32_t bit_rate;
        std::uint32_t per_mb_ac;
        int width, height;
    };
    // 176 x 128: eight macroblock rows, two slices of four with code 24.
    const Case cases[] = {
        {"MS-MPEG4 two slices", 3, 8, 24, 195, 0, 176, 128},
        {"MS-MPEG4 four slices, quantiser 31", 3, 31, 26, 195, 0, 176, 128},
        {"MS-MPEG4 quantisers 1 to 4", 3, 3, 23, 195, 0, 64, 48},
        {"MS-MPEG4 quantiser 5", 3, 5, 23, 195, 0, 170, 100},
        {"MS-MPEG4 quantiser 20", 3, 20, 23, 195, 0, 48, 48},
        {"WMV1 quantiser 4", 4, 4, 23, 195, 0, 176, 144},
        {"WMV1 quantiser 5, per-macroblock tables", 4, 5, 23, 195, 1, 176, 144},
        {"WMV1 quantiser 9 at 40 kbit/s", 4, 9, 23, 40, 1, 96, 64},
        {"WMV1 quantiser 27", 4, 27, 25, 97, 0, 32, 48},
    };
    std::uint32_t seed = 70;
    for (const Case& c : cases) {
        ModelDecoder st(c.version == 3 ? "MP43" : "WMV1", SequenceHeader{}, c.width, c.height);
        for (std::uint32_t table = 0; table < 3; ++table) {
            IntraPicture p;
            p.version = c.version;
            p.legacy.pquant = c.pquant;
            p.legacy.slice_code = c.slice_code;
            p.legacy.bit_rate = c.bit_rate;
            p.legacy.per_mb_ac = c.per_mb_ac;
            p.legacy.ac_table = table;
            // Runs 2, 0, 1 against ac_table's 0, 1, 2, so the two selections never coincide.
            p.legacy.luma_table = (table + 2) % 3;
            p.legacy.dc_table = table & 1;
            RandomIntraOptions o;
            o.max_dc_symbol = 60;
            o.dc_escape_share = 0.1;
            FillRandomMacroblocks(p, SequenceHeader{}, c.width, c.height, st.tables, ++seed, o);
            ExpectModel(st, SequenceHeader{}, p, c.width, c.height, std::string(c.what) + " table " + std::to_string(table));
        }
    }
}

}  // namespace
}  // namespace wmvtest
