/*
 * Reads Monkey's Audio properties by locating the "MAC " signature and decoding one of two header
 * layouts, chosen by the file version. Probe and GetInfo both run ReadHeader, which relies on
 * FindSignature leaving the stream at the signature. GetInfo therefore needs no earlier Probe,
 * while GetTags depends on the remembered probe kind and probes for itself when that is missing.
 */
#include "audio/ape_parser.h"

#include <cstring>

#include "audio/audio_bytes.h"
#include "audio/tag_reader.h"

using audio::Le16;
using audio::Le32;
using audio::ReadSome;

bool APEParser::FindSignature(MediaStream* stream, int pass, std::int64_t* found) {
    std::uint8_t b[10] = {};
    if (!stream || stream->Seek(0, 0) < 0) return false;
    std::int64_t offset = 0;
    if (ReadSome(stream, b, 10) == 10 && std::memcmp(b, "ID3", 3) == 0) {
        // The tag size is four 7-bit digits, highest first: bytes 0, 0, 2, 1 give 2 * 128 + 1 =
        // 257, so without a footer the search starts at 267.
        const std::int64_t size =
            (((static_cast<std::int64_t>(b[6] & 127) * 128 + (b[7] & 127)) * 128 + (b[8] & 127)) * 128) +
            (b[9] & 127);
        // This flag marks a ten-byte footer that the size leaves out, as it does the ten-byte
        // header; hence 20.
        if (b[5] & 0x10) {
            offset = size + 20;
        } else {
            // Some writers pad the tag with zero bytes it does not count.
            offset = size + 10;
            if (stream->Seek(offset, 0) >= 0) {
                int c;
                while ((c = audio::ReadByte(stream)) == 0) ++offset;
            }
        }
    }
    // The checks above read past offset, and the padding loop also consumes the first non-zero
    // byte, so the position must be set again.
    if (stream->Seek(offset, 0) < 0) return false;
    std::uint8_t w[4];
    if (ReadSome(stream, w, 4) != 4) return false;
    // Passes 0 and 1 slide over at most 1024 and 2048 bytes; scan modes 8 and 9 give the same two
    // windows.
    const std::int64_t window = (pass < 8 ? pass + 1 : pass - 7) * 1024;
    std::int64_t slid = 0;
    while (std::memcmp(w, "MAC ", 4) != 0) {
        if (slid >= window) return false;
        int c = audio::ReadByte(stream);
        if (c < 0) return false;
        std::memmove(w, w + 1, 3);
        w[3] = static_cast<std::uint8_t>(c);
        ++offset;
        ++slid;
    }
    if (stream->Seek(offset, 0) < 0) return false;
    *found = offset;
    return true;
}

bool APEParser::ReadHeader(MediaStream* stream, int pass) {
    std::int64_t at;
    if (!FindSignature(stream, pass, &at)) return false;
    std::uint8_t sig[6];
    if (ReadSome(stream, sig, 6) != 6 || std::memcmp(sig, "MAC ", 4) != 0) return false;
    fileVersion_ = Le16(sig + 4);
    stream->Seek(at, 0);

    std::uint32_t blocksPerFrame, finalFrameBlocks, totalFrames;
    if (fileVersion_ < 3980) {
        std::uint8_t h[32] = {};
        ReadSome(stream, h, 32);
        const std::uint16_t compression = Le16(h + 6);
        const std::uint16_t flags = Le16(h + 8);
        channels_ = Le16(h + 10);
        sampleRate_ = Le32(h + 12);
        totalFrames = Le32(h + 24);
        finalFrameBlocks = Le32(h + 28);
        bitsPerSample_ = (flags & 1) ? 8 : (flags & 8) ? 24 : 16;
        if (fileVersion_ >= 3950)
            blocksPerFrame = 294912;
        else if (fileVersion_ >= 3900 || (fileVersion_ >= 3800 && compression == 4000))
            blocksPerFrame = 73728;
        else
            blocksPerFrame = 9216;
    } else {
        std::uint8_t d[52] = {};
        const int got = ReadSome(stream, d, 52);
        const std::uint32_t descriptorBytes = Le32(d + 8);
        // The descriptor states its own length: with 60 stated and 52 read, 8 more bytes are
        // skipped so that the header is read from its first byte.
        if (descriptorBytes != static_cast<std::uint32_t>(got))
            stream->Seek(static_cast<std::int64_t>(descriptorBytes) - got, 1);
        std::uint8_t h[24] = {};
        ReadSome(stream, h, 24);
        blocksPerFrame = Le32(h + 4);
        finalFrameBlocks = Le32(h + 8);
        totalFrames = Le32(h + 12);
        bitsPerSample_ = Le16(h + 16);
        channels_ = Le16(h + 18);
        sampleRate_ = Le32(h + 20);
    }
    // 64-bit throughout: long files overflow 32-bit block counts times 1000.
    const std::uint64_t totalBlocks =
        totalFrames == 0 ? 0
                         : static_cast<std::uint64_t>(totalFrames - 1) * blocksPerFrame + finalFrameBlocks;
    // Only the last frame may be shorter: 3 frames of 73728 blocks ending in 1000 make 148456
    // blocks, or 3366 ms at 44100 Hz.
    if (sampleRate_ != 0) duration_ = static_cast<std::int64_t>(totalBlocks * 1000 / sampleRate_);
    return true;
}

bool APEParser::Probe(MediaStream* stream, AudioProbeResult* result, int pass) {
    probeKind_ = 0;
    if (!ReadHeader(stream, pass)) return false;
    probeKind_ = kAudioKindApe;
    if (result) {
        result->kind = probeKind_;
        result->extra = extra_;
    }
    return true;
}

bool APEParser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) {
    if (!info || !ReadHeader(stream, mode)) return false;
    info->duration = static_cast<std::uint32_t>(duration_);
    info->sampleRate = sampleRate_;
    info->bitsPerSample = bitsPerSample_;
    info->channels = channels_;
    info->formatVersion = fileVersion_;
    return true;
}

bool APEParser::GetTags(MediaStream* stream, AudioTagInfo* tags) {
    if (!tags) return false;
    ClearAudioTagInfo(tags);
    // Pass 1 searches the wider 2048-byte window; the null result is allowed because Probe also
    // records the kind in probeKind_.
    if (probeKind_ != kAudioKindApe) Probe(stream, nullptr, 1);
    if (probeKind_ != kAudioKindApe) return false;
    return ReadTagBlocks(stream, tags, TagForm::kApe);
}
