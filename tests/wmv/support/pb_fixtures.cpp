// The writer's P and B streams committed under tests/data/wmv/: each begins
// with an intra picture with coefficients and goes on with P (and B)
// pictures whose macroblocks the test's plans choose, written with the
// decoder's own code tables.
#include "wmv/support/memory_input.h"
#include "wmv/support/pb_fixtures.h"
#include "wmv/support/pb_writer.h"

namespace wmvtest {

namespace {

// A decoder's complete code tables for the writer.
class DecoderTables {
public:
    DecoderTables() {
        wmv_create_decoder(&d_, &input_, WmvFourcc("WMV3"), 0, 0, 16, 16, 0, nullptr, 0, 0);
        tables_ = TablesOf(*d_);
        pb_ = PbTablesOf(*d_);
    }
    ~DecoderTables() { wmv_destroy_decoder(d_); }
    DecoderTables(const DecoderTables&) = delete;
    DecoderTables& operator=(const DecoderTables&) = delete;
    const CodeTables& tables() const { return tables_; }
    const PbTables& pb() const { return pb_; }

private:
    MemoryInput input_;
    WmvDecoder* d_ = nullptr;
    CodeTables tables_;
    PbTables pb_;
};

PictureHeader IntraHeader(std::uint32_t pqindex) {
    PictureHeader p;
    p.kind = PictureKind::I;
    p.pqindex = pqindex;
    return p;
}

RcvFrame KeyFrame(const SequenceHeader& s, const PictureHeader& header, int w, int h, const CodeTables& t,
                  std::uint32_t seed) {
    IntraPicture p;
    p.header = header;
    p.header.kind = PictureKind::I;
    RandomIntraOptions o;
    o.max_dc_symbol = 2;
    FillRandomMacroblocks(p, s, w, h, t, seed, o);
    return {WriteIntraPicture(s, p, w, h, t), true};
}

}  // namespace

Bytes WriteStreamOf(const SequenceHeader& s, int w, int h, const std::vector<InterPlan>& plans, std::uint32_t seed,
                    std::uint32_t key_pqindex) {
    const DecoderTables dt;
    std::vector<RcvFrame> frames;
    frames.push_back(KeyFrame(s, IntraHeader(key_pqindex), w, h, dt.tables(), seed));
    std::uint32_t n = 0;
    for (const InterPlan& plan : plans) {
        ++n;
        // A reduced-resolution picture codes the macroblocks of its size.
        const int respic = s.multires ? static_cast<int>(plan.header.respic) : 0;
        const int pw = respic & 1 ? w / 2 : w;
        const int ph = respic & 2 ? h / 2 : h;
        if (plan.header.kind == PictureKind::I) {
            frames.push_back(KeyFrame(s, plan.header, pw, ph, dt.tables(), seed + n));
            continue;
        }
        if (plan.header.kind == PictureKind::BI) {
            IntraPicture p;
            p.header = plan.header;
            FillRandomMacroblocks(p, s, w, h, dt.tables(), seed + n);
            frames.push_back({WriteIntraPicture(s, p, w, h, dt.tables()), false});
            continue;
        }
        InterPicture p;
        p.header = plan.header;
        RandomInterOptions o = plan.options;
        o.b_picture = plan.header.kind == PictureKind::B;
        FillRandomInterMacroblocks(p, s, pw, ph, dt.tables(), seed * 977u + n, o);
        // The blocks of a four-vector macroblock are clamped at their
        // macroblock's position, where ffmpeg clamps each block's own: within
        // 16 samples the two agree.
        if (p.header.kind == PictureKind::P && p.header.mvmode == MVMODE_MIXED) p.max_vector = 64;
        if (plan.edit) plan.edit(p);
        frames.push_back({WriteInterPicture(s, p, pw, ph, dt.tables(), dt.pb()), false});
    }
    return WriteRcv(w, h, WriteSequenceHeader(s), frames, 25);
}

Bytes WriteMultiresStream() {
    // RESPIC 0 to 3 on P pictures: every transition from and to the full
    // size, two pictures at one reduced size, and intra pictures between.
    SequenceHeader s;
    s.multires = 1;
    std::vector<InterPlan> plans;
    for (std::uint32_t res : {1u, 1u, 0u, 2u, 3u, 3u, 0u, 3u, 9u, 0u, 2u, 1u, 2u}) {
        InterPlan p;
        p.header.kind = res == 9 ? PictureKind::I : PictureKind::P;
        p.header.respic = res == 9 ? 2 : res;
        p.header.pqindex = 10;
        p.header.mvmode = res % 2 ? MVMODE_MIXED : MVMODE_1MV;
        plans.push_back(p);
    }
    return WriteStreamOf(s, 176, 144, plans, 80);
}

std::vector<LongStream> LongStreams() { return {{"long_720x576", 0}, {"long_keys12_720x576", 12}}; }

Bytes WriteLongStream(int key_interval) {
    SequenceHeader s;
    s.max_b_frames = 2;
    s.extended_mv = 1;
    s.variable_size_transform = 1;
    std::vector<InterPlan> plans;
    // Coded order: after the first intra picture, an anchor and the two B
    // pictures shown before it, to picture 294; then five P pictures.
    for (int shown = 3; shown <= 299; shown += 3) {
        InterPlan anchor;
        const bool key = key_interval > 0 && shown % key_interval == 0;
        anchor.header.kind = key ? PictureKind::I : PictureKind::P;
        anchor.header.pqindex = 9 + static_cast<std::uint32_t>(shown % 7);
        anchor.header.mvmode = (shown / 3) % 3 == 0 ? MVMODE_MIXED : MVMODE_1MV;
        anchor.header.mvtab = static_cast<std::uint32_t>(shown % 4);
        anchor.header.cbptab = static_cast<std::uint32_t>((shown / 3) % 4);
        anchor.header.ttmbf = (shown / 3) % 2 ? 0 : 1;
        anchor.header.ttfrm = static_cast<std::uint32_t>((shown / 6) % 4);
        anchor.options.coded_share = 0.25;
        anchor.options.max_events = 4;
        anchor.options.escape_mv_share = 0;
        anchor.options.skip_share = 0.3;
        // Within reach of the co-located pull-back (see b_kinds).
        anchor.edit = [](InterPicture& q) { q.max_vector = 32; };
        plans.push_back(anchor);
        if (shown > 294) {
            for (int extra = 296; extra <= 299; ++extra) {
                InterPlan p = anchor;
                p.header.kind = PictureKind::P;
                p.header.mvtab = static_cast<std::uint32_t>(extra % 4);
                plans.push_back(p);
            }
            break;
        }
        for (int k = 0; k < 2; ++k) {
            InterPlan b;
            b.header.kind = PictureKind::B;
            b.header.pqindex = 12;
            b.header.bfraction = static_cast<std::uint32_t>(1 + k);
            b.header.bmvmode = static_cast<std::uint32_t>((shown + k) % 4 != 0);
            b.header.mvtab = static_cast<std::uint32_t>((shown + k) % 4);
            b.header.ttmbf = 1;
            b.header.direct.mode = 0;
            b.header.skip.mode = 0;
            b.options.coded_share = 0.15;
            b.options.max_events = 3;
            b.options.skip_share = 0.4;
            plans.push_back(b);
        }
    }
    return WriteStreamOf(s, 720, 576, plans, 7000u + static_cast<std::uint32_t>(key_interval), 10);
}

std::vector<NamedStream> PbFixtureStreams() {
    std::vector<NamedStream> out;
    auto add = [&](const std::string& name, const SequenceHeader& s, int w, int h, const std::vector<InterPlan>& plans,
                   std::uint32_t seed, std::uint32_t key_pqindex = 12) {
        out.push_back(NamedStream{name, w, h, WriteStreamOf(s, w, h, plans, seed, key_pqindex)});
    };
    SequenceHeader main;
    {
        // One-vector pictures at one quantiser, quarter-sample bicubic.
        std::vector<InterPlan> plans;
        for (int i = 0; i < 10; ++i) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = 12;
            p.header.mvmode = MVMODE_1MV;
            p.header.mvtab = static_cast<std::uint32_t>(i % 4);
            p.header.cbptab = static_cast<std::uint32_t>(i % 4);
            p.header.transacfrm = static_cast<std::uint32_t>(i % 3);
            p.header.transdctab = static_cast<std::uint32_t>(i & 1);
            plans.push_back(p);
        }
        add("p_1mv_176x144", main, 176, 144, plans, 1);
    }
    {
        // Mixed one- and four-vector pictures with the MVTYPEMB and SKIPMB
        // bitplanes in every mode, half-sample bicubic and bilinear
        // pictures, MVRANGE 0 to 3.
        SequenceHeader s;
        s.extended_mv = 1;
        std::vector<InterPlan> plans;
        for (int i = 0; i < 14; ++i) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = 6 + 2 * static_cast<std::uint32_t>(i % 5);
            static constexpr int kModes[4] = {MVMODE_MIXED, MVMODE_MIXED, MVMODE_1MV_HALFPEL, MVMODE_1MV_HALFPEL_BILINEAR};
            p.header.mvmode = kModes[i % 4];
            p.header.mvrange = static_cast<std::uint32_t>(i % 4);
            p.header.mvtab = static_cast<std::uint32_t>((i + 1) % 4);
            p.header.cbptab = static_cast<std::uint32_t>((i + 2) % 4);
            p.header.transacfrm = static_cast<std::uint32_t>(i % 3);
            p.header.transdctab = static_cast<std::uint32_t>((i / 2) & 1);
            const int mode = i % 7;
            std::vector<std::uint8_t> bits;
            for (int k = 0; k < 99; ++k) bits.push_back(static_cast<std::uint8_t>(((k * 7 + i) % 5) == 0));
            p.header.mvtype = Bitplane{mode, static_cast<std::uint32_t>(i & 1), bits};
            std::vector<std::uint8_t> skips;
            for (int k = 0; k < 99; ++k) skips.push_back(static_cast<std::uint8_t>(((k * 3 + i) % 7) == 0));
            p.header.skip = Bitplane{(mode + 3) % 7, static_cast<std::uint32_t>((i >> 1) & 1), skips};
            p.options.max_mv = 60;
            plans.push_back(p);
        }
        add("p_mixed_176x144", s, 176, 144, plans, 2);
    }
    {
        // B pictures between anchors (max_b_frames 2): fractions 1/2, 1/3
        // and 2/3, direct, interpolated, forward, backward, skipped and intra
        // macroblocks, bicubic and bilinear; a BI picture.
        SequenceHeader s;
        s.max_b_frames = 2;
        std::vector<InterPlan> plans;
        auto anchor = [&](int i) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = 10;
            p.header.mvmode = i % 2 ? MVMODE_MIXED : MVMODE_1MV;
            p.header.mvtab = static_cast<std::uint32_t>(i % 4);
            p.options.intra_share = 0.12;
            // Vectors that the co-located pull-back of the B pictures leaves
            // as they are (see the stream with pulled-back vectors).
            p.edit = [](InterPicture& q) { q.max_vector = 32; };
            p.options.escape_mv_share = 0;
            plans.push_back(p);
        };
        auto b = [&](int i, std::uint32_t fraction) {
            InterPlan p;
            p.header.kind = PictureKind::B;
            p.header.pqindex = 12;
            p.header.bfraction = fraction;
            p.header.bmvmode = static_cast<std::uint32_t>(i % 3 != 2);
            p.header.mvtab = static_cast<std::uint32_t>((i + 1) % 4);
            p.header.cbptab = static_cast<std::uint32_t>(i % 4);
            std::vector<std::uint8_t> bits;
            for (int k = 0; k < 99; ++k) bits.push_back(static_cast<std::uint8_t>(((k * 5 + i) % 4) == 0));
            p.header.direct = Bitplane{i % 7, 0, bits};
            p.header.skip = Bitplane{(i + 2) % 7, 0, std::vector<std::uint8_t>(bits.rbegin(), bits.rend())};
            if (i % 3 == 0) {
                p.header.direct.mode = 0;
                p.header.skip.mode = 0;
            }
            plans.push_back(p);
        };
        for (int i = 0; i < 6; ++i) {
            anchor(i);
            if (i % 2 == 0) {
                b(i, 1);
                b(i + 1, 2);
            } else {
                b(i, 0);
            }
            if (i == 3) {
                // A BI picture in place of the B picture.
                plans.back().header.kind = PictureKind::BI;
                plans.back().header.pqindex = 12;
            }
        }
        anchor(7);
        add("b_kinds_176x144", s, 176, 144, plans, 3);
    }
    {
        // Variable-size transforms at a quantiser of each class (3, 8 and
        // 20): per macroblock and block (every TTMB, TTBLK and SUBBLKPAT
        // symbol, cycled) and per picture (each TTFRM).
        SequenceHeader s;
        s.variable_size_transform = 1;
        s.extended_mv = 1;
        for (std::uint32_t pq : {3u, 11u, 23u}) {
            std::vector<InterPlan> plans;
            for (int i = 0; i < 10; ++i) {
                InterPlan p;
                p.header.kind = PictureKind::P;
                p.header.pqindex = pq;
                p.header.mvmode = i % 2 ? MVMODE_MIXED : MVMODE_1MV;
                p.header.mvtab = static_cast<std::uint32_t>(i % 4);
                p.header.cbptab = static_cast<std::uint32_t>((i + 1) % 4);
                p.header.transacfrm = static_cast<std::uint32_t>(i % 3);
                p.header.ttmbf = i < 6 ? 0 : 1;
                p.header.ttfrm = static_cast<std::uint32_t>(i % 4);
                p.options.cycle_symbols = true;
                p.options.coded_share = 0.8;
                p.options.skip_share = 0.05;
                plans.push_back(p);
            }
            const std::uint32_t q = pq == 3 ? 3 : (pq == 11 ? 8 : 20);
            add("p_vstransform_q" + std::to_string(q) + "_176x144", s, 176, 144, plans, 10 + pq);
        }
    }
    {
        // Every MVDATA symbol of each MVTAB, in quarter- and half-sample
        // pictures.
        std::vector<InterPlan> plans;
        for (int i = 0; i < 8; ++i) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = 12;
            p.header.mvmode = i < 4 ? MVMODE_1MV : MVMODE_1MV_HALFPEL;
            p.header.mvtab = static_cast<std::uint32_t>(i % 4);
            p.options.cycle_mvdata = true;
            p.options.skip_share = 0;
            plans.push_back(p);
        }
        add("p_mvdata_176x144", main, 176, 144, plans, 20);
    }
    {
        // PQINDEX 1 to 8 with and without HALFQP and TRANSACFRM 0: the High
        // Rate sets.
        std::vector<InterPlan> plans;
        for (std::uint32_t pq = 1; pq <= 8; ++pq) {
            for (std::uint32_t half : {0u, 1u}) {
                InterPlan p;
                p.header.kind = PictureKind::P;
                p.header.pqindex = pq;
                p.header.halfqp = half;
                p.header.transacfrm = 0;
                p.header.mvmode = pq % 2 ? MVMODE_MIXED : MVMODE_1MV;
                p.options.max_level = 40;
                plans.push_back(p);
            }
        }
        add("p_high_rate_176x144", main, 176, 144, plans, 30, 4);
    }
    {
        // Every DQUANT profile: all four edges, two and one edge in each
        // position, every macroblock bilevel and with its own PQDIFF; and
        // DQUANT 2.
        SequenceHeader s;
        s.dquant = 1;
        std::vector<InterPlan> plans;
        auto dq = [&](std::uint32_t profile, std::uint32_t edge, std::uint32_t bilevel, std::uint32_t pqdiff) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = plans.size() % 2 ? 14 : 9;
            p.header.mvmode = MVMODE_MIXED;
            p.header.dquantfrm = 1;
            p.header.dqprofile = profile;
            p.header.dqedge = edge;
            p.header.dqbilevel = bilevel;
            p.header.pqdiff = pqdiff;
            p.header.abspq = 17;
            p.options.max_events = 10;
            plans.push_back(p);
        };
        dq(0, 0, 0, 2);
        for (std::uint32_t e = 0; e < 4; ++e) dq(1, e, 0, e);
        for (std::uint32_t e = 0; e < 4; ++e) dq(2, e, 0, 7);
        dq(3, 0, 1, 3);
        dq(3, 0, 0, 0);
        InterPlan off;
        off.header.kind = PictureKind::P;
        off.header.pqindex = 9;
        off.header.dquantfrm = 0;
        plans.push_back(off);
        add("p_dquant_176x144", s, 176, 144, plans, 40);
        // DQUANT 2: ffmpeg reads PQDIFF and ABSPQ but decodes every
        // macroblock at PQUANT, where the edge macroblocks take ALTPQUANT,
        // and codes the escape-3 level length as without a macroblock
        // quantiser: these pictures give ABSPQ equal to PQUANT, below 8,
        // so that both agree.
        s.dquant = 2;
        std::vector<InterPlan> edges;
        for (std::uint32_t pq : {5u, 7u, 10u}) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = pq;
            p.header.mvmode = MVMODE_MIXED;
            p.header.pqdiff = 7;
            p.header.abspq = static_cast<std::uint32_t>(PictureQuantizer(s, p.header));
            edges.push_back(p);
        }
        add("p_dquant2_176x144", s, 176, 144, edges, 41);
    }
    {
        // Intensity compensation: the identity (LUMSCALE 32), the inversion
        // (LUMSCALE 0), a negative shift (LUMSHIFT 40) and others, in each
        // MV mode.
        std::vector<InterPlan> plans;
        const std::uint32_t pairs[6][2] = {{32, 0}, {0, 0}, {40, 40}, {20, 10}, {63, 63}, {1, 31}};
        for (int i = 0; i < 6; ++i) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = 10;
            p.header.intensity = true;
            p.header.lumscale = pairs[i][0];
            p.header.lumshift = pairs[i][1];
            static constexpr int kModes[4] = {MVMODE_1MV, MVMODE_MIXED, MVMODE_1MV_HALFPEL, MVMODE_1MV_HALFPEL_BILINEAR};
            p.header.mvmode = kModes[i % 4];
            plans.push_back(p);
            InterPlan plain;
            plain.header.kind = PictureKind::P;
            plain.header.pqindex = 10;
            plans.push_back(plain);
        }
        add("p_intensity_176x144", main, 176, 144, plans, 50);
    }
    {
        // Overlap smoothing of intra blocks in P pictures (PQUANT 9 and
        // above), one-vector intra macroblocks and intra blocks of
        // four-vector ones.
        SequenceHeader s;
        s.overlap = 1;
        std::vector<InterPlan> plans;
        for (std::uint32_t pq : {12u, 9u, 8u, 20u, 31u, 13u}) {
            InterPlan p;
            p.header.kind = PictureKind::P;
            p.header.pqindex = pq;
            p.header.mvmode = MVMODE_MIXED;
            p.options.intra_share = 0.35;
            plans.push_back(p);
        }
        add("p_overlap_176x144", s, 176, 144, plans, 60, 12);
    }
    {
        // LOOPFILTER 1: ffmpeg deblocks, the design's WMV3 in-loop filter is
        // the do-nothing operation; the tests measure the drift.
        SequenceHeader s;
        s.loop_filter = 1;
        s.max_b_frames = 1;
        std::vector<InterPlan> plans;
        for (int i = 0; i < 12; ++i) {
            InterPlan p;
            p.header.kind = i % 2 ? PictureKind::B : PictureKind::P;
            p.header.pqindex = 10 + static_cast<std::uint32_t>(i % 3) * 6;
            p.header.mvmode = i % 4 ? MVMODE_1MV : MVMODE_MIXED;
            p.header.direct.mode = 0;
            p.header.skip.mode = 0;
            if (p.header.kind == PictureKind::P) p.edit = [](InterPicture& q) { q.max_vector = 32; };
            plans.push_back(p);
        }
        // A P picture ends the stream so that the last B picture is shown.
        InterPlan last;
        last.header.kind = PictureKind::P;
        last.header.pqindex = 10;
        plans.push_back(last);
        add("p_loopfilter_176x144", s, 176, 144, plans, 70);
    }
    {
        // RANGEREDFRM on P and intra pictures, each reduced P picture after
        // a full-range one and followed by an intra picture (2 a reduced
        // intra picture, 3 a full-range one).
        SequenceHeader s;
        s.range_reduction = 1;
        std::vector<InterPlan> plans;
        for (std::uint32_t rr : {0u, 1u, 2u, 0u, 0u, 1u, 3u, 0u, 1u}) {
            InterPlan p;
            p.header.kind = rr >= 2 ? PictureKind::I : PictureKind::P;
            p.header.rangeredfrm = rr == 2 || rr == 1 ? 1 : 0;
            // ffmpeg expands the intra blocks of a reduced P picture and
            // not the rest: those pictures have none.
            if (rr == 1) p.options.intra_share = 0;
            p.header.pqindex = 10;
            plans.push_back(p);
        }
        add("p_range_reduced_176x144", s, 176, 144, plans, 4);
    }
    return out;
}

}  // namespace wmvtest
