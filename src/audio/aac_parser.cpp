/*
 * Recognises raw AAC and gathers its sample rate, channels, profile, bit rate and duration. Both
 * public entry points call Scan, which rewinds the stream and picks the ADIF or ADTS path by the
 * first four bytes. The scan leaves its findings in member fields, and GetInfo copies them out
 * only after it succeeds. On the ADTS path the bit rate and duration are computed only in mode
 * kAudioScanWholeFile; other modes leave those two fields as they were.
 */
#include "audio/aac_parser.h"

#include <cstring>

#include "audio/aac_tables.h"
#include "audio/audio_bytes.h"

using audio::ReadExact;
using audio::ReadSome;

namespace {

constexpr std::int64_t kWindow = 102400;  // modes 1 and 9 stop the first pass past this
constexpr int kAdifMinimum = 30;
// An ADIF header with many elements or a long comment runs past the first
// 30 bytes; this much more is read so that it is still whole.
constexpr int kAdifBuffer = 16384;
// Frames shorter than their own header cannot be ADTS frames.
constexpr std::uint32_t kAdtsMinFrame = 7;

// The mask leaves bits 3 and 0 free, the MPEG version and the checksum flag, so the second byte
// may be F0, F1, F8 or F9.
bool IsHeaderStart(const std::uint8_t* w) { return w[0] == 0xFF && (w[1] & 0xF6) == 0xF0; }

// h starts after the two sync bytes. The 13-bit length counts the header too and is split 2 + 8 +
// 3: h[1] = 0x80, h[2] = 0x2E, h[3] = 0x60 gives 0 + 368 + 3 = 371.
std::uint32_t FrameLength(const std::uint8_t* h) {
    return (static_cast<std::uint32_t>(h[1] & 3) << 11) | (static_cast<std::uint32_t>(h[2]) << 3) |
           (h[3] >> 5);
}

}  // namespace

void ReadProgramConfigElement(BitReader& bits, ProgramConfig* pce) {
    // Unused fields must still be read, since each later field is found only by the bits consumed
    // before it.
    bits.ReadBits(4);  // element_instance_tag
    pce->objectType = bits.ReadBits(2);
    pce->samplingFrequencyIndex = bits.ReadBits(4);
    const std::uint32_t front = bits.ReadBits(4);
    const std::uint32_t side = bits.ReadBits(4);
    const std::uint32_t back = bits.ReadBits(4);
    const std::uint32_t lfe = bits.ReadBits(2);
    const std::uint32_t assoc = bits.ReadBits(3);
    const std::uint32_t cc = bits.ReadBits(4);
    if (bits.ReadBit()) bits.ReadBits(4);  // mono_mixdown_element_number
    if (bits.ReadBit()) bits.ReadBits(4);  // stereo_mixdown_element_number
    if (bits.ReadBit()) bits.ReadBits(3);  // matrix_mixdown_idx, pseudo_surround_enable
    std::uint32_t channels = 0;
    // A set flag marks a channel pair. One single and one pair in front, one pair at the back and
    // one LFE give 3 + 2 + 1 = 6.
    for (std::uint32_t i = 0; i < front + side + back; ++i) {
        channels += bits.ReadBit() ? 2 : 1;
        bits.ReadBits(4);
    }
    for (std::uint32_t i = 0; i < lfe; ++i) {
        bits.ReadBits(4);
        channels += 1;
    }
    for (std::uint32_t i = 0; i < assoc; ++i) bits.ReadBits(4);
    for (std::uint32_t i = 0; i < cc; ++i) bits.ReadBits(5);
    bits.ByteAlign();
    const std::uint32_t commentBytes = bits.ReadBits(8);
    bits.SkipBits(static_cast<std::uint64_t>(commentBytes) * 8);
    pce->channels = channels;
}

bool AACParser::ScanAdif(MediaStream* stream, int mode) {
    // Mode 0 is content with the four magic bytes and leaves the fields unchanged.
    if (mode == 0) return true;
    channels_ = 0;
    std::uint8_t buffer[kAdifBuffer];
    const int got = ReadSome(stream, buffer, kAdifBuffer);
    if (got < kAdifMinimum) return false;
    BitReader bits(buffer, static_cast<std::size_t>(got));
    if (bits.ReadBit()) bits.SkipBits(72);  // copyright_id
    bits.ReadBit();                         // original_copy
    bits.ReadBit();                         // home
    const std::uint32_t bitstreamType = bits.ReadBit();
    bitRate_ = bits.ReadBits24(23);
    // The stored count is one less than the number of elements, hence the <= below. With several
    // elements the last one's profile, channels and sampling index win.
    const std::uint32_t elements = bits.ReadBits(4);
    ProgramConfig pce;
    for (std::uint32_t i = 0; i <= elements; ++i) {
        if (bitstreamType == 0) bits.SkipBits(20);  // adif_buffer_fullness
        ReadProgramConfigElement(bits, &pce);
        profile_ = pce.objectType;
        channels_ = pce.channels;
    }
    // A header that claims more than the file holds is not ADIF.
    if (bits.Overrun()) return false;
    sampleRate_ = aac::kSampleRate[pce.samplingFrequencyIndex & 15];
    const std::int64_t headerBytes = static_cast<std::int64_t>(bits.Position() / 8);
    stream->Seek(0, 2);
    const std::int64_t fileSize = stream->GetSize();
    // The reader began after the four magic bytes, so they are subtracted separately. 160000
    // payload bytes at 128000 bit/s give 10000 ms.
    if (bitRate_ != 0 && fileSize > headerBytes + 4)
        duration_ =
            audio::ClampU32(static_cast<double>(fileSize - headerBytes - 4) * 8.0 / bitRate_ * 1000.0);
    return true;
}

bool AACParser::ScanAdts(MediaStream* stream, int frameCount, int mode) {
    const bool windowed = mode == 1 || mode == kAudioScanWholeFile;
    std::uint8_t w[2];
    if (stream->Seek(0, 0) < 0 || !ReadExact(stream, w, 2)) return false;
    int found = 0;
    std::uint64_t frameBytes = 0;
    std::int64_t budget = 1000;
    std::uint8_t firstB1 = 0, firstH0 = 0, firstH1 = 0;
    std::int64_t firstEnd = 0;
    std::uint8_t last[10] = {};  // header of the last accepted frame

    for (;;) {
        std::int64_t skipped = 0;
        bool lost = false;
        while (!IsHeaderStart(w)) {
            if (mode == 0) return false;
            const int c = audio::ReadByte(stream);
            if (c < 0) {
                lost = true;
                break;
            }
            w[0] = w[1];
            w[1] = static_cast<std::uint8_t>(c);
            ++skipped;
            // At first up to 5000 bytes may be skipped. The budget grows with each accepted frame,
            // so one of 371 bytes raises the limit to 6855.
            if ((budget > 0 && skipped > 5 * budget) || stream->IsEof()) {
                lost = true;
                break;
            }
        }
        if (lost) break;
        std::uint8_t h[10];
        if (!ReadExact(stream, h, 10)) break;
        const std::uint32_t length = FrameLength(h);
        const bool usable = length >= kAdtsMinFrame;
        if (found == 0) {
            // These bits must repeat in every frame of the run. The low half of h[1] is left out
            // because it holds the top of the frame length, which may vary.
            firstB1 = w[1];
            firstH0 = h[0];
            firstH1 = h[1] >> 4;
            firstEnd = stream->Tell();
            idWord_ = (w[1] >> 3) & 1;
            if (!usable) {
                // Resynchronise one byte after this sync word.
                if (stream->Seek(firstEnd - 11, 0) < 0 || !ReadExact(stream, w, 2)) break;
                continue;
            }
            if (mode == kAudioScanOneFrame) frameCount = 1;
        } else if (w[1] != firstB1 || h[0] != firstH0 || (h[1] >> 4) != firstH1 || !usable ||
                   (windowed && skipped != 0)) {
            // The run must be unbroken, so a differing header starts the count again; the windowed
            // modes also reject gaps between frames. Modes 0 and 1 read on from here, the others
            // return to one byte after the run's first sync word: with that word at 100, firstEnd
            // is 112 and reading resumes at 101.
            found = 0;
            frameBytes = 0;
            if (mode != 0 && mode != 1 && stream->Seek(firstEnd - 11, 0) < 0) break;
            if (!ReadExact(stream, w, 2)) break;
            continue;
        }
        // Twelve bytes of the frame are already consumed, so this lands on the next header. For
        // frames of 7 to 11 bytes the step goes backwards.
        stream->Seek(static_cast<std::int64_t>(length) - 12, 1);
        budget += length;
        ++found;
        frameBytes += length;
        std::memcpy(last, h, sizeof(last));
        if (frameCount > 0 && found >= frameCount) break;
        if (windowed && stream->Tell() > kWindow) break;
        if (!ReadExact(stream, w, 2)) break;
    }

    // Only the frameCount break above leaves the two equal; running out of data, search budget or
    // window ends with too few frames.
    if (found == 0 || found != frameCount) return false;
    // With last[0] = 0x50 and last[1] = 0x80 the profile is 1, the rate index 4 (44100 Hz) and the
    // channel configuration 2.
    profile_ = last[0] >> 6;
    sampleRate_ = aac::kSampleRate[(last[0] >> 2) & 15];
    channels_ = (static_cast<std::uint32_t>(last[0] & 1) << 2) | (last[1] >> 6);
    if (mode != kAudioScanWholeFile) return true;

    // Over the rest of the file, about three minutes' worth of frames.
    const std::uint32_t frameLimit = sampleRate_ / 1024 * 180;
    // This pass goes on where the first one stopped and adds to its counts, so at 44100 Hz the
    // limit of 43 * 180 = 7740 includes the frames already found. Headers are no longer compared
    // with the first, and the search for a sync word has no skip limit.
    if (ReadExact(stream, w, 2)) {
        for (;;) {
            bool lost = false;
            while (!IsHeaderStart(w)) {
                const int c = audio::ReadByte(stream);
                if (c < 0) {
                    lost = true;
                    break;
                }
                w[0] = w[1];
                w[1] = static_cast<std::uint8_t>(c);
            }
            if (lost) break;
            std::uint8_t h[10];
            if (!ReadExact(stream, h, 10)) break;
            idWord_ = (w[1] >> 3) & 1;
            const std::uint32_t length = FrameLength(h);
            if (length < kAdtsMinFrame) break;
            frameBytes += length;
            ++found;
            // A memory stream answers a seek with the new position, which
            // ends the pass here; the frame just added still counts.
            if (stream->Seek(static_cast<std::int64_t>(length) - 12, 1) != 0) break;
            if (static_cast<std::uint32_t>(found) >= frameLimit) break;
            if (!ReadExact(stream, w, 2)) break;
        }
    }
    if (found != 0) {
        // Mean frame size times frames per second, at 1024 samples a frame: 371 bytes at 44100 Hz
        // come to about 127821 bit/s.
        bitRate_ = audio::ClampU32(static_cast<double>(frameBytes) / found * (sampleRate_ / 1024.0) * 8.0);
        stream->Seek(0, 2);
        const std::int64_t fileSize = stream->GetSize();
        if (bitRate_ != 0 && fileSize > 0)
            duration_ = audio::ClampU32(static_cast<double>(fileSize) * 8.0 / bitRate_ * 1000.0);
    }
    return true;
}

bool AACParser::Scan(MediaStream* stream, int frameCount, int mode) {
    std::uint8_t magic[4];
    if (!stream || stream->Seek(0, 0) < 0 || !ReadExact(stream, magic, 4)) return false;
    // ScanAdif relies on the position just after the magic, while ScanAdts rewinds by itself.
    if (audio::Match4(magic, "ADIF")) return ScanAdif(stream, mode);
    return ScanAdts(stream, frameCount, mode);
}

bool AACParser::Probe(MediaStream* stream, AudioProbeResult* result, int pass) {
    // The pass number serves as the scan mode, and pass 0 accepts ADTS only if a header starts at
    // the first byte. On failure result is untouched.
    if (!Scan(stream, 5, pass)) return false;
    kind_ = kAudioKindAac;
    if (result) {
        result->kind = kind_;
        result->extra = 0;
    }
    return true;
}

bool AACParser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) {
    // The 0 is replaced in ScanAdts, which sets the target to 1 at the first usable frame.
    if (!info || !Scan(stream, mode == kAudioScanOneFrame ? 0 : 10, mode)) return false;
    // The field holds bit/s, the caller gets kbit/s; the half is there for rounding.
    info->bitRate = audio::ClampU32(bitRate_ * 0.001 + 0.5);
    info->channels = channels_;
    info->sampleRate = sampleRate_;
    info->formatVersion = idWord_ ? 1 : 3;
    info->profile = profile_;
    info->duration = duration_;
    return true;
}
