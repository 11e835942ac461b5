/*
 * Recognises AMR files by the magic at offset 0 and keeps the channel count, the one value GetInfo
 * adds to its fixed 8000 Hz and 16 bits.
 */
#include "audio/amr_parser.h"

#include <cstring>

#include "audio/audio_bytes.h"

bool AMRParser::Probe(MediaStream* stream, AudioProbeResult* result, int) {
    if (!stream) return false;
    std::uint8_t b[16];
    bool ok = false;
    if (stream->Seek(0, 0) >= 0 && audio::ReadExact(stream, b, 6) && std::memcmp(b, "#!AMR\n", 6) == 0) {
        channels_ = 1;
        ok = true;
    } else if (stream->Seek(0, 0) >= 0 && audio::ReadExact(stream, b, 12) &&
               std::memcmp(b, "#!AMR_MC1.0\n", 12) == 0 && audio::ReadExact(stream, b + 12, 4)) {
        // The count is the low four bits of the description's last byte: 00 00 00 02 gives 2.
        channels_ = b[15] & 0x0F;
        ok = true;
    }
    if (ok && result) result->kind = kAudioKindAmr;
    return ok;
}

bool AMRParser::GetInfo(MediaStream*, AudioStreamInfo* info, int) {
    if (!info) return false;
    info->sampleRate = 8000;
    info->bitsPerSample = 16;
    info->channels = channels_;
    return true;
}
