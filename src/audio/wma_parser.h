// Windows Media Audio files: ASF files that carry audio streams and no
// video stream, read through the ASF reader over the stream's FILE. The
// reader stays open after a probe for GetTags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asf/asf_reader.h"
#include "audio/audio_parser.h"

class WMAParser : public AudioParser {
public:
    WMAParser();
    ~WMAParser() override;
    WMAParser(const WMAParser&) = delete;
    WMAParser& operator=(const WMAParser&) = delete;

    // A file stream whose first 30 bytes are an ASF Header Object is opened
    // by the reader; the last audio stream of the highest bit rate is kept.
    // Probes every file the registry tries by content, so anything else is
    // refused before a reader exists.
    bool Probe(MediaStream* stream, AudioProbeResult* result, int pass) override;
    // Reads nothing: what the last probe found (bit rate in bit/s).
    bool GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) override;
    // Title, author, description, rights and rating from the content
    // description; album, year and genre from the string descriptors
    // "WM/AlbumTitle", "WM/Year" and "WM/Genre".
    bool GetTags(MediaStream* stream, AudioTagInfo* tags) override;

    // A new heap text (malloc) in the ANSI code page of at most `length`
    // units of the text; null for a null or empty one.
    static char* WideTextToAnsi(const char16_t* text, std::size_t length);

private:
    void CloseReader();

    std::uint32_t kind_ = 0;
    std::uint32_t extra_ = 0;
    std::uint8_t* buffer_;
    AsfSource source_{};
    AsfReader* reader_ = nullptr;
    std::uint32_t duration_ = 0;  // ms
    std::uint32_t sampleRate_ = 0;
    std::uint32_t bitsPerSample_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t bitRate_ = 0;
    std::uint32_t flag_ = 0;
};

// Play duration minus preroll in milliseconds; 0 when the preroll is the
// longer (a damaged header), rather than a wrapped figure.
std::uint32_t AsfPlayTime(const AsfFileProperties& props);
