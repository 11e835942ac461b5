#include "audio/wav_parser.h"

#include <algorithm>

#include "audio/audio_bytes.h"

using audio::Le32;
using audio::ReadExact;

namespace {
constexpr std::uint16_t kWaveFormatPcm = 0x0001;
constexpr std::uint16_t kWaveFormatDolbyAc3Spdif = 0x0092;
}  // namespace

bool WAVParser::Probe(MediaStream* stream, AudioProbeResult* result, int) {
    std::uint8_t id[4];
    if (!stream || stream->Seek(0, 0) < 0 || !ReadExact(stream, id, 4) || !audio::Match4(id, "RIFF"))
        return false;
    if (stream->Seek(4, 1) < 0 || !ReadExact(stream, id, 4) || !audio::Match4(id, "WAVE")) return false;
    AudioStreamInfo info{};
    if (WalkChunks(stream, &info) == Walk::NoStream) return false;
    if (info.formatTag == kWaveFormatDolbyAc3Spdif) return false;
    if (result) {
        result->kind = kAudioKindWav;
        result->extra = 0;
    }
    return true;
}

bool WAVParser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int) {
    return WalkChunks(stream, info) == Walk::Complete;
}

WAVParser::Walk WAVParser::WalkChunks(MediaStream* stream, AudioStreamInfo* info) {
    if (!stream || !info || stream->Seek(12, 0) < 0) return Walk::Incomplete;
    std::int64_t offset = 12;
    info->duration = 0;
    bool haveFormat = false, haveData = false;
    std::uint64_t dataSize = 0;
    std::uint32_t avgBytesPerSec = 0;

    while (!(haveFormat && haveData)) {
        if (stream->IsEof()) return Walk::Incomplete;
        std::uint8_t h[8];
        if (!ReadExact(stream, h, 4) || !ReadExact(stream, h + 4, 4)) return Walk::Incomplete;
        offset += 8;
        const std::uint32_t size = Le32(h + 4);
        // Chunks are word-aligned: an odd size is followed by a pad byte.
        const std::int64_t padded = static_cast<std::int64_t>(size) + (size & 1);
        if (audio::Match4(h, "fmt ")) {
            if (size < 16 || stream->GetSize() < 36) return Walk::Incomplete;
            std::uint8_t f[16];
            if (!ReadExact(stream, f, 16)) return Walk::Incomplete;
            const std::uint32_t w0 = Le32(f);
            info->formatTag = static_cast<std::uint16_t>(w0 & 0xFFFF);
            info->channels = w0 >> 16;
            info->sampleRate = Le32(f + 4);
            avgBytesPerSec = Le32(f + 8);
            info->bitsPerSample = Le32(f + 12) >> 16;
            // Nothing can play from a format without channels or a rate.
            if (info->channels == 0 || info->sampleRate == 0) return Walk::NoStream;
            stream->Seek(padded - 16, 1);
            offset += padded;
            haveFormat = true;
        } else if (audio::Match4(h, "data")) {
            // A size beyond the end of the file (a header written before the
            // recording stopped, or a damaged one) counts what is there.
            const std::int64_t present = std::max<std::int64_t>(stream->GetSize() - offset, 0);
            dataSize = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(present));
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
    std::uint64_t byteRate =
        static_cast<std::uint64_t>(info->channels) * info->bitsPerSample * info->sampleRate / 8;
    // Compressed payloads (AC-3, MPEG audio, ADPCM ...) have no meaningful
    // bits per sample; their own byte rate is the stored average.
    if (info->formatTag != kWaveFormatPcm && avgBytesPerSec != 0) {
        byteRate = avgBytesPerSec;
        info->bitRate = audio::ClampU32(std::uint64_t{avgBytesPerSec} * 8);
    }
    info->duration =
        byteRate ? audio::ClampU32(static_cast<double>(dataSize) * 1000.0 / static_cast<double>(byteRate))
                 : 0;
    return Walk::Complete;
}
