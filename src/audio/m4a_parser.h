// MPEG-4 audio files (.m4a, and .m4p with protected "drms" entries): the
// atom tree is walked for the audio track's timescale, duration, channel
// count and the decoder-specific information of its "esds", which is then
// decoded (AudioSpecificConfig) for rate, channels and object type. A
// fragmented file's duration comes from its "mehd", or else from the
// audio track's fragment headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "audio/audio_parser.h"

struct M4AWalkResults {
    std::uint32_t duration = 0;    // milliseconds
    std::uint32_t sampleRate = 0;  // the media timescale
    std::uint32_t channels = 0;
    std::uint8_t* decoderInfo = nullptr;  // owned (malloc); null when none
    std::uint32_t decoderInfoLength = 0;
    std::uint32_t maxBitRate = 0;
    std::uint32_t avgBitRate = 0;  // bit/s
    std::uint32_t objectType = 0;  // first five bits of the decoder information
    std::uint32_t samplingFrequencyIndex = 0;
    std::uint32_t reserved[2] = {0, 0};
};

class M4AAtomWalker {
public:
    M4AAtomWalker() = default;
    ~M4AAtomWalker() { Release(); }
    M4AAtomWalker(const M4AAtomWalker&) = delete;
    M4AAtomWalker& operator=(const M4AAtomWalker&) = delete;

    // Release, keep the stream, Walk.
    std::int32_t Open(MediaStream* stream);
    // The first atom's size on success, negative on failure.
    std::int32_t Walk();
    // Hands the results over, the decoder information buffer included.
    void GetResults(M4AWalkResults* out);
    void Release();
    // True when the last walk read an audio sample entry (mp4a or drms).
    bool ReadSoundEntry() const { return soundEntry_; }

private:
    struct ChildReader {
        const char* type;
        std::int64_t (M4AAtomWalker::*read)();
    };

    bool PeekAtom(std::uint32_t* size, std::uint8_t type[4]);
    bool ReadHeader(const char* type, std::uint32_t* size, std::int64_t* start);
    // Each reader starts at its atom's header and answers the bytes it
    // accounts for, or -1.
    std::int64_t ReadMoov();
    std::int64_t ReadTrak();
    std::int64_t ReadMdia();
    std::int64_t ReadMdhd();
    std::int64_t ReadMinf();
    std::int64_t ReadStbl();
    std::int64_t ReadStsd();
    std::int64_t ReadMp4a();
    std::int64_t ReadDrms();
    std::int64_t ReadSampleEntry(const char* type, bool protectedEntry);
    std::int64_t ReadEsds();
    std::int64_t ReadUdta();
    std::int64_t ReadMeta();
    std::int64_t ReadIlst();
    // Fields of atoms the walk otherwise skips; a short one is skipped.
    std::int64_t ReadMvhd();
    std::int64_t ReadTkhd();
    std::int64_t ReadMvex();
    std::int64_t ReadMehd();
    std::int64_t ReadTrex();
    // Reads up to `want` bytes of the atom at the current position into
    // `body` (after its 8-byte header) and leaves the stream at its end.
    std::int64_t ReadSmallAtom(const char* type, std::uint8_t* body, std::uint32_t want, std::uint32_t* got);
    // Reads the child at the current position with the reader of its type,
    // which must account for `size`, or seeks over it.
    bool ReadOrSkip(const std::uint8_t type[4], std::uint32_t size, std::initializer_list<ChildReader> readers);
    // A container that reads its first child of `childType` (none: every
    // child is looked at) and the children of the `also` types before it,
    // and skips the rest; a child that does not fit ends the loop.
    std::int64_t ReadFirstChild(const char* type, std::uint32_t headerBytes, std::uint32_t minimumSize,
                                const char* childType, std::int64_t (M4AAtomWalker::*reader)(),
                                std::initializer_list<ChildReader> also = {});
    // A container whose children of the listed types are read and the rest
    // skipped; a child that does not fit fails the walk.
    std::int64_t ReadChildren(const char* type, std::initializer_list<ChildReader> readers);
    // The top-level atoms after "moov": the audio track's fragment durations.
    void ReadFragments(std::int64_t from);
    // The audio track's duration in its moof, or -1 when the moof is damaged.
    std::int64_t MoofDuration(const std::uint8_t* moof, std::uint64_t bytes) const;
    std::uint32_t TrexDuration(std::uint32_t trackId) const;
    // Track units to milliseconds by the sample entry's rule.
    bool TrackMilliseconds(std::uint64_t units, std::uint32_t* ms) const;

    M4AWalkResults results_;
    std::uint32_t timescale_ = 0;
    std::uint64_t mediaDuration_ = 0;
    bool soundEntry_ = false;
    MediaStream* stream_ = nullptr;
    // The audio track (the last with a sound entry) and the movie extends.
    std::uint32_t trackId_ = 0;  // of the trak being read
    std::uint32_t audioTrackId_ = 0;
    std::uint32_t audioTimescale_ = 0;
    std::uint64_t audioMediaDuration_ = 0;
    bool audioProtected_ = false;
    std::uint32_t movieTimescale_ = 0;
    bool mvex_ = false;
    bool mehd_ = false;
    std::uint64_t mehdDuration_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trex_;  // track_ID, default duration
};

class M4AParser : public AudioParser {
public:
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    // Reports the last successful walk; the stream and mode are not used.
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
    // AudioSpecificConfig of ISO/IEC 14496-3: writes the object type and, as
    // far as read, the sample rate and channel count; true when its
    // GASpecificConfig was read.
    bool ParseAudioSpecificConfig(const std::uint8_t* config, std::size_t bytes, std::uint32_t* objectType,
                                  AudioStreamInfo* info);

private:
    M4AAtomWalker walker_;
    M4AWalkResults taken_;
    std::uint32_t objectType_ = 0;
};
