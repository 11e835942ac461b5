// The writer's committed P and B streams, and the plans they are made from.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wmv/support/pb_writer.h"

namespace wmvtest {

// One picture after the stream's first intra picture: its header, the
// random macroblocks' mix, and an edit of the filled picture.
struct InterPlan {
    PictureHeader header;
    RandomInterOptions options = {};
    std::function<void(InterPicture&)> edit;
};

// The RCV stream: an intra picture at `key_pqindex`, then the plans'
// pictures (intra plans give intra pictures with coefficients).
Bytes WriteStreamOf(const SequenceHeader& s, int w, int h, const std::vector<InterPlan>& plans, std::uint32_t seed,
                    std::uint32_t key_pqindex = 12);

std::vector<NamedStream> PbFixtureStreams();

}  // namespace wmvtest
