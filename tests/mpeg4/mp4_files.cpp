/*
 * Assembles the file in memory in the order ftyp, mdat, moov, so the chunk offsets depend only on
 * bytes laid down earlier and are known before the moov is built. The sample tables and the mdat
 * payload are made separately from the same sample lists, and both must keep the same order and
 * sizes. Sound samples follow the video samples directly inside the mdat.
 */
#include "mpeg4/mp4_files.h"

#include "mp4/mp4_test_support.h"

namespace mpeg4test {

using namespace mp4test;

namespace {

// One stts run gives each of the n samples a duration of one tick, and one stsc entry puts all n
// into chunk 1. The offset counts from the start of the file.
Tables OneChunk(const std::vector<Bytes>& samples, std::uint32_t offset) {
    Tables t;
    const auto n = static_cast<std::uint32_t>(samples.size());
    t.stts = {{n, 1}};
    t.stsc = {{1, n, 1}};
    for (const Bytes& s : samples) t.sizes.push_back(static_cast<std::uint32_t>(s.size()));
    t.chunkOffsets = {offset};
    return t;
}

Bytes Joined(const std::vector<Bytes>& samples) {
    Bytes out;
    for (const Bytes& s : samples) out.insert(out.end(), s.begin(), s.end());
    return out;
}

}  // namespace

Bytes VideoTrackBytes(const Mp4Spec& spec) { return Joined(spec.videoSamples); }

Bytes BuildMp4(const Mp4Spec& spec) {
    const Bytes ftyp = spec.brand.empty() ? Bytes{} : Ftyp(spec.brand, {"isom"});
    const Bytes video = Joined(spec.videoSamples);
    const Bytes sound = spec.sound ? Joined(spec.soundSamples) : Bytes{};
    // The 8 bytes are the size and type fields that open the mdat box. With an empty brand there
    // is no ftyp and the first sample sits at offset 8.
    const auto mediaStart = static_cast<std::uint32_t>(ftyp.size() + 8);
    const Bytes mdat = Box("mdat", Cat({video, sound}));

    const Bytes videoEntry = spec.h263
                                 ? S263(spec.width, spec.height, D263(Bitr(64000, 64000)))
                                 : Mp4v(spec.width, spec.height, Esds(spec.videoObjectType, spec.videoInfo));
    // The marker is 0xFFFFFFFF rather than 0, so a test can still ask for a duration of 0.
    const std::uint32_t videoDuration = spec.videoDuration == 0xFFFFFFFF
                                            ? static_cast<std::uint32_t>(spec.videoSamples.size())
                                            : spec.videoDuration;
    Bytes moov =
        Cat({Mvhd(1000, 1000), Trak("vide", Stsd({videoEntry}), OneChunk(spec.videoSamples, mediaStart),
                                    spec.videoTimescale, videoDuration)});
    if (spec.sound) {
        const Bytes entry = spec.soundEntry == "samr"
                                ? Samr(Damr(0x80))
                                : Mp4a(1, 16, spec.soundRate, Esds(spec.soundObjectType, spec.soundInfo, 5));
        // With no ftyp and 100 bytes of video, the sound chunk starts at 8 + 100 = 108.
        const auto soundStart = static_cast<std::uint32_t>(mediaStart + video.size());
        moov = Cat({moov, Trak("soun", Stsd({entry}), OneChunk(spec.soundSamples, soundStart),
                               spec.soundTimescale, spec.soundDuration)});
    }
    return Cat({ftyp, mdat, Box("moov", moov)});
}

}  // namespace mpeg4test
