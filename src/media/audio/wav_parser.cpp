/*
 * Recognises a RIFF/WAVE stream and walks its chunks for the format, the payload offset and the
 * play time. Probe checks the two signatures and then runs GetInfo for the format tag alone.
 * GetInfo seeks to the first chunk itself, so it does not depend on an earlier Probe; both leave
 * the stream at a new position.
 */
#include "media/audio/wav_parser.h"

#include <cstring>

#include "media/audio/audio_bytes.h"

using audio::Le32;
using audio::ReadExact;

namespace {
constexpr std::uint16_t kWaveFormatDolbyAc3Spdif = 0x0092;
}

bool WAVParser::Probe(MediaStream* stream, AudioProbeResult* result, int) {
    std::uint8_t id[4];
    if (!stream || stream->Seek(0, 0) < 0 || !ReadExact(stream, id, 4) || !audio::Match4(id, "RIFF"))
        return false;
    // The relative seek skips the RIFF size in bytes 4 to 7.
    if (stream->Seek(4, 1) < 0 || !ReadExact(stream, id, 4) || !audio::Match4(id, "WAVE")) return false;
    AudioStreamInfo info{};
    // The return value is not used: a stream with incomplete chunks still passes, and formatTag
    // stays 0 when no "fmt " chunk was read.
    GetInfo(stream, &info, kAudioScanWholeFile);
    if (info.formatTag == kWaveFormatDolbyAc3Spdif) return false;
    if (result) {
        result->kind = kAudioKindWav;
        result->extra = 0;
    }
    return true;
}

bool WAVParser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int) {
    if (!stream || !info || stream->Seek(12, 0) < 0) return false;
    // Follows the stream position by hand and must change with each read or seek below. With a
    // 16-byte "fmt " chunk first and "data" next, it runs 12, 20, 36, 44, and 44 becomes
    // dataOffset.
    std::int64_t offset = 12;
    info->duration = 0;
    bool haveFormat = false, haveData = false;
    std::uint64_t dataSize = 0;

    // Stops once both chunks are seen, in either order. While one is missing, a repeated chunk of
    // the other kind replaces the earlier values.
    while (!(haveFormat && haveData)) {
        if (stream->IsEof()) return false;
        std::uint8_t h[8];
        if (!ReadExact(stream, h, 4) || !ReadExact(stream, h + 4, 4)) return false;
        offset += 8;
        const std::uint32_t size = Le32(h + 4);
        // Chunks are word-aligned: an odd size is followed by a pad byte.
        const std::int64_t padded = static_cast<std::int64_t>(size) + (size & 1);
        if (audio::Match4(h, "fmt ")) {
            // At least 16 bytes are needed for the read below, which also keeps the later seek of
            // padded - 16 from going backwards.
            if (size < 16 || stream->GetSize() < 36) return false;
            std::uint8_t f[16];
            if (!ReadExact(stream, f, 16)) return false;
            const std::uint32_t w0 = Le32(f);
            info->formatTag = static_cast<std::uint16_t>(w0 & 0xFFFF);
            info->channels = w0 >> 16;
            info->sampleRate = Le32(f + 4);
            // The upper half of the word at 12 is the sample size; the lower half is the block
            // alignment.
            info->bitsPerSample = Le32(f + 12) >> 16;
            stream->Seek(padded - 16, 1);
            offset += padded;
            haveFormat = true;
        } else if (audio::Match4(h, "data")) {
            dataSize = size;
            info->dataOffset = static_cast<std::uint32_t>(offset);
            haveData = true;
            // A "data" chunk before "fmt ": step over the payload to find it.
            if (!haveFormat) {
                stream->Seek(padded, 1);
                offset += padded;
            }
        } else {
            stream->Seek(padded, 1);
            offset += padded;
        }
    }
    // For 2 channels, 16 bits and 44100 Hz this is 176400, so 441000 data bytes last 2500 ms. If
    // one of the three fields is 0 the rate is 0, and the duration is set to 0 instead of
    // dividing.
    const std::uint64_t byteRate =
        static_cast<std::uint64_t>(info->channels) * info->bitsPerSample * info->sampleRate / 8;
    info->duration =
        byteRate ? audio::ClampU32(static_cast<double>(dataSize) * 1000.0 / static_cast<double>(byteRate))
                 : 0;
    return true;
}
