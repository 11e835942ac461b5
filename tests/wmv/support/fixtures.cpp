// The writer streams committed under tests/data/wmv/: flat intra pictures
// and all-skipped P and B pictures across the header variants, and intra
// pictures with coefficients, written with the decoder's own code tables.
#include <stdexcept>

#include "wmv/support/memory_input.h"
#include "wmv/support/pb_fixtures.h"
#include "wmv/support/wmv3_writer.h"

namespace wmvtest {

namespace {

NamedStream Make(const std::string& name, const SequenceHeader& s, int w, int h,
                 const std::vector<PictureHeader>& pictures, std::uint32_t fps = 25) {
    std::vector<RcvFrame> frames;
    for (const PictureHeader& p : pictures) frames.push_back({WritePicture(s, p, w, h), p.kind == PictureKind::I});
    return NamedStream{name, w, h, WriteRcv(w, h, WriteSequenceHeader(s), frames, fps)};
}

PictureHeader Intra(std::uint32_t pqindex) {
    PictureHeader p;
    p.kind = PictureKind::I;
    p.pqindex = pqindex;
    return p;
}

Bitplane AllOnes(int mode, std::uint32_t invert, int count) {
    return Bitplane{mode, invert, std::vector<std::uint8_t>(static_cast<std::size_t>(count), 1)};
}

PictureHeader Skipped(PictureKind kind, std::uint32_t pqindex, int mode, std::uint32_t invert, int count) {
    PictureHeader p;
    p.kind = kind;
    p.pqindex = pqindex;
    p.skip = AllOnes(mode, invert, count);
    p.direct = AllOnes(mode, invert, count);
    return p;
}

// A plane of mixed bits that changes from picture to picture.
Bitplane Pattern(int mode, std::uint32_t invert, int count, std::uint32_t seed) {
    Bitplane b{mode, invert, {}};
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        b.bits.push_back(static_cast<std::uint8_t>((seed >> 16) & 1));
    }
    return b;
}

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// A decoder's code tables for the writer.
class WriterTables {
public:
    WriterTables() {
        wmv_create_decoder(&d_, &input_, WmvFourcc("WMV3"), 0, 0, 16, 16, 0, nullptr, 0, 0);
        tables_ = TablesOf(*d_);
    }
    ~WriterTables() { wmv_destroy_decoder(d_); }
    WriterTables(const WriterTables&) = delete;
    WriterTables& operator=(const WriterTables&) = delete;
    const CodeTables& tables() const { return tables_; }

private:
    MemoryInput input_;
    WmvDecoder* d_ = nullptr;
    CodeTables tables_;
};

// Random DC differences reach far into the DC tables, now and then through
// the escape code.
RandomIntraOptions CodedOptions() {
    RandomIntraOptions o;
    o.max_dc_symbol = 40;
    o.dc_escape_share = 0.05;
    return o;
}

struct IntraPlan {
    std::uint32_t pqindex;
    std::uint32_t halfqp = 0;
    std::uint32_t pquantizer = 0;
    RandomIntraOptions options = CodedOptions();
    // TRANSACFRM and TRANSACFRM2 0 in every picture (the High Rate sets at
    // PQINDEX 8 and below), instead of cycling through the three indices.
    bool first_tables = false;
};

// Intra pictures with random coefficients; the table choices cycle through
// every TRANSACFRM, TRANSACFRM2 and TRANSDCTAB value.
NamedStream MakeCoded(const std::string& name, const SequenceHeader& s, int w, int h,
                      const std::vector<IntraPlan>& plans, const CodeTables& t, std::uint32_t seed) {
    std::vector<RcvFrame> frames;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        IntraPicture p;
        p.header = Intra(plans[i].pqindex);
        p.header.halfqp = plans[i].pqindex <= 8 ? plans[i].halfqp : 0;
        p.header.pquantizer = plans[i].pquantizer;
        p.header.transacfrm = plans[i].first_tables ? 0 : static_cast<std::uint32_t>(i % 3);
        p.header.transacfrm2 = plans[i].first_tables ? 0 : static_cast<std::uint32_t>((i / 3 + i) % 3);
        p.header.transdctab = static_cast<std::uint32_t>(i & 1);
        p.header.per_mb_ac = s.transtab ? 1 : 0;
        FillRandomMacroblocks(p, s, w, h, t, seed + static_cast<std::uint32_t>(i), plans[i].options);
        frames.push_back({WriteIntraPicture(s, p, w, h, t), true});
    }
    return NamedStream{name, w, h, WriteRcv(w, h, WriteSequenceHeader(s), frames, 25)};
}

// Every run-level code of the picture's luma set (in the luma blocks) and
// chroma set (in the chroma blocks), and an escape-mode-1 event for every
// run and an escape-mode-2 event for every level of each part of the sets,
// packed into blocks in raster order; DC differences 0.
IntraPicture AllCodesPicture(const SequenceHeader& s, std::uint32_t table, int w, int h, const CodeTables& t,
                             std::uint32_t pqindex = 12, std::uint32_t halfqp = 0) {
    IntraPicture p;
    p.header = Intra(pqindex);
    p.header.halfqp = halfqp;
    p.header.transacfrm = table;
    p.header.transacfrm2 = table;
    p.mbs.assign(static_cast<std::size_t>(((w + 15) / 16) * ((h + 15) / 16)), CodedMacroblock{});
    for (int chroma = 0; chroma < 2; ++chroma) {
        const int set_index = BlockSetIndex(s, p, p.mbs[0], chroma ? 4 : 0);
        const WmvRunLevelSet& set = *t.sets[set_index];
        std::vector<CoefEvent> events[2];  // non-final, final
        for (int sym = 0; sym < set.escape_symbol; ++sym) {
            const bool last = sym > set.last_nonfinal_symbol;
            events[last].push_back({set.run_of_symbol[sym], sym % 2 ? -set.level_of_symbol[sym] : set.level_of_symbol[sym], last, 0});
        }
        for (int last = 0; last < 2; ++last) {
            const std::int8_t* max_level = last ? set.max_level_by_run_final : set.max_level_by_run;
            const std::uint8_t* max_run = last ? set.max_run_by_level_final : set.max_run_by_level;
            for (int run = 0; run < 64 && max_level[run] > 0; ++run)
                events[last].push_back({run, max_level[run] + 1, last != 0, 1});
            for (int level = 1; level < 64 && level <= max_level[0]; ++level) {
                const int run = max_run[level] + 1 + (level <= max_level[1] && level % 2 ? 1 : 0);
                if (run < 60) events[last].push_back({run, level, last != 0, 2});
            }
        }
        std::size_t next[2] = {0, 0};
        for (CodedMacroblock& mb : p.mbs) {
            for (int k = chroma ? 4 : 0; k < (chroma ? 6 : 4); ++k) {
                if (next[0] == events[0].size() && next[1] == events[1].size()) break;
                std::vector<CoefEvent>& out = mb.blocks[k].events;
                int position = 1;
                while (next[0] < events[0].size() && position + events[0][next[0]].run < 62) {
                    position += events[0][next[0]].run + 1;
                    out.push_back(events[0][next[0]++]);
                }
                CoefEvent final{0, 1, true, 0};
                if (next[1] < events[1].size() && position + events[1][next[1]].run < 64) final = events[1][next[1]++];
                out.push_back(final);
            }
        }
        if (next[0] != events[0].size() || next[1] != events[1].size()) throw std::logic_error("picture too small");
    }
    p.escape3_level_bits = 8;
    return p;
}

}  // namespace

std::vector<NamedStream> FixtureStreams() {
    std::vector<NamedStream> out;
    const SequenceHeader main;
    // Flat intra pictures: Y = U = V the DC predictor times the DC step.
    out.push_back(Make("i_flat_q12_176x144", main, 176, 144, {Intra(12), Intra(12)}));
    out.push_back(Make("i_flat_q12_170x100", main, 170, 100, {Intra(12)}));
    {
        // The quantiser range, HALFQP, both DC tables, the AC table choices.
        std::vector<PictureHeader> pics;
        for (std::uint32_t q : {1u, 2u, 5u, 8u, 9u, 20u, 31u}) {
            PictureHeader p = Intra(q);
            p.halfqp = q <= 8 ? q & 1 : 0;
            p.transdctab = q & 1;
            p.transacfrm = q % 3;
            p.transacfrm2 = (q + 1) % 3;
            p.buffer_fullness = q * 3;
            pics.push_back(p);
        }
        out.push_back(Make("i_quantizers_16x16", main, 16, 16, pics));
    }
    {
        // The optional elements of intra picture headers.
        SequenceHeader s;
        s.quantizer = 1;  // explicit per picture
        s.extended_mv = 1;
        s.multires = 1;
        s.frame_interp = 1;
        s.range_reduction = 1;
        s.overlap = 1;
        std::vector<PictureHeader> pics;
        for (std::uint32_t i = 0; i < 6; ++i) {
            PictureHeader p = Intra(i < 3 ? 4 + i : 9 + 3 * i);
            p.pquantizer = i & 1;
            p.halfqp = p.pqindex <= 8 ? 1 : 0;
            p.mvrange = i % 4;
            p.interpfrm = (i >> 1) & 1;
            p.frmcnt = i & 3;
            pics.push_back(p);
        }
        out.push_back(Make("i_header_options_16x16", s, 16, 16, pics, 30));
    }
    {
        // P pictures whose macroblocks are all skipped: the skip plane and
        // the MV type plane of mixed pictures in every mode, with and without
        // INVERT, on planes of 3 x 3 (3-wide tiles and a top residue), 4 x 3
        // (2-wide tiles), 5 x 3 (2-wide tiles and a left residue) and 2 x 1
        // macroblocks.
        struct Plan {
            int w, h;
            std::vector<int> modes;
        };
        for (const Plan& plan : {Plan{48, 48, {0, 1, 2, 3, 4, 5, 6}}, Plan{64, 48, {3, 4}}, Plan{80, 48, {3, 4}},
                                 Plan{32, 16, {0, 1, 2, 3, 4, 5, 6}}}) {
            SequenceHeader s;
            s.variable_size_transform = 1;
            const int n = (plan.w / 16) * (plan.h / 16);
            std::vector<PictureHeader> pics{Intra(12)};
            std::uint32_t seed = static_cast<std::uint32_t>(n);
            for (int mode : plan.modes) {
                for (std::uint32_t invert : {0u, 1u}) {
                    PictureHeader p = Skipped(PictureKind::P, invert ? 20 : 6, mode, invert, n);
                    p.mvmode = 0;
                    p.mvtype = Pattern(mode, invert ^ 1, n, seed++);
                    p.mvtab = static_cast<std::uint32_t>(mode) & 3;
                    p.cbptab = static_cast<std::uint32_t>(pics.size()) & 3;
                    p.ttmbf = static_cast<std::uint32_t>(mode) & 1;
                    p.ttfrm = static_cast<std::uint32_t>(pics.size()) & 3;
                    p.transacfrm = static_cast<std::uint32_t>(mode) % 3;
                    p.transdctab = invert;
                    p.frmcnt = static_cast<std::uint32_t>(pics.size()) & 3;
                    pics.push_back(p);
                }
            }
            out.push_back(Make("p_skipped_bitplanes_" + Size(plan.w, plan.h), s, plan.w, plan.h, pics));
        }
    }
    {
        // Every MV mode on both sides of the quantiser 12/13 boundary.
        std::vector<PictureHeader> pics{Intra(12)};
        for (std::uint32_t pq : {15u, 16u}) {
            for (int mvmode : {1, 0, 2, 3}) {
                PictureHeader p = Skipped(PictureKind::P, pq, mvmode == 0 ? 0 : 1, 1, 1);
                p.mvmode = mvmode;
                p.mvtype = Bitplane{0, 0, {1}};
                pics.push_back(p);
            }
        }
        out.push_back(Make("p_mvmodes_16x16", main, 16, 16, pics));
    }
    {
        // DQUANT elements of P pictures.
        SequenceHeader s;
        s.dquant = 1;
        std::vector<PictureHeader> pics{Intra(10)};
        const int n = 4;
        auto dq = [&](std::uint32_t frm, std::uint32_t profile, std::uint32_t edge, std::uint32_t bilevel,
                      std::uint32_t diff) {
            PictureHeader p = Skipped(PictureKind::P, 10, 3, 1, n);
            p.dquantfrm = frm;
            p.dqprofile = profile;
            p.dqedge = edge;
            p.dqbilevel = bilevel;
            p.pqdiff = diff;
            p.abspq = 17;
            pics.push_back(p);
        };
        dq(0, 0, 0, 0, 0);
        dq(1, 0, 0, 0, 2);
        for (std::uint32_t e = 0; e < 4; ++e) dq(1, 1, e, 0, e);
        for (std::uint32_t e = 0; e < 4; ++e) dq(1, 2, e, 0, 4 + e % 3);
        dq(1, 3, 0, 0, 0);
        dq(1, 3, 0, 1, 7);
        out.push_back(Make("p_dquant_32x32", s, 32, 32, pics));
        s.dquant = 2;
        pics.resize(1);
        for (std::uint32_t diff : {0u, 3u, 7u}) {
            PictureHeader p = Skipped(PictureKind::P, 10, 1, 1, n);
            p.pqdiff = diff;
            p.abspq = 25;
            pics.push_back(p);
        }
        out.push_back(Make("p_dquant_edges_32x32", s, 32, 32, pics));
    }
    {
        // Intensity compensation (Main profile) with every following MV mode.
        std::vector<PictureHeader> pics{Intra(12)};
        for (int mvmode : {1, 0, 2, 3}) {
            PictureHeader p = Skipped(PictureKind::P, mvmode & 1 ? 8 : 16, 3, 1, 4);
            p.intensity = true;
            p.mvmode = mvmode;
            if (mvmode == 0) p.mvtype = AllOnes(3, 1, 4);
            p.lumscale = 32 + static_cast<std::uint32_t>(mvmode);
            p.lumshift = 10 * static_cast<std::uint32_t>(mvmode);
            pics.push_back(p);
        }
        out.push_back(Make("p_intensity_32x32", main, 32, 32, pics));
    }
    {
        // B and BI pictures between anchors, two B pictures per anchor gap:
        // all direct and skipped, every B fraction code, the direct and skip
        // planes in every mode.
        SequenceHeader s;
        s.max_b_frames = 2;
        std::vector<PictureHeader> pics{Intra(12)};
        std::vector<std::uint32_t> fractions{0, 1, 2, 3, 4, 5, 6};
        for (std::uint32_t c = 112; c <= 125; ++c) fractions.push_back(c);
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            if (i % 2 == 0) pics.push_back(Skipped(PictureKind::P, 12, 1 + static_cast<int>(i / 2) % 6, 1, 1));
            PictureHeader b = Skipped(PictureKind::B, 12, static_cast<int>(i) % 7, 1, 1);
            b.bfraction = fractions[i];
            b.bmvmode = static_cast<std::uint32_t>(i & 1);
            pics.push_back(b);
            if (i % 6 == 5) {
                PictureHeader bi = Intra(12);
                bi.kind = PictureKind::BI;
                pics.push_back(bi);
            }
        }
        pics.push_back(Skipped(PictureKind::P, 12, 3, 1, 1));
        out.push_back(Make("b_direct_skipped_16x16", s, 16, 16, pics));
    }
    {
        // Range-reduced pictures.
        SequenceHeader s;
        s.range_reduction = 1;
        std::vector<PictureHeader> pics;
        PictureHeader i0 = Intra(12);
        i0.rangeredfrm = 1;
        pics.push_back(i0);
        PictureHeader p = Skipped(PictureKind::P, 12, 1, 1, 1);
        p.rangeredfrm = 1;
        pics.push_back(p);
        p.rangeredfrm = 0;
        pics.push_back(p);
        pics.push_back(Intra(12));
        out.push_back(Make("range_reduced_16x16", s, 16, 16, pics));
    }
    {
        // Intra pictures with coefficients through every escape mode, with
        // and without AC prediction.
        const WriterTables writer;
        const CodeTables& t = writer.tables();
        std::vector<IntraPlan> ladder;
        for (std::uint32_t pq : {9u, 12u, 16u, 20u, 25u, 31u}) ladder.push_back({pq});
        out.push_back(MakeCoded("i_coefs_176x144", main, 176, 144, ladder, t, 100));
        out.push_back(MakeCoded("i_coefs_170x100", main, 170, 100, ladder, t, 200));
        out.push_back(MakeCoded("i_coefs_16x16", main, 16, 16, ladder, t, 300));
        SequenceHeader overlap;
        overlap.overlap = 1;
        std::vector<IntraPlan> around_nine;
        for (std::uint32_t pq : {9u, 11u, 12u, 14u, 18u, 24u, 31u}) around_nine.push_back({pq});
        out.push_back(MakeCoded("i_coefs_overlap_176x144", overlap, 176, 144, around_nine, t, 400));
        out.push_back(MakeCoded("i_coefs_overlap_170x100", overlap, 170, 100, around_nine, t, 500));
        out.push_back(MakeCoded("i_coefs_overlap_16x16", overlap, 16, 16, around_nine, t, 600));
        // The quantiser chosen per picture (PQUANTIZER), and the explicit
        // uniform and non-uniform modes.
        SequenceHeader explicit_q;
        explicit_q.quantizer = 1;
        explicit_q.overlap = 1;
        std::vector<IntraPlan> per_picture;
        for (std::uint32_t pq : {9u, 10u, 15u, 22u, 31u}) per_picture.push_back({pq, 0, pq & 1});
        out.push_back(MakeCoded("i_coefs_explicit_176x144", explicit_q, 176, 144, per_picture, t, 700));
        explicit_q.quantizer = 3;
        out.push_back(MakeCoded("i_coefs_uniform_170x100", explicit_q, 170, 100, per_picture, t, 800));
        explicit_q.quantizer = 2;
        out.push_back(MakeCoded("i_coefs_nonuniform_16x16", explicit_q, 16, 16, per_picture, t, 900));
        // Every code of the six run-level sets, and the escape offsets of
        // every run and level.
        {
            std::vector<RcvFrame> frames;
            for (std::uint32_t table = 0; table < 3; ++table)
                frames.push_back({WriteIntraPicture(main, AllCodesPicture(main, table, 176, 144, t), 176, 144, t), true});
            out.push_back(NamedStream{"i_all_codes_176x144", 176, 144,
                                      WriteRcv(176, 144, WriteSequenceHeader(main), frames, 25)});
        }
        // (Per-macroblock table indices need TRANSTAB, which ffmpeg refuses
        // in WMV3 streams: the tests check them against their model.)
        // Every code of the High Rate sets (TRANSACFRM and TRANSACFRM2 0 at
        // PQINDEX 8 and below), with and without HALFQP.
        {
            std::vector<RcvFrame> frames;
            for (const std::uint32_t pq : {3u, 8u})
                frames.push_back(
                    {WriteIntraPicture(main, AllCodesPicture(main, 0, 176, 144, t, pq, pq == 3 ? 1u : 0u), 176, 144, t),
                     true});
            out.push_back(NamedStream{"i_high_rate_codes_176x144", 176, 144,
                                      WriteRcv(176, 144, WriteSequenceHeader(main), frames, 25)});
        }
        // Every DC difference of the four DC tables, both signs and the
        // escape, from predictors near mid-grey: TRANSDCTAB 0 and 1, at DC
        // step 8 (PQINDEX 3: the symbol is the difference) and 2 (PQINDEX 1:
        // two more bits); the chroma symbols take two pictures.
        {
            std::vector<RcvFrame> frames;
            std::uint32_t seed = 1300;
            for (const std::uint32_t dctab : {0u, 1u}) {
                for (const std::uint32_t pq : {3u, 1u}) {
                    for (const auto& [first, last] : {std::pair{0, 59}, std::pair{60, 118}}) {
                        IntraPicture p;
                        p.header = Intra(pq);
                        p.header.transdctab = dctab;
                        FillEveryDcCode(p, main, 176, 144, first, last, ++seed);
                        frames.push_back({WriteIntraPicture(main, p, 176, 144, t), true});
                    }
                }
            }
            out.push_back(NamedStream{"i_dc_codes_176x144", 176, 144,
                                      WriteRcv(176, 144, WriteSequenceHeader(main), frames, 25)});
        }
        // PQINDEX 1 to 8 with and without HALFQP: the DC steps 2 and 4 with
        // their extra bits and escape widths, and AC levels of the High Rate
        // sets in the even pictures (TRANSACFRM and TRANSACFRM2 0), of the
        // other sets in the odd ones.
        std::vector<IntraPlan> low;
        for (std::uint32_t pq = 1; pq <= 8; ++pq) {
            for (std::uint32_t half : {0u, 1u}) {
                IntraPlan plan{pq, half};
                plan.options.dc_escape_share = 0.1;
                plan.first_tables = half == 0;
                low.push_back(plan);
            }
        }
        out.push_back(MakeCoded("i_dc_steps_176x144", main, 176, 144, low, t, 1100));
        SequenceHeader explicit_low;
        explicit_low.quantizer = 1;
        for (IntraPlan& plan : low) plan.pquantizer = plan.pqindex & 1;
        out.push_back(MakeCoded("i_dc_steps_explicit_16x16", explicit_low, 16, 16, low, t, 1200));
    }
    for (NamedStream& s : PbFixtureStreams()) out.push_back(std::move(s));
    return out;
}

}  // namespace wmvtest
