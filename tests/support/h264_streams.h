// Hand-made H.264 Annex-B streams for the tests: sequence parameter sets,
// SEI messages and slice headers written bit by bit after ITU-T H.264 7.3,
// with emulation prevention.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/builders.h"

namespace testsupport::h264 {

inline BitWriter& Ue(BitWriter& w, std::uint64_t v) {
    const std::uint64_t code = v + 1;
    int bits = 0;
    while ((code >> bits) > 1) ++bits;
    w.put(0, bits);
    return w.put(code, bits + 1);
}

inline BitWriter& Se(BitWriter& w, std::int64_t v) { return Ue(w, v > 0 ? 2 * v - 1 : -2 * v); }

struct Hrd {
    std::uint32_t bitRateScale = 0;
    std::vector<std::uint32_t> bitRateValueMinus1 = {999};
    std::uint32_t cpbRemovalDelayLengthMinus1 = 23;
    std::uint32_t dpbOutputDelayLengthMinus1 = 23;
};

// The fields of a sequence parameter set that the tests vary.
struct Sps {
    std::uint32_t profile = 100;
    std::uint32_t constraints = 0;  // four bits
    std::uint32_t reserved = 0;     // four bits
    std::uint32_t level = 30;
    std::uint32_t chromaFormat = 1;
    bool scalingMatrix = false;
    std::vector<std::int32_t> scalingDeltas;  // list 0; the other lists absent
    std::uint32_t log2MaxFrameNumMinus4 = 0;
    std::uint32_t pocType = 0;
    std::uint32_t widthMbsMinus1 = 39;  // 640
    std::uint32_t heightUnitsMinus1 = 29;
    bool frameMbsOnly = true;
    bool direct8x8 = true;
    bool vui = true;
    std::uint32_t aspectIdc = 0;  // 0: no aspect information
    bool timing = true;
    std::uint32_t numUnitsInTick = 1;
    std::uint32_t timeScale = 50;
    bool fixedFrameRate = true;
    bool nalHrd = false;
    bool lowDelay = false;
    Hrd hrd;
    bool picStructPresent = false;
    // > 0: pic_width_in_mbs_minus1 as a code of that many leading zeros,
    // 2^n - 1 + widthMbsMinus1 (in 32 bits: widthMbsMinus1 - 1).
    int widthLeadingZeros = 0;
};

inline Bytes Rbsp(const Sps& s) {
    BitWriter w;
    w.put(s.profile, 8).put(s.constraints, 4).put(s.reserved, 4).put(s.level, 8);
    Ue(w, 0);
    if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 144) {
        Ue(w, s.chromaFormat);
        if (s.chromaFormat == 3) w.put(0, 1);
        Ue(w, 0);
        Ue(w, 0);
        w.put(0, 1);
        w.put(s.scalingMatrix, 1);
        if (s.scalingMatrix) {
            w.put(1, 1);
            for (const std::int32_t d : s.scalingDeltas) Se(w, d);
            for (int i = 1; i < 8; ++i) w.put(0, 1);
        }
    }
    Ue(w, s.log2MaxFrameNumMinus4);
    Ue(w, s.pocType);
    if (s.pocType == 0) Ue(w, 0);
    Ue(w, 1);     // num_ref_frames
    w.put(0, 1);  // gaps
    if (s.widthLeadingZeros > 0)
        w.put(0, s.widthLeadingZeros).put(1, 1).put(s.widthMbsMinus1, s.widthLeadingZeros);
    else
        Ue(w, s.widthMbsMinus1);
    Ue(w, s.heightUnitsMinus1);
    w.put(s.frameMbsOnly, 1);
    if (!s.frameMbsOnly) w.put(0, 1);
    w.put(s.direct8x8, 1);
    w.put(0, 1);  // no cropping
    w.put(s.vui, 1);
    if (s.vui) {
        w.put(s.aspectIdc != 0, 1);
        if (s.aspectIdc != 0) {
            w.put(s.aspectIdc, 8);
            if (s.aspectIdc == 255) w.put(3, 16).put(2, 16);
        }
        w.put(0, 1).put(0, 1).put(0, 1);  // overscan, video signal, chroma location
        w.put(s.timing, 1);
        if (s.timing) w.put(s.numUnitsInTick, 32).put(s.timeScale, 32).put(s.fixedFrameRate, 1);
        w.put(s.nalHrd, 1);
        if (s.nalHrd) {
            Ue(w, s.hrd.bitRateValueMinus1.size() - 1);
            w.put(s.hrd.bitRateScale, 4).put(4, 4);
            for (const std::uint32_t v : s.hrd.bitRateValueMinus1) {
                Ue(w, v);
                Ue(w, 1000);
                w.put(0, 1);
            }
            w.put(23, 5)
                .put(s.hrd.cpbRemovalDelayLengthMinus1, 5)
                .put(s.hrd.dpbOutputDelayLengthMinus1, 5)
                .put(24, 5);
        }
        w.put(0, 1);  // no VCL HRD
        if (s.nalHrd) w.put(s.lowDelay, 1);
        w.put(s.picStructPresent, 1);
        w.put(0, 1);  // no bitstream restriction
    }
    w.put(1, 1).align();
    return w.build();
}

// A NAL unit: start code, header, the payload with emulation prevention.
inline Bytes Nal(std::uint8_t header, const Bytes& rbsp) {
    Builder b;
    b.bytes({0, 0, 0, 1, header});
    int zeros = 0;
    for (const std::uint8_t v : rbsp) {
        if (zeros >= 2 && v <= 3) {
            b.u8(3);
            zeros = 0;
        }
        b.u8(v);
        zeros = v == 0 ? zeros + 1 : 0;
    }
    return b.build();
}

inline Bytes SpsNal(const Sps& s) { return Nal(0x67, Rbsp(s)); }

// An SEI NAL of the given messages (type, payload bytes).
inline Bytes SeiNal(const std::vector<std::pair<int, Bytes>>& messages) {
    Builder b;
    for (const auto& [type, payload] : messages) {
        b.u8(static_cast<std::uint32_t>(type)).u8(static_cast<std::uint32_t>(payload.size())).bytes(payload);
    }
    b.u8(0x80);
    return Nal(0x06, b.build());
}

// pic_timing with HRD delays of the given lengths (0: none) and a
// pic_struct.
inline Bytes PicTiming(int delayBits, int picStruct) {
    BitWriter w;
    if (delayBits) w.put(0, delayBits).put(0, delayBits);
    w.put(static_cast<std::uint64_t>(picStruct), 4).put(0, 3).align();
    return w.build();
}

// A slice NAL whose header is read within its first payload byte when the
// frame number is 4 bits: first_mb_in_slice 0 (or another), slice_type 0,
// pps 0, frame_num, and field_pic_flag for a field-coded stream.
inline Bytes SliceNal(std::uint32_t firstMb = 0, int fieldPic = -1, std::size_t tail = 8) {
    BitWriter w;
    Ue(w, firstMb);
    Ue(w, 0);
    Ue(w, 0);
    w.put(0, 4);
    if (fieldPic >= 0) w.put(static_cast<std::uint64_t>(fieldPic), 1);
    w.put(1, 1).align();
    Bytes rbsp = w.build();
    rbsp.insert(rbsp.end(), tail, 0x55);
    return Nal(0x65, rbsp);
}

}  // namespace testsupport::h264
