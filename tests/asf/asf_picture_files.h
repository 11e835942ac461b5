// Generated WMV files whose information reads but whose frame grab is
// refused: a protected file (a content encryption object of type "DRM")
// and a WMV2 file whose key frame sets the X8 bit, beside the same WMV1
// file unprotected, which gives a picture.
#pragma once

#include "asf_stream_builder.h"
#include "wmv/support/avi_frames.h"

namespace asftest {

// ffmpeg's WMV1 key frame at 176 x 144 and two of its P pictures, one
// object a packet, 40 ms apart.
inline GenFile Wmv1KeyFrameFile() {
    const auto avi =
        wmvtest::ReadAviVideo(testsupport::ReadFile(testsupport::DataDir() / "wmv" / "ff_wmv1_q31_176x144.avi"));
    GenFile f;
    f.streams = {VideoStream(2, Pic("WMV1"))};
    f.props.packetSize = 4096;
    f.props.playDuration = 3200 * 10000ull;
    for (std::size_t k = 0; avi && k < 3; ++k) {
        GenPayload p = Whole(2, 100 + 40 * static_cast<std::uint32_t>(k), 0, k == 0);
        p.data = avi->frames[k];
        p.objectSize = static_cast<std::uint32_t>(p.data.size());
        f.packets.push_back({{p}});
    }
    return f;
}

inline Bytes ProtectedWmvFile() {
    GenFile f = Wmv1KeyFrameFile();
    f.headerObjects = {ContentEncryption("DRM")};
    return f.Build();
}

// The extended header allows X8 pictures; the key frame's header sets the
// X8 bit (its layer's code-length families are in no public standard).
inline Bytes X8KeyFrameFile() {
    GenFile f;
    f.streams = {VideoStream(2, Pic("WMV2", {0xC8, 0xC3, 0xB4, 0x80}))};
    f.props.playDuration = 3200 * 10000ull;
    GenPayload p = Whole(2, 100, 0, true);
    p.data = {0x00, 0x45, 0xFF, 0xFE};  // I, quantiser 8, X8, no weighting
    p.objectSize = 4;
    f.packets.push_back({{p}});
    return f.Build();
}

}  // namespace asftest
