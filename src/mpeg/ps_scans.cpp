// Questions about a whole program stream, each answered once: video
// present, audio stream count, rates, pack size and flags, and the first
// and last time stamps.
#include <algorithm>

#include "base/exceptions.h"
#include "mpeg/system_parser.h"

namespace {

// Puts the read position back where it was on every way out.
class PositionKeeper {
public:
    // The position is taken here, so the keeper must be declared before the scan's first SeekTo.
    explicit PositionKeeper(MPEGSystemParser* p) : p_(p), at_(p->Tell()) {}
    ~PositionKeeper() {
        try {
            // An exception leaving a destructor would end the program, so a seek that throws is
            // swallowed.
            p_->SeekTo(at_);
        } catch (const EMyError&) {
        }
    }

private:
    MPEGSystemParser* p_;
    std::int64_t at_;
};

}  // namespace

// Only a found video stream is remembered; after a negative answer or an exception the next call
// scans again. The result is S_OK either way.
HRESULT MPEGSystemParser::HasVideo(int* flag) {
    if (!hasVideoCache_) {
        PositionKeeper keep(this);
        try {
            SeekTo(0);
            if (NextVideoPayload() == 1) hasVideoCache_ = 1;
        } catch (const EMyError&) {
        }
    }
    if (flag) *flag = hasVideoCache_;
    return S_OK;
}

HRESULT MPEGSystemParser::CountAudioStreams(int* count) {
    if (audioCountCache_) {
        if (count) *count = audioCountCache_;
        return S_OK;
    }
    PositionKeeper keep(this);
    int found = 0;
    try {
        SeekTo(0);
        skipAudio_ = 0;
        for (int i = 0; i < 30; ++i) {
            int kind = 0;
            // A packet that fails still uses up one of the 30 tries, so the loop stays bounded at
            // the end of the stream.
            if (NextPacket() != 1 || FAILED(GetPacketKind(&kind))) continue;
            if (ParseAudioPESHeader(kind, nullptr, nullptr, nullptr) != 1) continue;
            const int id = currentStreamId_;
            // The search covers only the ids found in this scan, so entries left by an earlier one
            // do not count. A ninth id is dropped.
            if (std::find(audioStreamIds_, audioStreamIds_ + found, id) == audioStreamIds_ + found && found < 8)
                audioStreamIds_[found++] = id;
        }
    } catch (const EMyError&) {
        // The partial count is handed out but not cached, so the next call starts over.
        if (count) *count = found;
        return E_FAIL;
    }
    audioCountCache_ = found;
    skipAudio_ = 1;
    if (count) *count = found;
    return S_OK;
}

HRESULT MPEGSystemParser::GetMuxRateAndRateBound(std::uint32_t* muxRate, std::uint32_t* rateBound) {
    if (systemType_ == kTransportStream) {
        if (muxRate) *muxRate = 0;
        if (rateBound) *rateBound = 0;
        return S_OK;
    }
    if (muxRate_ == 0xFFFFFFFF || rateBound_ == 0xFFFFFFFF) {
        PositionKeeper keep(this);
        try {
            SeekTo(0);
            NextPacket();
        } catch (const EMyError&) {
        }
        // 0xFFFFFFFF means not yet looked for. Storing 0 for a rate the first packet did not give
        // keeps later calls from scanning again.
        if (muxRate_ == 0xFFFFFFFF) muxRate_ = 0;
        if (rateBound_ == 0xFFFFFFFF) rateBound_ = 0;
    }
    if (muxRate) *muxRate = muxRate_;
    if (rateBound) *rateBound = rateBound_;
    return S_OK;
}

// A 32-bit window moves on one byte at a time, so the code is found at any alignment. The only
// ways out are a match and an exception from a read.
void MPEGSystemParser::SkipToPackStart() {
    std::uint32_t last = RawRead32();
    while (last != 0x000001BA) last = (last << 8) | ReadByte();
}

HRESULT MPEGSystemParser::GetPackInfo(std::uint8_t* fixedFlag, std::uint32_t* packSize,
                                      std::uint8_t* scrContinuity, std::uint8_t* rdi) {
    if (packSize_ == 0) {
        PositionKeeper keep(this);
        try {
            SeekTo(0);
            SkipToPackStart();
            const std::int64_t first = Tell();
            SkipToPackStart();
            // Both positions lie just past a pack start code, so their difference is the distance
            // from one pack to the next.
            packSize_ = static_cast<std::uint32_t>(std::min<std::int64_t>(Tell() - first, 0xFFFFFFFF));
        } catch (const EMyError&) {
            packSize_ = 0;
        }
    }
    if (fixedFlag) *fixedFlag = fixedFlag_;
    if (packSize) *packSize = packSize_;
    if (scrContinuity) *scrContinuity = scrContinuity_;
    if (rdi) *rdi = rdi_;
    return S_OK;
}

// Returns the first time stamp from start on, or 0 for none, so a real stamp of 0 looks like none.
// GetLastTimestamp relies on packetStart_ and pesPacketLength_ still describing the packet that
// gave the stamp.
std::int64_t MPEGSystemParser::ScanTimestamp(std::int64_t start, std::int64_t limit) {
    try {
        SeekTo(start);
        for (;;) {
            if (NextPacket() < 0) return 0;
            const std::int64_t packet = packetStart_;
            const int length = pesPacketLength_;
            if (packet + 6 > limit) return 0;
            SeekTo(packet + 6);
            int b = ReadByte();
            int first = -1;
            // Leading bits 10 mark an MPEG-2 header: a flags byte whose top bit announces the
            // stamp, then the header length, then the stamp. Otherwise it is an MPEG-1 header with
            // stuffing and an optional two-byte buffer size.
            if ((b & 0xC0) == 0x80) {
                if (ReadByte() & 0x80) {
                    ReadByte();
                    first = ReadByte();
                }
            } else {
                while (b >= 0x80) b = ReadByte();
                if ((b & 0xC0) == 0x40) {
                    ReadByte();
                    b = ReadByte();
                }
                if ((b & 0xE0) == 0x20) first = b;
            }
            if (first >= 0) {
                // The 33 bits come in pieces of 3, 8, 7, 8 and 7 with marker bits between. Bytes
                // 21 00 05 BF 21 (hex) give 703 * 128 + 16 = 90000, one second.
                std::int64_t t = (first >> 1) & 7;
                t = (t << 8) | ReadByte();
                t = (t << 7) | (ReadByte() >> 1);
                t = (t << 8) | ReadByte();
                t = (t << 7) | (ReadByte() >> 1);
                return t;
            }
            SeekTo(packet + 6 + length);
        }
    } catch (const EMyError&) {
        return 0;
    }
}

std::int64_t MPEGSystemParser::GetFirstTimestamp() { return ScanTimestamp(0, size_); }

std::int64_t MPEGSystemParser::GetLastTimestamp() {
    if (size_ <= 0) return 0;
    std::int64_t best = 0, limit = size_;
    std::int64_t windowStart = std::max<std::int64_t>(size_ - kBlockSize, 0);
    int tries = 10;
    std::int64_t from = windowStart;
    while (limit > 0) {
        const std::int64_t t = ScanTimestamp(from, limit);
        if (t != 0) {
            // Every stamp of the window counts: B pictures carry smaller
            // stamps than the picture before them, so a decrease is no end.
            best = std::max(best, t);
            // At least one byte of progress, or a packet of length 0 would be found for ever.
            from = packetStart_ + std::max(pesPacketLength_, 1);
            continue;
        }
        // A window without any stamp sends the search one block further back, through eleven
        // windows at the most.
        if (best != 0 || tries-- <= 0) break;
        limit = windowStart;
        windowStart = std::max<std::int64_t>(windowStart - kBlockSize, 0);
        from = windowStart;
    }
    return best;
}
