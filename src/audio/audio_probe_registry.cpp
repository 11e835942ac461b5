/*
 * Identifies an audio format by running parsers over a file or memory stream and remembering, per
 * parser and pass, what was tried and what succeeded. Files go through the extension's parser
 * first and then through all slots; memory blocks go straight to the slots. Those pass bits
 * describe one stream only, so they are cleared whenever a stream is opened or closed, while the
 * parsers themselves are kept. After a success TakeFoundParser remembers the parser, which can
 * then read details while the stream is still open.
 */
#include "audio/audio_probe_registry.h"

#include <cstring>
#include <new>

#include "audio/aac_parser.h"
#include "audio/ac3_parser.h"
#include "audio/amr_parser.h"
#include "audio/ape_parser.h"
#include "audio/dts_parser.h"
#include "audio/ec3_parser.h"
#include "audio/m4a_parser.h"
#include "audio/mlp_parser.h"
#include "audio/mpeg_audio_parser.h"
#include "audio/wav_parser.h"
#include "audio/wma_parser.h"
#include "platform/mbstring.h"

namespace {

struct ExtensionKind {
    const char* extension;
    std::uint32_t kind;
};

// Entries include the dot, because the lookup compares them with the text from the last "." on.
constexpr ExtensionKind kExtensions[] = {
    {".WAV", kAudioKindWav},  {".MP3", kAudioKindMpeg1}, {".MP2", kAudioKindMpeg1}, {".MP1", kAudioKindMpeg1},
    {".WMA", kAudioKindWma},  {".AC3", kAudioKindAc3},   {".APE", kAudioKindApe},   {".VR", kAudioKindMlp},
    {".MLP", kAudioKindMlp},  {".AAC", kAudioKindAac},   {".M4A", kAudioKindM4a},   {".M4P", kAudioKindM4a},
    {".EC3", kAudioKindEac3}, {".CPT", kAudioKindDts},   {".CPTL", kAudioKindDts},  {".AMR", kAudioKindAmr},
};

// The order matters, since ProbeAll stops at the first parser that accepts. APE is absent, so
// content probing tries it only if its slot already exists, for example after an earlier ".APE"
// file.
constexpr std::uint32_t kDefaultKinds[] = {kAudioKindWav, kAudioKindAmr, kAudioKindWma, kAudioKindMpeg1,
                                           kAudioKindAc3, kAudioKindAac, kAudioKindM4a, kAudioKindEac3,
                                           kAudioKindDts, kAudioKindMlp};

}  // namespace

AudioParser* CreateAudioParser(std::uint32_t kind) {
    switch (kind) {
        case kAudioKindMpeg1:
        case kAudioKindMpeg2:
        case kAudioKindMpeg25:
            // The three MPEG kinds share a class, but GetSlot still creates a separate instance
            // for each kind.
            return new (std::nothrow) MPEGAdoParser();
        case kAudioKindWav:
            return new (std::nothrow) WAVParser();
        case kAudioKindAac:
            return new (std::nothrow) AACParser();
        case kAudioKindM4a:
            return new (std::nothrow) M4AParser();
        case kAudioKindAc3:
            return new (std::nothrow) AC3Parser();
        case kAudioKindApe:
            return new (std::nothrow) APEParser();
        case kAudioKindEac3:
            return new (std::nothrow) EC3Parser();
        case kAudioKindAmr:
            return new (std::nothrow) AMRParser();
        case kAudioKindDts:
            return new (std::nothrow) DTSParser();
        case kAudioKindMlp:
            return new (std::nothrow) MLPParser();
        case kAudioKindWma:
            return new (std::nothrow) WMAParser();
        default:
            // 4, 10, 14, 16 and above 17 have none.
            return nullptr;
    }
}

AudioProbeRegistry::AudioProbeRegistry()
    : fileStream_(nullptr), memoryStream_(nullptr), foundParser_(nullptr), foundDataOffset_(0) {
    std::memset(slots_, 0, sizeof(slots_));
}

AudioProbeRegistry::~AudioProbeRegistry() {
    delete fileStream_;
    delete memoryStream_;
    DeleteParsers();
}

AudioProbeSlot* AudioProbeRegistry::GetSlot(std::uint32_t kind) {
    for (AudioProbeSlot& s : slots_)
        if (s.parser && s.kind == kind) return &s;
    AudioParser* parser = CreateAudioParser(kind);
    if (!parser) return nullptr;
    AudioProbeSlot slot{parser, kind, 0, 0, 0};
    // The table takes ownership only when AddSlot succeeds; otherwise the new parser is still ours
    // to delete.
    if (!AddSlot(slot)) {
        delete parser;
        return nullptr;
    }
    // AddSlot stored a copy, so the caller needs the address of the table entry, not of the local
    // slot.
    for (AudioProbeSlot& s : slots_)
        if (s.parser == parser) return &s;
    return nullptr;
}

bool AudioProbeRegistry::AddSlot(const AudioProbeSlot& slot) {
    // Refusing a second slot of the same kind keeps lookups by kind unambiguous.
    for (const AudioProbeSlot& s : slots_)
        if (s.parser && s.kind == slot.kind) return false;
    for (AudioProbeSlot& s : slots_) {
        if (!s.parser) {
            s = slot;
            return true;
        }
    }
    return false;
}

void AudioProbeRegistry::DeleteParsers() {
    for (AudioProbeSlot& s : slots_) {
        // foundParser_ points into a slot without owning the parser, so it must be dropped before
        // the parser is deleted.
        if (s.parser == foundParser_) foundParser_ = nullptr;
        delete s.parser;
        std::memset(&s, 0, sizeof(s));
    }
}

// Keeps parser and kind, so the next stream reuses the instances in the same order.
void AudioProbeRegistry::ClearResults() {
    for (AudioProbeSlot& s : slots_) {
        s.extra = 0;
        s.tried = 0;
        s.success = 0;
    }
}

bool AudioProbeRegistry::ProbeKind(MediaStream* stream, std::uint32_t kind, int pass,
                                   AudioProbeResult* result) {
    AudioProbeSlot* slot = GetSlot(kind);
    // The pass becomes a bit of a 32-bit mask, so 31 is the highest that can be shifted.
    if (!slot || !slot->parser || !result || pass < 0 || pass > 31) return false;
    const std::uint32_t bit = 1u << pass;
    // A remembered answer returns without touching the stream or result; only a fresh probe lets
    // the parser write result.
    if (slot->tried & bit) return (slot->success & bit) != 0;
    if (!stream) return false;
    // Earlier probes leave the stream anywhere, so each parser starts from the beginning.
    stream->Seek(0, 0);
    const bool ok = slot->parser->Probe(stream, result, pass);
    if (ok) {
        slot->extra = result->extra;
        slot->success |= bit;
    }
    slot->tried |= bit;
    return ok;
}

bool AudioProbeRegistry::ProbeByExtension(const char* extension, AudioProbeResult* result) {
    if (!result || result->kind != 0 || !extension || !*extension) return false;
    std::uint32_t kind = 0;
    for (const ExtensionKind& e : kExtensions)
        if (EqualsNoCaseAscii(extension, e.extension)) kind = e.kind;
    // An unknown extension leaves kind 0, which has no parser, so both calls fail. Pass 1 runs
    // only when pass 0 fails.
    return ProbeKind(fileStream_, kind, 0, result) || ProbeKind(fileStream_, kind, 1, result);
}

bool AudioProbeRegistry::ProbeAll(MediaStream* stream, AudioProbeResult* result, int pass) {
    // Existing slots stay where they are and missing defaults take free ones, so a parser created
    // earlier for an extension can come before the defaults.
    RegisterDefaults();
    if (!result || pass < 0 || pass > 31) return false;
    const std::uint32_t bit = 1u << pass;
    for (AudioProbeSlot& s : slots_) {
        if (!s.parser) continue;
        // A pass that already failed on this stream, perhaps through the extension, is skipped
        // here instead of being read again.
        if (!(s.tried & bit)) {
            if (!stream) return false;
            stream->Seek(0, 0);
            const bool ok = s.parser->Probe(stream, result, pass);
            s.tried |= bit;
            if (ok) {
                s.extra = result->extra;
                s.success |= bit;
                return true;
            }
        } else if (s.success & bit) {
            // The parser does not run this time, so the answer is rebuilt from the slot.
            result->kind = s.kind;
            result->extra = s.extra;
            return true;
        }
    }
    return false;
}

void AudioProbeRegistry::RegisterDefaults() {
    for (std::uint32_t kind : kDefaultKinds) GetSlot(kind);
}

bool AudioProbeRegistry::ProbeContent(MediaStream* stream, AudioProbeResult* result) {
    // A pass 0 match must be confirmed by the same kind in pass 1. If that fails, the answer is
    // false and no other format is tried; the full second pass is only for streams nobody accepted
    // in pass 0.
    if (ProbeAll(stream, result, 0)) return ProbeKind(stream, result->kind, 1, result);
    return ProbeAll(stream, result, 1);
}

void AudioProbeRegistry::TakeFoundParser(bool recognised, const AudioProbeResult& result) {
    foundParser_ = nullptr;
    foundDataOffset_ = 0;
    if (!recognised) return;
    AudioProbeSlot* slot = GetSlot(result.kind);
    foundParser_ = slot ? slot->parser : nullptr;
    // The cast below relies on CreateAudioParser building an MPEGAdoParser for kinds 1 to 3.
    if (foundParser_ && result.kind >= kAudioKindMpeg1 && result.kind <= kAudioKindMpeg25)
        foundDataOffset_ =
            static_cast<std::uint32_t>(static_cast<MPEGAdoParser*>(foundParser_)->GetDataOffset());
}

bool AudioProbeRegistry::OpenAndProbeFile(const char* path, AudioProbeResult* result) {
    // result must not be null here; ProbeFile checks it before calling.
    foundDataOffset_ = 0;
    result->kind = 0;
    result->extra = 0;
    delete fileStream_;
    fileStream_ = nullptr;
    ClearResults();
    StdioMediaStream* stream = new (std::nothrow) StdioMediaStream();
    if (!stream) return false;
    // Stored before opening, so that a stream whose Open fails is still deleted by the next call
    // or the destructor.
    fileStream_ = stream;
    if (!path || stream->Open(path, "rb") != 0) return false;

    bool ok = ProbeByExtension(std::strrchr(path, '.'), result);
    // Content is probed only while kind is still 0, so a kind written during the extension attempt
    // rules it out.
    if (!ok && result->kind == 0) ok = ProbeContent(fileStream_, result);
    TakeFoundParser(ok, *result);
    return ok;
}

bool AudioProbeRegistry::ProbeFile(const char* path, AudioProbeResult* result) {
    if (!result) return false;
    const bool ok = OpenAndProbeFile(path, result);
    delete fileStream_;
    fileStream_ = nullptr;
    // The pass bits belong to the stream just closed and would otherwise answer for the next one.
    ClearResults();
    return ok;
}

bool AudioProbeRegistry::OpenAndProbeBuffer(const void* block, std::int64_t size, AudioProbeResult* result) {
    foundDataOffset_ = 0;
    result->kind = 0;
    result->extra = 0;
    delete memoryStream_;
    memoryStream_ = nullptr;
    ClearResults();
    MemoryMediaStream* stream = new (std::nothrow) MemoryMediaStream();
    if (!stream) return false;
    memoryStream_ = stream;
    if (stream->Attach(block, size) != 0) return false;
    const bool ok = ProbeContent(memoryStream_, result);
    TakeFoundParser(ok, *result);
    return ok;
}

bool AudioProbeRegistry::ProbeBuffer(const void* block, std::int64_t size, AudioProbeResult* result) {
    if (!result) return false;
    const bool ok = OpenAndProbeBuffer(block, size, result);
    delete memoryStream_;
    memoryStream_ = nullptr;
    ClearResults();
    return ok;
}

int AudioProbeRegistry::ProbeBufferInfo(const void* block, std::int64_t size, AudioProbeResult* result,
                                        AudioStreamInfo* info) {
    if (!result || !info) return 0;
    *result = AudioProbeResult{};
    std::memset(info, 0, sizeof(*info));
    int answer = 0;
    // ProbeBuffer would not do here, because it deletes the stream that GetInfo still has to read.
    if (OpenAndProbeBuffer(block, size, result)) {
        answer = 1;
        // Recognition stands even when GetInfo fails; the answer then stays 1.
        if (foundParser_ && foundParser_->GetInfo(memoryStream_, info, kAudioScanWholeFile)) answer = 2;
    }
    delete memoryStream_;
    memoryStream_ = nullptr;
    ClearResults();
    return answer;
}
