/*
 * Exercises ExifInfo by loading JPEG data and asking for numbered text fields, segment positions,
 * the thumbnail and a full dump. Fixture files supply realistic data, while crafted files are
 * built from the inside out: tags go into ExifPayload, its result into Segment, the segments into
 * Jpeg, and LoadBytes writes the bytes to a file and loads that. Most checks read through Field,
 * which turns a miss into a marker string. A null holder means no EXIF block was found, whereas a
 * block that cannot be parsed still gives a holder, with empty fields. The last test feeds cut and
 * altered copies and accepts either outcome.
 */
#include <cstring>
#include <random>
#include <string>

#include "base/binary_stream.h"
#include "codec_fixture_util.h"
#include "image/exif_reader.h"

using namespace codectest;

namespace {

// A holder is handed back through the reader's own destroy function, not deleted, so an assertion
// that leaves a test early still frees it the right way.
struct HolderDeleter {
    void operator()(ExifInfo* info) const { ExifInfoReader()->destroy(info); }
};
using Holder = std::unique_ptr<ExifInfo, HolderDeleter>;

Holder LoadFile(const std::filesystem::path& path) {
    return Holder(ExifInfo::Load(path.string().c_str(), nullptr));
}
Holder LoadBytes(const std::vector<std::uint8_t>& bytes) { return LoadFile(Written("e.jpg", bytes)); }

// The field as text, or "<none>" when the holder has none.
std::string Field(const ExifInfo& info, int index) {
    char text[kExifFieldBufferSize];
    // The fill makes an untouched buffer visible: a miss must return 0 and also put a terminator
    // in the first byte, or the second marker string comes back.
    std::memset(text, 'x', sizeof text);
    const int found = info.GetField(index, text);
    if (!found) return text[0] == 0 ? "<none>" : "<none, buffer not cleared>";
    return text;
}

// Copies the first four bytes even when the field is missing. The fill means that a length of 0 on
// a miss can only come from GetField clearing those bytes.
std::uint32_t ThumbnailLength(const ExifInfo& info, int* found) {
    char text[kExifFieldBufferSize];
    std::memset(text, 'x', sizeof text);
    *found = info.GetField(26, text);
    std::uint32_t n;
    std::memcpy(&n, text, 4);
    return n;
}

// JPEG lengths are stored high byte first. There is no bounds check, so at + 1 must lie inside the
// vector.
unsigned Be16(const std::vector<std::uint8_t>& v, std::size_t at) { return (v[at] << 8) | v[at + 1]; }

TEST(ExifReader, FieldsOfAnExiftoolFile) {
    const auto bytes = Bytes("exif-full.jpg");
    auto info = LoadFile(Fixture("exif-full.jpg"));
    ASSERT_TRUE(info);
    // Written by exiftool after the JFIF segment: FF D8, APP0 (16), APP1.
    ASSERT_EQ(bytes[20], 0xFF);
    ASSERT_EQ(bytes[21], 0xE1);
    EXPECT_EQ(info->appMarkerPos, 20u);
    // The two marker bytes are not part of the stored length, but the length field counts itself,
    // so position + 2 + length is the first byte after the segment.
    EXPECT_EQ(info->endPos, 20u + 2 + Be16(bytes, 22));
    EXPECT_EQ(info->hasAudio, 0u);

    EXPECT_EQ(Field(*info, 1), "Acme Z10") << "Model begins with the make";
    EXPECT_EQ(Field(*info, 6), "400");
    EXPECT_EQ(Field(*info, 15), "2.3") << "version 0231";
    EXPECT_EQ(Field(*info, 16), "300");
    EXPECT_EQ(Field(*info, 17), "150") << "IFD0 answers before the thumbnail's IFD1 (72)";
    EXPECT_EQ(Field(*info, 18), "2024:05:06 10:11:12");
    EXPECT_EQ(Field(*info, 19), "2024:05:06 07:08:09");
    EXPECT_EQ(Field(*info, 20), "<none>");
    EXPECT_EQ(Field(*info, 21), "37");
    EXPECT_EQ(Field(*info, 22), "29");
    EXPECT_EQ(Field(*info, 23), "Uncalibrated");
    EXPECT_EQ(Field(*info, 25), "co-sited");
    // The library's own wording for the other values.
    EXPECT_NE(Field(*info, 3).find("1/125"), std::string::npos) << Field(*info, 3);
    EXPECT_NE(Field(*info, 4).find("2.8"), std::string::npos) << Field(*info, 4);
    EXPECT_NE(Field(*info, 2).find("35"), std::string::npos) << Field(*info, 2);
    // Only presence is checked here: a missing field would come back as text starting with '<'.
    for (int index : {5, 7, 8, 29, 30, 31, 32}) EXPECT_NE(Field(*info, index)[0], '<') << index;
    // An index of -1 behaves like an absent field: it returns 0 and clears the buffer.
    for (int index : {0, 9, 10, 24, 28, 33, -1}) EXPECT_EQ(Field(*info, index), "<none>") << index;

    // The embedded thumbnail: its length as four bytes, then as many of its
    // bytes as the buffer holds.
    int found = 0;
    const std::uint32_t length = ThumbnailLength(*info, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(length, 4704u) << "exiftool -ThumbnailLength";
    std::size_t thumbAt = 0;
    // Starts past the file's own FF D8 at offset 0, so the first match is the start of the
    // embedded JPEG.
    for (std::size_t i = 4; i + 2 < bytes.size() && !thumbAt; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) thumbAt = i;
    ASSERT_GT(thumbAt, 0u);
    // The 16 extra bytes act as a guard area: the default size of GetField must stop at
    // kExifFieldBufferSize and leave them at 0x5A.
    std::vector<char> thumb(kExifFieldBufferSize + 16, 0x5A);
    ASSERT_EQ(info->GetField(27, thumb.data()), 1);
    EXPECT_EQ(0, std::memcmp(thumb.data(), &bytes[thumbAt], kExifFieldBufferSize));
    EXPECT_EQ(thumb[kExifFieldBufferSize], 0x5A) << "nothing written past the buffer";
    // A larger buffer takes the whole thumbnail.
    std::vector<char> whole(length);
    ASSERT_EQ(info->GetField(27, whole.data(), whole.size()), 1);
    EXPECT_EQ(0, std::memcmp(whole.data(), &bytes[thumbAt], length));
}

TEST(ExifReader, CodedValuesAndNoThumbnail) {
    auto info = LoadFile(Fixture("exif-srgb.jpg"));
    ASSERT_TRUE(info);
    EXPECT_EQ(Field(*info, 1), "Zeta Optics Z5") << "the make's trailing spaces go";
    EXPECT_EQ(Field(*info, 23), "sRGB");
    EXPECT_EQ(Field(*info, 25), "centered");
    EXPECT_EQ(Field(*info, 15), "2.2");
    EXPECT_EQ(Field(*info, 16), "72");
    EXPECT_EQ(Field(*info, 6), "100");
    // Starts at 1 so that the 0 expected below has to come from the call.
    int found = 1;
    EXPECT_EQ(ThumbnailLength(*info, &found), 0u);
    EXPECT_EQ(found, 0);
    char text[kExifFieldBufferSize];
    EXPECT_EQ(info->GetField(27, text), 0);
}

// ---- crafted files ------------------------------------------------------

struct Tag {
    // The type is a TIFF code: 1 byte, 2 ASCII, 3 short, 4 long, 5 rational. ExifPayload derives
    // the unit size from it.
    std::uint16_t tag, type;
    std::vector<std::uint8_t> value;  // little-endian bytes
    std::uint32_t count = 0;          // 0: from the value size
};

// The terminating zero is part of the value and so of the tag's count: "ABC" counts as 4.
std::vector<std::uint8_t> Ascii(const std::string& s) {
    std::vector<std::uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}
std::vector<std::uint8_t> Short(unsigned v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
std::vector<std::uint8_t> Rational(std::uint32_t n, std::uint32_t d) {
    return {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24),
            std::uint8_t(d), std::uint8_t(d >> 8), std::uint8_t(d >> 16), std::uint8_t(d >> 24)};
}
// Low byte first, with a two-byte terminator. A character beyond the 16-bit range goes out as its
// two surrogate units.
std::vector<std::uint8_t> Utf16(const std::u16string& s) {
    std::vector<std::uint8_t> v;
    for (char16_t c : s) {
        v.push_back(static_cast<std::uint8_t>(c));
        v.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    v.push_back(0);
    v.push_back(0);
    return v;
}

// "Exif\0\0" and a little-endian TIFF block with one IFD0.
std::vector<std::uint8_t> ExifPayload(const std::vector<Tag>& tags) {
    std::vector<std::uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::size_t n = tags.size();
    // Offset of the first value stored outside its entry: 8 header bytes, 2 for the entry count,
    // 12 per entry and 4 for the next-IFD offset. Two tags give 8 + 2 + 24 + 4 = 38.
    std::size_t dataAt = 8 + 2 + 12 * n + 4;
    std::vector<std::uint8_t> data;
    // Only the low byte of the entry count is written, so a payload can carry at most 255 tags.
    t.push_back(static_cast<std::uint8_t>(n));
    t.push_back(0);
    for (const Tag& g : tags) {
        const std::uint32_t unit = g.type == 3 ? 2 : g.type == 4 ? 4 : g.type == 5 ? 8 : 1;
        // TIFF counts units, not bytes: an 8-byte rational has a count of 1. A nonzero count in
        // the tag overrides this and may disagree with the value's size.
        const std::uint32_t count = g.count ? g.count : static_cast<std::uint32_t>(g.value.size() / unit);
        for (std::uint32_t v : {std::uint32_t(g.tag), std::uint32_t(g.type)}) {
            t.push_back(static_cast<std::uint8_t>(v));
            t.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        for (int s = 0; s < 32; s += 8) t.push_back(static_cast<std::uint8_t>(count >> s));
        // Values of up to four bytes sit in the entry itself, padded with zeros: Short(7) becomes
        // 7 0 0 0. Storing an offset for them would make a reader take the offset as the value.
        if (g.value.size() <= 4) {
            std::vector<std::uint8_t> inl = g.value;
            inl.resize(4, 0);
            t.insert(t.end(), inl.begin(), inl.end());
        } else {
            // Offsets count from the 'I' that opens the TIFF block, not from "Exif", which is why
            // that prefix is added only at the end.
            const std::uint32_t off = static_cast<std::uint32_t>(dataAt + data.size());
            for (int s = 0; s < 32; s += 8) t.push_back(static_cast<std::uint8_t>(off >> s));
            data.insert(data.end(), g.value.begin(), g.value.end());
            // Keeps the next value on an even offset, as TIFF asks. The 7 bytes of "ABC 10" with
            // its zero take up 8, but the count stays 7.
            if (data.size() & 1) data.push_back(0);
        }
    }
    // A next-IFD offset of zero ends the chain, so crafted files have no IFD1 and no thumbnail.
    t.insert(t.end(), {0, 0, 0, 0});
    t.insert(t.end(), data.begin(), data.end());
    std::vector<std::uint8_t> p = {'E', 'x', 'i', 'f', 0, 0};
    p.insert(p.end(), t.begin(), t.end());
    return p;
}

std::vector<std::uint8_t> Segment(std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
    // The length includes its own two bytes but not the marker. It must fit 16 bits, which limits
    // the payload to 65533 bytes.
    const std::size_t len = payload.size() + 2;
    std::vector<std::uint8_t> s = {0xFF, marker, static_cast<std::uint8_t>(len >> 8),
                                   static_cast<std::uint8_t>(len)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// These 14 bytes make an 18-byte segment, so an APP1 segment behind it starts at 2 + 18 = 20, as
// in the exiftool file.
const std::vector<std::uint8_t> kJfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
const std::vector<std::uint8_t> kDqt = [] {
    std::vector<std::uint8_t> q(65, 1);
    q[0] = 0;
    return Segment(0xDB, q);
}();

// Wraps the segments between start and end markers, with one quantization table after them. There
// is no frame or scan, so the result suits segment parsing but holds no picture.
std::vector<std::uint8_t> Jpeg(const std::vector<std::vector<std::uint8_t>>& segments) {
    std::vector<std::uint8_t> f = {0xFF, 0xD8};
    for (const auto& s : segments) f.insert(f.end(), s.begin(), s.end());
    f.insert(f.end(), kDqt.begin(), kDqt.end());
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// An APP2 FlashPix segment whose stream names a WAVE annotation.
std::vector<std::uint8_t> FlashPixAudio() {
    std::vector<std::uint8_t> p(60, 0);
    std::memcpy(&p[0], "FPXR", 4);
    std::memcpy(&p[49], "WAVE", 4);
    return Segment(0xE2, p);
}

TEST(ExifReader, CameraNameJoinsMakeAndModel) {
    // A null make or model leaves that tag out. The make loses its trailing spaces and is put
    // before the model with one space, unless the model already begins with it: "ABC" and "ABC 10"
    // give "ABC 10", but "ABC" and "AB" give "ABC AB". A model keeps its trailing space, and an
    // all-blank make still leaves two spaces in front.
    struct Case {
        const char *make, *model, *joined;
    } cases[] = {{"ABC", "ABC 10", "ABC 10"}, {"XYZ  ", "Q5", "XYZ Q5"},     {"ABC", "AB", "ABC AB"},
                 {nullptr, "Solo ", "Solo "}, {"Maker  ", nullptr, "Maker"}, {"   ", "M", "  M"}};
    for (const Case& c : cases) {
        std::vector<Tag> tags;
        if (c.make) tags.push_back({0x010F, 2, Ascii(c.make)});
        if (c.model) tags.push_back({0x0110, 2, Ascii(c.model)});
        auto info = LoadBytes(Jpeg({Segment(0xE1, ExifPayload(tags))}));
        ASSERT_TRUE(info);
        EXPECT_EQ(Field(*info, 1), c.joined) << (c.make ? c.make : "-") << "/" << (c.model ? c.model : "-");
    }
    // A valid block with neither make nor model gives a holder, and only the name is missing.
    auto none = LoadBytes(Jpeg({Segment(0xE1, ExifPayload({{0x0112, 3, Short(1)}}))}));
    ASSERT_TRUE(none);
    EXPECT_EQ(Field(*none, 1), "<none>");
}

TEST(ExifReader, RawCodedValues) {
    const std::vector<Tag> tags = {
        {0x011A, 5, Rational(300, 1)},
        {0x011B, 5, Rational(145, 2)},
        {0x0213, 3, Short(7)},
        {0x9C9B, 1, Utf16(u"Titel \u00e9\U0001F600")},
    };
    auto info = LoadBytes(Jpeg({Segment(0xE1, ExifPayload(tags))}));
    ASSERT_TRUE(info);
    EXPECT_EQ(Field(*info, 16), "300");
    // 145 / 2 is not whole, so it is shown with two decimals, while 300 / 1 above has none.
    EXPECT_EQ(Field(*info, 17), "72.50");
    // The value 7 has no name of its own, so the test only demands that it is not passed off as
    // one of the two known positions.
    EXPECT_NE(Field(*info, 25), "centered");
    EXPECT_NE(Field(*info, 25), "co-sited");
    // The expected bytes are UTF-8: U+00E9 becomes two bytes, and the surrogate pair must be
    // joined into one four-byte character, not converted half by half.
    EXPECT_EQ(Field(*info, 10), "Titel \xC3\xA9\xF0\x9F\x98\x80") << "UTF-16 in the ANSI code page";
}

TEST(ExifReader, SegmentPositionsAndAudioProbe) {
    const auto app1 = Segment(0xE1, ExifPayload({{0x010F, 2, Ascii("Acme")}}));
    const unsigned length = Be16(app1, 2);
    // APP1 right after the start of image.
    auto direct = LoadBytes(Jpeg({app1}));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->appMarkerPos, 2u);
    // Start of image (2) + marker (2) + length.
    EXPECT_EQ(direct->endPos, 4u + length);
    EXPECT_EQ(Field(*direct, 1), "Acme");
    EXPECT_EQ(direct->hasAudio, 0u);
    // An audio annotation right after the APP1 segment; one byte later it is
    // not found.
    auto audio = LoadBytes(Jpeg({app1, FlashPixAudio()}));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->hasAudio, 1u);
    auto shifted = FlashPixAudio();
    // The extra 0xFF moves the annotation from the exact end of APP1, where the probe looks.
    shifted.insert(shifted.begin(), 0xFF);
    auto late = LoadBytes(Jpeg({app1, shifted}));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->hasAudio, 0u);
    // After a JFIF segment the positions are those of the APP1 segment, so
    // the audio probe looks right after it.
    const auto app0 = Segment(0xE0, kJfif);
    auto both = LoadBytes(Jpeg({app0, app1, FlashPixAudio()}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->appMarkerPos, 2u + app0.size());
    EXPECT_EQ(both->endPos, 2u + app0.size() + 2 + length);
    EXPECT_EQ(Field(*both, 1), "Acme");
    EXPECT_EQ(both->hasAudio, 1u);
}

TEST(ExifReader, FilesWithoutExif) {
    // JFIF followed by its tables, also with a JFIF segment longer than one
    // read.
    EXPECT_FALSE(LoadBytes(Jpeg({Segment(0xE0, kJfif)})));
    std::vector<std::uint8_t> longJfif = kJfif;
    longJfif.resize(3000, 0);
    EXPECT_FALSE(LoadBytes(Jpeg({Segment(0xE0, longJfif)})));
    // Tables first, an Adobe segment first, an APP1 segment that is not EXIF:
    // no EXIF block, so no holder (the record reports JFIF information).
    EXPECT_FALSE(LoadBytes(Jpeg({})));
    EXPECT_FALSE(LoadBytes(Jpeg({Segment(0xEE, Ascii("Adobe"))})));
    EXPECT_FALSE(LoadBytes(Jpeg({Segment(0xE1, Ascii("http://ns.adobe.com/xap/1.0/"))})));
    // An EXIF block the library cannot parse: a holder whose fields are all
    // empty.
    auto broken = LoadBytes(Jpeg({Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 1, 2, 3, 4})}));
    ASSERT_TRUE(broken);
    for (int index = 0; index < 34; ++index) EXPECT_EQ(Field(*broken, index), "<none>") << index;
    int found = 1;
    EXPECT_EQ(ThumbnailLength(*broken, &found), 0u);
    EXPECT_EQ(found, 0);
    // Nothing to read.
    EXPECT_FALSE(LoadBytes({}));
    // A file that cannot be opened gives a null holder, just like one without EXIF.
    EXPECT_FALSE(LoadFile(testsupport::TempDir() / "missing.jpg"));
}

TEST(ExifReader, GivenStreamIsReadFromItsPosition) {
    auto bytes = Bytes("exif-full.jpg");
    // Seven bytes of padding put the image away from the stream's start, so a reader that seeks to
    // absolute offsets would miss it.
    bytes.insert(bytes.begin(), 7, 0x20);
    MemoryBinaryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_EQ(stream.Seek(7, 0), 7);
    Holder info(ExifInfo::Load(nullptr, &stream));
    ASSERT_TRUE(info);
    // Positions count from where the stream stood at the call, hence 20 and not 27.
    EXPECT_EQ(info->appMarkerPos, 20u);
    // Load leaves the stream 100 bytes past the end of the segment. endPos is relative to the
    // image, so the 7 is added back to compare with Tell.
    EXPECT_EQ(stream.Tell(), static_cast<std::int64_t>(7 + info->endPos + 100));
    EXPECT_EQ(Field(*info, 6), "400");
}

TEST(ExifReader, CopiesStopAtTheBuffer) {
    // A Make far longer than the field buffer.
    const std::string longMake(5000, 'M');
    auto info = LoadBytes(Jpeg({Segment(0xE1, ExifPayload({{0x010F, 2, Ascii(longMake)}}))}));
    ASSERT_TRUE(info);
    std::vector<char> text(kExifFieldBufferSize + 8, 0x11);
    ASSERT_EQ(info->GetField(1, text.data()), 1);
    // The copy must be cut short and still be terminated inside the buffer; the guard byte after
    // it must keep its 0x11.
    EXPECT_LT(std::strlen(text.data()), kExifFieldBufferSize);
    EXPECT_EQ(text[kExifFieldBufferSize], 0x11);
    char small[6];
    ASSERT_EQ(info->GetField(1, small, sizeof small), 1);
    // Six bytes hold five characters and the terminator.
    EXPECT_STREQ(small, "MMMMM");
    char tiny[3];
    // The thumbnail length needs four bytes, so a three-byte buffer is turned down instead of
    // receiving part of it.
    EXPECT_EQ(info->GetField(26, tiny, sizeof tiny), 0);

    auto full = LoadFile(Fixture("exif-full.jpg"));
    ASSERT_TRUE(full);
    std::vector<char> dump(300, 0);
    full->DumpAll(dump.data(), dump.size() - 1);
    // DumpAll is told 299 bytes, so the cut text has 298 characters and a terminator. The last
    // byte of the vector stays out of its reach and zero, which also bounds strlen.
    EXPECT_EQ(std::strlen(dump.data()), dump.size() - 2);
    EXPECT_EQ(std::string(dump.data()).rfind("Make:  Acme\n", 0), 0u) << dump.data();
    std::vector<char> all(1 << 16, 0);
    full->DumpAll(all.data(), all.size());
    EXPECT_NE(std::string(all.data()).find("ISOSpeedRatings:  400\n"), std::string::npos) << all.data();
}

// Cut and damaged copies load or not, but never read outside their data.
TEST(ExifReader, TruncatedAndCorruptedFiles) {
    const auto good = Bytes("exif-full.jpg");
    char text[kExifFieldBufferSize];
    for (std::size_t cut = 0; cut < good.size(); cut += 23) {
        auto info = LoadBytes(
            std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        // Results are ignored on purpose: a cut copy may give no holder or incomplete fields, and
        // the point is that every index can be asked for without a fault.
        if (info)
            for (int index = 0; index < 34; ++index) info->GetField(index, text);
    }
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        auto bytes = good;
        // Hits offsets 20 to 519, from the APP1 marker onward, so the marker, the segment length
        // and the start of the EXIF data can all be altered.
        for (int k = 0; k < 3; ++k) bytes[20 + rng() % 500] = static_cast<std::uint8_t>(rng());
        auto info = LoadBytes(bytes);
        if (info) {
            for (int index = 0; index < 34; ++index) info->GetField(index, text);
            std::vector<char> dump(4096, 0);
            info->DumpAll(dump.data(), dump.size());
        }
    }
}

}  // namespace
