// The tests' own reading of a raw MPEG-4 visual stream, independent of the
// decoder: the layer's time resolution and fixed rate, every GOV time code
// and every VOP's coding type and time increment in file order, and from
// them the duration and frame rate that the MP4 result derives for a raw
// stream (the last time code plus the seconds its VOP times pass, and the
// VOP count over that duration).
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

struct Mpeg4StreamFacts {
    int resolution = 0;
    bool fixedRate = false;
    int fixedIncrement = 0;
    int aspect = 0;
    struct Vop {
        int type;       // 0 I, 1 P, 2 B, 3 S
        int increment;  // vop_time_increment
        int h, m, s;    // the time code of the GOV in force (0 before any)
    };
    std::vector<Vop> vops;
    int govs = 0;
    int lastH = 0, lastM = 0, lastS = 0;

    // The seconds of a scan over every VOP: each time code counts from 0,
    // a VOP time seen below 0.2 and then above 0.8 of a second adds one,
    // and a time code that differs in its minutes or seconds starts the
    // count again; the sum applies when the last time code is not 0.
    std::int64_t ScannedSeconds() const {
        int codeM = 0, codeS = 0;
        std::int64_t counted = 0;
        bool low = false;
        for (const Vop& v : vops) {
            if (v.s != codeS || v.m != codeM) {
                counted = 0;
                codeS = v.s;
                codeM = v.m;
            }
            const double f = static_cast<double>(v.increment) / resolution;
            if (f < 0.2) {
                low = true;
            } else if (f > 0.8 && low) {
                ++counted;
                low = false;
            }
        }
        const std::int64_t t = (std::int64_t{lastH} * 60 + lastM) * 60 + lastS;
        return t >= 1 ? t + counted : t;
    }

    // The duration (100-ns units) and rate the MP4 result derives for the
    // stream: from the time codes, the rate then re-estimated from the VOP
    // count without a fixed rate; without time codes, the duration from
    // the VOP count at the layer's rate (the fixed one, else 15 at this
    // resolution). The walks read the whole file, so the position they
    // reach is its size and size / position is 1.
    struct Figures {
        double duration, fps;
    };
    Figures Derived() const {
        const double layerRate = fixedRate && fixedIncrement > 0 ? resolution / fixedIncrement : 15.0;
        const double n = static_cast<double>(vops.size());
        Figures f{static_cast<double>(ScannedSeconds()) * 1e7, layerRate};
        if (f.duration != 0 && !fixedRate) f.fps = n * 1e7 / f.duration;
        if (f.duration == 0) f.duration = static_cast<double>(static_cast<std::int64_t>(1e7 * n / f.fps));
        return f;
    }
};

class FactsBits {
public:
    FactsBits(const std::vector<std::uint8_t>& b, std::size_t at) : b_(b), bit_(at * 8) {}
    std::uint32_t Get(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            const std::size_t byte = bit_ / 8;
            const int bit = byte < b_.size() ? (b_[byte] >> (7 - bit_ % 8)) & 1 : 0;
            v = v << 1 | static_cast<std::uint32_t>(bit);
        }
        return v;
    }

private:
    const std::vector<std::uint8_t>& b_;
    std::size_t bit_;
};

inline int TimeIncrementWidth(int resolution) {
    int n = 1;
    while (n < 16 && (1 << n) < resolution) ++n;
    return n;
}

// Reads the first video object layer and then every GOV and VOP header.
inline Mpeg4StreamFacts ReadMpeg4StreamFacts(const std::vector<std::uint8_t>& b) {
    Mpeg4StreamFacts f;
    bool haveVol = false;
    for (std::size_t i = 0; i + 4 < b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
        const std::uint8_t code = b[i + 3];
        FactsBits r(b, i + 4);
        if (code >= 0x20 && code <= 0x2F && !haveVol) {
            r.Get(1);
            r.Get(8);
            if (r.Get(1)) r.Get(7);
            f.aspect = static_cast<int>(r.Get(4));
            if (f.aspect == 15) r.Get(16);
            if (r.Get(1)) {
                r.Get(3);
                if (r.Get(1)) r.Get(79);
            }
            r.Get(2);  // rectangular
            r.Get(1);
            f.resolution = static_cast<int>(r.Get(16));
            r.Get(1);
            f.fixedRate = r.Get(1) != 0;
            if (f.fixedRate) f.fixedIncrement = static_cast<int>(r.Get(TimeIncrementWidth(f.resolution)));
            haveVol = true;
        } else if (code == 0xB3) {
            f.lastH = static_cast<int>(r.Get(5));
            f.lastM = static_cast<int>(r.Get(6));
            r.Get(1);
            f.lastS = static_cast<int>(r.Get(6));
            ++f.govs;
        } else if (code == 0xB6 && haveVol) {
            Mpeg4StreamFacts::Vop v{};
            v.type = static_cast<int>(r.Get(2));
            while (r.Get(1)) {
            }
            r.Get(1);
            v.increment = static_cast<int>(r.Get(TimeIncrementWidth(f.resolution)));
            v.h = f.lastH;
            v.m = f.lastM;
            v.s = f.lastS;
            f.vops.push_back(v);
        }
    }
    return f;
}

}  // namespace testsupport
