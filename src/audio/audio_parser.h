// The audio parser interface and the records it fills: every audio format
// answers "is this mine", "what are its stream properties" and "which tags
// does it carry" over a MediaStream. Parsers never throw; they answer false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/media_stream.h"

// Probe kinds of the audio probe registry.
enum AudioProbeKind : std::uint32_t {
    kAudioKindNone = 0,
    kAudioKindMpeg1 = 1,
    kAudioKindMpeg2 = 2,
    kAudioKindMpeg25 = 3,
    kAudioKindWav = 5,
    kAudioKindWma = 6,
    kAudioKindAac = 7,
    kAudioKindM4a = 8,
    kAudioKindAc3 = 9,
    kAudioKindApe = 11,
    kAudioKindEac3 = 12,
    kAudioKindAmr = 13,
    kAudioKindDts = 15,
    kAudioKindMlp = 17,
};

// Scan modes of GetInfo beyond the two probe passes.
inline constexpr int kAudioScanOneFrame = 8;   // a single frame held in memory
inline constexpr int kAudioScanWholeFile = 9;  // a whole file or block

struct AudioProbeResult {
    std::uint32_t kind;   // probe kind, 0 none
    std::uint32_t extra;  // MPEG audio: layer 1..3; DTS: sync type; else 0
};

// Stream properties; the caller zeroes it before GetInfo. Units of the bit
// rate belong to the writing parser (kbit/s for AC-3, E-AC-3, AAC and MPEG
// audio; bit/s for DTS, WMA, M4A and the compressed payloads of WAV).
struct AudioStreamInfo {
    std::uint32_t duration;    // milliseconds
    std::uint32_t sampleRate;  // Hz
    std::uint32_t bitsPerSample;
    std::uint32_t channels;
    std::uint32_t bitRate;
    std::uint32_t crcFlag;  // MPEG systems glue only; no parser here writes it
    std::uint32_t emphasis;
    std::uint32_t formatVersion;  // MPEG audio version code, AAC 1 or 3, APE file version
    std::uint32_t variantExtra;   // MPEG audio layer
    std::uint32_t profile;        // AAC profile, M4A audio object type
    std::uint16_t formatTag;      // WAV format tag
    std::uint32_t frameBytes;     // E-AC-3 frame size; DTS frame with its extension substreams
    std::uint32_t flag;           // WMA file-properties flag
    std::uint32_t samplesPerFrame;
    std::uint32_t codingMode;  // E-AC-3 acmod
    std::uint32_t dataOffset;  // WAV: offset of the first "data" payload byte
    std::uint8_t lfe;          // DTS
    std::uint8_t extendedSurround;
};
static_assert(sizeof(AudioStreamInfo) == 68);

// Tag record. Texts are heap strings (malloc) that belong to the caller once
// returned; ReleaseAudioTagInfo frees them all.
struct AudioTagInfo {
    std::uint32_t nVersion;  // 0 none, 1 ID3v1, 2 ID3v2
    char* szTitle;
    char* szComment;
    char* szAlbum;
    char* szArtist;
    char* szYear;
    char* szLyrics;
    std::uint32_t nGenre;  // low byte: ID3 genre number, 255 none
    char* szLength;
    char* szTrackNo;
    char* szComposer;
    char* szCopyright;
    char* szRecordDate;
    char* szAccompaniment;
    char* szModifier;
    char* szMood;
    char* szProdNotice;
    char* szEncoder;
    char* szOriAlbum;
    char* szOriFilename;
    char* szOriLyricist;
    char* szOriArtist;
    char* szPublisher;
    char* szOwner;
    char* szStationName;
    char* szStationOwner;
    char* szGenre;
    char* szUnsyncLyrics;
    char* szWCommInfo;
    char* szWCopyright;
    char* szWOFilePage;
    char* szWOArtist;
    char* szWAudioSource;
    char* szWRadioStation;
    char* szWPayment;
    char* szWPublisher;
    char* szUserText;
    char* szUserWeb;
    char* szEnglish;
    char* szJapanese;
    char* szWMAAuthor;
    char* szWMARights;
    char* szWMARating;
    char* szWMAGenre;
    std::uint16_t wFormatWord;  // E-AC-3
    std::uint16_t wCoreBytes;   // DTS
    std::uint16_t wExtBytes;    // DTS
};

// Zeroes the record without freeing anything (the parsers' "clear").
void ClearAudioTagInfo(AudioTagInfo* tags);
// Frees every text of the record and zeroes it.
void ReleaseAudioTagInfo(AudioTagInfo* tags);
// A new heap text of at most maxBytes bytes of src, cut at its first zero
// byte; null when out of memory.
char* NewTagText(const char* src, std::size_t maxBytes);

class AudioParser {
public:
    virtual ~AudioParser() = default;
    // True when the stream holds the parser's format; writes kind and extra.
    virtual bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) = 0;
    // True when the record was filled.
    virtual bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) = 0;
    // The shared body of the formats without tags: nothing found.
    virtual bool GetTags(MediaStream* stream, AudioTagInfo* tags);
};
