/*
 * Walks MPEG audio frame headers from the start of a stream, or from behind its ID3v2 tag, and
 * keeps what it learns in the parser's fields. Scan does the work: it counts frames that agree
 * with the first one, restarts further on when they do not, and then derives bit rate and duration
 * from a Xing or VBRI header or from the average frame length. Probe, GetInfo and GetTags start a
 * scan only while the format is unknown and otherwise answer from the stored fields, so one parser
 * object serves one stream.
 */
#include "audio/mpeg_audio_parser.h"

#include <cstring>
#include <new>

#include "audio/audio_bytes.h"
#include "audio/id3_tags.h"
#include "audio/mpeg_audio_tables.h"
#include "audio/tag_reader.h"

using audio::Be16;
using audio::Be32;
using audio::ReadSome;

namespace {

constexpr std::int64_t kWindow = 102400;  // modes 1 and 9 stop walking past this

// Version bits 3 -> 1, 2 -> 2, 0 -> 3; 1 is refused (0).
std::uint32_t VersionCode(std::uint32_t bits) {
    static const std::uint32_t codes[4] = {3, 0, 2, 1};
    return codes[bits & 3];
}
// Layer bits 3 -> 1, 2 -> 2, 1 -> 3; 0 is refused (0).
std::uint32_t LayerCode(std::uint32_t bits) {
    static const std::uint32_t codes[4] = {0, 3, 2, 1};
    return codes[bits & 3];
}

}  // namespace

// ---------------------------------------------------------------------------
// VBR headers

bool XingHeader::Read(const std::uint8_t* b, std::size_t length) {
    // The marker starts at byte 36 at the latest; marker, flags and both counts then end at byte
    // 52, inside this minimum.
    if (length < 56) return false;
    mpeg1 = (b[1] & 0x08) != 0;
    const bool mono = (b[3] >> 6) == 3;
    // The marker sits behind the 4-byte header and the side information, whose size depends on
    // version and channel mode: 4 + 32 = 36 for MPEG-1 stereo, 4 + 17 = 21 for MPEG-1 mono or
    // lower-rate stereo, 4 + 9 = 13 for lower-rate mono.
    std::size_t at = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    if (std::memcmp(b + at, "Xing", 4) != 0) return false;
    at += 4;
    sampleRate = mpega::kSampleRate[0][(b[2] >> 2) & 3];
    if (!mpeg1) sampleRate /= 2;
    auto next32 = [&](std::uint32_t* v) {
        if (at + 4 > length) return false;
        *v = Be32(b + at);
        at += 4;
        return true;
    };
    if (!next32(&flags)) return false;
    frames = bytes = 0;
    // A field is present only when its flag bit is set, and each read moves the offset on, so the
    // order of these reads is fixed.
    if ((flags & 1) && !next32(&frames)) return false;
    if ((flags & 2) && !next32(&bytes)) return false;
    if (length >= 160) {
        if (flags & 4) {
            if (at + 100 > length) return false;
            std::memcpy(toc, b + at, 100);
            at += 100;
        }
        // -1 marks a header without a scale; a buffer under 160 bytes leaves the field untouched.
        vbrScale = -1;
        std::uint32_t scale;
        if ((flags & 8) && next32(&scale)) vbrScale = static_cast<std::int32_t>(scale);
    }
    // Scan needs both counts for bit rate and duration; when one is missing it tries VBRI and then
    // the estimate.
    return sampleRate != 0 && frames != 0 && bytes != 0;
}

bool VbriHeader::Read(const std::uint8_t* b, std::size_t length) {
    // This marker lies at byte 36 whatever the channel mode, and the fixed fields end at byte 62,
    // where the table starts.
    if (length < 62 || std::memcmp(b + 36, "VBRI", 4) != 0) return false;
    version = Be16(b + 40);
    delay = Be16(b + 42);
    quality = Be16(b + 44);
    bytes = Be32(b + 46);
    frames = Be32(b + 50);
    entryCount = Be16(b + 54);
    tableScale = Be16(b + 56);
    entrySize = Be16(b + 58);
    framesPerEntry = Be16(b + 60);
    // The table is copied only when all of it lies in the bytes at hand.
    const std::size_t tableBytes = static_cast<std::size_t>(entryCount) * entrySize;
    table.clear();
    if (tableBytes > 0 && 62 + tableBytes <= length) table.assign(b + 62, b + 62 + tableBytes);
    return bytes != 0 && frames != 0;
}

// ---------------------------------------------------------------------------
// Frame scan

bool MPEGAdoParser::Scan(MediaStream* stream, int frameLimit, int mode) {
    dataOffset_ = -1;
    lastMode_ = static_cast<std::uint32_t>(mode);
    const bool windowed = mode == 1 || mode == kAudioScanWholeFile;
    int frameCount = 0;
    std::uint64_t bitRateSum = 0;
    // Limit for junk: a run of more than 5 * budget skipped bytes ends the walk. It begins at
    // 1000, or at the tag size, and grows with each counted frame, so without a tag 5001 bad bytes
    // at the start stop it.
    std::int64_t budget = 1000;
    std::int64_t audioStart = 0;
    std::int64_t skipped = 0;

    {
        ID3v2Tag tag;
        if (tag.ReadHeader(stream) == S_OK) {
            const std::int64_t tagSize = tag.GetTotalSize();
            audioStart = tagSize;
            budget = tagSize;
            if (tagDuration_ == 0 && tag.Parse(stream) == S_OK) {
                if (const ID3v2Frame* tlen = tag.FindFrame("TLEN")) {
                    try {
                        ID3v2TextFrame tf(*tlen);
                        std::vector<char> text(tf.Size() + 1u, 0);
                        tf.GetText(text.data());
                        tagDuration_ = ParseDecimal(text.data());
                    } catch (const std::bad_alloc&) {
                        // No room for the text: no tag duration.
                    }
                }
            }
            stream->Seek(tagSize, 0);
            dataOffset_ = 0;
        } else {
            stream->Seek(0, 0);
        }
    }

    std::uint8_t h[4];
    bool haveHeader = ReadSome(stream, h, 4) == 4;

    // Remembered from the first counted frame.
    std::uint32_t firstB1 = 0, firstSrBits = 0, firstVersionBits = 0, firstLayerBits = 0,
                  firstChannelMode = 0;
    std::uint32_t firstBitRate = 0, lastBitRate = 0;
    std::int64_t firstEnd = 0, previousEnd = 0, gapSum = 0;

    while (haveHeader) {
        // Header test.
        auto valid = [&]() {
            if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
            if (((h[1] >> 3) & 3) == 1 || ((h[1] >> 1) & 3) == 0) return false;
            const std::uint32_t bri = h[2] >> 4;
            if (bri == 0 || bri == 15 || ((h[2] >> 2) & 3) == 3) return false;
            if (frameCount > 0 && (h[1] & 0xFE) != firstB1 && ((h[2] >> 2) & 3) != firstSrBits) return false;
            return true;
        };
        if (!valid()) {
            // Mode 0 accepts no junk between headers; other modes slide the 4-byte window on by
            // one byte and test again.
            if (mode == 0) return false;
            int c = audio::ReadByte(stream);
            if (c < 0) break;
            h[0] = h[1];
            h[1] = h[2];
            h[2] = h[3];
            h[3] = static_cast<std::uint8_t>(c);
            ++skipped;
            if ((budget != 0 && skipped > 5 * budget) || stream->IsEof()) break;
            continue;
        }

        const std::uint32_t versionBits = (h[1] >> 3) & 3;
        const std::uint32_t layerBits = (h[1] >> 1) & 3;
        const std::uint32_t srIndex = (h[2] >> 2) & 3;
        bool reset = false;
        if (frameCount == 0) {
            firstB1 = h[1] & 0xFE;
            firstSrBits = srIndex;
            firstVersionBits = versionBits;
            firstLayerBits = layerBits;
            firstChannelMode = h[3] >> 6;
            // Position just after the header: the frame starts at firstEnd - 4, and a restart at
            // firstEnd - 3 or later cannot find the same header again.
            firstEnd = previousEnd = stream->Tell();
            if (dataOffset_ == -1) dataOffset_ = static_cast<std::int32_t>(firstEnd - 4);
            gapSum = 0;
            if (mode == kAudioScanOneFrame) {
                versionCode_ = VersionCode(versionBits);
                layer_ = LayerCode(layerBits);
                sampleRate_ = mpega::kSampleRate[versionCode_ - 1][srIndex];
                bitRate_ = mpega::kBitRateKbps[mpega::BitRateRow(versionCode_, layer_)][h[2] >> 4];
                channels_ = firstChannelMode == 3 ? 1 : 2;
                return true;
            }
        } else {
            const std::int64_t here = stream->Tell();
            // Both positions lie just after a header, so their distance less the skipped junk is
            // the previous frame's length: 4 and 421 give 417.
            gapSum += here - previousEnd - skipped;
            previousEnd = here;
            if (versionBits != firstVersionBits || layerBits != firstLayerBits || srIndex != firstSrBits ||
                (windowed && skipped != 0))
                reset = true;
        }

        if (reset) {
            frameCount = 0;
            bitRateSum = 0;
            variableBitRate_ = 0;
            // A windowed scan also jumps a quarter of the distance walked: with firstEnd at 4 and
            // the stream at 4004 it restarts at 1 + 1000 = 1001.
            if (windowed)
                stream->Seek(firstEnd - 3 + ((stream->Tell() - firstEnd) >> 2), 0);
            else if (mode != 0)
                stream->Seek(firstEnd - 3, 0);
            skipped = 0;
            haveHeader = ReadSome(stream, h, 4) == 4;
            continue;
        }

        // Count the frame.
        const std::uint32_t version = VersionCode(versionBits);
        const std::uint32_t layer = LayerCode(layerBits);
        const std::uint32_t bitRate = mpega::kBitRateKbps[mpega::BitRateRow(version, layer)][h[2] >> 4];
        bitRateSum += bitRate;
        if (frameCount == 0)
            firstBitRate = bitRate;
        else if (bitRate != firstBitRate)
            variableBitRate_ = 1;
        lastBitRate = bitRate;
        sampleRate_ = mpega::kSampleRate[version - 1][srIndex];
        const std::uint32_t pad = (h[2] >> 1) & 1;
        std::uint32_t frameLength;
        if (layer == 1)
            frameLength = 4 * (12000 * bitRate / sampleRate_ + pad);
        else if (version == 1 || layer == 2)
            frameLength = 144000 * bitRate / sampleRate_ + pad;
        else
            frameLength = 72000 * bitRate / sampleRate_ + pad;
        stream->Seek(static_cast<std::int64_t>(frameLength) - 4, 1);
        budget += frameLength;
        ++frameCount;
        if (frameLimit > 0 && frameCount >= frameLimit) break;
        if (windowed && stream->Tell() - audioStart > kWindow) break;
        skipped = 0;
        haveHeader = ReadSome(stream, h, 4) == 4;
    }

    // End of the walk.
    if (stream->Tell() - static_cast<std::int64_t>(dataOffset_) >= 5 * budget || frameCount <= 2)
        return versionCode_ != 0;

    // Reached only with three or more counted frames; after a shorter walk the version code and
    // layer stay as they were.
    versionCode_ = VersionCode(firstVersionBits);
    layer_ = LayerCode(firstLayerBits);
    const std::uint32_t samplesPerFrame = mpega::SamplesPerFrame(versionCode_, layer_);

    // Zero-filled, so when the file ends early the rest reads as zeros and both readers can be
    // given the full length.
    std::uint8_t first[1024] = {};
    stream->Seek(firstEnd - 4, 0);
    ReadSome(stream, first, sizeof(first));
    std::uint64_t frames = 0;
    XingHeader xing;
    VbriHeader vbri;
    std::uint32_t vbrFrames = 0, vbrBytes = 0;
    if (xing.Read(first, sizeof(first))) {
        vbrFrames = xing.frames;
        vbrBytes = xing.bytes;
    } else if (vbri.Read(first, sizeof(first))) {
        vbrFrames = vbri.frames;
        vbrBytes = vbri.bytes;
    }
    if (vbrFrames != 0) {
        frames = static_cast<std::uint64_t>(vbrFrames) + 1;
        // Bits per sample times the sample rate gives bits per second: 418000 bytes in 1001 frames
        // of 1152 samples at 44100 Hz is about 127885 bit/s, rounded to 128 kbit/s.
        bitRate_ = audio::ClampU32(static_cast<double>(vbrBytes) * 8.0 /
                                       (static_cast<double>(samplesPerFrame) * static_cast<double>(frames)) *
                                       sampleRate_ * 0.001 +
                                   0.5);
    } else {
        bitRate_ = variableBitRate_ ? static_cast<std::uint32_t>(bitRateSum / frameCount) : lastBitRate;
        stream->Seek(0, 2);
        const std::int64_t size = stream->GetSize();
        // Five counted frames have only four measured gaps between them.
        const std::int64_t averageGap = frameCount > 1 ? gapSum / (frameCount - 1) : 0;
        // A zero average (only possible on a damaged walk) gives no estimate.
        if (averageGap > 0 && size > firstEnd)
            frames = static_cast<std::uint64_t>(size - firstEnd) / static_cast<std::uint64_t>(averageGap);
    }
    // 1001 frames of 1152 samples at 44100 Hz give 26148 ms; a frame count of 0 gives a duration
    // of 0.
    duration_ = audio::ClampU32(frames * samplesPerFrame * 1000 / sampleRate_);
    channels_ = firstChannelMode == 3 ? 1 : 2;
    return true;
}

// ---------------------------------------------------------------------------
// AudioParser

bool MPEGAdoParser::Probe(MediaStream* stream, AudioProbeResult* result, int pass) {
    variableBitRate_ = 0;
    bool ok = true;
    if (versionCode_ == 0 || layer_ == 0) ok = stream && Scan(stream, 5, pass);
    if (result) {
        result->kind = versionCode_;
        result->extra = layer_;
    }
    return ok;
}

bool MPEGAdoParser::GetInfo(MediaStream* stream, AudioStreamInfo* info, int mode) {
    if (!info) return false;
    const auto format = [&] {
        info->sampleRate = sampleRate_;
        info->bitsPerSample = 16;
        info->channels = channels_;
        info->bitRate = bitRate_;
        info->formatVersion = versionCode_;
        info->variantExtra = layer_;
        return true;
    };
    if (versionCode_ == 0) {
        // One frame gives the format but no duration.
        if (mode == kAudioScanOneFrame) return stream && Scan(stream, 0, kAudioScanOneFrame) && format();
        AudioProbeResult own{versionCode_, layer_};
        Probe(stream, &own, mode);
    }
    // The result of Probe is not looked at above; a version code outside 1 to 3 shows that the
    // scan failed.
    if (versionCode_ < 1 || versionCode_ > 3) return false;
    // A TLEN length wins over the computed duration only when the last scan ran in mode 0 or 1.
    info->duration = (tagDuration_ != 0 && lastMode_ <= 1) ? tagDuration_ : duration_;
    return format();
}

bool MPEGAdoParser::GetTags(MediaStream* stream, AudioTagInfo* tags) {
    if (!tags) return false;
    ClearAudioTagInfo(tags);
    // 255 means no genre yet; being above 125, it lets an ID3v1 genre take its place.
    tags->nGenre = 255;
    if (versionCode_ == 0) Probe(stream, nullptr, 1);
    if (versionCode_ < 1 || versionCode_ > 3) return false;
    ReadTagBlocks(stream, tags, TagForm::kMpeg);
    return true;
}
