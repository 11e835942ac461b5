// The node frame: the child limit, ancestor searches, the walk and its
// searches, and the opening and closing tags of the dump.
#include <gtest/gtest.h>

#include "mp4/byte_source.h"
#include "mp4/descriptors.h"
#include "mp4/media_boxes.h"
#include "mp4/xml_node.h"
#include "mp4_test_support.h"

namespace {

using mp4::FourCC;
using mp4::MP4Box;

// Number of CountedBox objects alive now: the constructor raises it and the destructor lowers it,
// so it shows when a parent deletes a child. It is shared by the whole file, so a test that uses
// it must set it to 0 first.
int gAlive = 0;

struct CountedBox : MP4Box {
    CountedBox(std::uint32_t type, MP4Box* parent) : MP4Box(type, 0, 8, parent) { ++gAlive; }
    ~CountedBox() override { --gAlive; }
};

TEST(BoxTree, AChildPastTheLimitIsDestroyedAtOnceAndNeverFound) {
    gAlive = 0;
    {
        MP4Box parent(FourCC("moov"), 0, 8, nullptr);
        for (int i = 0; i < 128; ++i) EXPECT_TRUE(parent.AddChild(new CountedBox(FourCC("free"), &parent)));
        // A refused child is deleted inside AddChild: the count goes to 129 and is back at 128
        // when the call returns. The caller must not use or delete the pointer after a false
        // result.
        EXPECT_FALSE(parent.AddChild(new CountedBox(FourCC("trak"), &parent)));
        EXPECT_FALSE(parent.AddChild(new CountedBox(FourCC("trak"), &parent)));
        EXPECT_EQ(parent.childCount(), 128u);
        EXPECT_EQ(gAlive, 128);
        mp4::BoxFindVisitor finder;
        EXPECT_EQ(finder.Find(FourCC("trak"), &parent), nullptr);
        EXPECT_FALSE(parent.AddChild(nullptr));
    }
    // The inner scope has ended the parent's life by now, and its destructor has deleted the 128
    // children it accepted.
    EXPECT_EQ(gAlive, 0);
}

// moov { trak#1 { mdia }, trak#2, udta }
struct Tree {
    MP4Box moov{FourCC("moov"), 0, 100, nullptr};
    MP4Box* trak1;
    MP4Box* mdia;
    MP4Box* trak2;
    Tree() {
        // Passing a parent to the constructor does not list the box among that parent's children.
        // AddChild does that, and it also hands over ownership, so the raw pointers kept here stay
        // valid only while moov lives.
        trak1 = new MP4Box(FourCC("trak"), 8, 40, &moov);
        moov.AddChild(trak1);
        mdia = new MP4Box(FourCC("mdia"), 16, 20, trak1);
        trak1->AddChild(mdia);
        trak2 = new MP4Box(FourCC("trak"), 48, 40, &moov);
        moov.AddChild(trak2);
        moov.AddChild(new MP4Box(FourCC("udta"), 88, 12, &moov));
    }
};

TEST(BoxTree, SearchesGoInWalkOrder) {
    Tree t;
    mp4::BoxFindVisitor finder;
    EXPECT_EQ(finder.Find(FourCC("trak"), &t.moov), t.trak1);
    // The start node is itself a candidate, and a search from trak2 stays inside trak2. Reusing
    // one finder is fine: a miss gives null even after earlier hits.
    EXPECT_EQ(finder.Find(FourCC("moov"), &t.moov), &t.moov);
    EXPECT_EQ(finder.Find(FourCC("mdia"), t.trak2), nullptr);
    EXPECT_EQ(finder.Find(FourCC("mdia"), &t.moov), t.mdia);

    EXPECT_EQ(t.mdia->FindAncestor(FourCC("moov")), &t.moov);
    // The upward search also begins at the node itself, not at its parent.
    EXPECT_EQ(t.mdia->FindAncestor(FourCC("mdia")), t.mdia);
    EXPECT_EQ(t.moov.FindAncestor(FourCC("trak")), nullptr);

    // A search for a box class passes over a plain box of the type.
    auto* plain = new MP4Box(FourCC("hdlr"), 20, 8, t.mdia);
    // This box lies under trak1, which the walk reaches before trak2, so the search by type alone
    // stops here. The typed search has to carry on to find the HdlrBox.
    t.mdia->AddChild(plain);
    auto* real = new mp4::HdlrBox(60, 33, t.trak2);
    t.trak2->AddChild(real);
    EXPECT_EQ(finder.Find(FourCC("hdlr"), &t.moov), plain);
    EXPECT_EQ(mp4::FindBoxOf<mp4::HdlrBox>(FourCC("hdlr"), &t.moov), real);
}

TEST(BoxTree, AFalseVisitEndsTheWholeWalk) {
    struct Recorder : mp4::BoxVisitor {
        std::string seen;
        std::uint32_t stopAt = 0;
        bool VisitBox(MP4Box& b) override {
            seen += "+" + mp4test::ElementName(b.type);
            // The name is logged before the stop is decided, so the stopping box still appears in
            // the log. The default stopAt of 0 matches no box type used here.
            return b.type != stopAt;
        }
        bool LeaveBox(MP4Box& b) override {
            seen += "-" + mp4test::ElementName(b.type);
            return true;
        }
        bool VisitDescriptor(mp4::MP4Descriptor&) override {
            seen += "+desc";
            return true;
        }
        bool VisitVisualHeader(mp4::XmlNode&) override {
            seen += "+visual";
            return true;
        }
    };
    Tree t;
    Recorder all;
    EXPECT_TRUE(t.moov.Walk(all));
    EXPECT_EQ(all.seen, "+moov+trak+mdia-mdia-trak+trak-trak+udta-udta-moov");
    Recorder stop;
    stop.stopAt = FourCC("mdia");
    EXPECT_FALSE(t.moov.Walk(stop));
    // No "-" entries follow: boxes already entered get no LeaveBox call once a visit returns
    // false, so a visitor cannot rely on enters and leaves being paired.
    EXPECT_EQ(stop.seen, "+moov+trak+mdia");

    // Each node kind reaches its own visit; a chunk and a root reach none.
    mp4::DocumentRoot root;
    root.AddChild(new mp4::ChunkBox(FourCC("fmt "), 4, 20, 12));
    root.AddChild(new mp4::DecSpecificInfo(2, 10, nullptr, 100));
    struct Header : mp4::XmlNode {
        // The kind given to the base constructor is enough to select the visit; the walk needs no
        // known header class.
        Header() : XmlNode(mp4::kVisualHeaderNode) {}
    };
    root.AddChild(new Header());
    Recorder kinds;
    EXPECT_TRUE(root.Walk(kinds));
    EXPECT_EQ(kinds.seen, "+desc+visual");
}

TEST(BoxTree, TagsOfTheDump) {
    MP4Box free(FourCC("free"), 40, 24, nullptr);
    mp4test::TextWriter w;
    free.PrintOpen(w);
    free.PrintClose(w);
    EXPECT_EQ(w.out, "<free offset=\"40\" size=\"24\">\n</free>\n");
    mp4::MemoryReader none(nullptr, 0);
    free.Read(none);
    EXPECT_TRUE(free.notLoaded);
    // The writer appends, so the earlier text has to go before the next comparison.
    w.out.clear();
    free.PrintOpen(w);
    EXPECT_EQ(w.out, "<free offset=\"40\" size=\"24\">\n<not_loaded/>");

    struct Case {
        std::uint32_t tag;
        const char* open;
        const char* close;
    };
    const Case cases[] = {
        {3, "<ES_DescrTag  offset=\"12\" size=\"30\">\n", "</ES_DescrTag>\n"},
        {4, "<DecoderConfigDescrTag  offset=\"12\" size=\"30\">\n", "</DecoderConfigDescrTag>\n"},
        {6, "<SLConfigDescrTag  offset=\"12\" size=\"30\">\n", "</SLConfigDescrTag>\n"},
        // The tag's attribute is closed, so the element stays well-formed.
        {0x10, "<UnknownDescrTag Hex=\"0x10\" offset=\"12\" size=\"30\">\n", "</UnknownDescrTag>\n"},
    };
    for (const Case& c : cases) {
        // A descriptor takes its size before its offset, here 30 then 12, while MP4Box takes the
        // offset first.
        struct Plain : mp4::MP4Descriptor {
            using MP4Descriptor::MP4Descriptor;
        } d(c.tag, 30, 12, nullptr, nullptr, 100);
        mp4test::TextWriter dw;
        d.PrintOpen(dw);
        d.PrintClose(dw);
        EXPECT_EQ(dw.out, std::string(c.open) + c.close);
        EXPECT_EQ(mp4test::CheckXml(dw.out, nullptr), "");
        // SetSize takes the full size, and the payload is what remains after five header bytes: 40
        // - 5 = 35.
        d.SetSize(40);
        EXPECT_EQ(d.payloadSize, 35u);
    }
}

TEST(BoxTree, DescriptorsFindTheirBoxThroughTheirParents) {
    MP4Box mdia(FourCC("mdia"), 0, 100, nullptr);
    auto* esds = new MP4Box(FourCC("esds"), 8, 50, &mdia);
    mdia.AddChild(esds);
    // Only this descriptor is given the box. The two below it name just their parent descriptor,
    // so a box search from info must climb through config and es to esds, then on to mdia.
    auto* es = new mp4::ESDescriptor(30, 20, nullptr, esds, 58);
    esds->AddChild(es);
    auto* config = new mp4::DecoderConfigDescriptor(20, 25, es, 58);
    es->AddChild(config);
    auto* info = new mp4::DecSpecificInfo(2, 40, config, 58);
    config->AddChild(info);
    EXPECT_EQ(info->FindAncestorBox(FourCC("mdia")), &mdia);
    EXPECT_EQ(info->FindAncestorBox(FourCC("esds")), esds);
    EXPECT_EQ(info->FindAncestorBox(FourCC("trak")), nullptr);
    EXPECT_EQ(info->FindSelfOrAncestor(mp4::kDecoderConfigDescrTag), config);
    EXPECT_EQ(info->FindSelfOrAncestor(mp4::kDecSpecificInfoTag), info);
    // The search by tag goes upward only, so config does not find its own child.
    EXPECT_EQ(config->FindSelfOrAncestor(mp4::kDecSpecificInfoTag), nullptr);
    mp4::DecSpecificInfo orphan(2, 40, nullptr, 58);
    EXPECT_EQ(orphan.FindAncestorBox(FourCC("mdia")), nullptr);
}

}  // namespace
