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

// The long 720 x 576 streams (LOOPFILTER 0, max_b_frames 2): 300 pictures,
// an intra picture first, then anchors with two B pictures before each in
// display order, and five P pictures at the end; with key_interval 12 every
// twelfth picture in display order is an intra picture. Made by the tests,
// never committed: their bytes are pinned by a hash and ffmpeg's decode by a
// framemd5 list.
struct LongStream {
    std::string name;
    int key_interval;
};
std::vector<LongStream> LongStreams();

// A 176 x 144 stream with RESPIC 0 to 3 (ffmpeg does not apply
// multiresolution: the tests evaluate the Parts' filters themselves).
Bytes WriteMultiresStream();
Bytes WriteLongStream(int key_interval);

}  // namespace wmvtest
