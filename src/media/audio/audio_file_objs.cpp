/*
 * Turns what each audio parser reports into the type and format record of its result class.
 * TakeProbe first accepts or refuses the file; only an accepted one reaches Fill, or the AC-3
 * class's own LoadRecords. Parsers differ in their bit-rate unit, so each conversion to bit/s
 * depends on the parser behind it. ID3 tags and WMA texts are read apart from the format, and
 * ClearRecords drops them together with the record.
 */
#include "media/audio/audio_file_objs.h"

#include <cstdint>

#include "media/audio/id3_getters.h"

namespace {

// A kind that does not match gives VTL_ADO_UNKNOWN, which makes EnsureInfo fail before any format
// is loaded.
VTL_AdoType TypeIf(const AudioProbeResult& probe, std::uint32_t kind, VTL_AdoType type) {
    return probe.kind == kind ? type : VTL_ADO_UNKNOWN;
}

}  // namespace

// ---------------------------------------------------------------------------
// MLP

VTL_AdoType MLPFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindMlp, kAdoTypeMLP);
}

// Replaces the loading getter of ParsedAdoFileObj, so this call neither opens nor scans the file.
HRESULT MLPFileObj::GetAdoInfo(VTL_AdoInfo*, UINT, UINT) { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// E-AC-3

VTL_AdoType EC3FileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindEac3, kAdoTypeEAC3);
}

void EC3FileObj::Fill(const AudioStreamInfo& info) {
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    // 2500 ms become 25000000 units of 100 ns.
    record_.Duration = MsTo100ns(info.duration);
    // This parser reports kbit/s: 448 becomes 448000.
    record_.dwBitRate = KbpsToBps(info.bitRate);
}

// ---------------------------------------------------------------------------
// DTS

VTL_AdoType DTSFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindDts, kAdoTypeDTS);
}

void DTSFileObj::Fill(const AudioStreamInfo& info) {
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    record_.Duration = MsTo100ns(info.duration);
    record_.dwBitRate = info.bitRate;  // already bit/s
    // The record type is shared with AC-3, so the names differ here: dwEmphasis carries the coding
    // mode and dwModeIndex the lfe value.
    record_.dwEmphasis = info.codingMode;
    record_.dwModeIndex = info.lfe;
}

// ---------------------------------------------------------------------------
// M4A

VTL_AdoType M4AFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindM4a, VTL_ADO_M4A);
}

void M4AFileObj::Fill(const AudioStreamInfo& info) {
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    record_.Duration = MsTo100ns(info.duration);
    record_.dwObjType = info.profile;  // where the M4A parser puts the audio object type
    record_.dwBitRate = info.bitRate;  // already bit/s
}

// ---------------------------------------------------------------------------
// AAC

VTL_AdoType AACFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindAac, VTL_ADO_AAC);
}

void AACFileObj::Fill(const AudioStreamInfo& info) {
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    // The AAC parser gives kbit/s, unlike the M4A parser above, whose rate is copied unchanged.
    record_.dwBitRate = KbpsToBps(info.bitRate);
    record_.dwProfile = info.profile;
    record_.dwVersion = info.formatVersion;
    record_.Duration = MsTo100ns(info.duration);
}

// ---------------------------------------------------------------------------
// AMR

VTL_AdoType AMRFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindAmr, kAdoTypeAMR);
}

void AMRFileObj::Fill(const AudioStreamInfo& info) {
    // The values go in by position, so their order must match the record's declaration.
    record_ = {info.channels, info.sampleRate, info.bitsPerSample};
}

// ---------------------------------------------------------------------------
// WAV

VTL_AdoType WAVFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindWav, VTL_ADO_WAV);
}

void WAVFileObj::Fill(const AudioStreamInfo& info) {
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    record_.Duration = MsTo100ns(info.duration);
    // PCM: the rate from the format, not a value read from the file. A
    // compressed payload's rate is the parser's, from the stored average.
    const std::uint64_t rate =
        info.bitRate ? info.bitRate
                     : static_cast<std::uint64_t>(info.channels) * info.bitsPerSample * info.sampleRate;
    // Stereo 16-bit sound at 44100 Hz gives 2 * 16 * 44100 = 1411200 bit/s. Widening channels
    // first carries the product in 64 bits, so a rate beyond 32 bits is capped here.
    record_.dwBitRate = rate > UINT32_MAX ? UINT32_MAX : static_cast<DWORD>(rate);
}

// ---------------------------------------------------------------------------
// APE

VTL_AdoType APEFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindApe, kAdoTypeAPE);
}

void APEFileObj::Fill(const AudioStreamInfo& info) {
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    // The parser's own 64-bit play time: the stream information's 32-bit
    // milliseconds would wrap for very long files.
    const std::int64_t ms = OwnParser().GetDuration();
    // The upper bound keeps ms * 10000 within 64 bits. A zero, negative or larger play time falls
    // back to the stream information.
    record_.Duration = ms > 0 && ms < INT64_MAX / 10000 ? ms * 10000 : MsTo100ns(info.duration);
    record_.dwVersion = info.formatVersion;
}

void APEFileObj::ClearRecords() {
    record_ = {};
    tag_.Reset();
}

HRESULT APEFileObj::GetID3Tag(ID3TagRecord* tag) {
    // Only the probe is needed, so a tag can be read even when the format load fails.
    EnsureProbed();
    if (adoType_ == VTL_ADO_UNKNOWN) return E_FAIL;
    return tag_.Get(Parser(), Stream(), ID3GenreRule::kNumber, E_NOTIMPL, tag);
}

// ---------------------------------------------------------------------------
// AC-3

VTL_AdoType AC3FileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindAc3, VTL_ADO_AC3);
}

HRESULT AC3FileObj::LoadRecords() {
    VTL_AC3Info parsed{};
    // Unlike the base LoadRecords, a failed parse keeps no partial result: adoInfo_ and record_
    // stay as they were.
    if (!OwnParser().GetAC3Record(Stream(), &parsed, kAudioScanWholeFile)) return E_FAIL;
    adoInfo_ = {parsed.dwChannels, parsed.dwSamplesPerSec, parsed.dwBitsPerSample};
    // The whole record is copied first because Duration and dwBitRate are then replaced in
    // converted units; copying later would undo that. A duration outside 1 to UINT32_MAX ms is
    // reported as 0, since MsTo100ns takes 32 bits.
    record_ = parsed;
    // The parser's record holds milliseconds and kbit/s.
    record_.Duration = parsed.Duration > 0 && parsed.Duration <= UINT32_MAX
                           ? MsTo100ns(static_cast<std::uint32_t>(parsed.Duration))
                           : 0;
    record_.dwBitRate = KbpsToBps(parsed.dwBitRate);
    return S_OK;
}

// ---------------------------------------------------------------------------
// MPEG audio

VTL_AdoType MPEGAdoFileObj::TakeProbe(const AudioProbeResult& probe) {
    // Kinds 1 to 4 are the MPEG audio ones and are stored from 0, so kind 3 gives Version 2.
    // Layers are stored the same way, layer 3 as 2; an extra value outside 1 to 3 leaves Layer as
    // it was.
    if (probe.kind < 1 || probe.kind > 4) return VTL_ADO_UNKNOWN;
    record_.Version = probe.kind - 1;
    if (probe.extra >= 1 && probe.extra <= 3) record_.Layer = probe.extra - 1;
    return VTL_ADO_MPEGA;
}

void MPEGAdoFileObj::Fill(const AudioStreamInfo& info) {
    // Sets single fields rather than the whole record, because TakeProbe has already stored
    // Version and Layer there.
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    record_.Duration = MsTo100ns(info.duration);
    record_.dwBitRate = KbpsToBps(info.bitRate);
}

void MPEGAdoFileObj::ClearRecords() {
    // Also wipes Version and Layer; ResetParseState clears the probed flag as well, so the next
    // probe can set them again.
    record_ = {};
    tag_.Reset();
}

HRESULT MPEGAdoFileObj::GetID3Tag(ID3TagRecord* tag) {
    EnsureProbed();
    if (adoType_ == VTL_ADO_UNKNOWN) return E_FAIL;
    // A file without tags still answers: the reader's cleared record has
    // version 0 and genre 255.
    return tag_.Get(Parser(), Stream(), ID3GenreRule::kTextFirst, S_OK, tag);
}

// ---------------------------------------------------------------------------
// WMA

VTL_AdoType WMAFileObj::TakeProbe(const AudioProbeResult& probe) {
    return TypeIf(probe, kAudioKindWma, VTL_ADO_WMA);
}

void WMAFileObj::Fill(const AudioStreamInfo& info) {
    record_.dwChannels = info.channels;
    record_.dwSamplesPerSec = info.sampleRate;
    record_.dwBitsPerSample = info.bitsPerSample;
    record_.Duration = MsTo100ns(info.duration);
    record_.dwBitRate = info.bitRate;  // already bit/s
    // Only the low byte of the parser's flag is kept.
    record_.dwFlags = info.flag & 0xFF;
}

void WMAFileObj::ClearRecords() {
    record_ = WMAInfoRecord{};
    // Must be cleared along with the record, or the next file's texts would never be read.
    tagsLoaded_ = false;
}

HRESULT WMAFileObj::GetWMAInfo(WMAInfoRecord* info) {
    // The format comes first: a file that fails it is never asked for tags.
    const HRESULT hr = EnsureInfo();
    if (FAILED(hr)) return hr;
    if (!tagsLoaded_) {
        // Set before the read, so failed tags are not tried again; the texts then stay empty and
        // the call still succeeds.
        tagsLoaded_ = true;
        AudioTagInfo tags{};
        if (OwnParser().GetTags(Stream(), &tags)) {
            // A missing tag arrives as a null pointer and becomes an empty text.
            auto text = [](const char* s) { return EngineString(s ? s : ""); };
            record_.Title = text(tags.szTitle);
            record_.Author = text(tags.szWMAAuthor);
            record_.Description = text(tags.szComment);
            record_.Copyright = text(tags.szWMARights);
            record_.Rating = text(tags.szWMARating);
            record_.Album = text(tags.szAlbum);
            record_.Year = text(tags.szYear);
            record_.Genre = text(tags.szWMAGenre);
        }
        // Runs whether or not GetTags succeeded, and only after the texts have been taken from
        // tags.
        ReleaseAudioTagInfo(&tags);
    }
    if (info) *info = record_;
    return S_OK;
}
