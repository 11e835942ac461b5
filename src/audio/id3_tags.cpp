/*
 * Reads ID3v2 tags from the start of a stream and ID3v1 tags from its last 128 bytes. For ID3v2,
 * the header gives the tag size that bounds the frame loop, and each frame is stored with its own
 * copy of its data; the text and comment frame types then interpret those bytes on request. Frame
 * sizes of older versions are rewritten so that stored frames share the version 4 form. ID3v1
 * fields are read straight into the object and wiped again if the block proves incomplete or
 * unmarked.
 */
#include "audio/id3_tags.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/audio_bytes.h"

using audio::ReadSome;

// Each byte contributes 7 bits: 00 00 02 01 gives 2 * 128 + 1 = 257. A byte with its high bit set
// counts as 0 while the others keep their weight.
std::uint32_t DecodeSyncsafe(const std::uint8_t bytes[4]) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v * 128 + ((bytes[i] & 0x80) ? 0 : bytes[i]);
    return v;
}

// Converts a plain big-endian size in place, so the value is taken out before the bytes are
// overwritten: 00 00 01 01 (257) becomes 00 00 02 01. Only the low 28 bits survive.
void EncodeSyncsafe(std::uint8_t bytes[4]) {
    std::uint32_t v = audio::Be32(bytes);
    bytes[0] = static_cast<std::uint8_t>((v >> 21) & 0x7F);
    bytes[1] = static_cast<std::uint8_t>((v >> 14) & 0x7F);
    bytes[2] = static_cast<std::uint8_t>((v >> 7) & 0x7F);
    bytes[3] = static_cast<std::uint8_t>(v & 0x7F);
}

void ID3v2Header::Reset() {
    id[0] = 'I';
    id[1] = 'D';
    id[2] = '3';
    majorVersion = 4;
    revision = 0;
    flags = 0;
    std::memset(size, 0, sizeof(size));
}

// The first character must be a capital letter, so zero padding after the last frame fails here
// and ends the loop in Parse.
bool ID3v2FrameHeader::IsValidId(const char id[4]) {
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!upper(id[0])) return false;
    for (int i = 1; i < 4; ++i)
        if (!upper(id[i]) && !digit(id[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Frames

ID3v2Frame::ID3v2Frame(const ID3v2FrameHeader& header, std::vector<std::uint8_t> data)
    : header_(header), data_(std::move(data)) {}

bool ID3v2Frame::IsValid() const { return ID3v2FrameHeader::IsValidId(header_.id); }

bool ID3v2TextFrame::IsValid() const { return ID3v2Frame::IsValid() && header_.id[0] == 'T'; }

// The caller must provide Size() bytes, one more when the encoding byte is 1 or 2, and at least
// one for an empty frame.
void ID3v2TextFrame::GetText(char* out) const {
    const std::uint32_t size = Size();
    const std::uint8_t* d = Data();
    if (size < 1) {
        out[0] = 0;
        return;
    }
    const bool wide = d[0] == 1 || d[0] == 2;
    if (size >= 3 && d[1] == 0xFF && d[2] == 0xFE) {
        // Little-endian UTF-16 narrowed by dropping its zero bytes; the work
        // area holds 255 bytes, longer texts are cut there.
        char work[256];
        std::size_t n = 0;
        for (std::uint32_t i = 3; i < size && n < sizeof(work) - 1; ++i)
            if (d[i] != 0) work[n++] = static_cast<char>(d[i]);
        work[n] = 0;
        std::memcpy(out, work, n + 1);
    } else {
        std::memcpy(out, d + 1, size - 1);
    }
    // The raw copy brings no terminator of its own; wide text gets a second zero so that it also
    // ends as 16-bit characters.
    out[size - 1] = 0;
    if (wide) out[size] = 0;
}

ID3v2CommentFrame::ID3v2CommentFrame(const ID3v2Frame& frame) : ID3v2Frame(frame) {
    const std::uint32_t size = Size();
    const std::uint8_t* d = Data();
    if (size < 5) return;
    const bool wide = d[0] == 1 || d[0] == 2;
    // Byte 0 is the encoding and bytes 1 to 3 the language, so the description starts at 4. With
    // "eng", "ab", a zero and "Hi" the zero is at 6, textStart_ is 7 and textLength_ is 2.
    std::uint32_t i = 4;
    if (wide) {
        // Steps by whole 16-bit units, so two zero bytes belonging to neighbouring characters are
        // not taken for the terminator.
        for (; i + 1 < size; i += 2)
            if (d[i] == 0 && d[i + 1] == 0) break;
        if (i + 1 >= size) return;  // no terminator of the description
        textStart_ = i + 2;
    } else {
        for (; i < size; ++i)
            if (d[i] == 0) break;
        if (i >= size) return;
        textStart_ = i + 1;
    }
    textLength_ = size - textStart_;
}

bool ID3v2CommentFrame::IsValid() const { return std::memcmp(header_.id, "COMM", 4) == 0; }

void ID3v2CommentFrame::GetLanguage(char out[4]) const {
    if (Size() < 4) {
        out[0] = 0;
        return;
    }
    std::memcpy(out, Data() + 1, 3);
    out[3] = 0;
}

void ID3v2CommentFrame::GetText(char* out, std::size_t outBytes) const {
    // Room for the text and two zero bytes is required; with less, out is left unchanged.
    if (outBytes < textLength_ + 2) return;
    const std::uint8_t* t = Data() + textStart_;
    if (textLength_ >= 2 && t[0] == 0xFF && t[1] == 0xFE) {
        // UTF-16 after the mark, converted to the multibyte code page (UTF-8)
        // in at most textLength - 2 bytes, never splitting a character.
        const std::size_t limit = textLength_ - 2;
        std::size_t w = 0;
        for (std::uint32_t i = 2; i + 1 < textLength_; i += 2) {
            std::uint32_t c = static_cast<std::uint32_t>(t[i]) | static_cast<std::uint32_t>(t[i + 1]) << 8;
            if (c == 0) break;
            if (c >= 0xD800 && c <= 0xDBFF && i + 3 < textLength_) {
                std::uint32_t lo = static_cast<std::uint32_t>(t[i + 2]) | static_cast<std::uint32_t>(t[i + 3])
                                                                              << 8;
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    // The extra step skips the low half. An unpaired half becomes U+FFFD, and the
                    // unit after it is decoded on its own.
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                } else {
                    c = 0xFFFD;
                }
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
            char enc[4];
            std::size_t n;
            // The size of the code point decides the number of bytes; U+00E9, for example, becomes
            // C3 A9.
            if (c < 0x80) {
                enc[0] = static_cast<char>(c);
                n = 1;
            } else if (c < 0x800) {
                enc[0] = static_cast<char>(0xC0 | c >> 6);
                enc[1] = static_cast<char>(0x80 | (c & 0x3F));
                n = 2;
            } else if (c < 0x10000) {
                enc[0] = static_cast<char>(0xE0 | c >> 12);
                enc[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                enc[2] = static_cast<char>(0x80 | (c & 0x3F));
                n = 3;
            } else {
                enc[0] = static_cast<char>(0xF0 | c >> 18);
                enc[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                enc[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                enc[3] = static_cast<char>(0x80 | (c & 0x3F));
                n = 4;
            }
            if (w + n > limit) break;
            std::memcpy(out + w, enc, n);
            w += n;
        }
        out[w] = 0;
        out[w + 1] = 0;
    } else {
        // A frame too short for a text has no data at all.
        if (textLength_) std::memcpy(out, t, textLength_);
        out[textLength_] = 0;
        out[textLength_ + 1] = 0;
    }
}

// ---------------------------------------------------------------------------
// ID3v2 tag

ID3v2Tag::ID3v2Tag() { header_.Reset(); }

// Success leaves the stream just behind the header, where Parse goes on reading. Failure restores
// the default header, so no partly read bytes remain.
HRESULT ID3v2Tag::ReadHeader(MediaStream* stream) {
    if (!stream || stream->Seek(0, 0) < 0 ||
        ReadSome(stream, &header_, sizeof(header_)) != static_cast<int>(sizeof(header_)) ||
        std::memcmp(header_.id, "ID3", 3) != 0) {
        header_.Reset();
        return E_FAIL;
    }
    return S_OK;
}

std::uint32_t ID3v2Tag::GetTotalSize() const {
    // The 10-byte header is not part of the stored size, nor is the footer announced by flag 0x10:
    // a size of 257 with a footer totals 277.
    return 10 + DecodeSyncsafe(header_.size) + ((header_.flags & 0x10) ? 10 : 0);
}

// Returns the first match if an id occurs more than once. The tag still owns the frame, so the
// pointer must not be kept across another Parse.
const ID3v2Frame* ID3v2Tag::FindFrame(const char id[4]) const {
    for (const auto& f : frames_)
        if (std::memcmp(f->Header().id, id, 4) == 0) return f.get();
    return nullptr;
}

HRESULT ID3v2Tag::Parse(MediaStream* stream) {
    ClearFrames();
    if (!stream) return E_FAIL;
    if (ReadHeader(stream) != S_OK) return E_FAIL;
    const std::uint32_t tagSize = DecodeSyncsafe(header_.size);
    const bool old = header_.majorVersion < 4;
    const std::int64_t streamSize = stream->GetSize();

    std::uint64_t consumed = 0;
    if (header_.flags & 0x40) {
        std::uint8_t ext[4];
        if (ReadSome(stream, ext, 4) == 4) {
            // The size includes its own 4 bytes, already read, so the seek skips only the rest.
            // The minimum of 4 keeps it from going backwards.
            std::uint32_t extSize = std::max<std::uint32_t>(DecodeSyncsafe(ext), 4);
            stream->Seek(static_cast<std::int64_t>(extSize) - 4, 1);
            consumed = extSize;
        } else {
            // With the extended header cut off, the whole tag counts as consumed and the frame
            // loop is not entered.
            consumed = tagSize;
        }
    }

    while (consumed < tagSize && !stream->IsEof()) {
        ID3v2FrameHeader fh;
        if (ReadSome(stream, &fh, sizeof(fh)) != static_cast<int>(sizeof(fh))) break;
        consumed += sizeof(fh);
        if (!ID3v2FrameHeader::IsValidId(fh.id)) break;
        // Older versions store a plain integer; rewriting it lets the next line decode both forms
        // and leaves the kept header in version 4 form.
        if (old) EncodeSyncsafe(fh.size);
        const std::uint32_t declared = DecodeSyncsafe(fh.size);
        // The data held is bounded by the tag and by the bytes the stream has.
        std::uint64_t avail = consumed < tagSize ? tagSize - consumed : 0;
        const std::int64_t here = stream->Tell();
        if (streamSize >= 0 && here >= 0)
            avail = std::min<std::uint64_t>(
                avail, streamSize > here ? static_cast<std::uint64_t>(streamSize - here) : 0);
        // With 1000 bytes declared, 300 left in the tag and 200 in the stream, 200 are held. A
        // negative stream size or position leaves just the tag as the bound.
        avail = std::min<std::uint64_t>(avail, declared);
        std::vector<std::uint8_t> data;
        try {
            data.resize(static_cast<std::size_t>(avail));
        } catch (const std::bad_alloc&) {
            // Running out of memory ends the loop but keeps the frames gathered so far, and Parse
            // still reports S_OK.
            break;
        }
        std::size_t got = 0;
        while (got < data.size()) {
            // ReadSome takes an int count, so large frames are read in pieces of at most 1 MiB.
            int chunk = static_cast<int>(std::min<std::size_t>(data.size() - got, 1 << 20));
            int n = ReadSome(stream, data.data() + got, chunk);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        data.resize(got);
        // Counts the declared size, not the bytes read, to follow the tag's own layout. A cut
        // frame is still stored, its header giving the full size.
        consumed += declared;
        try {
            frames_.push_back(std::make_unique<ID3v2Frame>(fh, std::move(data)));
        } catch (const std::bad_alloc&) {
            break;
        }
        if (got < declared) break;  // cut by the tag or the stream: nothing valid follows
    }
    // The stored frame sizes are now syncsafe, so the version has to say 4 to match them.
    if (old) header_.majorVersion = 4;
    return S_OK;
}

// ---------------------------------------------------------------------------
// ID3v1 tag

namespace {

// The field needs room for one byte more than is read. The count returned is the one before
// trimming, as Read adds it to its total.
int ReadField(MediaStream* s, char* field, int bytes) {
    int n = ReadSome(s, field, bytes);
    field[n] = 0;
    // Trailing blanks are padding; an all-blank field becomes empty.
    std::size_t len = std::strlen(field);
    while (len > 0 && field[len - 1] == ' ') field[--len] = 0;
    return n;
}

}  // namespace

void ID3v1Tag::Reset() {
    std::memset(tag_, 0, sizeof(tag_));
    title_[0] = artist_[0] = album_[0] = year_[0] = comment_[0] = 0;
    genre_ = 255;
    track_ = 0;
}

int ID3v1Tag::Read(MediaStream* stream) {
    if (!stream || stream->Seek(-128, 2) < 0) {
        Reset();
        return 0;
    }
    int total = ReadSome(stream, tag_, 3);
    total += ReadField(stream, title_, 30);
    total += ReadField(stream, artist_, 30);
    total += ReadField(stream, album_, 30);
    total += ReadField(stream, year_, 4);
    // The comment's last two bytes carry the ID3v1.1 track; read them raw.
    char comment[31];
    int n = ReadSome(stream, comment, 30);
    total += n;
    comment[n] = 0;
    std::uint8_t genre = 255;
    total += ReadSome(stream, &genre, 1);
    // The fields add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128, so one short read anywhere fails
    // this test. It also ensures that comment[28] and comment[29] were filled before they are used
    // below.
    if (total != 128 || std::memcmp(tag_, "TAG", 3) != 0) {
        Reset();
        return 0;
    }
    std::memcpy(comment_, comment, sizeof(comment_));
    std::size_t len = std::strlen(comment_);
    while (len > 0 && comment_[len - 1] == ' ') comment_[--len] = 0;
    genre_ = genre;
    // A zero at byte 28 marks the ID3v1.1 layout, with the track number in byte 29; otherwise both
    // bytes belong to the comment text.
    if (comment[28] == 0) track_ = static_cast<std::uint8_t>(comment[29]);
    return 1;
}
