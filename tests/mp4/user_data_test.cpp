// User data, uuid and DRM boxes: the operator extensions, the copyright
// notice, the Mobile MP4 mark and the copy guard every movie gets.
#include <gtest/gtest.h>

#include "mp4/movie_boxes.h"
#include "mp4/user_data_boxes.h"
#include "mp4_test_support.h"
#include "support/test_support.h"

namespace {

using mp4::FourCC;
using mp4test::Box;
using mp4test::Builder;
using mp4test::Bytes;
using mp4test::ReadBox;
using mp4test::Cat;
using mp4test::FullBox;

mp4test::Parsed Operator() { return mp4test::ParseBytes(mp4test::HandMade("operator.mp4")); }

TEST(Uuid, TheKnownExtensionsAndTheOthers) {
    mp4test::Parsed p = Operator();
    ASSERT_EQ(p.result, 0);
    mp4::MP4File& f = *p.file;
    ASSERT_TRUE(f.cpgdUuid && f.mvmlUuid && f.enciUuid);
    // The guard read from the file comes before the movie: no default one.
    EXPECT_EQ(f.cpgdUuid->offset, 20);
    EXPECT_FALSE(f.cpgdUuid->notLoaded);
    EXPECT_EQ(f.cpgdUuid->copy_guard_attribute, 1u);
    EXPECT_EQ(f.cpgdUuid->limit_date, 2u);
    EXPECT_EQ(f.cpgdUuid->limit_period, 3u);
    EXPECT_EQ(f.cpgdUuid->limit_count, 4u);
    EXPECT_EQ(f.mvmlUuid->kind, mp4::kUuidMvml);
    EXPECT_EQ(f.mvmlUuid->permission, 0x123456u);
    EXPECT_EQ(f.mvmlUuid->rec_mode, 2);
    EXPECT_EQ(f.mvmlUuid->rec_date, 0x01020304u);
    EXPECT_STREQ(f.enciUuid->device, "DEVICE01");
    EXPECT_STREQ(f.enciUuid->model, "MODEL002");
    EXPECT_STREQ(f.enciUuid->encoder, "ENCODER3");
    EXPECT_STREQ(f.enciUuid->multiplexer, "MUXER004");
    int uuids = 0, unread = 0;
    for (const auto& c : f.root.children) {
        auto* u = dynamic_cast<mp4::UuidBox*>(c.get());
        if (!u) continue;
        ++uuids;
        if (u->notLoaded) ++unread;
    }
    // prop and an unknown usertype are not read.
    EXPECT_EQ(uuids, 5);
    EXPECT_EQ(unread, 2);

    const std::string xml = mp4test::Dump(f);
    for (const char* line : {"<usertype>\ncpgd A8 8C 11 D4 81 97 00 90 27 08 77 03</usertype>\n<version val=\"0\" />\n"
                             "<flags val=\"0x0\" />\n<copy_guard_attribute val=\"1\" />\n",
                             "<permission val=\"0x123456\" />\n<rec_mode val=\"2\" />\n<rec_date val=\"0x1020304\" />\n",
                             "<device val=\"DEVICE01\" />\n<model val=\"MODEL002\" />\n",
                             "<drm_ offset=", "<data len=\"5\">\n0x1,0x2,0x3,0x4,0x5,</data>\n",
                             "<auth offset=", "<info>DoCoMo's Mobile MP4 extension.</info>\n",
                             "<LANGUAGE>0x15c7</LANGUAGE>\n"})
        EXPECT_NE(xml.find(line), std::string::npos) << line;
    EXPECT_EQ(mp4test::CheckXml(xml, nullptr), "");

    // An enci payload cut short.
    int result = 0;
    ReadBox<mp4::UuidBox>(mp4test::Uuid("enci", Builder().str("DEVICE01").str("MOD").build()), &result);
    EXPECT_EQ(result, -1);
}

TEST(Uuid, EveryMovieGetsACopyGuard) {
    // moov first: a guard that was not read, at offset 0 with size 10, ahead
    // of the moov in the tree.
    mp4test::Parsed p = mp4test::ParseFile(mp4test::Fixture("mpeg4-aac-faststart.mp4"));
    ASSERT_EQ(p.result, 0);
    ASSERT_GE(p.file->root.childCount(), 3u);
    auto* guard = dynamic_cast<mp4::UuidBox*>(p.file->root.child(1));
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard, p.file->cpgdUuid);
    EXPECT_EQ(guard->kind, mp4::kUuidCpgd);
    EXPECT_TRUE(guard->notLoaded);
    EXPECT_EQ(guard->offset, 0);
    EXPECT_EQ(guard->size, 10);
    EXPECT_EQ(p.file->root.child(2), static_cast<mp4::XmlNode*>(p.file->moov));
    EXPECT_NE(mp4test::Dump(*p.file).find("<uuid offset=\"0\" size=\"10\">\n</uuid>\n<moov"), std::string::npos);

    // A guard read after the movie takes the member; both stay in the tree.
    Bytes file = testsupport::ReadFile(mp4test::Fixture("mpeg4-aac-faststart.mp4"));
    file = Cat({file, mp4test::Uuid("cpgd", Builder().be32(9).zeros(12).build())});
    mp4test::Parsed later = mp4test::ParseBytes(file);
    ASSERT_EQ(later.result, 0);
    ASSERT_TRUE(later.file->cpgdUuid);
    EXPECT_FALSE(later.file->cpgdUuid->notLoaded);
    EXPECT_EQ(later.file->cpgdUuid->copy_guard_attribute, 9u);
    EXPECT_EQ(dynamic_cast<mp4::UuidBox*>(later.file->root.child(1))->offset, 0);
}

TEST(UserData, CopyrightNoticeAndTheBoxesOfAUdta) {
    struct Case {
        const char* what;
        Bytes payload;
        Bytes after;
        std::string notice;
    };
    const Case cases[] = {
        {"three letters", Builder().be16(0x15C7).str("abc").u8(0).build(), {}, "abc"},
        {"empty", Builder().be16(0x15C7).u8(0).build(), {}, ""},
        // No zero in the box: the notice ends with it, not at the next zero.
        {"unterminated", Builder().be16(0x15C7).str("abc").build(), Builder().str("zzzz").u8(0).build(), "abc"},
    };
    for (const Case& c : cases) {
        int result = 0;
        auto cprt = ReadBox<mp4::CprtBox>(FullBox("cprt", 0, 0, c.payload), &result, c.after);
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(cprt->notice, c.notice) << c.what;
    }
    auto negative = ReadBox<mp4::CprtBox>(FullBox("cprt", 0, 0, Builder().be16(0x95C7).u8(0).build()));
    EXPECT_EQ(negative->language, static_cast<std::int16_t>(0x95C7));

    // cprt, auth and meta: three children; meta is not read and leaves the
    // mark alone. A second cprt is refused.
    int result = 0;
    const Bytes cprt = FullBox("cprt", 0, 0, Builder().be16(0).str("n").u8(0).build());
    auto udta = ReadBox<mp4::UdtaBox>(Box("udta", {cprt, Box("auth", {}), Box("meta", Bytes(4, 0))}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(udta->childCount(), 3u);
    EXPECT_TRUE(udta->child(2)->notLoaded);
    auto twice = ReadBox<mp4::UdtaBox>(Box("udta", {cprt, cprt, Box("auth", {})}), &result);
    EXPECT_EQ(result, mp4::kRefused);
    EXPECT_EQ(twice->childCount(), 1u);

    // "pvmm" first: taken as the first child's size, the box after it a
    // plain box reaching past the udta; the mark is set.
    const Bytes block = Box("udta", Builder().str("pvmm").str("xyzw").zeros(4).build());
    mp4::UdtaBox mobile(0, static_cast<std::int32_t>(block.size()), nullptr);
    mp4::MemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
    EXPECT_EQ(mobile.Read(reader), 0);
    EXPECT_TRUE(reader.mobileMp4Mark);
    ASSERT_EQ(mobile.childCount(), 1u);
    EXPECT_EQ(static_cast<mp4::MP4Box*>(mobile.child(0))->type, FourCC("xyzw"));
}

TEST(Drm, PayloadHeldAsBytes) {
    int result = 0;
    auto empty = ReadBox<mp4::DrmBox>(Box("drm ", {}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(empty->payload.empty());
    mp4test::TextWriter w;
    empty->PrintBody(w);
    EXPECT_EQ(w.out, "<data len=\"0\">\n</data>\n");
    auto held = ReadBox<mp4::DrmBox>(Box("drm ", Bytes{7, 8, 9}), &result);
    EXPECT_EQ(held->payload, (Bytes{7, 8, 9}));
    // A size past the data: nothing allocated, the read fails.
    auto claimed = ReadBox<mp4::DrmBox>(Builder().be32(0x7FFFFFF0).str("drm ").zeros(4).build(), &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(claimed->payload.empty());
}

}  // namespace
