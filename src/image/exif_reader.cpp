/*
 * Finds the EXIF block of a JPEG stream, has libexif parse it and answers single fields as text.
 * ExifInfo::Load feeds the stream to a SegmentLoader, which picks out one segment; a block with
 * the EXIF signature becomes a holder, and the bytes behind it are probed for a sound annotation.
 * GetField and DumpAll then look up entries in the parsed data through the function table that
 * Exif() fills at run time. A table of plain functions offers all this to the image code, and
 * DestroyHolder must end each holder that Load made.
 */
#include "image/exif_reader.h"

#include <libexif/exif-data.h>
#include <libexif/exif-tag.h>
#include <libexif/exif-utils.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/library_loader.h"
#include "platform/codepage.h"

namespace {

// The library's entry points, found when the first EXIF block is parsed.
// Every other call works on data the library made, so only the parse asks.
struct ExifLibrary {
    // decltype takes each pointer's type from the library's header without calling or linking the
    // function, so a wrong signature shows at compile time.
    decltype(&exif_data_new) dataNew;
    decltype(&exif_data_unset_option) dataUnsetOption;
    decltype(&exif_data_load_data) dataLoadData;
    decltype(&exif_data_unref) dataUnref;
    decltype(&exif_data_get_byte_order) dataGetByteOrder;
    decltype(&exif_content_get_entry) contentGetEntry;
    decltype(&exif_entry_get_value) entryGetValue;
    decltype(&exif_get_short) getShort;
    decltype(&exif_get_long) getLong;
    decltype(&exif_get_rational) getRational;
    decltype(&exif_tag_get_name_in_ifd) tagGetNameInIfd;
};

// Null when the library or one of its entry points is missing.
const ExifLibrary* Exif() {
    // Runs once, at the first call, and the result is kept, including a failure: a library that
    // was missing then is not looked for again.
    static const ExifLibrary* const library = []() -> const ExifLibrary* {
        static ExifLibrary l;
        void* h = OpenLibrary(VTLQRO_EXIF_SONAME);
        // The chain stops at the first name that is not found. The table is then incomplete, and
        // the null answer keeps callers from using it.
        const bool ok = h && FindEntry(h, "exif_data_new", &l.dataNew) &&
                        FindEntry(h, "exif_data_unset_option", &l.dataUnsetOption) &&
                        FindEntry(h, "exif_data_load_data", &l.dataLoadData) &&
                        FindEntry(h, "exif_data_unref", &l.dataUnref) &&
                        FindEntry(h, "exif_data_get_byte_order", &l.dataGetByteOrder) &&
                        FindEntry(h, "exif_content_get_entry", &l.contentGetEntry) &&
                        FindEntry(h, "exif_entry_get_value", &l.entryGetValue) &&
                        FindEntry(h, "exif_get_short", &l.getShort) &&
                        FindEntry(h, "exif_get_long", &l.getLong) &&
                        FindEntry(h, "exif_get_rational", &l.getRational) &&
                        FindEntry(h, "exif_tag_get_name_in_ifd", &l.tagGetNameInIfd);
        return ok ? &l : nullptr;
    }();
    return library;
}

// Reads APP segments byte by byte: APP0 segments are skipped, the first
// APP1 (or what stands in its place) is loaded as the EXIF block. A byte
// that follows a quantisation-table marker ends everything: the file has no
// EXIF segment before its tables.
class SegmentLoader {
public:
    // False once the loader takes no more data.
    bool Write(const std::uint8_t* d, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++pos_) {
            if (state_ == kDone || state_ == kFailed) return false;
            const std::uint8_t b = d[k];
            switch (state_) {
                case kMarker:
                    // The start-of-image marker and the 0xFF in front of a marker code carry
                    // nothing to keep.
                    if (b == 0xFF || b == 0xD8) break;
                    if (b == 0xE0 || b == 0xE1) {
                        // The position of the 0xFF, one byte before the marker code. Positions
                        // count from the first byte given to the loader, not from the start of the
                        // file.
                        appMarker_ = pos_ - 1;
                        marker_ = b;
                        state_ = kLengthHigh;
                        break;
                    }
                    // After an APP0 segment the skip has swallowed the next marker as well, and
                    // prev_ holds its code. 0xDB there means that the quantisation tables begin.
                    if (prev_ == 0xDB) {
                        state_ = kFailed;
                        return false;
                    }
                    // The APP0 skip ran over the next segment's marker: this
                    // byte starts that segment's length, and its marker stood
                    // two bytes back.
                    if (skipped_) appMarker_ = pos_ - 2;
                    // Set so that the low length byte leads to loading and not to another skip.
                    marker_ = 0xE1;
                    length_ = static_cast<std::uint32_t>(b) << 8;
                    state_ = kLengthLow;
                    break;
                case kLengthHigh:
                    length_ = static_cast<std::uint32_t>(b) << 8;
                    state_ = kLengthLow;
                    break;
                case kLengthLow:
                    length_ |= b;
                    lengthRead_ = true;
                    if (marker_ == 0xE0) {
                        // The length counts its own two bytes; the skip runs
                        // that much past the segment.
                        skip_ = length_;
                        skipped_ = true;
                        state_ = skip_ ? kSkip : kMarker;
                    } else {
                        // The length has 16 bits, so at most 65535 bytes are reserved. As it
                        // counts its own two bytes, the block also takes in the two bytes behind
                        // the segment. If the data end early, the rest stays zero and Loaded tells
                        // how much is real.
                        block_.assign(length_, 0);
                        loaded_ = 0;
                        state_ = length_ ? kLoad : kDone;
                    }
                    break;
                case kSkip:
                    if (--skip_ == 0) state_ = kMarker;
                    break;
                case kLoad:
                    block_[loaded_++] = b;
                    if (loaded_ == block_.size()) state_ = kDone;
                    break;
                default:
                    break;
            }
            // Updated for skipped bytes too; the test for 0xDB depends on seeing the last byte
            // that the skip ran over.
            prev_ = b;
        }
        // False as soon as the block is complete, so the caller stops reading even when the last
        // byte of a chunk finished it.
        return state_ != kDone && state_ != kFailed;
    }

    bool Failed() const { return state_ == kFailed; }
    bool LengthRead() const { return lengthRead_; }
    std::uint64_t AppMarker() const { return appMarker_; }
    std::uint32_t Length() const { return length_; }
    const std::uint8_t* Block() const { return block_.data(); }
    std::size_t Loaded() const { return loaded_; }

private:
    enum State { kMarker, kLengthHigh, kLengthLow, kSkip, kLoad, kDone, kFailed };
    State state_ = kMarker;
    std::uint8_t marker_ = 0;
    std::uint8_t prev_ = 0;
    bool lengthRead_ = false;
    bool skipped_ = false;
    std::uint32_t length_ = 0;
    std::uint32_t skip_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t appMarker_ = 0;
    std::vector<std::uint8_t> block_;
    std::size_t loaded_ = 0;
};

// A FlashPix extension stream holding a WAVE sound annotation.
bool IsAudioAnnotation(const std::uint8_t* p, int n) {
    // The last comparison covers bytes 53 to 56, so 57 bytes must be present. The length test
    // comes first to keep the others inside the data.
    return n >= 57 && p[0] == 0xFF && p[1] == 0xE2 && std::memcmp(p + 4, "FPXR", 4) == 0 &&
           std::memcmp(p + 53, "WAVE", 4) == 0;
}

// Searches the directories in a fixed order and takes the first match, so the main image wins over
// the thumbnail in EXIF_IFD_1 when both have the tag. The entry belongs to the data and is valid
// until Free.
ExifEntry* FindEntry(ExifData* data, ExifTag tag) {
    if (!data) return nullptr;
    static const ExifIfd kOrder[] = {EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS,
                                     EXIF_IFD_INTEROPERABILITY};
    for (ExifIfd ifd : kOrder)
        if (data->ifd[ifd])
            if (ExifEntry* e = Exif()->contentGetEntry(data->ifd[ifd], tag)) return e;
    return nullptr;
}

// Copies a terminated text, cut to the capacity.
void CopyText(char* out, std::size_t capacity, const char* text) {
    if (capacity == 0) return;
    const std::size_t n = strnlen(text, capacity - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The library's rendering of the entry's value.
void ValueText(ExifEntry* e, char* out, std::size_t capacity) {
    // The library renders into a full-size buffer and the cut to the caller's capacity comes
    // afterwards; the zero filling leaves an empty text if nothing is written.
    char buffer[kExifFieldBufferSize] = {};
    Exif()->entryGetValue(e, buffer, sizeof buffer);
    CopyText(out, capacity, buffer);
}

// Gives the first component as a number. The bytes are still in the file's order, so 00 64 is 100
// in big-endian data and 25600 in little-endian. The size is checked for each format before its
// bytes are touched, and false sends the callers back to the library's own text.
bool RawUnsigned(ExifEntry* e, ExifByteOrder order, std::uint32_t* value) {
    if (!e->data || e->components < 1) return false;
    switch (e->format) {
        case EXIF_FORMAT_BYTE:
            if (e->size < 1) return false;
            *value = e->data[0];
            return true;
        case EXIF_FORMAT_SHORT:
            if (e->size < 2) return false;
            *value = Exif()->getShort(e->data, order);
            return true;
        case EXIF_FORMAT_LONG:
            if (e->size < 4) return false;
            *value = Exif()->getLong(e->data, order);
            return true;
        default:
            return false;
    }
}

// Windows XP tags: UTF-16LE text up to its first zero character, in the
// ANSI code page, at most 259 bytes and a terminator.
void XpText(ExifEntry* e, char* out, std::size_t capacity) {
    std::vector<OLECHAR> units;
    // Takes whole pairs, so an odd last byte is ignored, and missing data gives an empty text.
    for (std::size_t i = 0; e->data && i + 1 < e->size; i += 2) {
        const OLECHAR u = static_cast<OLECHAR>(e->data[i] | (e->data[i + 1] << 8));
        if (u == 0) break;
        units.push_back(u);
    }
    char text[260] = {};
    // Each unit needs at least one byte, so no more than 259 can fit.
    int n = static_cast<int>(units.size() < 259 ? units.size() : 259);
    // Shortens the text one unit at a time until its converted form fits. With a code page that
    // uses two bytes per character, 200 characters shrink to 129, which take 258 bytes. If nothing
    // fits, the text stays empty.
    while (n > 0) {
        if (n < static_cast<int>(units.size()) && units[n] >= 0xDC00 && units[n] <= 0xDFFF &&
            units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) {
            --n;  // never split a surrogate pair
            continue;
        }
        // This first call only measures. The terminator is not counted, so a need of 259 still
        // leaves text[259] for it.
        const int need = WideCharToMultiByte(CP_ACP, 0, units.data(), n, nullptr, 0, nullptr, nullptr);
        if (need > 0 && need <= 259) {
            WideCharToMultiByte(CP_ACP, 0, units.data(), n, text, 259, nullptr, nullptr);
            text[need] = 0;
            break;
        }
        --n;
    }
    CopyText(out, capacity, text);
}

void TrimTrailingSpaces(std::string& s) {
    // Stops at one character, so a text made of spaces alone becomes a single space.
    std::size_t n = s.size();
    while (n > 1 && s[n - 1] == ' ') --n;
    s.resize(n);
}

// Make and Model as one camera name: Model alone when it already begins
// with the make.
std::string CameraName(ExifEntry* make, ExifEntry* model) {
    char buffer[kExifFieldBufferSize];
    std::string m;
    if (make) {
        ValueText(make, buffer, sizeof buffer);
        m = buffer;
        TrimTrailingSpaces(m);
    }
    if (!model) return m;
    ValueText(model, buffer, sizeof buffer);
    const std::string mo = buffer;
    if (!make) return mo;
    if (mo.compare(0, m.size(), m) == 0) return mo;
    std::string joined = m + " " + mo;
    TrimTrailingSpaces(joined);
    return joined;
}

ExifInfo* LoadHolder(const char* path, BinaryStream* stream) { return ExifInfo::Load(path, stream); }
void DestroyHolder(ExifInfo* info) {
    if (!info) return;
    // Gives the parsed data back to the library while the holder that points to it still exists.
    info->Free();
    delete info;
}
int HolderField(ExifInfo* info, int index, char* text) {
    // The table's signature carries no capacity, so the caller's buffer must hold
    // kExifFieldBufferSize bytes.
    return info ? info->GetField(index, text, kExifFieldBufferSize) : 0;
}
int HolderHasAudio(ExifInfo* info) { return info ? static_cast<int>(info->hasAudio) : 0; }

const ExifReader kExifInfoReader = {LoadHolder, DestroyHolder, HolderField, HolderHasAudio};

}  // namespace

const ExifReader* ExifInfoReader() { return &kExifInfoReader; }

const ExifReader* DefaultExifReader() { return &kExifInfoReader; }

ExifInfo* ExifInfo::Load(const char* path, BinaryStream* given) {
    // Holds the file when the caller gave only a path, and closes it on each way out. A stream
    // passed in remains the caller's.
    std::unique_ptr<CrtFileStream> own;
    BinaryStream* stream = given;
    if (!stream) {
        if (!path) return nullptr;
        own.reset(new (std::nothrow) CrtFileStream(path, 0));
        if (!own || own->GetHandle() <= 0) return nullptr;
        stream = own.get();
    }
    // The loader counts from 0, so this offset is needed to turn its positions into stream
    // positions for the seek below.
    const std::int64_t start = stream->Tell();
    SegmentLoader loader;
    bool anyData = false;
    std::uint8_t chunk[1024];
    for (;;) {
        const int n = stream->Read(chunk, static_cast<int>(sizeof chunk));
        if (n <= 0) break;
        anyData = true;
        // The loader stops in the middle of a chunk, so by now the stream is usually beyond the
        // block.
        if (!loader.Write(chunk, static_cast<std::size_t>(n))) break;
    }
    // A holder only for a file that carries an EXIF block: one whose APP0 is
    // followed by its tables, one that starts with other segments and one
    // with a different APP1 payload report their JFIF block instead.
    static const std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!anyData || loader.Failed() || loader.Loaded() < sizeof kExifId ||
        std::memcmp(loader.Block(), kExifId, sizeof kExifId) != 0)
        return nullptr;

    auto* info = new (std::nothrow) ExifInfo();
    if (!info) return nullptr;
    const std::uint64_t marker = loader.AppMarker();
    const std::uint32_t length = loader.LengthRead() ? loader.Length() : 0;
    info->appMarkerPos = static_cast<std::uint32_t>(marker);
    // The first byte behind the segment: two marker bytes plus the length, which counts itself. A
    // marker at 20 with length 100 ends at 122. Like appMarkerPos, it is relative to where reading
    // began.
    info->endPos = static_cast<std::uint32_t>(loader.LengthRead() ? marker + 2 + length : marker);
    // Without the library the holder is still returned, with null data: positions and the sound
    // flag are known, while GetField answers 0.
    info->data = Exif() ? Exif()->dataNew() : nullptr;
    if (info->data) {
        // Report what the file holds: no entries made up by the library.
        Exif()->dataUnsetOption(info->data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        // Passes the bytes that arrived rather than the length the segment claims, since the file
        // may end inside the block.
        Exif()->dataLoadData(info->data, loader.Block(), static_cast<unsigned int>(loader.Loaded()));
    }
    std::uint8_t probe[100] = {};
    // The annotation is looked for directly behind the EXIF segment. The stream is not put back
    // afterwards, so a caller that reads on must seek first.
    const std::int64_t at = start + static_cast<std::int64_t>(marker) + static_cast<std::int64_t>(length) + 2;
    if (stream->Seek(at, 0) == at) {
        const int got = stream->Read(probe, static_cast<int>(sizeof probe));
        info->hasAudio = got >= 8 && IsAudioAnnotation(probe, got) ? 1 : 0;
    }
    return info;
}

void ExifInfo::Free() {
    if (data) Exif()->dataUnref(data);
    // Makes a second call do nothing and lets GetField see that there is no data left.
    data = nullptr;
}

int ExifInfo::GetField(int index, char* text, std::size_t capacity) const {
    if (!text || capacity == 0) return 0;
    // Cleared first, so most fields that are not found leave an empty text along with the answer
    // 0.
    text[0] = 0;
    if (!data) {
        // Field 26 is a four-byte binary length, not a text, so all four bytes are cleared to read
        // as length 0.
        if (index == 26 && capacity >= 4) std::memset(text, 0, 4);
        return 0;
    }
    const ExifByteOrder order = Exif()->dataGetByteOrder(data);
    auto plain = [&](ExifTag tag) -> int {
        ExifEntry* e = FindEntry(data, tag);
        if (!e) return 0;
        ValueText(e, text, capacity);
        return 1;
    };
    // Coded values come from the raw numbers, so that the texts the JPEG
    // record compares never depend on the library's wording or language.
    auto number = [&](ExifTag tag) -> int {
        ExifEntry* e = FindEntry(data, tag);
        if (!e) return 0;
        std::uint32_t v = 0;
        if (RawUnsigned(e, order, &v)) {
            // Ten digits are the most that 32 bits need, so 16 characters are enough.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%u", v);
            CopyText(text, capacity, buffer);
        } else {
            ValueText(e, text, capacity);
        }
        return 1;
    };
    auto coded = [&](ExifTag tag, std::uint32_t a, const char* textA, std::uint32_t b,
                     const char* textB) -> int {
        ExifEntry* e = FindEntry(data, tag);
        if (!e) return 0;
        std::uint32_t v = 0;
        // Only the two named values get fixed texts; another value, or an entry in an unexpected
        // format, falls back to the library's rendering.
        if (RawUnsigned(e, order, &v) && (v == a || v == b))
            CopyText(text, capacity, v == a ? textA : textB);
        else
            ValueText(e, text, capacity);
        return 1;
    };
    auto resolution = [&](ExifTag tag) -> int {
        ExifEntry* e = FindEntry(data, tag);
        if (!e) return 0;
        // A rational is two 32-bit numbers, hence the 8 bytes.
        if (e->format == EXIF_FORMAT_RATIONAL && e->data && e->size >= 8) {
            const ExifRational r = Exif()->getRational(e->data, order);
            // A zero denominator cannot be divided by and is left to the library's text.
            if (r.denominator != 0) {
                char buffer[32];
                // Whole results are written without decimals: 300/10 gives "30", while 7201/100
                // gives "72.01".
                if (r.numerator % r.denominator == 0)
                    std::snprintf(buffer, sizeof buffer, "%u", r.numerator / r.denominator);
                else
                    std::snprintf(buffer, sizeof buffer, "%.2f",
                                  static_cast<double>(r.numerator) / r.denominator);
                CopyText(text, capacity, buffer);
                return 1;
            }
        }
        ValueText(e, text, capacity);
        return 1;
    };
    auto xp = [&](ExifTag tag) -> int {
        ExifEntry* e = FindEntry(data, tag);
        if (!e) return 0;
        XpText(e, text, capacity);
        return 1;
    };

    switch (index) {
        case 1: {
            ExifEntry* make = FindEntry(data, EXIF_TAG_MAKE);
            ExifEntry* model = FindEntry(data, EXIF_TAG_MODEL);
            if (!make && !model) return 0;
            CopyText(text, capacity, CameraName(make, model).c_str());
            // Both entries may exist and still be blank, which counts as no camera name.
            return text[0] ? 1 : 0;
        }
        case 2:
            return plain(EXIF_TAG_FOCAL_LENGTH);
        case 3:
            return plain(EXIF_TAG_EXPOSURE_TIME);
        case 4:
            return plain(EXIF_TAG_FNUMBER);
        case 5:
            return plain(EXIF_TAG_FLASH);
        case 6:
            return number(EXIF_TAG_ISO_SPEED_RATINGS);
        case 7:
            return plain(EXIF_TAG_MAX_APERTURE_VALUE);
        case 8:
            return plain(EXIF_TAG_SHUTTER_SPEED_VALUE);
        case 10:
            return xp(EXIF_TAG_XP_TITLE);
        case 11:
            return xp(EXIF_TAG_XP_KEYWORDS);
        case 12:
            return xp(EXIF_TAG_XP_AUTHOR);
        case 13:
            return xp(EXIF_TAG_XP_SUBJECT);
        case 14:
            return xp(EXIF_TAG_XP_COMMENT);
        case 15: {
            ExifEntry* e = FindEntry(data, EXIF_TAG_EXIF_VERSION);
            if (!e || !e->data || e->size < 4) return 0;
            // The version is four ASCII digits without a terminator. Checking them first keeps
            // other bytes out of the arithmetic below.
            for (int i = 0; i < 4; ++i)
                if (e->data[i] < '0' || e->data[i] > '9') return 0;
            // The first two digits are the major version and the last two the minor: "0221"
            // becomes 2.21 and is printed with one decimal as "2.2".
            const double version = (e->data[0] - '0') * 10 + (e->data[1] - '0') + (e->data[2] - '0') / 10.0 +
                                   (e->data[3] - '0') / 100.0;
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%2.1f", version);
            CopyText(text, capacity, buffer);
            return 1;
        }
        case 16:
            return resolution(EXIF_TAG_X_RESOLUTION);
        case 17:
            return resolution(EXIF_TAG_Y_RESOLUTION);
        case 18:
            return plain(EXIF_TAG_DATE_TIME);
        case 19:
            return plain(EXIF_TAG_DATE_TIME_ORIGINAL);
        case 20:
            return plain(EXIF_TAG_DATE_TIME_DIGITIZED);
        case 21:
            return number(EXIF_TAG_PIXEL_X_DIMENSION);
        case 22:
            return number(EXIF_TAG_PIXEL_Y_DIMENSION);
        case 23:
            return coded(EXIF_TAG_COLOR_SPACE, 1, "sRGB", 0xFFFF, "Uncalibrated");
        case 24:
            return plain(EXIF_TAG_YCBCR_SUB_SAMPLING);
        case 25:
            return coded(EXIF_TAG_YCBCR_POSITIONING, 1, "centered", 2, "co-sited");
        case 26: {
            if (capacity < 4) return 0;
            // In libexif this member is the embedded thumbnail. Its length is copied as four raw
            // bytes in the machine's own order, so the caller must not treat the answer as text.
            const std::uint32_t length = data->data ? data->size : 0;
            std::memcpy(text, &length, 4);
            return data->data ? 1 : 0;
        }
        case 27: {
            if (!data->data || data->size == 0) return 0;
            // Thumbnail bytes are cut to the capacity and get no terminator. Field 26 still
            // reports the full length, so a caller must limit that number to its buffer before
            // using it.
            const std::size_t n = data->size < capacity ? data->size : capacity;
            std::memcpy(text, data->data, n);
            return 1;
        }
        case 29:
            return plain(EXIF_TAG_EXPOSURE_BIAS_VALUE);
        case 30:
            return plain(EXIF_TAG_EXPOSURE_PROGRAM);
        case 31:
            return plain(EXIF_TAG_METERING_MODE);
        case 32:
            return plain(EXIF_TAG_WHITE_BALANCE);
        default:
            return 0;
    }
}

void ExifInfo::DumpAll(char* text, std::size_t capacity) const {
    if (!text || capacity == 0 || !data) return;
    // The dump is added behind text already in the buffer, which must therefore be terminated on
    // entry. If no terminator is found within the capacity, the buffer is left as it is.
    std::size_t used = strnlen(text, capacity);
    if (used == capacity) return;
    auto append = [&](const char* s) {
        // One byte is reserved for the terminator. As used never exceeds capacity - 1, the
        // subtraction cannot wrap, and once the buffer is full further pieces add nothing.
        const std::size_t n = strnlen(s, capacity - 1 - used);
        std::memcpy(text + used, s, n);
        used += n;
        text[used] = 0;
    };
    static const ExifIfd kOrder[] = {EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS,
                                     EXIF_IFD_INTEROPERABILITY};
    char value[kExifFieldBufferSize];
    // The longest value with its leading space, line feed and terminator is 2 bytes larger than
    // the value buffer, so the extra 8 are enough.
    char line[kExifFieldBufferSize + 8];
    // Lists each directory in full, so a tag found in two of them appears twice, whereas FindEntry
    // would return just the first.
    for (ExifIfd ifd : kOrder) {
        ExifContent* content = data->ifd[ifd];
        if (!content) continue;
        for (unsigned i = 0; i < content->count; ++i) {
            ExifEntry* e = content->entries[i];
            if (!e) continue;
            const char* name = Exif()->tagGetNameInIfd(e->tag, ifd);
            std::snprintf(line, sizeof line, "%s: ", name ? name : "");
            append(line);
            // The five Windows XP tags have consecutive numbers from title to subject, so a range
            // test catches them all. They hold UTF-16 and need the code page conversion.
            if (e->tag >= EXIF_TAG_XP_TITLE && e->tag <= EXIF_TAG_XP_SUBJECT)
                XpText(e, value, sizeof value);
            else
                ValueText(e, value, sizeof value);
            std::snprintf(line, sizeof line, " %s\n", value);
            append(line);
        }
    }
}
