#include "wmv/support/gop_stream.h"

#include "wmv/support/pb_fixtures.h"

namespace wmvtest {

Bytes WriteGopStream(int width, int height, int pictures, std::uint32_t seed) {
    SequenceHeader s;
    s.max_b_frames = 1;
    RandomInterOptions light;
    light.skip_share = 0.55;
    light.coded_share = 0.2;
    light.intra_share = 0.01;
    light.escape_mv_share = 0;
    light.max_mv = 12;
    light.max_events = 3;
    light.max_level = 6;
    // A zero differential with nothing after it would read as a skipped
    // macroblock: the random macroblocks may leave one in a B picture.
    const auto noZeroDifferential = [](InterPicture& q) {
        for (InterMacroblock& mb : q.mbs)
            for (MvData& m : mb.mv)
                if (!m.more && !m.intra && !m.escape && m.dx == 0 && m.dy == 0) m.dx = 1;
    };
    std::vector<InterPlan> plans;
    for (int n = 1; n < pictures; ++n) {
        const int k = n % kGopLength;
        InterPlan p;
        p.options = light;
        p.header.pqindex = 12;
        if (k == 0) {
            p.header.kind = PictureKind::I;
        } else if (k % 2 == 1) {
            // Each B picture follows the two anchors it lies between.
            p.header.kind = PictureKind::P;
            p.header.mvmode = MVMODE_1MV;
            p.header.mvtab = static_cast<std::uint32_t>(n % 4);
            p.header.cbptab = static_cast<std::uint32_t>(n % 4);
            // Vectors the co-located pull-back of the B pictures keeps.
            p.edit = [noZeroDifferential](InterPicture& q) {
                q.max_vector = 32;
                noZeroDifferential(q);
            };
        } else {
            p.header.kind = PictureKind::B;
            p.header.bfraction = 0;  // one half
            p.header.mvtab = static_cast<std::uint32_t>(n % 4);
            p.header.cbptab = static_cast<std::uint32_t>((n + 1) % 4);
            p.edit = noZeroDifferential;
        }
        plans.push_back(p);
    }
    return WriteStreamOf(s, width, height, plans, seed);
}

}  // namespace wmvtest
