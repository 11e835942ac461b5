/*
 * Walks the atom tree of an MPEG-4 stream by recursive descent and turns what it finds into an
 * audio record. A reader starts at its atom's header and answers the bytes it consumed, which the
 * caller compares with the declared size, so a mismatch deep in the tree fails the whole walk.
 * Values pass between readers through walker members: the track and media headers leave theirs for
 * the sample entry, which copies them as the audio track's, and the fragment pass then works from
 * that copy. Probe runs the walk and keeps its results; GetInfo must follow, as it takes them and
 * decodes the decoder information.
 */
#include "audio/m4a_parser.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/aac_parser.h"
#include "audio/aac_tables.h"
#include "audio/audio_bytes.h"
#include "audio/bit_reader.h"

using audio::Be16;
using audio::Be32;
using audio::Be64;
using audio::Match4;
using audio::ReadExact;

namespace {

// An esds larger than this is not a real descriptor.
constexpr std::uint32_t kMaxEsds = 1 << 20;
// A moof is read whole; one larger than this ends the fragment walk (an hour
// of 44.1 kHz AAC in one fragment takes some 2.5 MiB).
constexpr std::uint64_t kMaxMoof = 64u << 20;
// trex entries kept, one per track.
constexpr std::size_t kMaxTrex = 1024;

// ~a is the room left above a, so the test sees an overflow before it happens: with a at the
// maximum, ~a is 0 and a b of 1 already saturates.
std::uint64_t AddSaturating(std::uint64_t a, std::uint64_t b) { return b > ~a ? ~std::uint64_t{0} : a + b; }

// The size of the box at `p` within `left` bytes, its header included; 0
// when it does not fit (a size of 0 runs to the end).
std::uint64_t BoxSize(const std::uint8_t* p, std::uint64_t left, std::uint32_t* header) {
    if (left < 8) return 0;
    std::uint64_t size = Be32(p);
    *header = 8;
    // A size of 1 means the real size is the 64-bit value after the type, so the header grows to
    // 16 bytes and that many must be present.
    if (size == 1) {
        if (left < 16) return 0;
        size = Be64(p + 8);
        *header = 16;
    } else if (size == 0) {
        size = left;
    }
    // A nonzero answer is at least the header size, so callers that step by it move forward and
    // can subtract the header without wrapping. A 64-bit size of 12, for instance, is below its
    // 16-byte header and gives 0.
    return size < *header || size > left ? 0 : size;
}

bool TextItem(const std::uint8_t* t) {
    // Each name is split after \xA9 because a hex escape takes in every hex digit that follows:
    // joined to "ART", "alb" or "day" it would swallow the first letter or more.
    static const char* kNames[] = {
        "\xA9"
        "nam",
        "\xA9"
        "ART",
        "\xA9"
        "alb",
        "\xA9"
        "day",
        "\xA9"
        "too"};
    for (const char* n : kNames)
        if (Match4(t, n)) return true;
    return false;
}

// Kept apart from TextItem because ReadIlst asks a smaller minimum of these items' child, 8 bytes
// instead of 16.
bool NamedItem(const std::uint8_t* t) {
    static const char* kNames[] = {"trkn", "disk", "rtng", "gnre", "apID", "cprt",
                                   "cnID", "atID", "plID", "aART", "geID", "akID"};
    for (const char* n : kNames)
        if (Match4(t, n)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Walker

void M4AAtomWalker::Release() {
    // Only the buffer and the stream pointer are dropped; the plain numbers and the track fields
    // stay until the next Open resets them.
    std::free(results_.decoderInfo);
    results_.decoderInfo = nullptr;
    results_.decoderInfoLength = 0;
    stream_ = nullptr;
}

std::int32_t M4AAtomWalker::Open(MediaStream* stream) {
    // Must come before results_ is overwritten, or the pointer to the old decoder information
    // would be lost without being freed.
    Release();
    results_ = M4AWalkResults();
    timescale_ = 0;
    mediaDuration_ = 0;
    soundEntry_ = false;
    trackId_ = audioTrackId_ = audioTimescale_ = movieTimescale_ = 0;
    audioMediaDuration_ = mehdDuration_ = 0;
    audioProtected_ = mvex_ = mehd_ = false;
    trex_.clear();
    stream_ = stream;
    return Walk();
}

// Moves ownership of the buffer: what `out` held is freed first, so its pointer must be null or
// from malloc, and the walker's own pointer is cleared after the copy so that one side alone frees
// it.
void M4AAtomWalker::GetResults(M4AWalkResults* out) {
    std::free(out->decoderInfo);
    *out = results_;
    results_.decoderInfo = nullptr;
    results_.decoderInfoLength = 0;
}

bool M4AAtomWalker::PeekAtom(std::uint32_t* size, std::uint8_t type[4]) {
    std::uint8_t h[8];
    if (!ReadExact(stream_, h, 8)) return false;
    // Steps back over the header, since the reader chosen from this type reads the header again
    // itself.
    stream_->Seek(-8, 1);
    *size = Be32(h);
    std::memcpy(type, h + 4, 4);
    return true;
}

// On success the stream stands just past the 8-byte header and `start` is the header's own
// position, from which callers seek to the atom's end. On failure the position is not restored.
bool M4AAtomWalker::ReadHeader(const char* type, std::uint32_t* size, std::int64_t* start) {
    *start = stream_->Tell();
    std::uint8_t h[8];
    if (!ReadExact(stream_, h, 8) || !Match4(h + 4, type)) return false;
    *size = Be32(h);
    // Sizes below the header (0: to the end of the file, 1: a 64-bit size)
    // are not walked.
    return *size >= 8;
}

std::int32_t M4AAtomWalker::Walk() {
    if (!stream_ || stream_->Seek(0, 0) < 0) return -1;
    std::uint8_t h[8];
    if (!ReadExact(stream_, h, 8)) return -1;
    const std::uint32_t firstSize = Be32(h);
    // The upper limit keeps the size within the signed 32-bit return value, where a negative
    // number means failure.
    if (firstSize < 8 || firstSize > 0x7FFFFFFF) return -1;
    if (Match4(h + 4, "ftyp")) {
        if (stream_->Seek(firstSize - 8, 1) < 0) return -1;
        std::uint32_t size;
        std::uint8_t type[4];
        // The moov must follow the ftyp directly, and its children must fill it exactly: a moov of
        // 100 bytes whose children end at 96 answers 96 and fails.
        if (!PeekAtom(&size, type) || !Match4(type, "moov") || ReadMoov() != size) return -1;
        // Fragments matter only when an mvex was seen and a sample entry has set the audio track's
        // id and timescale. The scan starts at the first byte after the moov.
        if (mvex_ && soundEntry_) ReadFragments(static_cast<std::int64_t>(firstSize) + size);
    } else if (Match4(h + 4, "moov")) {
        stream_->Seek(-8, 1);
        if (ReadMoov() != firstSize) return -1;
        if (mvex_ && soundEntry_) ReadFragments(firstSize);
    } else {
        return -1;
    }
    return static_cast<std::int32_t>(firstSize);
}

// A fragmented movie's moov holds no (or not all) sample durations. The
// duration is mehd's, or the moov's own samples plus those of every whole
// fragment: a moof counts once the mdat after it is whole.
void M4AAtomWalker::ReadFragments(std::int64_t from) {
    if (mehd_) {
        // Without a movie timescale the duration found by ReadSampleEntry stays.
        if (movieTimescale_ == 0) return;
        // Whole seconds and remainder are converted apart so that the product with 1000 cannot
        // overflow. With 54300 units at 600 per second, q is 90 and r is 300, giving 90000 + 500 =
        // 90500 ms. A q above 4294967 would exceed 32 bits and is clamped.
        const std::uint64_t q = mehdDuration_ / movieTimescale_, r = mehdDuration_ % movieTimescale_;
        results_.duration =
            q > 0xFFFFFFFFu / 1000 ? 0xFFFFFFFFu : audio::ClampU32(q * 1000 + r * 1000 / movieTimescale_);
        return;
    }
    const std::int64_t fileSize = stream_->GetSize();
    if (fileSize < 0 || from < 0 || from > fileSize) return;
    // All ones: a duration the moov does not know.
    std::uint64_t total = audioMediaDuration_ == 0xFFFFFFFFu || audioMediaDuration_ == ~std::uint64_t{0}
                              ? 0
                              : audioMediaDuration_;
    // Holds the last moof's duration until a later box proves that its media data is there. If the
    // following mdat is cut short, BoxSize answers 0, the loop ends and the held duration is left
    // out.
    std::uint64_t pending = 0;
    bool havePending = false;
    std::vector<std::uint8_t> moof;
    for (std::int64_t pos = from; fileSize - pos >= 8;) {
        std::uint8_t h[16];
        const std::uint64_t left = static_cast<std::uint64_t>(fileSize - pos);
        // Sixteen bytes are read where the file has them, so that a 64-bit size is at hand for
        // BoxSize; nearer the end the plain 8-byte header must do.
        if (stream_->Seek(pos, 0) < 0 || !ReadExact(stream_, h, left >= 16 ? 16 : 8)) break;
        std::uint32_t header;
        const std::uint64_t size = BoxSize(h, left, &header);
        if (size == 0) break;  // cut or damaged: the fragments so far stand
        if (Match4(h + 4, "moof")) {
            // Reaching another moof also settles the one before it, even with no mdat between
            // them.
            if (havePending) total = AddSaturating(total, pending);
            havePending = false;
            // Checked before the resize, so a huge declared size does not become a huge
            // allocation; it also keeps the length within an int for ReadExact.
            if (size - header > kMaxMoof) break;
            try {
                moof.resize(static_cast<std::size_t>(size - header));
            } catch (const std::bad_alloc&) {
                break;
            }
            if (stream_->Seek(pos + header, 0) < 0 ||
                !ReadExact(stream_, moof.data(), static_cast<int>(moof.size())))
                break;
            const std::int64_t units = MoofDuration(moof.data(), moof.size());
            if (units < 0) break;
            pending = static_cast<std::uint64_t>(units);
            havePending = true;
        } else if (Match4(h + 4, "mdat")) {
            if (havePending) total = AddSaturating(total, pending);
            havePending = false;
        }
        // The box ends inside the file, so pos cannot pass fileSize, and it grows by at least 8
        // each time, so the loop ends.
        pos += static_cast<std::int64_t>(size);
    }
    std::uint32_t ms;
    // Replaces the duration that ReadSampleEntry took from the media header; if the timescale
    // cannot be used, that earlier value remains.
    if (TrackMilliseconds(total, &ms)) results_.duration = ms;
}

// Adds up the sample durations of each traf that belongs to audioTrackId_. Other tracks' trafs are
// still parsed, so damage in them rejects the moof as well.
std::int64_t M4AAtomWalker::MoofDuration(const std::uint8_t* moof, std::uint64_t bytes) const {
    std::uint64_t sum = 0;
    std::uint32_t header;
    // off never exceeds bytes, because BoxSize refuses a box larger than the rest, so the unsigned
    // subtraction cannot wrap.
    for (std::uint64_t off = 0; bytes - off >= 8;) {
        const std::uint64_t size = BoxSize(moof + off, bytes - off, &header);
        if (size == 0) return -1;
        if (Match4(moof + off + 4, "traf")) {
            const std::uint8_t* traf = moof + off + header;
            const std::uint64_t trafBytes = size - header;
            // Reset for each traf: a trun is read by the tfhd before it in the same traf, and one
            // that comes first is treated as damage.
            bool haveTfhd = false, ours = false;
            std::uint32_t defaultDuration = 0;
            std::uint32_t childHeader;
            for (std::uint64_t at = 0; trafBytes - at >= 8;) {
                const std::uint64_t childSize = BoxSize(traf + at, trafBytes - at, &childHeader);
                if (childSize == 0) return -1;
                const std::uint8_t* b = traf + at + childHeader;
                const std::uint64_t n = childSize - childHeader;
                if (Match4(traf + at + 4, "tfhd")) {
                    if (n < 8) return -1;
                    const std::uint32_t flags = audio::Be24(b + 1);
                    // Offset of the default duration: 8 bytes of version, flags and track id, then
                    // the optional fields stored ahead of it. Flags 0x0A put it at 12 and need 16
                    // bytes in all.
                    std::uint64_t p = 8 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0);
                    const std::uint64_t need =
                        p + (flags & 0x8 ? 4 : 0) + (flags & 0x10 ? 4 : 0) + (flags & 0x20 ? 4 : 0);
                    if (n < need) return -1;
                    haveTfhd = true;
                    ours = Be32(b + 4) == audioTrackId_;
                    // A duration in the tfhd takes precedence over the one from the moov's trex.
                    defaultDuration = flags & 0x8 ? Be32(b + p) : TrexDuration(audioTrackId_);
                } else if (Match4(traf + at + 4, "trun")) {
                    if (!haveTfhd || n < 8) return -1;
                    const std::uint32_t flags = audio::Be24(b + 1);
                    const std::uint64_t count = Be32(b + 4);
                    const std::uint64_t first = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
                    // Bytes per sample record, 4 for each field the flags announce. With 0x300 a
                    // record is 8 bytes, so two samples starting at offset 8 have their durations
                    // at 8 and 16.
                    const std::uint64_t per = (flags & 0x100 ? 4 : 0) + (flags & 0x200 ? 4 : 0) +
                                              (flags & 0x400 ? 4 : 0) + (flags & 0x800 ? 4 : 0);
                    // Dividing the space left, instead of multiplying the count, avoids overflow.
                    // When per is 0 the samples carry no records, and the count is not tied to the
                    // box size.
                    if (n < first || (per && count > (n - first) / per)) return -1;
                    if (ours) {
                        // The duration is the first field of a record when present, so p points
                        // straight at it.
                        if (flags & 0x100) {
                            for (std::uint64_t i = 0, p = first; i < count; ++i, p += per)
                                sum = AddSaturating(sum, Be32(b + p));
                        } else {
                            // Both factors fit 32 bits, so their product fits 64 bits.
                            sum = AddSaturating(sum, count * defaultDuration);
                        }
                    }
                }
                at += childSize;
            }
        }
        off += size;
    }
    // Clamped to the signed maximum, because a negative answer is how damage is reported.
    return sum > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFll : static_cast<std::int64_t>(sum);
}

// The first entry wins if a track id is repeated. With no entry the answer is 0, so runs that rely
// on the default add nothing.
std::uint32_t M4AAtomWalker::TrexDuration(std::uint32_t trackId) const {
    for (const auto& [id, duration] : trex_)
        if (id == trackId) return duration;
    return 0;
}

bool M4AAtomWalker::TrackMilliseconds(std::uint64_t units, std::uint32_t* ms) const {
    // Protected entries are converted with integers through a hundredth of the timescale, which
    // must not be 0. At 44100, d is 441: 1000000 units give 2267 * 10 plus 253 * 10 / 441 = 5, so
    // 22675 ms.
    if (audioProtected_) {
        if (audioTimescale_ < 100) return false;
        const std::uint32_t d = audioTimescale_ / 100;
        *ms = audio::ClampU32(units / d * 10 + units % d * 10 / d);
        return true;
    }
    if (audioTimescale_ == 0) return false;
    // Other entries use a single-precision divisor, so their result may differ slightly from the
    // integer rule.
    const float divisor = static_cast<float>(audioTimescale_) * 0.01f;
    *ms = audio::ClampU32(static_cast<double>(units) * 10.0 / divisor);
    return true;
}

// The first reader whose type matches decides; its answer must equal `size` exactly, as the caller
// then advances its own count by that size.
bool M4AAtomWalker::ReadOrSkip(const std::uint8_t type[4], std::uint32_t size,
                               std::initializer_list<ChildReader> readers) {
    for (const ChildReader& r : readers)
        if (Match4(type, r.type)) return (this->*r.read)() == size;
    return stream_->Seek(size, 1) >= 0;
}

std::int64_t M4AAtomWalker::ReadChildren(const char* type, std::initializer_list<ChildReader> readers) {
    std::uint32_t size;
    std::int64_t start;
    if (!ReadHeader(type, &size, &start)) return -1;
    // Too small for a child. The 8 answered matches only an empty atom: a size of 12 fails the
    // caller's comparison.
    if (size < 16) return 8;
    std::int64_t accounted = 8;
    while (accounted + 8 <= size) {
        std::uint32_t childSize;
        std::uint8_t child[4];
        // A child below 8 bytes would not move the walk on, and one beyond the container would
        // take in its neighbours.
        if (!PeekAtom(&childSize, child) || childSize < 8 || childSize > size - accounted ||
            !ReadOrSkip(child, childSize, readers))
            return -1;
        accounted += childSize;
    }
    return accounted;
}

std::int64_t M4AAtomWalker::ReadMoov() {
    return ReadChildren("moov", {{"trak", &M4AAtomWalker::ReadTrak},
                                 {"udta", &M4AAtomWalker::ReadUdta},
                                 {"mvhd", &M4AAtomWalker::ReadMvhd},
                                 {"mvex", &M4AAtomWalker::ReadMvex}});
}

// More lenient than ReadChildren: whatever is left after the loop is passed over by a seek to the
// atom's end, and the declared size is answered. headerBytes covers the atom header plus fixed
// fields ahead of the children; a container below minimumSize is accepted without looking for
// children.
std::int64_t M4AAtomWalker::ReadFirstChild(const char* type, std::uint32_t headerBytes,
                                           std::uint32_t minimumSize, const char* childType,
                                           std::int64_t (M4AAtomWalker::*reader)(),
                                           std::initializer_list<ChildReader> also) {
    std::uint32_t size;
    std::int64_t start;
    if (!ReadHeader(type, &size, &start) || size < headerBytes) return -1;
    if (headerBytes > 8 && stream_->Seek(headerBytes - 8, 1) < 0) return -1;
    std::int64_t accounted = headerBytes;
    while (size >= minimumSize && accounted + 8 <= size) {
        std::uint32_t childSize;
        std::uint8_t child[4];
        if (!PeekAtom(&childSize, child)) return -1;
        // A child that does not fit ends the loop; the rest is skipped.
        if (childSize < 8 || childSize > size - accounted) break;
        if (childType && Match4(child, childType)) {
            if ((this->*reader)() != childSize) return -1;
            // Later children, even of the same type, are not read.
            break;
        }
        if (!ReadOrSkip(child, childSize, also)) return -1;
        accounted += childSize;
    }
    if (stream_->Seek(start + size, 0) < 0) return -1;
    return size;
}

std::int64_t M4AAtomWalker::ReadTrak() {
    // Cleared so that a trak with no tkhd ahead of its mdia does not inherit the previous track's
    // id. A tkhd after the mdia is not read, as the mdia ends the loop.
    trackId_ = 0;
    return ReadFirstChild("trak", 8, 0, "mdia", &M4AAtomWalker::ReadMdia,
                          {{"tkhd", &M4AAtomWalker::ReadTkhd}});
}
std::int64_t M4AAtomWalker::ReadMinf() {
    return ReadFirstChild("minf", 8, 0, "stbl", &M4AAtomWalker::ReadStbl);
}
std::int64_t M4AAtomWalker::ReadStbl() {
    return ReadFirstChild("stbl", 8, 0, "stsd", &M4AAtomWalker::ReadStsd);
}
std::int64_t M4AAtomWalker::ReadUdta() {
    return ReadFirstChild("udta", 8, 0, "meta", &M4AAtomWalker::ReadMeta);
}
// meta has 4 bytes of version and flags after its header, hence 12, and 20 is the smallest size
// with room for a child.
std::int64_t M4AAtomWalker::ReadMeta() {
    return ReadFirstChild("meta", 12, 20, "ilst", &M4AAtomWalker::ReadIlst);
}

// mehd and every trex, as stsd reads its entries.
std::int64_t M4AAtomWalker::ReadMvex() {
    // Set before any child is read, so even an empty mvex makes Walk look for fragments.
    mvex_ = true;
    return ReadFirstChild("mvex", 8, 0, nullptr, nullptr,
                          {{"mehd", &M4AAtomWalker::ReadMehd}, {"trex", &M4AAtomWalker::ReadTrex}});
}

// `got` may be less than `want`, and the rest of `body` is then left unwritten, so callers check
// it before using a field. ReadHeader ensures a size of at least 8, so size - 8 cannot wrap.
std::int64_t M4AAtomWalker::ReadSmallAtom(const char* type, std::uint8_t* body, std::uint32_t want,
                                          std::uint32_t* got) {
    std::uint32_t size;
    std::int64_t start;
    if (!ReadHeader(type, &size, &start)) return -1;
    *got = size - 8 < want ? size - 8 : want;
    if (!ReadExact(stream_, body, static_cast<int>(*got)) || stream_->Seek(start + size, 0) < 0) return -1;
    return size;
}

std::int64_t M4AAtomWalker::ReadMvhd() {
    std::uint8_t b[24];
    std::uint32_t n;
    const std::int64_t size = ReadSmallAtom("mvhd", b, 24, &n);
    // Version 1 stores two 64-bit times ahead of the timescale, moving it from offset 12 to 20.
    // The n >= 4 test comes first because b[0] is not set for an empty body.
    if (size >= 0 && n >= 4 && n >= (b[0] == 1 ? 24u : 16u))
        movieTimescale_ = Be32(b + (b[0] == 1 ? 20 : 12));
    return size;
}

// The track id sits where mvhd has its timescale, at 12, or at 20 in version 1. A short atom
// leaves trackId_ at 0 unless an earlier tkhd of the trak set it.
std::int64_t M4AAtomWalker::ReadTkhd() {
    std::uint8_t b[24];
    std::uint32_t n;
    const std::int64_t size = ReadSmallAtom("tkhd", b, 24, &n);
    if (size >= 0 && n >= 4 && n >= (b[0] == 1 ? 24u : 16u)) trackId_ = Be32(b + (b[0] == 1 ? 20 : 12));
    return size;
}

std::int64_t M4AAtomWalker::ReadMehd() {
    std::uint8_t b[12];
    std::uint32_t n;
    const std::int64_t size = ReadSmallAtom("mehd", b, 12, &n);
    // The duration follows version and flags at offset 4, 8 bytes wide in version 1 and 4
    // otherwise. mehd_ is set only when it was really read, so a short mehd leaves the fragment
    // scan in use.
    if (size >= 0 && n >= 4 && n >= (b[0] == 1 ? 12u : 8u)) {
        mehd_ = true;
        mehdDuration_ = b[0] == 1 ? Be64(b + 4) : Be32(b + 4);
    }
    return size;
}

std::int64_t M4AAtomWalker::ReadTrex() {
    std::uint8_t b[16];
    std::uint32_t n;
    const std::int64_t size = ReadSmallAtom("trex", b, 16, &n);
    // The id is at 4 and the default duration at 12, after the default description index. Entries
    // past the limit are dropped without failing the walk.
    if (size >= 0 && n >= 16 && trex_.size() < kMaxTrex) trex_.emplace_back(Be32(b + 4), Be32(b + 12));
    return size;
}

// ReadSampleEntry, reached through minf, copies timescale_ and mediaDuration_ at that moment, so
// the mdhd has to come before the minf for its values to count.
std::int64_t M4AAtomWalker::ReadMdia() {
    return ReadChildren("mdia", {{"mdhd", &M4AAtomWalker::ReadMdhd}, {"minf", &M4AAtomWalker::ReadMinf}});
}

// Answers the fixed length of its version, 44 or 32, not the declared size, so an mdhd of another
// length fails in ReadOrSkip.
std::int64_t M4AAtomWalker::ReadMdhd() {
    std::uint32_t size;
    std::int64_t start;
    if (!ReadHeader("mdhd", &size, &start)) return -1;
    std::uint8_t b[36];
    if (!ReadExact(stream_, b, 4)) return -1;
    if (b[0] == 1) {
        if (!ReadExact(stream_, b + 4, 32)) return -1;
        timescale_ = Be32(b + 20);
        mediaDuration_ = Be64(b + 24);
        return 44;
    }
    if (!ReadExact(stream_, b + 4, 20)) return -1;
    timescale_ = Be32(b + 12);
    mediaDuration_ = Be32(b + 16);
    return 32;
}

// The 16 header bytes include version, flags and the entry count. The count is not used: entries
// are walked until the atom is full, and types other than these two are skipped.
std::int64_t M4AAtomWalker::ReadStsd() {
    return ReadFirstChild("stsd", 16, 24, nullptr, nullptr,
                          {{"mp4a", &M4AAtomWalker::ReadMp4a}, {"drms", &M4AAtomWalker::ReadDrms}});
}

std::int64_t M4AAtomWalker::ReadMp4a() { return ReadSampleEntry("mp4a", false); }
std::int64_t M4AAtomWalker::ReadDrms() { return ReadSampleEntry("drms", true); }

std::int64_t M4AAtomWalker::ReadSampleEntry(const char* type, bool protectedEntry) {
    std::uint32_t size;
    std::int64_t start;
    if (!ReadHeader(type, &size, &start) || size < 36) return -1;
    std::uint8_t b[28];
    if (!ReadExact(stream_, b, 28)) return -1;
    // The channel count lies 16 bytes into the entry, and 36 is the atom header plus the 28 fixed
    // bytes read here.
    const std::uint32_t channelCount = Be16(b + 16);
    std::int64_t accounted = 36;
    if (size >= 44) {
        while (accounted + 8 <= size) {
            std::uint32_t childSize;
            std::uint8_t child[4];
            if (!PeekAtom(&childSize, child)) return -1;
            // A child that does not fit ends the search and the rest of the entry is skipped,
            // whereas an esds that fails to parse fails the walk.
            if (childSize < 8 || childSize > size - accounted) break;
            if (Match4(child, "esds")) {
                if (ReadEsds() != childSize) return -1;
            } else if (stream_->Seek(childSize, 1) < 0) {
                return -1;
            }
            accounted += childSize;
        }
    }
    // Recorded once the children have been read. A later sample entry overwrites these fields, so
    // the last one describes the audio track.
    soundEntry_ = true;
    audioTrackId_ = trackId_;
    audioTimescale_ = timescale_;
    audioMediaDuration_ = mediaDuration_;
    audioProtected_ = protectedEntry;
    results_.channels = channelCount;
    results_.sampleRate = timescale_;
    std::uint32_t ms;
    if (TrackMilliseconds(mediaDuration_, &ms)) results_.duration = ms;
    if (stream_->Seek(start + size, 0) < 0) return -1;
    return size;
}

std::int64_t M4AAtomWalker::ReadEsds() {
    std::uint32_t size;
    std::int64_t start;
    if (!ReadHeader("esds", &size, &start) || size < 13 || size > kMaxEsds) return -1;
    std::vector<std::uint8_t> buf;
    try {
        buf.resize(size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The first 8 bytes of buf stay zero in place of the header already read, so pos is an offset
    // within the atom and can be answered as the bytes consumed.
    if (!ReadExact(stream_, buf.data() + 8, static_cast<int>(size - 8))) return -1;

    // Every descriptor read is bounded by the atom: running past it fails.
    std::size_t pos = 12;
    bool ok = true;
    // A read past the end clears ok and gives 0 instead of stopping, so a run of reads can be
    // checked once afterwards.
    auto byte = [&]() -> std::uint32_t {
        if (pos >= buf.size()) {
            ok = false;
            return 0;
        }
        return buf[pos++];
    };
    auto skip = [&](std::uint64_t n) {
        if (n > buf.size() - pos) {
            ok = false;
            pos = buf.size();
        } else {
            pos += static_cast<std::size_t>(n);
        }
    };
    // Descriptor lengths hold 7 bits per byte, the top bit meaning that another follows, up to
    // four bytes: 0x81 0x02 is 130, and 0x80 0x80 0x80 0x22 is 34.
    auto length = [&]() {
        std::uint64_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t b = byte();
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        return v;
    };

    std::uint32_t tag = byte();
    // The outer ES descriptor is optional here. Its length is read and ignored, and its flags tell
    // which optional fields must be passed to reach the next tag.
    if (tag == 3) {
        for (int i = 0; i < 4 && (byte() & 0x80); ++i) {
        }
        skip(2);  // ES_ID
        const std::uint32_t flags = byte();
        if (flags & 0x80) skip(2);
        if (flags & 0x40) skip(byte());
        if (flags & 0x20) skip(2);
        tag = byte();
    }
    std::uint32_t maxBitRate = 0, avgBitRate = 0;
    if (ok && tag == 4) {
        // The 1 answered for a short descriptor cannot equal the atom's size, which is at least
        // 13, so the caller fails it too.
        if (length() < 13) return ok ? 1 : -1;
        if (byte() != 0x40) return -1;
        skip(4);  // streamType, bufferSizeDB
        if (ok && pos + 8 <= buf.size()) {
            maxBitRate = Be32(buf.data() + pos);
            avgBitRate = Be32(buf.data() + pos + 4);
        }
        skip(8);
        tag = byte();
    }
    if (ok && tag == 5) {
        const std::uint64_t n = length();
        if (!ok || n > buf.size() - pos) return -1;
        // At least one byte is requested, so a null pointer means a failed allocation and not an
        // empty descriptor.
        std::uint8_t* info = static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
        if (!info) return -1;
        std::memcpy(info, buf.data() + pos, n);
        pos += n;
        // An earlier esds may have left a buffer here; the last one read is kept.
        std::free(results_.decoderInfo);
        results_.decoderInfo = info;
        results_.decoderInfoLength = static_cast<std::uint32_t>(n);
        results_.maxBitRate = maxBitRate;
        results_.avgBitRate = avgBitRate;
        // The object type is the top 5 bits and the frequency index the next 4, across the byte
        // border. For 0x12 0x10 these are 2 and 4. Missing bytes count as 0.
        const std::uint32_t b0 = n > 0 ? info[0] : 0, b1 = n > 1 ? info[1] : 0;
        results_.objectType = b0 >> 3;
        results_.samplingFrequencyIndex = ((b0 & 7) << 1) | (b1 >> 7);
        tag = byte();
    }
    if (ok && tag == 6) skip(length());
    if (!ok) return -1;
    // ReadSampleEntry compares this with the atom's size, so bytes left over after the last
    // descriptor fail the walk.
    return static_cast<std::int64_t>(pos);
}

// Steps through the tag items without storing their values; the point is to account for every
// byte, since ReadMeta requires the total to equal the atom's size.
std::int64_t M4AAtomWalker::ReadIlst() {
    std::uint32_t size;
    std::int64_t start;
    if (!ReadHeader("ilst", &size, &start)) return -1;
    if (size < 16) return 8;
    std::int64_t accounted = 8;
    std::uint8_t h[8];
    while (accounted + 8 <= size) {
        const std::int64_t itemStart = stream_->Tell();
        if (!ReadExact(stream_, h, 8)) return -1;
        const std::uint32_t itemSize = Be32(h);
        std::uint8_t type[4];
        std::memcpy(type, h + 4, 4);
        if (itemSize < 8) return -1;
        if (TextItem(type) || NamedItem(type)) {
            if (!ReadExact(stream_, h, 8)) return -1;
            const std::uint32_t childSize = Be32(h);
            // A text item's child needs room for its 8-byte header and the 8 bytes ahead of the
            // text.
            const std::uint32_t over = TextItem(type) ? 16 : 8;
            if (childSize < over) return -1;
            if (stream_->Seek(static_cast<std::int64_t>(childSize) - 8, 1) < 0) return -1;
            // These items are counted by their single child plus the item header, not by itemSize:
            // a child of 22 bytes advances the count by 30.
            accounted += static_cast<std::int64_t>(childSize) + 8;
        } else if (Match4(type, "----")) {
            // A free-form item holds several children. They are summed up in `inner`, each with
            // the minimum size of its type, and the item is taken to end where they do.
            std::int64_t inner = 8;
            while (itemSize >= 16 && inner + 8 <= itemSize) {
                if (!ReadExact(stream_, h, 8)) return -1;
                const std::uint32_t childSize = Be32(h);
                const std::uint32_t minimum = Match4(h + 4, "data")                              ? 16
                                              : (Match4(h + 4, "mean") || Match4(h + 4, "name")) ? 12
                                                                                                 : 8;
                if (childSize < minimum) return -1;
                if (stream_->Seek(static_cast<std::int64_t>(childSize) - 8, 1) < 0) return -1;
                inner += childSize;
            }
            accounted += inner;
            // Puts the stream back in step with the count, whatever the inner loop read.
            if (stream_->Seek(itemStart + inner, 0) < 0) return -1;
        } else {
            if (stream_->Seek(static_cast<std::int64_t>(itemSize) - 8, 1) < 0) return -1;
            accounted += itemSize;
        }
    }
    return accounted;
}

// ---------------------------------------------------------------------------
// Parser

bool M4AParser::Probe(MediaStream* stream, AudioProbeResult* result, int) {
    // A movie without an audio sample entry (an H.264 or MJPEG one, say) is
    // no audio file: taking it would answer an empty record.
    if (walker_.Open(stream) >= 0 && walker_.ReadSoundEntry()) {
        if (result) {
            result->kind = kAudioKindM4a;
            result->extra = 0;
        }
        return true;
    }
    // Also reached when the walk succeeded without a sound entry, so the results and the stream
    // pointer are not held for a rejected file.
    walker_.Release();
    return false;
}

bool M4AParser::GetInfo(MediaStream*, AudioStreamInfo* info, int) {
    if (!info) return false;
    // The container's channels and rate are stored first, and the decoder information, when
    // present, then overwrites them as far as it can be read; its success flag is not needed for
    // that.
    walker_.GetResults(&taken_);
    info->channels = taken_.channels;
    info->sampleRate = taken_.sampleRate;
    info->duration = taken_.duration;
    if (taken_.decoderInfo) {
        ParseAudioSpecificConfig(taken_.decoderInfo, taken_.decoderInfoLength, &objectType_, info);
        std::free(taken_.decoderInfo);
        // Cleared because the next GetResults frees whatever pointer taken_ still holds.
        taken_.decoderInfo = nullptr;
        taken_.decoderInfoLength = 0;
    }
    info->profile = objectType_;
    info->bitRate = taken_.avgBitRate;
    walker_.Release();
    return true;
}

// Reads the fields in bit order, writing each as it goes, so a false return can still leave a rate
// and channel count. For 0x12 0x10 the bits 00010, 0100 and 0010 give object type 2, rate index 4
// and 2 channels.
bool M4AParser::ParseAudioSpecificConfig(const std::uint8_t* config, std::size_t bytes,
                                         std::uint32_t* objectType, AudioStreamInfo* info) {
    if (!config || !objectType || !info) return false;
    BitReader bits(config, bytes);
    std::uint32_t type = bits.ReadBits(5);
    *objectType = type;
    const std::uint32_t sfi = bits.ReadBits(4);
    // Index 15 means that the rate itself follows in 24 bits; lower indices go through the table
    // further down.
    if (sfi == 15) info->sampleRate = bits.ReadBits24(24);
    const std::uint32_t channelConfig = bits.ReadBits(4);
    info->channels = channelConfig;
    if (type == 5) {
        // SBR: the extension sampling frequency, then the core object type.
        if (bits.ReadBits(4) == 15) bits.ReadBits24(24);
        // `type` becomes the core type, which decides the layout of what follows, while
        // *objectType keeps the 5 for the caller.
        type = bits.ReadBits(5);
    }
    if (sfi < 15) info->sampleRate = aac::kSampleRate[sfi];

    auto oneOf = [](std::uint32_t v, std::initializer_list<std::uint32_t> set) {
        for (std::uint32_t s : set)
            if (v == s) return true;
        return false;
    };
    // The reported type and the core type are tested against separate sets. They differ only
    // behind SBR, so a core type such as 3 passes there but not on its own.
    if (!oneOf(*objectType, {1, 2, 4, 5, 23}) || channelConfig > 7 ||
        !oneOf(type, {1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23}))
        return false;

    bits.ReadBit();                           // frameLengthFlag
    if (bits.ReadBit()) bits.ReadBits24(14);  // coreCoderDelay
    const std::uint32_t extensionFlag = bits.ReadBit();
    // Configuration 0 means that the channel layout is described by a program config element next
    // in the bits, so the 0 stored above is replaced by its count.
    if (channelConfig == 0) {
        ProgramConfig pce;
        ReadProgramConfigElement(bits, &pce);
        info->channels = pce.channels;
    }
    if (extensionFlag) {
        if (type == 22)
            bits.ReadBits24(16);  // numOfSubFrame, layer_length
        else if (oneOf(type, {17, 18, 19, 20, 21, 23}))
            bits.ReadBits(3);  // resilience flags
        bits.ReadBit();        // extensionFlag3
    }
    return true;
}
