#include "mpeg/system_parser.h"

#include <algorithm>
#include <cstring>

#include "base/aligned_memory.h"
#include "base/binary_stream.h"
#include "base/exceptions.h"

namespace {

constexpr std::uint8_t kPadding[4] = {0x00, 0x00, 0x01, 0xB7};
constexpr int kTsPacket = 188;

}  // namespace

MPEGSystemParser::MPEGSystemParser(BinaryStream* stream)
    : stream_(stream), block_(new std::uint8_t[kBlockSize]) {
    FillBytes(block_.get(), 0, kBlockSize);
    size_ = stream_ ? std::max<std::int64_t>(stream_->GetSize(), 0) : 0;
}

MPEGSystemParser::~MPEGSystemParser() = default;

// Block reading.

void MPEGSystemParser::ReadBlockAt(std::int64_t position) {
    if (stream_->Seek(position, 0) < 0) throw EMyFileEnd();
    streamPos_ = position;
    const int n = stream_->Read(block_.get(), kBlockSize);
    if (n < 1) throw EMyFileEnd();
    blockOffset_ = position;
    blockLength_ = n;
    streamPos_ = position + n;
    // Zeros to a multiple of 4, then 00 00 01 B7 to the end: every scan for
    // a start code ends before the buffer does.
    std::int64_t i = n;
    for (; i % 4; ++i) block_[i] = 0;
    for (; i < kBlockSize; i += 4) std::memcpy(&block_[i], kPadding, 4);
}

int MPEGSystemParser::Refill() {
    ReadBlockAt(streamPos_);
    rp_ = 0;
    if (packetMode_) payloadEnd_ -= kBlockSize;
    return packetMode_;
}

int MPEGSystemParser::NextByteSlow() {
    while (rp_ >= kBlockSize) {
        // A skip that ran past a full block lands at the same file position
        // in the next one, the file's short last block too; after a short
        // block (its padding passed) reading goes on at the next one's start.
        const bool leftFull = blockLength_ == kBlockSize;
        ReadBlockAt(streamPos_);
        rp_ = leftFull ? rp_ - kBlockSize : 0;
        payloadEnd_ -= kBlockSize;
    }
    return block_[rp_++];
}

std::uint32_t MPEGSystemParser::ReadWord16() {
    const std::uint32_t hi = ReadByte();
    return (hi << 8) | ReadByte();
}

std::uint32_t MPEGSystemParser::RawRead32() {
    if (rp_ >= 0 && rp_ + 4 <= kBlockSize) {
        const std::uint8_t* p = &block_[rp_];
        rp_ += 4;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | ReadByte();
    return v;
}

std::uint32_t MPEGSystemParser::Read32Slow() {
    if (!packetMode_ || rp_ + 4 <= payloadEnd_) return RawRead32();
    // Joins the end of one video payload with the start of the next.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        while (rp_ >= payloadEnd_) {
            if (endCodesGiven_) return EndOfVideo(v, i);
            bool more = false;
            try {
                more = NextVideoPayload() == 1;
            } catch (const EMyFileEnd&) {
            }
            if (!more) return EndOfVideo(v, i);
        }
        v = (v << 8) | ReadByte();
    }
    return v;
}

std::uint32_t MPEGSystemParser::EndOfVideo(std::uint32_t v, int bytes) {
    // After the last video payload the decoder reads sequence end codes, as
    // it does at the padded end of an elementary stream, so that it can
    // finish the last picture; then the end of the data.
    // A word the last payload began ends in 0xFF bytes, which make no
    // start code with what came before.
    if (endCodesGiven_ >= kEndCodes) throw EMyFileEnd();
    ++endCodesGiven_;
    if (bytes == 0) return 0x000001B7;
    for (int i = bytes; i < 4; ++i) v = (v << 8) | 0xFF;
    return v;
}

// Positioning.

std::int64_t MPEGSystemParser::Tell() {
    positionCache_ = blockOffset_ + rp_;
    return positionCache_;
}

bool MPEGSystemParser::SeekTo(std::int64_t position) {
    if (position >= blockOffset_ && position <= blockOffset_ + blockLength_) {
        rp_ = position - blockOffset_;
        return true;
    }
    if (position > blockOffset_) {
        if (position >= size_) return false;
        ReadBlockAt(position);
        rp_ = 0;
        return true;
    }
    if (position < 0) position = 0;
    ReadBlockAt(position);
    rp_ = 0;
    payloadEnd_ = blockLength_;
    return true;
}

void MPEGSystemParser::SeekRaw(std::int64_t offset) {
    if (stream_->Seek(offset, 0) < 0) throw EMyFileEnd();
    streamPos_ = offset;
    endCodesGiven_ = 0;
    payloadEnd_ = kBlockSize;
    Refill();
}

void MPEGSystemParser::SeekToFileOffset(std::int64_t offset) {
    if (stream_->Seek(offset, 0) < 0) throw EMyFileEnd();
    streamPos_ = offset;
    ResetReadPointer(-1);
}

void MPEGSystemParser::ResetReadPointer(std::int64_t n) {
    payloadEnd_ = kBlockSize;
    endCodesGiven_ = 0;
    if (n >= 0) {
        rp_ = n;
        return;
    }
    rp_ = kBlockSize;
    if (packetMode_)
        NextVideoPayload();
    else
        Refill();
}

// System type detection.

int MPEGSystemParser::DetectSystemType(int* systemType) {
    int found = 0;
    if (systemType_ == kUnknown) {
        systemType_ = kProgramStream;
        for (int i = 0; i <= 18800; ++i) {
            if (block_[i] == 0x47 && block_[i + 188] == 0x47 && block_[i + 376] == 0x47 && block_[i + 564] == 0x47) {
                firstSyncOffset_ = i % kTsPacket;
                firstPatPacket_ = i / kTsPacket;
                systemType_ = kTransportStream;
                found = 1;
                break;
            }
        }
    }
    if (systemType) *systemType = systemType_;
    return found;
}

namespace {

// The marker bits of the pack header after its start code (b: the bytes
// present after it): ISO/IEC 11172-1 for MPEG-1, 13818-1 for MPEG-2.
bool PackHeaderMarkers(const std::uint8_t* b, std::int64_t n) {
    if (n >= 8 && (b[0] & 0xF1) == 0x21)
        return (b[2] & 0x01) && (b[4] & 0x01) && (b[5] & 0x80) && (b[7] & 0x01);
    if (n >= 10 && (b[0] & 0xC4) == 0x44)
        return (b[2] & 0x04) && (b[4] & 0x04) && (b[5] & 0x01) && (b[8] & 0x03) == 0x03;
    return false;
}

}  // namespace

bool MPEGSystemParser::FirstStartCodeOpensAStream() const {
    const std::uint8_t* b = block_.get();
    for (std::int64_t i = 0; i + 3 < blockLength_; ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
        const std::uint8_t code = b[i + 3];
        if (code == 0xBB || code == 0xB3) return true;
        return code == 0xBA && PackHeaderMarkers(b + i + 4, blockLength_ - i - 4);
    }
    return false;
}

// The packet walk.

int MPEGSystemParser::NextPacket() {
    pesLeft_ = 0;
    if (systemType_ == kUnknown) DetectSystemType(nullptr);
    if (systemType_ == kTransportStream) return NextPacketTransport();
    // Start codes are unique only in video: AC-3, PCM or MPEG audio bytes
    // may read as a packet, whose length would pass real ones. So the walk
    // goes on after the audio packet it last stopped at, as it does after
    // one it passes.
    if (audioPacketEnd_ > 0) {
        const std::int64_t at = Tell(), end = audioPacketEnd_;
        audioPacketEnd_ = 0;
        if (at >= audioPacketStart_ && at < end && !SeekTo(end)) throw EMyFileEnd();
    }
    return NextPacketProgram(Tell());
}

bool MPEGSystemParser::ReadVideoPesHeader() {
    payloadEnd_ = rp_ + pesLeft_;
    int b = ReadByte();
    if ((b & 0xC0) == 0x80) {
        ReadByte();  // flags; the time stamp in the header data is read by the scans
        Skip(ReadByte());
    } else {
        while (b == 0xFF) b = ReadByte();
        if (b >= 0x80) throw EMyFileFormatError();
        if (b >= 0x40) {
            ReadByte();
            b = ReadByte();
        }
        if (b >= 0x20 && b <= 0x2F)
            Skip(4);
        else if (b >= 0x30 && b <= 0x3F)
            Skip(9);
        else if (b != 0x0F)
            throw EMyFileFormatError();
    }
    // A header that runs past its packet leaves no payload to hand out.
    if (rp_ > payloadEnd_) return false;
    pesLeft_ = static_cast<int>(payloadEnd_ - rp_);
    return true;
}

bool MPEGSystemParser::NextStartCodeInBlock(std::uint32_t* code) {
    const std::int64_t rp = rp_;
    if (rp < 0 || rp + 4 > kBlockSize) return false;
    const std::uint8_t* b = block_.get();
    // The 01 of a prefix at rp or later, its code byte inside the block.
    const std::uint8_t* end = b + kBlockSize - 1;
    for (const std::uint8_t* q = b + rp + 2; q < end; ++q) {
        q = static_cast<const std::uint8_t*>(std::memchr(q, 1, static_cast<std::size_t>(end - q)));
        if (!q) return false;
        if (q[-1] == 0 && q[-2] == 0) {
            rp_ = q + 2 - b;
            *code = 0x100u | q[1];
            return true;
        }
    }
    return false;
}

int MPEGSystemParser::NextPacketProgram(std::int64_t start) {
    for (;;) {
        if (AtStreamEnd() && rp_ >= kBlockSize) throw EMyFileEnd();
        std::uint32_t code = 0;
        if (!NextStartCodeInBlock(&code)) {
            // A prefix across the block's end, or a read pointer past it.
            if (rp_ >= 0 && rp_ < kBlockSize - 3) rp_ = kBlockSize - 3;
            code = RawRead32();
            while ((code & 0xFFFFFF00u) != 0x00000100u) code = (code << 8) | ReadByte();
        }
        currentStreamId_ = static_cast<int>(code & 0xFF);
        if (code == 0x1B7 && blockLength_ < kBlockSize && rp_ - 4 >= ((blockLength_ + 3) & ~std::int64_t{3})) {
            // The padding after the file's last bytes: sequence end codes
            // every four bytes to the block's end, which the walk passes
            // one by one to no effect. It goes at once to the one at which
            // it gives up, or past the last.
            const std::int64_t givesUpAt = start + kWalkLimit - blockOffset_;
            std::int64_t at = rp_;
            if (givesUpAt > at) at += (givesUpAt - at + 3) / 4 * 4;
            if (at <= kBlockSize) {
                rp_ = at;
                return -1;
            }
            rp_ = kBlockSize;
            continue;
        }
        if ((code & 0xE8) == 0xC0) code = 0x1C0;
        if ((code & 0xF0) == 0xE0) code = 0x1E0;
        switch (code) {
            case 0x1BA: {
                const int b = ReadByte();
                if ((b & 0xF0) == 0x20) {
                    Skip(4);
                    const std::uint32_t v = (ReadWord16() << 8) | ReadByte();
                    muxRate_ = ((v >> 1) & 0x3FFFFF) * 400;
                } else {
                    Skip(5);
                    const std::uint32_t v = (ReadWord16() << 8) | ReadByte();
                    muxRate_ = ((v >> 2) & 0x3FFFFF) * 400;
                }
                break;
            }
            case 0x1BB: {
                const int length = static_cast<int>(ReadWord16());
                const std::uint32_t v = (ReadWord16() << 8) | ReadByte();
                rateBound_ = ((v >> 1) & 0x3FFFFF) * 400;
                fixedFlag_ = static_cast<std::uint8_t>((ReadByte() >> 1) & 1);
                Skip(std::max(length - 4, 0));
                break;
            }
            case 0x1BD:
            case 0x1C0:
                if (skipAudio_) {
                    Skip(ReadWord16());
                    break;
                }
                packetKind_ = code == 0x1BD ? 1 : 2;
                packetStart_ = Tell() - 4;
                pesLeft_ = pesPacketLength_ = static_cast<int>(ReadWord16());
                audioPacketStart_ = packetStart_;
                audioPacketEnd_ = packetStart_ + 6 + pesPacketLength_;
                return 1;
            case 0x1BF: {
                const int length = static_cast<int>(ReadWord16());
                if (length > 0) {
                    if (ReadByte() == 0x50) rdi_ = 1;
                    Skip(length - 1);
                }
                break;
            }
            case 0x1E0:
                packetStart_ = Tell() - 4;
                pesLeft_ = pesPacketLength_ = static_cast<int>(ReadWord16());
                if (pesLeft_ > kMaxPesLength) break;
                if (ReadVideoPesHeader()) return 0;
                // A damaged header: the walk resumes after its packet.
                SeekTo(packetStart_ + 6 + pesPacketLength_);
                break;
            default: {
                const int id = static_cast<int>(code & 0xFF);
                if (code == 0x1BC || code == 0x1BE || (id >= 0xC8 && id <= 0xCF) || (id >= 0xD8 && id <= 0xDF) ||
                    id >= 0xF0)
                    Skip(ReadWord16());
                break;
            }
        }
        if (Tell() - start >= kWalkLimit) return -1;
    }
}

bool MPEGSystemParser::IsPmtPid(int pid) const {
    for (const MPEGProgramEntry& p : programs_) {
        if (static_cast<int>(p.pmtPid) == pid) return true;
    }
    return false;
}

int MPEGSystemParser::NextPacketTransport() {
    if (!SeekTo(firstSyncOffset_ + static_cast<std::int64_t>(kTsPacket) * nextPacketIndex_)) throw EMyFileEnd();
    const std::int64_t start = Tell();
    for (;;) {
        if (AtStreamEnd() && rp_ >= kBlockSize) throw EMyFileEnd();
        if (kBlockSize - rp_ <= 192) {
            // A transport packet never crosses the end of the block.
            if (AtStreamEnd()) throw EMyFileEnd();
            ReadBlockAt(blockOffset_ + rp_);
            rp_ = 0;
        }
        const std::int64_t first = rp_;
        rp_ += 4;
        std::int64_t packet = -1;
        for (int k = 0; k < 4; ++k) {
            // The last packet of the file has no sync byte after it.
            if (block_[first + k] == 0x47 &&
                (block_[first + k + kTsPacket] == 0x47 || blockOffset_ + first + k + kTsPacket == size_)) {
                packet = first + k;
                break;
            }
        }
        if (packet >= 0) {
            rp_ = packet + 1;
            const std::uint32_t h = ReadWord16();
            const bool unitStart = (h >> 14) & 1;
            const int pid = static_cast<int>(h & 0x1FFF);
            const int afc = (ReadByte() >> 4) & 3;
            ++nextPacketIndex_;
            payloadEnd_ = packet + kTsPacket;
            bool damaged = false;
            if (afc & 2) {
                const int length = ReadByte();
                if (length > 183)
                    damaged = true;
                else
                    Skip(length);
            }
            if (!damaged && (afc & 1)) {
                if (unitStart && (pid == 0 || IsPmtPid(pid))) ReadByte();
                if (pid == chosenPid_) {
                    chosenPayloadBytes_ += packet + kTsPacket - rp_;
                    if (chosenType_ == 1 || chosenType_ == 2) {
                        const std::uint8_t* p = &block_[rp_];
                        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0xF0) == 0xE0) videoStarted_ = 1;
                        if (videoStarted_) return 0;
                    } else if (chosenType_ == 3 || chosenType_ == 4 || chosenType_ == 15 || chosenType_ == 0x81) {
                        const std::uint32_t prefix = (ReadWord16() << 8) | ReadByte();
                        if (prefix == 1) {
                            const int id = ReadByte();
                            currentStreamId_ = id;
                            pesLeft_ = pesPacketLength_ = static_cast<int>(ReadWord16());
                            const int idCode = 0x100 | id;
                            packetStart_ = blockOffset_ + packet;
                            packetKind_ = (idCode & 0x1C0) == 0x1C0 ? 2 : (idCode & 0x1BD) == 0x1BD ? 1 : 0;
                            return 1;
                        }
                    }
                }
            }
            rp_ = packet + kTsPacket;
        }
        if (Tell() - start >= kWalkLimit) return -1;
    }
}

void MPEGSystemParser::MakeContiguous(std::int64_t* position, std::int64_t bytes) {
    if (*position + bytes <= blockLength_ || AtStreamEnd()) return;
    const std::int64_t shift = *position;
    ReadBlockAt(blockOffset_ + shift);
    rp_ -= shift;
    payloadEnd_ -= shift;
    *position = 0;
}

int MPEGSystemParser::ParseAudioPESHeader(int kind, const std::uint8_t** payload, int* size, int* audioKind) {
    const int length = pesLeft_;
    if (length > kMaxPesLength) return 0;
    const std::int64_t headerStart = rp_;
    int result = 1;
    int kindOut;
    std::int64_t payloadAt;
    if (kind == 1) {
        ReadByte();
        ReadByte();
        const int headerData = ReadByte();
        Skip(headerData);
        const int sub = ReadByte();
        currentStreamId_ = sub;
        pesLeft_ = length - headerData - 4;
        if ((sub >= 0x80 && sub <= 0x87) || (sub >= 0xB0 && sub <= 0xB7)) {
            kindOut = 1;
            Skip(3);
            pesLeft_ -= 3;
            payloadAt = rp_;
        } else if (sub >= 0xA0 && sub <= 0xA7) {
            kindOut = 3;
            payloadAt = rp_;
            if (!(payloadOut_ && payload)) Skip(6);
        } else {
            kindOut = 1;
            payloadAt = rp_ - 1;
            result = 0;
        }
    } else {
        kindOut = 2;
        int b = ReadByte();
        if ((b & 0xC0) == 0x80) {
            ReadByte();
            const int headerData = ReadByte();
            Skip(headerData);
            pesLeft_ = length - 3 - headerData;
        } else {
            int used = 1;
            bool malformed = false;
            while (b == 0xFF && used <= length) {
                b = ReadByte();
                ++used;
            }
            if (b >= 0x80) {
                malformed = true;
            } else {
                if (b >= 0x40) {
                    ReadByte();
                    b = ReadByte();
                    used += 2;
                }
                if (b >= 0x20 && b <= 0x2F) {
                    Skip(4);
                    used += 4;
                } else if (b >= 0x30 && b <= 0x3F) {
                    Skip(9);
                    used += 9;
                } else if (b != 0x0F) {
                    malformed = true;
                }
            }
            if (malformed) {
                rp_ = headerStart + length;
                return 0;
            }
            pesLeft_ = length - used;
        }
        payloadAt = rp_;
    }
    audioKind_ = kindOut;
    // A header longer than its packet leaves no payload.
    if (pesLeft_ < 0) {
        pesLeft_ = 0;
        result = 0;
    }
    if (payloadOut_ && payload) {
        MakeContiguous(&payloadAt, pesLeft_);
        if (payloadAt >= 0 && payloadAt < blockLength_) {
            *payload = &block_[payloadAt];
            if (size) *size = static_cast<int>(std::min<std::int64_t>(pesLeft_, blockLength_ - payloadAt));
        } else {
            *payload = nullptr;
            if (size) *size = 0;
            result = 0;
        }
        if (audioKind) *audioKind = kindOut;
    }
    if (payloadAt < 0 || payloadAt >= blockLength_) result = 0;
    return result;
}

HRESULT MPEGSystemParser::GetPacketKind(int* kind) const {
    if (packetKind_ != 1 && packetKind_ != 2) return E_FAIL;
    if (kind) *kind = packetKind_;
    return S_OK;
}

int MPEGSystemParser::NextVideoPayload() {
    for (;;) {
        const int r = NextPacket();
        if (r == 0) {
            endCodesGiven_ = 0;
            return 1;
        }
        if (r < 0) return 0;
        ParseAudioPESHeader(packetKind_, nullptr, nullptr, nullptr);
    }
}

int MPEGSystemParser::SetChosenStream(std::int64_t packetIndex, int pid, int streamType) {
    nextPacketIndex_ = packetIndex;
    chosenPid_ = pid;
    chosenType_ = streamType;
    chosenPayloadBytes_ = 0;
    videoStarted_ = 0;
    return 1;
}

int MPEGSystemParser::FindStartCode(std::uint32_t pattern, std::uint32_t carried) {
    // pattern: the four stream bytes as a little-endian word. carried: the
    // three bytes before the read index, the oldest in the low byte.
    auto word = [](const std::uint8_t* p) {
        return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    };
    for (;;) {
        const std::int64_t end = packetMode_ ? std::min<std::int64_t>(payloadEnd_, kBlockSize) : kBlockSize;
        if (rp_ < end) {
            // A code split between the carried bytes and the new ones.
            std::uint8_t joined[6] = {static_cast<std::uint8_t>(carried), static_cast<std::uint8_t>(carried >> 8),
                                      static_cast<std::uint8_t>(carried >> 16), 0, 0, 0};
            const std::int64_t fresh = std::min<std::int64_t>(3, end - rp_);
            for (std::int64_t i = 0; i < fresh; ++i) joined[3 + i] = block_[rp_ + i];
            for (std::int64_t k = 0; k < fresh; ++k) {
                if (word(joined + k) == pattern) {
                    rp_ += k + 1;
                    return 1;
                }
            }
            for (std::int64_t i = rp_; i + 4 <= end; ++i) {
                if (word(&block_[i]) == pattern) {
                    rp_ = i + 4;
                    return 1;
                }
            }
            for (std::int64_t i = std::max<std::int64_t>(rp_, end - 3); i < end; ++i)
                carried = (carried >> 8) | (std::uint32_t{block_[i]} << 16);
            carried &= 0xFFFFFF;
            rp_ = end;
        }
        if (packetMode_ && rp_ >= payloadEnd_) {
            if (!NextVideoPayload()) return 0;
        } else if (rp_ >= kBlockSize) {
            Refill();
        }
    }
}
