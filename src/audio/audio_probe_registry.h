// Finds the audio format of a file or memory block by trying the parsers,
// the file's extension first. Parsers are created on first use and kept,
// one per probe kind, in creation order; that order is the probe order.
#pragma once

#include <cstdint>

#include "audio/audio_parser.h"

struct AudioProbeSlot {
    AudioParser* parser;    // owned; null marks a free slot
    std::uint32_t kind;     // the probe kind the parser was created for
    std::uint32_t extra;    // extra word of the last successful probe
    std::uint32_t tried;    // bit (1 << pass): pass tried on the current stream
    std::uint32_t success;  // bit (1 << pass): pass succeeded
};

// A new parser of a probe kind; null for kinds without a parser (and, until
// the WMA parser exists, for kind 6) or when out of memory.
AudioParser* CreateAudioParser(std::uint32_t kind);

class AudioProbeRegistry {
public:
    static constexpr int kSlots = 16;

    AudioProbeRegistry();
    ~AudioProbeRegistry();
    AudioProbeRegistry(const AudioProbeRegistry&) = delete;
    AudioProbeRegistry& operator=(const AudioProbeRegistry&) = delete;

    // Probes the file at path (extension first, then content); the file is
    // closed again, the found parser stays available.
    bool ProbeFile(const char* path, AudioProbeResult* result);
    bool OpenAndProbeFile(const char* path, AudioProbeResult* result);
    // Probes a memory block by content only.
    bool ProbeBuffer(const void* block, std::int64_t size, AudioProbeResult* result);
    bool OpenAndProbeBuffer(const void* block, std::int64_t size, AudioProbeResult* result);
    // 0 not recognised, 1 recognised without information, 2 recognised and
    // the record filled (scan mode 9).
    int ProbeBufferInfo(const void* block, std::int64_t size, AudioProbeResult* result,
                        AudioStreamInfo* info);

    // The slot of a kind, creating its parser when the kind has one.
    AudioProbeSlot* GetSlot(std::uint32_t kind);
    bool AddSlot(const AudioProbeSlot& slot);
    void DeleteParsers();
    void ClearResults();
    bool ProbeKind(MediaStream* stream, std::uint32_t kind, int pass, AudioProbeResult* result);
    // extension: the text from the last "." on.
    bool ProbeByExtension(const char* extension, AudioProbeResult* result);
    bool ProbeAll(MediaStream* stream, AudioProbeResult* result, int pass);
    // Creates the default parsers: kinds 5, 13, 6, 1, 9, 7, 8, 12, 15, 17.
    void RegisterDefaults();

    // The parser of the last success (owned by its slot), or null.
    AudioParser* GetFoundParser() const { return foundParser_; }
    // For kinds 1 to 3, the MPEG audio parser's data offset; else 0.
    std::uint32_t GetFoundDataOffset() const { return foundDataOffset_; }
    const AudioProbeSlot& Slot(int index) const { return slots_[index]; }

private:
    bool ProbeContent(MediaStream* stream, AudioProbeResult* result);
    void TakeFoundParser(bool recognised, const AudioProbeResult& result);

    MediaStream* fileStream_;
    MediaStream* memoryStream_;
    AudioParser* foundParser_;
    std::uint32_t foundDataOffset_;
    AudioProbeSlot slots_[kSlots];
};
