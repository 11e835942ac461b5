/*
 * Recognises a stream by the four sync bytes at offset 4, ignoring the bytes before them; GetInfo
 * refuses every stream, so only the kind is reported.
 */
#include "audio/mlp_parser.h"

#include "audio/audio_bytes.h"

bool MLPParser::Probe(MediaStream* stream, AudioProbeResult* result, int) {
    std::uint8_t s[4];
    if (!stream || stream->Seek(4, 0) < 0 || !audio::ReadExact(stream, s, 4)) return false;
    // F8726FBA: MLP major sync; F8726FBB: TrueHD.
    if (s[0] != 0xF8 || s[1] != 0x72 || s[2] != 0x6F || (s[3] != 0xBA && s[3] != 0xBB)) return false;
    if (result) result->kind = kAudioKindMlp;
    return true;
}

bool MLPParser::GetInfo(MediaStream*, AudioStreamInfo*, int) { return false; }
