/*
 * Recognises AC-3 and reads its stream parameters by walking from sync word to sync word.
 * ScanFrames does the work: it needs a run of consistent frames of the requested length, then
 * averages their bit rates and derives the duration from the stream size. Probe and GetInfo differ
 * in the run they ask for, and GetAC3Record repackages what GetInfo returns. Results pass through
 * member fields, so these are read only after a successful scan.
 */
#include "audio/ac3_parser.h"

#include "audio/ac3_tables.h"
#include "audio/audio_bytes.h"

using audio::ReadExact;

namespace {
constexpr std::int64_t kWindow = 0x19000;  // modes 1 and 9 stop walking past this
}

bool AC3Parser::ScanFrames(MediaStream* stream, int frameTarget, int mode) {
    if (!stream || stream->Seek(0, 0) < 0) return false;
    const bool windowed = mode == 1 || mode == kAudioScanWholeFile;
    int frames = 0;
    std::uint64_t bitRateSum = 0, byteSum = 0;
    std::int64_t searchLimit = 1000;
    std::int64_t firstSync = 0;  // offset of the first counted frame's sync word
    std::uint32_t firstBsid = 0;

    std::uint8_t w[2];
    if (!ReadExact(stream, w, 2)) return false;
    // Restart the search one byte after a sync word at the given offset.
    auto restartAfter = [&](std::int64_t sync) {
        return stream->Seek(sync + 1, 0) >= 0 && ReadExact(stream, w, 2);
    };

    for (;;) {
        std::int64_t skipped = 0;
        bool lost = false;
        while (!(w[0] == 0x0B && w[1] == 0x77)) {
            if (mode == 0) return false;
            int c = audio::ReadByte(stream);
            if (c < 0) {
                lost = true;
                break;
            }
            w[0] = w[1];
            w[1] = static_cast<std::uint8_t>(c);
            ++skipped;
            // The limit starts at 5000 skipped bytes and later is five times the bytes counted so
            // far, 3840 after a single 768-byte frame.
            if (skipped > 5 * searchLimit || stream->IsEof()) {
                lost = true;
                break;
            }
        }
        if (lost) break;
        // w holds the last two bytes read, so the sync word began two bytes back.
        const std::int64_t sync = stream->Tell() - 2;
        std::uint8_t b[5];
        if (!ReadExact(stream, b, 5)) break;
        const std::uint32_t fscod = b[2] >> 6;
        const std::uint32_t frmsizecod = b[2] & 0x3F;
        const std::uint32_t bsid = b[3] >> 3;
        const std::uint32_t acmod = b[4] >> 5;
        // Sampling code 3 is reserved, and size codes run from 0 to 37. Rejecting the rest here
        // also keeps the table lookups below in range.
        const bool invalid = fscod == 3 || frmsizecod >= 38;

        if (frames == 0) {
            if (invalid) {
                if (!restartAfter(sync)) break;
                continue;
            }
            firstSync = sync;
            sampleRate_ = ac3::kSampleRate[fscod];
            // The coding mode comes from the run's first frame and is not compared later; only
            // sample rate and bsid must stay the same.
            codingMode_ = acmod;
            firstBsid = bsid;
            if (mode == kAudioScanOneFrame) frameTarget = 1;
        } else if (invalid || ac3::kSampleRate[fscod] != sampleRate_ || bsid != firstBsid ||
                   (windowed && skipped != 0)) {
            frames = 0;
            bitRateSum = 0;
            // Modes 0 and 1 search on from this sync word; the others go back
            // to just after the first counted one.
            if (!restartAfter(mode == 0 || mode == 1 ? sync : firstSync)) break;
            continue;
        }
        // The table counts 16-bit words. Two neighbouring size codes share one bit rate, so codes
        // 36 and 37 both read rate entry 18.
        const std::uint32_t frameLength = ac3::kFrameSizeWords[frmsizecod][fscod] * 2u;
        bitRateSum += ac3::kBitRateKbps[frmsizecod / 2];

        // Two sync and five header bytes are already consumed.
        stream->Seek(static_cast<std::int64_t>(frameLength) - 7, 1);
        ++frames;
        byteSum += frameLength;
        if (frameTarget > 0 && frames >= frameTarget) break;
        if (windowed && stream->Tell() > kWindow) break;
        if (!ReadExact(stream, w, 2)) break;
        searchLimit = static_cast<std::int64_t>(byteSum);
    }

    // Any end of the walk other than reaching the target leaves too few frames and fails.
    if (frames == 0 || frames != frameTarget) return false;
    bitRate_ = static_cast<std::uint32_t>(bitRateSum / static_cast<std::uint64_t>(frames));
    if (bitRate_ != 0) {
        const std::int64_t size = stream->GetSize();
        // One kbit/s is one bit per millisecond, so bits divided by the rate are already
        // milliseconds: 2400000 bytes at 192 kbit/s give 100000.
        if (size > 0) duration_ = audio::ClampU32(static_cast<std::uint64_t>(size) * 8 / bitRate_);
    }
    return true;
}

bool AC3Parser::Probe(MediaStream* stream, AudioProbeResult* result, int pass) {
    // Cleared first, so that a failed probe leaves no kind from an earlier one.
    kind_ = 0;
    if (!ScanFrames(stream, 5, pass)) return false;
    kind_ = kAudioKindAc3;
    if (result) {
        result->kind = kind_;
        result->extra = extra_;
    }
    return true;
}

bool AC3Parser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) {
    // The 0 becomes 1 in ScanFrames once a valid first frame is seen.
    if (!info || !ScanFrames(stream, mode == kAudioScanOneFrame ? 0 : 10, mode)) return false;
    info->duration = duration_;
    info->sampleRate = sampleRate_;
    // A fixed value, not read from the stream.
    info->bitsPerSample = 16;
    info->channels = ac3::kChannels[codingMode_ & 7];
    info->bitRate = bitRate_;
    info->emphasis = 0;
    return true;
}

bool AC3Parser::GetAC3Record(MediaStream* stream, VTL_AC3Info* record, int mode) {
    AudioStreamInfo info{};
    if (!record || !GetInfo(stream, &info, mode)) return false;
    record->dwChannels = info.channels;
    record->dwSamplesPerSec = info.sampleRate;
    record->dwBitsPerSample = info.bitsPerSample;
    record->Duration = static_cast<LONGLONG>(info.duration);
    record->dwBitRate = info.bitRate;
    record->dwEmphasis = 0;
    // This is the raw coding mode, which GetInfo passes on only as a channel count.
    record->dwModeIndex = codingMode_;
    return true;
}
