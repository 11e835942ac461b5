#include "audio/ec3_parser.h"

#include <cstring>

#include "audio/ac3_tables.h"
#include "audio/audio_bytes.h"

EC3Parser::EC3Parser() {
    std::memset(&query_, 0, sizeof(query_));
    std::memset(&output_, 0, sizeof(output_));
    // The instance memory is the kit's: its open prepares what it uses.
    // Clearing all of it here would fault in pages that nothing reads.
    std::memset(&input_, 0, sizeof(input_));
    std::memset(buffer_, 0, sizeof(buffer_));
    parsed_ = 0;
    status_ = 0;
    output_.bitRateCode = -1;
}

bool EC3Parser::Parse(MediaStream* stream) {
    if (parsed_) return status_ == kFrameParserOk;
    FrameParserQuery(&query_);
    FrameParserOpen(instance_);
    const int got = audio::ReadSome(stream, buffer_, sizeof(buffer_));
    input_.data = buffer_;
    // Only the bytes actually read are offered, so a frame cut by the end of
    // the stream is not described from stale buffer contents.
    input_.lengthWords = static_cast<std::uint16_t>(got / 2);
    input_.count = 63;
    status_ = FrameParserParse(instance_, &input_, 0, &output_);
    FrameParserClose(instance_);
    parsed_ = 1;
    return status_ == kFrameParserOk;
}

bool EC3Parser::Probe(MediaStream* stream, AudioProbeResult* result, int) {
    const bool ok = Parse(stream);
    if (result) result->kind = ok ? static_cast<std::uint32_t>(kAudioKindEac3) : 0u;
    return ok;
}

bool EC3Parser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int) {
    if (!info) return false;
    if (!Parse(stream)) {
        std::memset(info, 0, sizeof(*info));
        return false;
    }
    const std::uint32_t acmod = output_.acmod & 7;
    info->channels = ac3::kChannels[acmod] + (output_.lfe ? 1u : 0u);
    info->sampleRate = output_.sampleRate;
    info->frameBytes = output_.frameSize;
    info->samplesPerFrame = static_cast<std::uint32_t>(output_.blocks) * 256;
    info->codingMode = acmod;
    if (output_.bitRateCode >= 0 && output_.bitRateCode <= 37) {
        info->bitRate = ac3::kBitRateKbps[output_.bitRateCode / 2];
    } else if (info->samplesPerFrame != 0) {
        // 64-bit product; a frame without blocks has no rate.
        info->bitRate = static_cast<std::uint32_t>(static_cast<std::uint64_t>(output_.frameSize) * 8 *
                                                   (output_.sampleRate / 1000) / info->samplesPerFrame);
    } else {
        info->bitRate = 0;
    }
    return true;
}

bool EC3Parser::GetTags(MediaStream* stream, AudioTagInfo* tags) {
    if (!tags) return false;
    if (!Parse(stream)) {
        ClearAudioTagInfo(tags);
        return false;
    }
    tags->wFormatWord = output_.tagWord;
    return true;
}
