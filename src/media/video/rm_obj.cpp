/*
 * Reads the headers at the start of a RealMedia file into one record and answers the container
 * kind, that record, and the type and information of the video and audio streams. A getter passes
 * its family to RunOnce, which runs Parse on that family's first call. Parse walks the chunks and
 * hands MDPR chunks to ReadMdpr, which chooses the fields by MIME type and stores the stream
 * answers with their outcomes. DropParseState has to run before another file is read, because
 * Parse clears nothing itself.
 */
#include "media/video/rm_obj.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "media/video/header_bits.h"

namespace {

// Chunk ids as four characters with the first in the highest byte, the order in which a 32-bit
// read delivers them: 'P' is 0x50, so "PROP" is 0x50524F50.
constexpr DWORD kPROP = 0x50524F50, kMDPR = 0x4D445052, kCONT = 0x434F4E54;
constexpr DWORD kKindRealMedia = 5;
constexpr DWORD kVdoTypeRealVideo = 305;

// The header numbers every MDPR chunk begins with.
struct MdprNumbers {
    DWORD id = 0, size = 0;
    WORD stream = 0;
    DWORD maxBitRate = 0, avgBitRate = 0, maxPacket = 0, avgPacket = 0, start = 0, preroll = 0, duration = 0;
    BYTE nameSize = 0, mimeSize = 0;
    // The size bytes reach at most 255, so ReadMdpr can fill these arrays without a bounds check.
    BYTE name[256] = {}, mime[256] = {};
};

// Milliseconds as 100 ns; all but the file's duration keep the low 32 bits.
DWORD Times10000(std::uint32_t ms) { return static_cast<DWORD>(static_cast<std::uint64_t>(ms) * 10000); }

// length bytes into a 1024-byte array: the first 1023 kept, then a NUL;
// the rest passed over.
void ReadText(BitReader& bits, std::uint32_t length, BYTE* to) {
    // The target needs kTextRoom + 1 bytes, because the NUL goes to index kept, which can equal
    // kTextRoom.
    const std::uint32_t kept = std::min<std::uint32_t>(length, RMFileObj::kTextRoom);
    for (std::uint32_t i = 0; i < kept; ++i) to[i] = static_cast<BYTE>(ReadBits(bits, 8));
    to[kept] = 0;
    // The unread rest must still be consumed, or the position would miss the chunk's end and Parse
    // would stop there.
    bits.SkipBits(static_cast<std::uint64_t>(length - kept) * 8);
}

// The sizes are compared first, so memcmp never looks past the bytes read. The match is exact:
// case counts, and a longer type with the same beginning does not match.
bool MimeIs(const MdprNumbers& n, std::string_view mime) {
    return n.mimeSize == mime.size() && std::memcmp(n.mime, mime.data(), mime.size()) == 0;
}

}  // namespace

// The header numbers of one block of the record.
#define RM_PUT_NUMBERS(rec, prefix, n)                 \
    do {                                               \
        (rec).prefix##object_id = (n).id;              \
        (rec).prefix##size = (n).size;                 \
        (rec).prefix##object_version = 0;              \
        (rec).prefix##stream_number = (n).stream;      \
        (rec).prefix##max_bit_rate = (n).maxBitRate;   \
        (rec).prefix##avg_bit_rate = (n).avgBitRate;   \
        (rec).prefix##max_packet_size = (n).maxPacket; \
        (rec).prefix##avg_packet_size = (n).avgPacket; \
        (rec).prefix##start_time = (n).start;          \
        (rec).prefix##preroll = (n).preroll;           \
        (rec).prefix##duration = (n).duration;         \
    } while (0)

// The stream name and MIME type into a block's arrays, each with a NUL.
#define RM_PUT_NAMES(rec, prefix, n)                                    \
    do {                                                                \
        (rec).prefix##stream_name_size = (n).nameSize;                  \
        std::memcpy((rec).prefix##stream_name, (n).name, (n).nameSize); \
        (rec).prefix##stream_name[(n).nameSize] = 0;                    \
        (rec).prefix##mime_type_size = (n).mimeSize;                    \
        std::memcpy((rec).prefix##mime_type, (n).mime, (n).mimeSize);   \
        (rec).prefix##mime_type[(n).mimeSize] = 0;                      \
    } while (0)

// The RealAudio type-specific fields after the version: the same for
// versions 4 and 5 up to the sub-packet fields, then each its own tail.
#define RM_READ_AUDIO(rec, prefix, bits, v4)                                   \
    do {                                                                       \
        (rec).prefix##unknown1 = static_cast<WORD>(ReadBits(bits, 16));        \
        (rec).prefix##fourcc2 = ReadBits(bits, 32);                            \
        (rec).prefix##stream_length = ReadBits(bits, 32);                      \
        (rec).prefix##version2 = static_cast<WORD>(ReadBits(bits, 16));        \
        (rec).prefix##header_size = ReadBits(bits, 32);                        \
        (rec).prefix##flavor = static_cast<WORD>(ReadBits(bits, 16));          \
        (rec).prefix##coded_frame_size = ReadBits(bits, 32);                   \
        (rec).prefix##unknown3 = ReadBits(bits, 32);                           \
        (rec).prefix##unknown4 = ReadBits(bits, 32);                           \
        (rec).prefix##unknown5 = ReadBits(bits, 32);                           \
        (rec).prefix##sub_pack_h = static_cast<WORD>(ReadBits(bits, 16));      \
        (rec).prefix##frame_size = static_cast<WORD>(ReadBits(bits, 16));      \
        (rec).prefix##sub_packet_size = static_cast<WORD>(ReadBits(bits, 16)); \
        (rec).prefix##unknown6 = static_cast<WORD>(ReadBits(bits, 16));        \
        if (!(v4)) bits.SkipBits(6 * 8);                                       \
        (rec).prefix##sample_rate = static_cast<WORD>(ReadBits(bits, 16));     \
        (rec).prefix##unknown8 = static_cast<WORD>(ReadBits(bits, 16));        \
        (rec).prefix##sample_size = static_cast<WORD>(ReadBits(bits, 16));     \
        (rec).prefix##channels = static_cast<WORD>(ReadBits(bits, 16));        \
    } while (0)

// A failed allocation leaves record_ null instead of throwing; Parse then answers E_POINTER.
RMFileObj::RMFileObj(IUnknown* outer) : ResultClass(outer), record_(new (std::nothrow) RMInfoRecord) {}

void RMFileObj::DropParseState() {
    std::fill(std::begin(tried_), std::end(tried_), false);
    // E_FAIL is what a stream family keeps when no matching header turns up; ReadMdpr only ever
    // raises it to S_OK.
    std::fill(std::begin(results_), std::end(results_), E_FAIL);
    // What the earlier file held does not stay in the new one's answers.
    if (record_) *record_ = RMInfoRecord{};
    containerKind_ = 0;
    cachedVdoType_ = 0;
    vdoInfo_ = {};
    audioType_ = VTL_ADO_UNKNOWN;
    audioInfo_ = {};
}

// Parse has already consumed the id, size and version and checked record_. chunkStart is the
// chunk's byte offset in the file. False with *failure untouched means the bytes ran out, which
// Parse tolerates; false with *failure set makes the whole parse fail.
bool RMFileObj::ReadMdpr(BitReader& bits, std::uint64_t chunkStart, DWORD size, HRESULT* failure) {
    RMInfoRecord& rec = *record_;
    MdprNumbers n;
    n.id = kMDPR;
    n.size = size;
    n.stream = static_cast<WORD>(ReadBits(bits, 16));
    n.maxBitRate = ReadBits(bits, 32);
    n.avgBitRate = ReadBits(bits, 32);
    n.maxPacket = ReadBits(bits, 32);
    n.avgPacket = ReadBits(bits, 32);
    // The product wraps above 429,496 ms: 429,497 ms gives 4,294,970,000, of which 2,704 remains
    // in 32 bits.
    n.start = Times10000(ReadBits(bits, 32));
    n.preroll = Times10000(ReadBits(bits, 32));
    n.duration = Times10000(ReadBits(bits, 32));
    n.nameSize = static_cast<BYTE>(ReadBits(bits, 8));
    for (int i = 0; i < n.nameSize; ++i) n.name[i] = static_cast<BYTE>(ReadBits(bits, 8));
    n.mimeSize = static_cast<BYTE>(ReadBits(bits, 8));
    for (int i = 0; i < n.mimeSize; ++i) n.mime[i] = static_cast<BYTE>(ReadBits(bits, 8));

    if (MimeIs(n, "video/x-pn-realvideo")) {
        // This block of numbers is shared with version 4 audio and with unrecognised MIME types,
        // so it describes the last such chunk. The names go to a block of their own.
        RM_PUT_NUMBERS(rec, media_properties_, n);
        RM_PUT_NAMES(rec, media_properties_video_, n);
        rec.media_properties_type_video_len = ReadBits(bits, 32);
        rec.media_properties_type_video_size = ReadBits(bits, 32);
        rec.media_properties_type_video_fourcc1 = ReadBits(bits, 32);
        rec.media_properties_type_video_fourcc2 = ReadBits(bits, 32);
        rec.media_properties_type_video_width = static_cast<WORD>(ReadBits(bits, 16));
        rec.media_properties_type_video_height = static_cast<WORD>(ReadBits(bits, 16));
        rec.media_properties_type_video_bpp = static_cast<WORD>(ReadBits(bits, 16));
        rec.media_properties_type_video_unknown1 = ReadBits(bits, 32);
        rec.media_properties_type_video_fps = ReadBits(bits, 32);
        rec.media_properties_type_video_type1 = ReadBits(bits, 32);
        rec.media_properties_type_video_type2 = ReadBits(bits, 32);
        // Checked before the outcomes are raised, so a header cut off by the end of the buffer
        // does not count as a video stream.
        if (bits.Overrun()) return false;
        cachedVdoType_ = kVdoTypeRealVideo;
        vdoInfo_.Width = rec.media_properties_type_video_width;
        vdoInfo_.Height = rec.media_properties_type_video_height;
        results_[kVdoType] = results_[kVdoInfo] = S_OK;
    } else if (MimeIs(n, "audio/x-pn-realaudio")) {
        const DWORD len = ReadBits(bits, 32);
        // Only the low 16 bits are kept: 0x2E7261FD becomes 0x61FD.
        const DWORD tag = ReadBits(bits, 32) & 0xFFFF;
        const WORD version = static_cast<WORD>(ReadBits(bits, 16));
        // Any version other than 4 is read with the version 5 layout and reported as
        // VTL_ADO_RM_V5.
        if (version == 4) {
            RM_PUT_NUMBERS(rec, media_properties_, n);
            RM_PUT_NAMES(rec, audio_v4_, n);
            rec.audio_v4_len = len;
            rec.audio_v4_fourcc1 = tag;
            rec.audio_v4_version1 = version;
            RM_READ_AUDIO(rec, audio_v4_, bits, true);
            if (bits.Overrun()) return false;
            audioType_ = VTL_ADO_RM_V4;
            // The third value is a constant 16, not the sample_size read from the header.
            audioInfo_ = {rec.audio_v4_channels, rec.audio_v4_sample_rate, 16};
        } else {
            RM_PUT_NUMBERS(rec, audio_v5_, n);
            RM_PUT_NAMES(rec, audio_v5_, n);
            rec.audio_v5_len = len;
            rec.audio_v5_fourcc1 = tag;
            rec.audio_v5_version1 = version;
            // With v4 false the macro also passes over six bytes before the sample rate; the tail
            // below belongs to this layout alone.
            RM_READ_AUDIO(rec, audio_v5_, bits, false);
            rec.audio_v5_genr = ReadBits(bits, 32);
            rec.audio_v5_fourcc3 = ReadBits(bits, 32);
            bits.SkipBits(16 * 8);
            if (bits.Overrun()) return false;
            audioType_ = VTL_ADO_RM_V5;
            audioInfo_ = {rec.audio_v5_channels, rec.audio_v5_sample_rate, 16};
        }
        // Reached only when either layout was read in full. A later audio chunk overwrites the
        // type and information, so the last one is what the getters answer.
        results_[kAdoType] = results_[kAdoInfo] = S_OK;
    } else if (MimeIs(n, "logical-fileinfo")) {
        RM_PUT_NUMBERS(rec, logical_, n);
        RM_PUT_NAMES(rec, logical_, n);
        rec.logical_len = ReadBits(bits, 32);
        bits.SkipBits(8 * 8);
        // The chunk's end in bits, to compare with Position(): a chunk at byte 1000 of size 200
        // ends at bit 9600.
        const std::uint64_t end = 8 * (chunkStart + size);
        const std::uint32_t count = ReadBits(bits, 32);
        for (std::uint32_t i = 0; i < count; ++i) {
            // A property that starts or ends beyond its chunk fails the parse.
            const std::uint64_t at = bits.Position();
            // The count comes from the file, so this also ends the loop once the properties have
            // used up the chunk, however large the count is.
            if (at > end) {
                *failure = E_FAIL;
                return false;
            }
            const std::uint32_t propertySize = ReadBits(bits, 32);
            // With the end at bit 9600, a property at bit 9200 may declare 50 bytes (9200 + 400 =
            // 9600) but not 60 (9680). The sum is 64-bit, so a huge size cannot wrap past the
            // test.
            if (at + 8 * static_cast<std::uint64_t>(propertySize) > end) {
                *failure = E_FAIL;
                return false;
            }
            bits.SkipBits(8);
            // The cursor moves by the property's own length fields, not by propertySize. Each
            // 16-bit length is read first, then that many bytes are skipped.
            bits.SkipBits(8 * static_cast<std::uint64_t>(ReadBits(bits, 16)));
            bits.SkipBits(4 * 8);
            bits.SkipBits(8 * static_cast<std::uint64_t>(ReadBits(bits, 16)));
        }
    } else {
        RM_PUT_NUMBERS(rec, media_properties_, n);
        RM_PUT_NAMES(rec, media_properties_, n);
        rec.media_properties_type_specific_len = ReadBits(bits, 32);
        // The length field keeps the declared value even when ReadText stores fewer bytes.
        ReadText(bits, rec.media_properties_type_specific_len, rec.media_properties_type_specific_data);
    }
    return !bits.Overrun();
}

// Answers E_POINTER without a record, a source location or a readable file, and E_FAIL for a wrong
// signature or a property outside its chunk. Once the chunk walk has begun, any other early stop
// still gives S_OK with the fields gathered so far.
HRESULT RMFileObj::Parse() {
    if (!record_) return E_POINTER;
    if (SrcLoc().IsEmpty()) return E_POINTER;
    std::vector<BYTE> buffer;
    if (!ReadFileStart(SrcLoc().c_str(), kHeaderBytes, &buffer)) return E_POINTER;
    BitReader bits(buffer.data(), buffer.size());
    RMInfoRecord& rec = *record_;

    if (ReadBits(bits, 32) != 0x2E524D46) return E_FAIL;  // ".RMF"
    rec.real_media_size = ReadBits(bits, 32);
    rec.real_media_object_version = static_cast<WORD>(ReadBits(bits, 16));
    // Headers still to read. It stays 0 for an object version above 1, so no chunk is read then
    // and the parse still succeeds.
    std::uint32_t counter = 0;
    if (rec.real_media_object_version <= 1) {
        // The declared size tells the width: 4 + 4 + 2 + 2 + 4 = 16 bytes with a 16-bit file
        // version, 18 with a 32-bit one. The wrong width would put the first chunk at the wrong
        // position.
        rec.real_media_file_version = ReadBits(bits, rec.real_media_size == 16 ? 16 : 32);
        rec.real_media_num_headers = ReadBits(bits, 32);
        counter = rec.real_media_num_headers;
    }

    // Chunk by chunk while each one's fields ended exactly at its declared
    // end (and within the bytes read).
    HRESULT failure = S_OK;
    // Byte offset where the next chunk has to begin; it advances by declared sizes, independently
    // of the bits actually consumed.
    std::uint64_t expected = rec.real_media_size;
    while (counter != 0 && !bits.Overrun() && bits.Position() == 8 * expected) {
        const std::uint64_t start = expected;
        const DWORD id = ReadBits(bits, 32);
        const DWORD size = ReadBits(bits, 32);
        // A non-zero object version ends the walk without an error, since the field layouts below
        // apply to version 0 only.
        if (ReadBits(bits, 16) != 0 || bits.Overrun()) break;
        if (id == kPROP) {
            rec.properties_object_id = id;
            rec.properties_size = size;
            rec.properties_object_version = 0;
            rec.properties_max_bit_rate = ReadBits(bits, 32);
            rec.properties_avg_bit_rate = ReadBits(bits, 32);
            rec.properties_max_packet_size = ReadBits(bits, 32);
            rec.properties_avg_packet_size = ReadBits(bits, 32);
            rec.properties_num_packets = ReadBits(bits, 32);
            // Widened before multiplying, so long files keep their duration: 600,000 ms gives
            // 6,000,000,000, which does not fit in 32 bits.
            rec.properties_duration = static_cast<LONGLONG>(ReadBits(bits, 32)) * 10000;
            rec.properties_preroll = Times10000(ReadBits(bits, 32));
            rec.properties_index_offset = ReadBits(bits, 32);
            rec.properties_data_offset = ReadBits(bits, 32);
            rec.properties_num_streams = static_cast<WORD>(ReadBits(bits, 16));
            rec.properties_flags = static_cast<WORD>(ReadBits(bits, 16));
            // The fields take 50 bytes: 10 for id, size and version, nine 32-bit values and two
            // 16-bit ones. After an 18-byte file header the next chunk is thus expected at byte
            // 68, and any other declared size ends the walk.
            expected += size;
        } else if (id == kMDPR) {
            // An overrun alone does not return here; the loop condition ends the walk and keeps
            // what was read.
            if (!ReadMdpr(bits, start, size, &failure) && FAILED(failure)) return failure;
            expected += size;
        } else if (id == kCONT) {
            rec.content_object_id = id;
            rec.content_size = size;
            rec.content_object_version = 0;
            // The length is stored as declared and can exceed the text kept, so a reader of the
            // record should rely on the NUL.
            rec.content_title_len = static_cast<WORD>(ReadBits(bits, 16));
            ReadText(bits, rec.content_title_len, rec.content_title);
            rec.content_author_len = static_cast<WORD>(ReadBits(bits, 16));
            ReadText(bits, rec.content_author_len, rec.content_author);
            rec.content_copyright_len = static_cast<WORD>(ReadBits(bits, 16));
            ReadText(bits, rec.content_copyright_len, rec.content_copyright);
            rec.content_comment_len = static_cast<WORD>(ReadBits(bits, 16));
            ReadText(bits, rec.content_comment_len, rec.content_comment);
            expected += size;
        }
        // An unknown id leaves expected unchanged while 10 bytes have been consumed, so the loop
        // condition fails on the next test.
        --counter;
    }
    // Has to wait until the walk is over, because a video header may follow the audio one.
    if (FAILED(results_[kVdoType]) && SUCCEEDED(results_[kAdoType])) ReplaceFileType(VTL_ADO_FILE);
    return S_OK;
}

// Runs the parse at most once per family until DropParseState, and a failure is kept like a
// success. The flags are separate, so a family's first call parses again even if another family's
// call has already filled the results.
HRESULT RMFileObj::RunOnce(Family f) {
    if (tried_[f]) return results_[f];
    tried_[f] = true;
    const HRESULT hr = Parse();
    // The container kind and the record answer the parse itself; the other
    // families whether it met their header.
    if (f == kKind || f == kRMInfo) results_[f] = hr;
    // A stream family does not pass on the parse's own error: for an unreadable file GetRMInfo
    // answers E_POINTER, while GetVdoType answers the E_FAIL left by DropParseState.
    return results_[f];
}

// On failure *kind is left untouched, as are the outputs of the getters below.
HRESULT RMFileObj::GetContainerKind(DWORD* kind) {
    if (!kind) return E_POINTER;
    const HRESULT hr = RunOnce(kKind);
    if (SUCCEEDED(hr)) {
        containerKind_ = kKindRealMedia;
        *kind = containerKind_;
    }
    return hr;
}

HRESULT RMFileObj::GetRMInfo(RMInfoRecord* info) {
    if (!info) return E_POINTER;
    const HRESULT hr = RunOnce(kRMInfo);
    // Success implies that Parse found record_ non-null. Blocks whose chunk was not met hold their
    // default values.
    if (SUCCEEDED(hr)) *info = *record_;
    return hr;
}

// The program number is ignored; one video type is kept for the whole file.
HRESULT RMFileObj::GetVdoType(DWORD* type, UINT) {
    if (!type) return E_POINTER;
    const HRESULT hr = RunOnce(kVdoType);
    if (SUCCEEDED(hr)) *type = cachedVdoType_;
    return hr;
}

HRESULT RMFileObj::GetVdoInfo(VTL_VdoInfo* info, UINT) {
    if (!info) return E_POINTER;
    const HRESULT hr = RunOnce(kVdoInfo);
    // The parse sets only Width and Height; the other fields stay as DropParseState left them.
    if (SUCCEEDED(hr)) *info = vdoInfo_;
    return hr;
}

// Program and stream index are ignored, so every index gets the same audio stream.
HRESULT RMFileObj::GetAdoType(VTL_AdoType* type, UINT, UINT) {
    if (!type) return E_POINTER;
    const HRESULT hr = RunOnce(kAdoType);
    if (SUCCEEDED(hr)) *type = audioType_;
    return hr;
}

HRESULT RMFileObj::GetAdoInfo(VTL_AdoInfo* info, UINT, UINT) {
    if (!info) return E_POINTER;
    const HRESULT hr = RunOnce(kAdoInfo);
    if (SUCCEEDED(hr)) *info = audioInfo_;
    return hr;
}
