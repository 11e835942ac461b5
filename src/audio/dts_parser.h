// DTS Coherent Acoustics: core frames in 16- or 14-bit packing, big- or
// little-endian, and DTS-HD extension substreams. Reports the first core
// frame together with the extension substreams that follow it.
#pragma once

#include <cstdint>

#include "audio/audio_parser.h"
#include "audio/bit_reader.h"

class DTSParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
    // wCoreBytes and wExtBytes from the last walk (0 before one).
    bool GetTags(MediaStream* stream, AudioTagInfo* tags) override;

    // Sync types: 4 core in 16-bit words, 5 core in 14-bit words, 8
    // extension substream. The word is assembled big-endian from 4 bytes.
    static bool MatchSync(std::uint32_t word, std::uint32_t* syncType, bool* swap);
    static void SwapBytePairs(std::uint8_t* buffer, std::size_t bytes);

private:
    bool WalkFrames(MediaStream* stream, int attempts);
    bool ParseFrame(MediaStream* stream, std::int64_t* frameLength);
    bool ParseCore16(MediaStream* stream, std::int64_t start, int at, std::int64_t* frameLength);
    bool ParseCore14(MediaStream* stream, std::int64_t start, int at, std::int64_t* frameLength);
    bool ParseSubstream(MediaStream* stream, std::int64_t start, int at, std::int64_t* frameLength);
    void ParseLossless(MediaStream* stream);
    // The core frame header's fields from FTYPE to PCMR, whatever the
    // packing the bits came in.
    struct CoreHeader {
        std::uint32_t nblks, fsize, amode, sfreq, rate, extAudioId, extAudio, lff, pcmr;
    };
    // From bits_ at FTYPE; false when the header runs past the bytes.
    bool ReadCoreHeader(CoreHeader* h);
    void TakeCoreFields(const CoreHeader& h);
    std::uint32_t GetBits(int count) { return bits_.ReadBits24(count); }
    // Bit rate of an extension asset over its substream frame.
    std::uint32_t Share(std::uint32_t substreamBytes) const;

    std::uint32_t kind_ = 0;
    std::uint32_t syncType_ = 0;
    std::uint8_t walked_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::uint32_t bitRate_ = 0;
    std::uint32_t swap_ = 0;
    std::uint32_t firstFrameBytes_ = 0;
    std::uint32_t extensionBytes_ = 0;
    std::uint32_t channels_ = 0;
    std::uint8_t lfe_ = 0;
    std::uint32_t samplesPerFrame_ = 0;
    std::uint32_t bitsPerSample_ = 0;
    std::uint8_t extendedSurround_ = 0;
    std::uint32_t coreFramesSeen_ = 0;
    BitReader bits_;
};
