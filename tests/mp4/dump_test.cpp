// The XML dump: for every test file, well-formed, and its box elements
// (type, offset, size) those of the tests' own box walk, in order.
#include <gtest/gtest.h>

#include <cstring>

#include "mp4/descriptors.h"
#include "mp4/fragment_boxes.h"
#include "mp4/media_boxes.h"
#include "mp4/media_info_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/mp4_file.h"
#include "mp4/sample_entries.h"
#include "mp4/sample_tables.h"
#include "mp4_test_support.h"
#include "support/test_support.h"

namespace {

using mp4test::Bytes;

// The name does more than label failures: the dump test picks out one hand-made file by it, so a
// renamed file loses its special handling there.
struct Named {
    std::string name;
    Bytes bytes;
};

// Fixtures come from disk and the rest from HandMadeFiles(), so a file added to that list is
// covered by the dump test without a change here.
std::vector<Named> AllFiles() {
    std::vector<Named> all;
    for (const char* f : {"mpeg4-aac.mp4", "mpeg4-aac-faststart.mp4", "h263-aac.3gp", "alaw.mov", "ulaw.mov",
                          "mov-text.mp4", "fragmented.mp4"})
        all.push_back({f, testsupport::ReadFile(mp4test::Fixture(f))});
    for (auto& h : mp4test::HandMadeFiles()) all.push_back({h.name, h.bytes});
    return all;
}

// The common form of a box taken from the XML and one taken from the walk. The type is held as an
// XML element name, not as the raw four characters, so the two lists can be compared directly.
struct DumpedBox {
    std::string type;
    std::int64_t offset;
    std::int64_t size;
    bool operator==(const DumpedBox& o) const { return type == o.type && offset == o.offset && size == o.size; }
};

// gtest finds this through the argument's namespace and uses it to print a mismatch, for example
// mp4v@24045+218.
std::ostream& operator<<(std::ostream& os, const DumpedBox& b) {
    return os << b.type << "@" << b.offset << "+" << b.size;
}

// Box elements: those with an offset and a size that are not descriptors
// (whose names end in "Tag") or the codec-information chunk.
std::vector<DumpedBox> BoxesOf(const std::vector<mp4test::Element>& elements) {
    std::vector<DumpedBox> boxes;
    for (const auto& e : elements) {
        // Elements that carry an offset but no size, such as visual_object_sequence, are parts of
        // a box's content and drop out here.
        if (!e.attrs.count("offset") || !e.attrs.count("size")) continue;
        // The length test comes first because size() - 3 would wrap for a shorter name and
        // compare() would throw.
        if (e.name.size() > 3 && e.name.compare(e.name.size() - 3, 3, "Tag") == 0) continue;
        if (e.name == "fmt_") continue;
        boxes.push_back({e.name, std::stoll(e.attrs.at("offset")), std::stoll(e.attrs.at("size"))});
    }
    return boxes;
}

TEST(Dump, EveryFileDumpsWellFormedWithTheBoxesOfAnIndependentWalk) {
    for (const Named& f : AllFiles()) {
        SCOPED_TRACE(f.name);
        // The result is not asserted yet, since files the parser refuses belong to the list too
        // and still have a dump to check.
        mp4test::Parsed p = mp4test::ParseBytes(f.bytes, f.name);
        const std::string xml = mp4test::Dump(*p.file);
        std::vector<mp4test::Element> elements;
        // CheckXml reports trouble as text, so an empty string means well-formed and anything else
        // shows up in the failure message. It also fills the element list used below.
        ASSERT_EQ(mp4test::CheckXml(xml, &elements), "");
        ASSERT_FALSE(elements.empty());
        EXPECT_EQ(elements.front().name, "mp4iso");

        std::vector<DumpedBox> walked;
        for (const auto& w : mp4test::WalkBoxes(f.bytes))
            walked.push_back({mp4test::ElementName(w.type), w.offset, w.size});
        const std::vector<DumpedBox> dumped = BoxesOf(elements);
        if (p.result == mp4::kRefused) {
            // The parse ends at the refused box: the dump is the walk so far.
            ASSERT_LT(dumped.size(), walked.size());
            // The strict less-than above shows that at least one box is missing from the dump, and
            // it keeps resize() from padding the walk with empty entries. With 30 boxes walked and
            // 12 dumped, the first 12 are compared.
            walked.resize(dumped.size());
        } else {
            ASSERT_EQ(p.result, 0);
        }
        if (f.name == "129-children.mp4") {
            // The 129th child of the moov is not held.
            ASSERT_EQ(walked.size(), dumped.size() + 1);
            // Removing one entry from the end is enough only while the child left out is the last
            // box of the walk and has no children of its own.
            walked.pop_back();
        }
        EXPECT_EQ(dumped, walked);
    }
}

TEST(Dump, TheLinesOfSomeBoxes) {
    mp4test::Parsed p = mp4test::ParseFile(mp4test::Fixture("mpeg4-aac.mp4"));
    ASSERT_EQ(p.result, 0);
    // The expected numbers belong to this fixture and hang together. The esds starts 86 bytes into
    // the mp4v (24045 + 86 = 24131). A descriptor's offset is that of its payload: 24131 + 12
    // header bytes + 5 for tag and length = 24148, and 24148 + 79 is the end of the esds. The
    // visual headers are numbered from the end of their data, 24174 + 47 = 24221.
    const std::string xml = mp4test::Dump(*p.file);
    // The header boxes, the MPEG-4 visual headers of the decoder info (the
    // layer's picture size is the file's), and the tables' totals.
    for (const char* line : {
             "<major_brand>\nisom</major_brand>\n<minor_version val=\"0x200\"/>\n<compatible_brands>isom</compatible_brands>\n",
             "<timescale val=\"1000\" />\n<duration val=\"2000\" />\n",
             "<handler_type>vide</handler_type>\n",
             "<mp4v offset=\"24045\" size=\"218\">\n",
             "<esds offset=\"24131\" size=\"96\">\n",
             "<ES_DescrTag  offset=\"24148\" size=\"79\">\n<ES_ID>1</ES_ID>\n",
             "<objectTypeIndication val=\"0x20\"/>\n",
             "<DecSpecificInfoTag  offset=\"24174\" size=\"47\">\n<data len=\"47\">0x00 0x00 0x01 0xb0 ",
             "<visual_object_sequence offset=\"24221\" >\n<visual_object_sequence_start_code val=\"0xb0\"/>\n"
             "<profile_and_level_indication val=\"0x1\"/>\n",
             "<visual_object_type val=\"0x1(Video ID)\"/>\n",
             "<video_object_layer_width val=\"160\"/>\n<video_object_layer_height val=\"120\"/>\n",
             "<vop_time_increment_resolution val=\"25\"/>\n",
             "<PREDEFINED>2</PREDEFINED>\n</SLConfigDescrTag>\n",
             "<total delta=\"25600\" sample=\"50\"/>\n",
             "<url_ offset=\"24009\" size=\"12\">\n<version val=\"0\" />\n<flags>\n0 0 1 </flags>\n",
         })
        EXPECT_NE(xml.find(line), std::string::npos) << line;
    // The media headers agree with their time-to-sample totals.
    EXPECT_EQ(xml.find("<error>Mdhd"), std::string::npos);
}

// Binary output: the value calls as big-endian bytes, nothing from the
// text-bearing calls.
class BinaryWriter : public mp4::XmlWriter {
public:
    void PrintTag(const char*) override {}
    void WriteU64(const char*, std::uint64_t v) override { Put(v, 8); }
    // The terminating zero is not written, and v must not be null because strlen reads it.
    void WriteString(const char*, const char* v) override { out.insert(out.end(), v, v + std::strlen(v)); }
    void WriteU8(const char*, std::uint8_t v) override { Put(v, 1); }
    void WriteU16(const char*, std::uint16_t v) override { Put(v, 2); }
    void WriteU32(const char*, std::uint32_t v) override { Put(v, 4); }
    // Only the low three bytes go out; the top byte of v is dropped.
    void WriteU24(const char*, std::uint32_t v) override { Put(v, 3); }
    void WriteRaw(const std::uint8_t* b, int n) override { out.insert(out.end(), b, b + n); }
    void WriteDescriptorLength(std::uint32_t n) override { Put(n, 1); }
    void VPrintf(const char*, std::va_list) override {}
    void WriteBytes(const std::uint8_t*, int) override {}
    bool IsText() override { return false; }
    std::int64_t Tell() override { return static_cast<std::int64_t>(out.size()); }
    // Counts from 1, so a tkhd survives the round trip only if its track id is 1, as in Tkhd(1).
    std::uint32_t NextTrackId() override { return ++trackIds; }
    Bytes out;
    std::uint32_t trackIds = 0;

private:
    // Writes the low n bytes of v, highest first: v = 0x0200 with n = 2 gives 02 then 00. n may be
    // at most 8, where the first shift is 56.
    void Put(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

// Builds a parentless box at offset 0, reads it from memory and prints it into a BinaryWriter. The
// result of Read is not looked at; a failed read shows as differing bytes. The default variant, 4,
// is the one that writes every field back.
template <class T>
Bytes RoundTrip(const Bytes& box, int variant = 4) {
    T b(0, static_cast<std::int32_t>(box.size()), nullptr);
    mp4::MemoryReader r(box.data(), static_cast<std::int32_t>(box.size()));
    b.Read(r);
    BinaryWriter w;
    w.variant = variant;
    mp4::PrintTree(b, w);
    return w.out;
}

TEST(Dump, BinaryOutputWritesTheBoxesBack) {
    using mp4test::Box;
    using mp4test::Builder;
    using mp4test::FullBox;
    // These tables do not describe one track: stts counts 3 + 1 = 4 samples, stsc 2 + 2 + 1 = 5
    // over three chunks, and there are 3 sizes. That is no matter here, as each box makes the trip
    // alone.
    mp4test::Tables t;
    t.stts = {{3, 100}, {1, 7}};
    t.stsc = {{{1, 2, 1}}, {{3, 1, 1}}};
    t.sizes = {5, 6, 7};
    t.chunkOffsets = {40, 90, 200};
    const Bytes stss = FullBox("stss", 0, 0, Builder().be32(2).be32(1).be32(9).build());
    EXPECT_EQ(RoundTrip<mp4::FtypBox>(mp4test::Ftyp("3gp4", {"3gp4", "isom"})), mp4test::Ftyp("3gp4", {"3gp4", "isom"}));
    EXPECT_EQ(RoundTrip<mp4::MvhdBox>(mp4test::Mvhd(600, 1234)), mp4test::Mvhd(600, 1234));
    // The track id comes from the writer.
    EXPECT_EQ(RoundTrip<mp4::TkhdBox>(mp4test::Tkhd(1)), mp4test::Tkhd(1));
    EXPECT_EQ(RoundTrip<mp4::MdhdBox>(mp4test::Mdhd(90000, 5)), mp4test::Mdhd(90000, 5));
    EXPECT_EQ(RoundTrip<mp4::HdlrBox>(mp4test::Hdlr("soun", "Sound")), mp4test::Hdlr("soun", "Sound"));
    for (const Bytes& box : {mp4test::Stts(t), mp4test::Stsc(t), mp4test::Stsz(t), mp4test::Stco(t), stss}) {
        // The type follows the four size bytes. It selects the class by hand because RoundTrip
        // needs it at compile time; a type without a branch leaves back empty and fails the
        // comparison.
        const std::string type(box.begin() + 4, box.begin() + 8);
        Bytes back;
        if (type == "stts") back = RoundTrip<mp4::SttsBox>(box);
        if (type == "stsc") back = RoundTrip<mp4::StscBox>(box);
        if (type == "stsz") back = RoundTrip<mp4::StszBox>(box);
        if (type == "stco") back = RoundTrip<mp4::StcoBox>(box);
        if (type == "stss") back = RoundTrip<mp4::StssBox>(box);
        EXPECT_EQ(back, box) << type;
    }
    // Containers write their children; an entry with its own child box.
    const Bytes minf = Box("minf", {FullBox("vmhd", 0, 1, Bytes(8, 0)),
                                    Box("dinf", FullBox("dref", 0, 0, mp4test::Cat({Builder().be32(1).build(),
                                                                                    FullBox("url ", 0, 1, {})})))});
    // The boxes nest four deep, minf, dinf, dref and url, so a child lost or reordered at any
    // level changes the bytes.
    EXPECT_EQ(RoundTrip<mp4::MinfBox>(minf), minf);
    const Bytes samr = mp4test::Samr(mp4test::Damr(0x80));
    EXPECT_EQ(RoundTrip<mp4::SamrBox>(samr), samr);
    const Bytes trex = FullBox("trex", 0, 0, Builder().be32(1).be32(1).be32(512).be32(0).be32(0x10000).build());
    EXPECT_EQ(RoundTrip<mp4::TrexBox>(trex), trex);
    // Variants 0 to 3 leave the handler name out, 1 and 2 the language; the
    // header keeps the size read (a writer sets sizes through SetSize).
    const Bytes named = mp4test::Hdlr("soun", "Sound");
    const Bytes noName = mp4test::Hdlr("soun", "");
    const Bytes back = RoundTrip<mp4::HdlrBox>(named, 2);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), Bytes(named.begin(), named.begin() + 4));
    // The comparison is split because the output has the size field of one box and the content of
    // the other.
    EXPECT_EQ(Bytes(back.begin() + 4, back.end()), Bytes(noName.begin() + 4, noName.end()));
    Bytes mdhd = mp4test::Mdhd(90000, 5);
    EXPECT_NE(RoundTrip<mp4::MdhdBox>(mdhd, 1), mdhd);
    // A box that was not read is left out.
    mp4::MP4Box plain(mp4::FourCC("free"), 0, 8, nullptr);
    plain.notLoaded = true;
    BinaryWriter w;
    mp4::PrintTree(plain, w);
    // Not even the eight header bytes are written for such a box.
    EXPECT_TRUE(w.out.empty());
}

}  // namespace
