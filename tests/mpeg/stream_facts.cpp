/*
 * Scans a whole file held in memory for 00 00 01 start codes, or in 188-byte steps for transport
 * packets, and reads fields at fixed offsets from each hit. The functions share no state, so they
 * can be called in any order. Each scan stops early enough to keep those offsets inside the
 * vector, so a header too close to the end goes unseen. PackYuy2 instead interleaves planes that
 * are already decoded.
 */
#include "mpeg/stream_facts.h"

namespace mpegtest {

PackValues ReadPackValues(const std::vector<std::uint8_t>& f) {
    PackValues v;
    std::vector<std::size_t> packs;
    for (std::size_t i = 0; i + 14 < f.size(); ++i) {
        if (f[i] || f[i + 1] || f[i + 2] != 1) continue;
        if (f[i + 3] == 0xBA) {
            packs.push_back(i);
            if (packs.size() == 1) {
                const bool mpeg1 = (f[i + 4] & 0xF0) == 0x20;
                // The 22-bit rate ends one bit above the end of its three bytes in MPEG-1 and two
                // bits above in MPEG-2, hence the different shifts below.
                const std::size_t at = i + (mpeg1 ? 9 : 10);
                const std::uint32_t bits = (f[at] << 16) | (f[at + 1] << 8) | f[at + 2];
                v.muxRate = ((mpeg1 ? bits >> 1 : bits >> 2) & 0x3FFFFF) * 400;
            }
        } else if (f[i + 3] == 0xBB && !v.rateBound) {
            v.rateBound = ((((f[i + 6] << 16) | (f[i + 7] << 8) | f[i + 8]) >> 1) & 0x3FFFFF) * 400;
        }
        // A system header after the second pack is therefore not read.
        if (packs.size() == 2) break;
    }
    if (packs.size() == 2) v.packSize = static_cast<std::uint32_t>(packs[1] - packs[0]);
    return v;
}

std::vector<std::int64_t> PatPackets(const std::vector<std::uint8_t>& f) {
    std::vector<std::int64_t> pats;
    for (std::size_t i = 0; i + 188 <= f.size(); i += 188)
        if (f[i] == 0x47 && (f[i + 1] & 0x1F) == 0 && f[i + 2] == 0) pats.push_back(static_cast<std::int64_t>(i / 188));
    return pats;
}

std::uint32_t SequenceBitRateUnits(const std::vector<std::uint8_t>& f) {
    std::uint32_t units = 0;
    bool header = false;
    for (std::size_t i = 0; i + 11 <= f.size(); ++i) {
        if (f[i] || f[i + 1] || f[i + 2] != 1) continue;
        if (f[i + 3] == 0xB3 && !header) {
            header = true;
            units = (f[i + 8] << 10) | (f[i + 9] << 2) | (f[i + 10] >> 6);
        } else if (header && f[i + 3] == 0xB5 && (f[i + 4] >> 4) == 1) {
            const std::uint32_t v = (f[i + 4] << 24) | (f[i + 5] << 16) | (f[i + 6] << 8) | f[i + 7];
            // The extension's 12 bits sit above one marker bit; an extension value of 1 adds
            // 262144 units.
            return units | ((v >> 1) & 0xFFF) << 18;
        } else if (header && f[i + 3] == 0) {
            break;
        }
    }
    return units;
}

std::vector<std::int64_t> IPictureOffsets(const std::vector<std::uint8_t>& f) {
    std::vector<std::int64_t> at;
    for (std::size_t i = 0; i + 6 < f.size(); ++i)
        if (!f[i] && !f[i + 1] && f[i + 2] == 1 && f[i + 3] == 0 && ((f[i + 5] >> 3) & 7) == 1)
            at.push_back(static_cast<std::int64_t>(i));
    return at;
}

std::vector<std::uint8_t> PackYuy2(const Picture& p, int w, int h, int format) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // In format 1 rows 6 and 7 both read chroma row 3.
            const int cy = format == 1 ? y / 2 : y;
            out[(static_cast<std::size_t>(y) * w + x) * 2] = p.y[y * p.width + x];
            out[(static_cast<std::size_t>(y) * w + x) * 2 + 1] = (x & 1 ? p.cr : p.cb)[cy * p.chromaWidth + x / 2];
        }
    return out;
}

}  // namespace mpegtest
