/*
 * Walks a stream once from its current position and gathers the findings in member fields, which
 * answer later queries. Each step finds a sync word, reads the header behind it through bits_, and
 * on success puts the stream back where the step began and gives the distance to the frame's end,
 * which the walk then seeks over. A core frame sets the basic fields and extension substreams add
 * to or replace them, so their order matters. A second core frame, a failed step or a failed seek
 * ends the walk.
 */
#include "audio/dts_parser.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_bytes.h"
#include "audio/dts_tables.h"

using audio::Be32;
using audio::ReadSome;

namespace {

// A sync word takes four bytes, so it is found only when it starts at offset 0 to 226 from the
// stream position.
constexpr int kSearchWindow = 230;

}  // namespace

bool DTSParser::MatchSync(std::uint32_t word, std::uint32_t* syncType, bool* swap) {
    struct Sync {
        std::uint32_t word;
        std::uint32_t type;
        bool swap;
    };
    // Each sync word is listed as written and with the bytes of its 16-bit halves exchanged:
    // 0x7FFE8001 reads as 0xFE7F0180 in a little-endian stream. The outputs stay untouched when
    // nothing matches.
    static const Sync kSyncs[] = {
        {0x7FFE8001, 4, false}, {0xFE7F0180, 4, true},  {0x1FFFE800, 5, false},
        {0xFF1F00E8, 5, true},  {0x64582025, 8, false}, {0x58642520, 8, true},
    };
    for (const Sync& s : kSyncs) {
        if (word == s.word) {
            *syncType = s.type;
            *swap = s.swap;
            return true;
        }
    }
    return false;
}

void DTSParser::SwapBytePairs(std::uint8_t* buffer, std::size_t bytes) {
    for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

// Uses the sample rate and frame length already stored, so those must be set first; without a
// frame length the result is 0. For 1006 bytes at 48000 Hz and 512 samples it gives 1006 * 8 *
// 48000 / 512 = 754500 bit/s. The product can exceed 32 bits, hence the 64-bit cast.
std::uint32_t DTSParser::Share(std::uint32_t substreamBytes) const {
    if (samplesPerFrame_ == 0) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(substreamBytes) * 8 * sampleRate_ /
                                      samplesPerFrame_);
}

// Fields must be read in this order, the skipped ones included, since each read moves bits_. The
// header takes 66 bits, or 82 with the optional CRC, so the 12 bytes given by ParseCore16 are
// enough.
bool DTSParser::ReadCoreHeader(CoreHeader* h) {
    GetBits(1);  // FTYPE
    GetBits(5);  // SHORT
    const std::uint32_t cpf = GetBits(1);
    h->nblks = GetBits(7);
    h->fsize = GetBits(14);
    h->amode = GetBits(6);
    h->sfreq = GetBits(4);
    h->rate = GetBits(5);
    GetBits(5);  // MIX, DYNF, TIMEF, AUXF, HDCD
    h->extAudioId = GetBits(3);
    h->extAudio = GetBits(1);
    GetBits(1);  // ASPF
    h->lff = GetBits(2);
    GetBits(1);  // HFLAG
    if (cpf) GetBits(16);
    GetBits(1);  // FILTS
    GetBits(4);  // VERNUM
    GetBits(2);  // CHIST
    h->pcmr = GetBits(3);
    return !bits_.Overrun();
}

void DTSParser::TakeCoreFields(const CoreHeader& h) {
    channels_ = h.amode < 16 ? dts::kChannels[h.amode] : 0;
    sampleRate_ = dts::kSampleRate[h.sfreq & 15];
    lfe_ = (h.lff == 1 || h.lff == 2) ? 1 : 0;
    // nblks is stored less one and a block has 32 samples, so 15 means 512 samples.
    samplesPerFrame_ = (h.nblks + 1) * 32;
    // The upper two bits of pcmr choose the resolution and the low bit is the surround flag: 5
    // gives index 2, 24 bits, with the flag set.
    bitsPerSample_ = dts::kBitsPerSample[(h.pcmr >> 1) & 3];
    if ((h.pcmr & 1) && h.extAudio == 0) {
        extendedSurround_ = 1;
    } else if (h.extAudio == 1) {
        if (h.extAudioId == 0) channels_ += 1;    // XCh: a centre surround channel
        if (h.extAudioId == 2) sampleRate_ *= 2;  // X96
    }
}

bool DTSParser::ParseCore16(MediaStream* stream, std::int64_t start, int at, std::int64_t* frameLength) {
    std::uint8_t h[12];
    if (ReadSome(stream, h, 12) != 12) return false;
    if (swap_) SwapBytePairs(h, 12);
    bits_.Init(h, 12);
    CoreHeader core;
    if (!ReadCoreHeader(&core)) return false;

    // The field holds the size less one. Its 14 bits cannot give more than 16384, so in practice
    // only the lower limit rejects a header.
    const std::uint32_t length = core.fsize + 1;
    if (length < 96 || length > 16384) return false;
    TakeCoreFields(core);
    // Share reads the rate and samples per frame that TakeCoreFields has just stored, so this must
    // come after it.
    bitRate_ = Share(length);
    *frameLength = static_cast<std::int64_t>(length) + at;
    stream->Seek(start, 0);
    return true;
}

bool DTSParser::ParseCore14(MediaStream* stream, std::int64_t start, int at, std::int64_t* frameLength) {
    // Each 16-bit word carries 14 bits; the header starts 4 bits into the
    // third word. Seven words hold it even with the header CRC.
    std::uint8_t raw[14];
    // An odd last byte is dropped because unpacking works on whole 16-bit words.
    const int got = ReadSome(stream, raw, 14) & ~1;
    if (got < 10) return false;
    if (swap_) SwapBytePairs(raw, static_cast<std::size_t>(got));
    std::uint8_t packed[13] = {};
    std::size_t packedBits = 0;
    for (int w = 0; w + 1 < got; w += 2) {
        // The top two bits of each word carry no payload; the other 14 are appended to packed
        // without gaps.
        const std::uint32_t v = (static_cast<std::uint32_t>(raw[w]) << 8 | raw[w + 1]) & 0x3FFF;
        for (int b = 13; b >= 0; --b, ++packedBits)
            if ((v >> b) & 1) packed[packedBits >> 3] |= static_cast<std::uint8_t>(0x80 >> (packedBits & 7));
    }
    // Only whole bytes are offered: seven words give 98 bits, hence 12 bytes or 96 bits, of which
    // the sync remainder and the longest header use 86.
    bits_.Init(packed, packedBits / 8);
    GetBits(4);  // end of the sync word
    CoreHeader core;
    if (!ReadCoreHeader(&core)) return false;

    TakeCoreFields(core);
    bitRate_ = dts::kBitRate[core.rate];
    *frameLength = static_cast<std::int64_t>(core.fsize) + 1 + at;
    stream->Seek(start, 0);
    return true;
}

void DTSParser::ParseLossless(MediaStream* stream) {
    std::uint8_t head[3];
    if (ReadSome(stream, head, 3) != 3) return;
    bits_.Init(head, 3);
    GetBits(4);  // version
    const std::uint32_t headerSize = GetBits(8) + 1;
    const std::uint32_t sizeBits = GetBits(5) + 1;
    // headerSize counts from the sync word, so 4 sync bytes and the 3 in head are already
    // consumed. A smaller size would make rest negative.
    if (headerSize < 7) return;
    // The common header: the 3 bytes read and the rest of it.
    std::uint8_t header[256];  // header size is 8 bits + 1
    std::memcpy(header, head, 3);
    const int rest = static_cast<int>(headerSize - 7);
    if (ReadSome(stream, header + 3, rest) != rest) return;
    bits_.Init(header, headerSize - 4);
    bits_.SkipBits(17 + sizeBits);  // version, header size, width, frame size
    const std::uint32_t channelSets = GetBits(4) + 1;
    const std::uint32_t segmentsExp = GetBits(4);
    const std::uint32_t samplesExp = GetBits(4);
    if (bits_.Overrun()) return;
    // Both exponents are 4 bits wide, so the total shift is at most 30 and fits. Exponents 4 and 8
    // give 4096 samples.
    samplesPerFrame_ = (1u << segmentsExp) << samplesExp;

    std::uint32_t channels = 0;
    for (std::uint32_t set = 0; set < channelSets; ++set) {
        std::uint8_t sizeBytes[2];
        if (ReadSome(stream, sizeBytes, 2) != 2) return;
        // The size is 10 bits, stored less one, and includes these two bytes: 0x05 0x40 gives 21 +
        // 1 = 22. Reading exactly that many bytes leaves the stream at the next set's header.
        const std::uint32_t setHeaderSize =
            ((static_cast<std::uint32_t>(sizeBytes[0]) << 2) | (sizeBytes[1] >> 6)) + 1;
        if (setHeaderSize < 2) return;
        std::uint8_t sh[1024];  // set header size is 10 bits + 1
        std::memcpy(sh, sizeBytes, 2);
        const int more = static_cast<int>(setHeaderSize - 2);
        if (ReadSome(stream, sh + 2, more) != more) return;
        bits_.Init(sh, setHeaderSize);
        bits_.SkipBits(10);
        const std::uint32_t setChannels = GetBits(4) + 1;
        bits_.SkipBits(setChannels);  // residual-encoding mask
        GetBits(5);                   // bit resolution
        GetBits(5);                   // bit width
        const std::uint32_t rateIndex = GetBits(4);
        if (bits_.Overrun()) return;
        channels += setChannels;
        sampleRate_ = dts::kLosslessSampleRate[rateIndex];
    }
    // The sets' total includes the low-frequency channel, which is reported apart in lfe_, so 8
    // becomes 7 when the core has one. channels_ is replaced only once all sets were read; a cut
    // header keeps the earlier count.
    if (lfe_ && channels > 0) channels -= 1;
    channels_ = channels;
}

bool DTSParser::ParseSubstream(MediaStream* stream, std::int64_t start, int at, std::int64_t* frameLength) {
    const std::int64_t syncAt = start + at;
    // The user-defined byte and the five header bytes, in aligned pairs.
    std::uint8_t h[6];
    if (ReadSome(stream, h, 6) != 6) return false;
    if (swap_) SwapBytePairs(h, 6);
    // The first byte is skipped only after swapping, as the pairs start at it. The fields need 27
    // bits, or 35 in the wide form, out of 40.
    bits_.Init(h + 1, 5);
    GetBits(2);  // substream index
    const bool wide = GetBits(1) != 0;
    const std::uint32_t headerSize = GetBits(wide ? 12 : 8) + 1;
    const std::uint32_t substreamBytes = GetBits(wide ? 20 : 16) + 1;
    // headerSize counts from the sync word, so this lands on the first asset, whose own sync word
    // selects the case below.
    if (stream->Seek(syncAt + headerSize, 0) < 0) return false;
    std::uint8_t asset[4];
    if (ReadSome(stream, asset, 4) != 4) return false;
    switch (Be32(asset)) {
        case 0x41A29547:  // XLL, lossless
            ParseLossless(stream);
            stream->Seek(syncAt + headerSize + 4, 0);
            break;
        case 0x1D95F262:  // X96
            // Share must run before the rate is doubled, or the added bit rate would come out
            // twice as large.
            bitRate_ += Share(substreamBytes);
            sampleRate_ *= 2;
            break;
        case 0x47004A03:  // XXCh
            channels_ += 2;
            bitRate_ += Share(substreamBytes);
            break;
        case 0x655E315E:  // XBR
            bitRate_ += Share(substreamBytes);
            break;
        case 0x5A5A5A5A:  // XCh: one centre surround channel
            channels_ += 1;
            bitRate_ += Share(substreamBytes);
            break;
        default:
            break;
    }
    // The length includes the bytes skipped before the sync word, so a relative seek from start
    // reaches the end of the substream. An unrecognised asset still counts with its size.
    stream->Seek(start, 0);
    *frameLength = static_cast<std::int64_t>(substreamBytes) + at;
    return true;
}

bool DTSParser::ParseFrame(MediaStream* stream, std::int64_t* frameLength) {
    *frameLength = 0;
    const std::int64_t start = stream->Tell();
    std::uint8_t window[kSearchWindow];
    const int got = ReadSome(stream, window, kSearchWindow);
    int at = -1;
    bool swap = false;
    for (int i = 0; i + 4 <= got; ++i) {
        std::uint32_t type;
        if (MatchSync(Be32(window + i), &type, &swap)) {
            at = i;
            syncType_ = type;
            break;
        }
    }
    if (at < 0) return false;
    swap_ = swap ? 1 : 0;
    if (stream->Seek(start + at + 4, 0) < 0) return false;
    if (syncType_ == 8) return ParseSubstream(stream, start, at, frameLength);
    // The second core frame is refused here, which ends the walk in WalkFrames and keeps the
    // fields describing the first.
    if (++coreFramesSeen_ >= 2) return false;
    return syncType_ == 4 ? ParseCore16(stream, start, at, frameLength)
                          : ParseCore14(stream, start, at, frameLength);
}

bool DTSParser::WalkFrames(MediaStream* stream, int attempts) {
    if (walked_) return true;
    if (!stream) return false;
    std::int64_t length = 0;
    int tries = attempts > 1 ? attempts : 1;
    // A failed try does not restore the position, so when no sync word is found the next try
    // searches the following bytes; 17 such tries cover up to 17 * 230 = 3910 bytes.
    while (!ParseFrame(stream, &length)) {
        if (--tries <= 0) return false;
        if (length > 0) stream->Seek(length, 1);
    }
    walked_ = 1;
    firstFrameBytes_ = static_cast<std::uint32_t>(length);
    // One parsed frame is enough for success; a failed seek merely means that no extensions are
    // added.
    if (stream->Seek(length, 1) < 0) return true;
    while (ParseFrame(stream, &length)) {
        extensionBytes_ += static_cast<std::uint32_t>(length);
        if (stream->Seek(length, 1) < 0) break;
    }
    return true;
}

bool DTSParser::Probe(MediaStream* stream, AudioProbeResult* result, int pass) {
    // Any further walk is answered from the stored fields, so only the pass or mode of the first
    // successful walk has an effect. A stream with extension substreams but no core frame is not
    // accepted.
    if (!WalkFrames(stream, pass == 1 ? 17 : 0)) return false;
    kind_ = kAudioKindDts;
    if (result) {
        result->kind = kind_;
        result->extra = syncType_;
    }
    return coreFramesSeen_ >= 1;
}

bool DTSParser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) {
    if (!info || !WalkFrames(stream, mode == kAudioScanWholeFile ? 17 : 0) || coreFramesSeen_ < 1)
        return false;
    info->frameBytes = firstFrameBytes_ + extensionBytes_;
    info->channels = channels_;
    info->bitRate = bitRate_;
    info->sampleRate = sampleRate_;
    info->samplesPerFrame = samplesPerFrame_;
    info->bitsPerSample = bitsPerSample_;
    info->lfe = lfe_;
    info->extendedSurround = extendedSurround_;
    info->codingMode = 0;
    return true;
}

// Does not walk the stream itself, and keeps only the low 16 bits of each size.
bool DTSParser::GetTags(MediaStream*, AudioTagInfo* tags) {
    if (!tags) return false;
    tags->wCoreBytes = static_cast<std::uint16_t>(firstFrameBytes_ & 0xFFFF);
    tags->wExtBytes = static_cast<std::uint16_t>(extensionBytes_ & 0xFFFF);
    return true;
}
