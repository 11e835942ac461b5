// The XML dump: for every test file, well-formed, and its box elements
// (type, offset, size) those of the tests' own box walk, in order.
#include <gtest/gtest.h>

#include "mp4_test_support.h"
#include "support/test_support.h"

namespace {

using mp4test::Bytes;

struct Named {
    std::string name;
    Bytes bytes;
};

std::vector<Named> AllFiles() {
    std::vector<Named> all;
    for (const char* f : {"mpeg4-aac.mp4", "mpeg4-aac-faststart.mp4", "h263-aac.3gp", "alaw.mov", "ulaw.mov",
                          "mov-text.mp4", "fragmented.mp4"})
        all.push_back({f, testsupport::ReadFile(mp4test::Fixture(f))});
    for (auto& h : mp4test::HandMadeFiles()) all.push_back({h.name, h.bytes});
    return all;
}

struct DumpedBox {
    std::string type;
    std::int64_t offset;
    std::int64_t size;
    bool operator==(const DumpedBox& o) const { return type == o.type && offset == o.offset && size == o.size; }
};

std::ostream& operator<<(std::ostream& os, const DumpedBox& b) {
    return os << b.type << "@" << b.offset << "+" << b.size;
}

// Box elements: those with an offset and a size that are not descriptors
// (whose names end in "Tag") or the codec-information chunk.
std::vector<DumpedBox> BoxesOf(const std::vector<mp4test::Element>& elements) {
    std::vector<DumpedBox> boxes;
    for (const auto& e : elements) {
        if (!e.attrs.count("offset") || !e.attrs.count("size")) continue;
        if (e.name.size() > 3 && e.name.compare(e.name.size() - 3, 3, "Tag") == 0) continue;
        if (e.name == "fmt_") continue;
        boxes.push_back({e.name, std::stoll(e.attrs.at("offset")), std::stoll(e.attrs.at("size"))});
    }
    return boxes;
}

TEST(Dump, EveryFileDumpsWellFormedWithTheBoxesOfAnIndependentWalk) {
    for (const Named& f : AllFiles()) {
        SCOPED_TRACE(f.name);
        mp4test::Parsed p = mp4test::ParseBytes(f.bytes, f.name);
        const std::string xml = mp4test::Dump(*p.file);
        std::vector<mp4test::Element> elements;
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
            walked.resize(dumped.size());
        } else {
            ASSERT_EQ(p.result, 0);
        }
        if (f.name == "129-children.mp4") {
            // The 129th child of the moov is not held.
            ASSERT_EQ(walked.size(), dumped.size() + 1);
            walked.pop_back();
        }
        EXPECT_EQ(dumped, walked);
    }
}

TEST(Dump, TheLinesOfSomeBoxes) {
    mp4test::Parsed p = mp4test::ParseFile(mp4test::Fixture("mpeg4-aac.mp4"));
    ASSERT_EQ(p.result, 0);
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

}  // namespace
