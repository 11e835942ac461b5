// Parsing a file: the top-level loop and its factory, the limits of the
// tree, box sizes, the movie, track and media headers, and files larger
// than 32-bit offsets reach.
#include <gtest/gtest.h>

#include <fstream>

#include "mp4/media_boxes.h"
#include "mp4/media_info_boxes.h"
#include "mp4/movie_boxes.h"
#include "mp4/mp4_track.h"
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

// A malformed box gives -1 and a repeated one gives kRefused. Either way the walk stops there and
// the boxes read before it stay in the tree, so the child count shows how far the parse got: in "a
// second ftyp" the trailing free is missing from the count of 1.
TEST(Parse, TopLevelBoxesAndTheFileType) {
    struct Case {
        const char* what;
        Bytes file;
        int result;
        std::uint32_t children;
    };
    const Bytes ftyp = mp4test::Ftyp("isom", {"mp41"});  // 20 bytes, one brand
    // A movie adds one child more than the bytes hold: Walker::Top in the support code also lists
    // a uuid box ahead of the first moov when no cpgd box came earlier. In "a second moov" the
    // ftyp, that uuid and the first moov make 3.
    const Bytes moov = Box("moov", mp4test::Mvhd(1000, 0));
    const Bytes free = Box("free", Bytes(4, 0));
    const Case cases[] = {
        {"8 bytes", Box("free", {}), 0, 0},
        {"an ftyp alone", ftyp, 0, 1},
        {"7 bytes after the last box", Cat({ftyp, Bytes(7, 1)}), 0, 1},
        {"a box past the end stays", Cat({ftyp, Builder().be32(1000).str("mdat").zeros(8).build()}), 0, 2},
        // Sizes the 32-bit form cannot have: 0, 1 (the 64-bit form), 7 and
        // anything with the top bit set.
        {"size 0", Cat({ftyp, Builder().be32(0).str("mdat").zeros(8).build()}), -1, 1},
        {"size 1", Cat({ftyp, Builder().be32(1).str("mdat").be64(16).zeros(8).build()}), -1, 1},
        {"size 7", Cat({ftyp, Builder().be32(7).str("mdat").zeros(8).build()}), -1, 1},
        {"size 2^31", Cat({ftyp, Builder().be32(0x80000000).str("mdat").zeros(8).build()}), -1, 1},
        {"a second ftyp", Cat({ftyp, ftyp, free}), mp4::kRefused, 1},
        {"a second moov", Cat({ftyp, moov, moov}), mp4::kRefused, 3},
        {"a second moof", Cat({Box("moof", {}), Box("moof", {}), free}), mp4::kRefused, 1},
        {"free, skip and unknown boxes", Cat({Box("skip", {}), free, Box("abcd", Bytes(3, 0)), ftyp}), 0, 4},
    };
    for (const Case& c : cases) {
        mp4test::Parsed p = mp4test::ParseBytes(c.file);
        EXPECT_EQ(p.result, c.result) << c.what;
        EXPECT_EQ(p.file->root.childCount(), c.children) << c.what;
    }

    mp4test::Parsed one = mp4test::ParseBytes(ftyp);
    ASSERT_TRUE(one.file->ftyp);
    EXPECT_EQ(one.file->ftyp->compatible_brand_count, 1);
    // Indexes 5 and -1 both lie outside a list of one brand, and both still yield that brand.
    // Field number 7 yields 0 instead.
    EXPECT_EQ(one.file->ftyp->GetBrandField(2, 5), FourCC("mp41"));
    EXPECT_EQ(one.file->ftyp->GetBrandField(2, -1), FourCC("mp41"));
    EXPECT_EQ(one.file->ftyp->GetBrandField(7, 0), 0u);
    // This object has already been parsed, and a second Parse on it is refused, so each parse
    // needs a fresh MP4File.
    EXPECT_EQ(one.file->Parse(), mp4::kRefused);
    // (18 - 16) / 4 = 0 brands.
    mp4test::Parsed none = mp4test::ParseBytes(Builder().be32(18).str("ftyp").str("isom").be32(0).zeros(2).build());
    ASSERT_TRUE(none.file->ftyp);
    EXPECT_EQ(none.file->ftyp->compatible_brand_count, 0);
    EXPECT_EQ(none.file->ftyp->GetBrandField(2, 0), 0u);
    // A count of brands past the end of the file: only those present.
    mp4test::Parsed cut = mp4test::ParseBytes(Builder().be32(4000).str("ftyp").str("isom").be32(0).str("mp41").build());
    // The size field promises (4000 - 16) / 4 = 996 brands, while the 20 bytes of the file hold
    // one.
    ASSERT_TRUE(cut.file->ftyp);
    EXPECT_EQ(cut.file->ftyp->compatible_brand_count, 1);
}

TEST(Parse, AFileThatCannotBeOpenedIsEmpty) {
    mp4::MP4File f((testsupport::TempDir() / "missing.mp4").c_str());
    // A missing file is not an error at this point: Parse returns 0 with an empty tree. The
    // queries below then answer with null, -1 or false.
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.root.childCount(), 0u);
    EXPECT_EQ(f.CreateTrack(mp4::kHandlerVideo), nullptr);
    mp4::MP4TrackSummary s;
    EXPECT_EQ(f.GetTrackSummary(&s, mp4::kHandlerSound), -1);
    EXPECT_EQ(f.GetObjectTypeIndication(mp4::kHandlerVideo), -1);
    EXPECT_FALSE(f.HasMPEG4OrH263Video());
    EXPECT_EQ(f.FindBox(FourCC("ftyp")), nullptr);
}

TEST(Limits, ChildrenAndTracks) {
    // 129 children: 128 held, the last destroyed at once (a leak would show
    // under the address sanitizer).
    const Bytes made = mp4test::HandMade("129-children.mp4");
    mp4test::Parsed full = mp4test::ParseBytes(made);
    EXPECT_EQ(full.result, 0);
    ASSERT_TRUE(full.file->moov);
    // The result is still 0: running out of child slots does not fail the parse, whereas running
    // out of tracks, below, does.
    EXPECT_EQ(full.file->moov->childCount(), 128u);
    // Child 0 is the mvhd at 24 and child 1 the first free at 132, so child 127 is the 127th free,
    // at 132 + 126 * 8 = 1140.
    EXPECT_EQ(full.file->moov->child(127)->offset, 16 + 8 + 108 + 126 * 8);  // ftyp, moov, mvhd, frees
    // 257 tracks: the movie is refused at the 257th, so the file fails.
    Bytes traks;
    for (int i = 0; i < 257; ++i) traks = Cat({traks, Box("trak", {})});
    mp4test::Parsed p = mp4test::ParseBytes(Cat({mp4test::Ftyp("isom", {}), Box("moov", traks)}));
    EXPECT_EQ(p.result, -1);
    ASSERT_TRUE(p.file->moov);
    // Tracks are counted even when the tree has no slot left for them, so this count goes to 256
    // while the children stop at 128. The two limits are independent.
    EXPECT_EQ(p.file->moov->trakCount, 256u);
    EXPECT_EQ(p.file->moov->childCount(), 128u);
    // 256 are allowed.
    Bytes most;
    for (int i = 0; i < 256; ++i) most = Cat({most, Box("trak", {})});
    EXPECT_EQ(mp4test::ParseBytes(Cat({mp4test::Ftyp("isom", {}), Box("moov", most)})).result, 0);
}

TEST(Containers, ChildSizesAndSecondChildren) {
    struct Case {
        const char* what;
        Bytes child;
        int result;
        std::uint32_t children;
    };
    const Bytes mvhd = mp4test::Mvhd(1000, 0);
    // Each odd child sits between an mvhd and a free. A count of 1 means that only the mvhd was
    // kept: the free is not reached, whether the walk ends quietly (0) or fails (-1).
    const Case cases[] = {
        // A size of 0 ends the walk; 1 to 7 are malformed.
        {"size 0", Builder().be32(0).str("free").build(), 0, 1},
        {"size 1", Builder().be32(1).str("free").be64(16).build(), -1, 1},
        {"size 7", Builder().be32(7).str("free").build(), -1, 1},
    };
    for (const Case& c : cases) {
        int result = 0;
        auto moov = ReadBox<mp4::MoovBox>(Box("moov", {mvhd, c.child, Box("free", {})}), &result);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(moov->childCount(), c.children) << c.what;
    }
    // A header cut short by the end of the data is malformed.
    int cutResult = 0;
    // Only the four size bytes of the last child are present; its type would lie past the end of
    // the moov.
    auto cut = ReadBox<mp4::MoovBox>(Box("moov", {mvhd, Builder().be32(12).build()}), &cutResult);
    EXPECT_EQ(cutResult, -1);
    EXPECT_EQ(cut->childCount(), 1u);
    // A movie child that is malformed fails the file.
    EXPECT_EQ(mp4test::ParseBytes(Box("moov", {mvhd, Builder().be32(1).str("free").be64(16).build()})).result, -1);

    // Two mvhd: the second replaces the first.
    int result = 0;
    auto moov = ReadBox<mp4::MoovBox>(Box("moov", {mp4test::Mvhd(600, 1), mp4test::Mvhd(90000, 2)}), &result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(moov->childCount(), 1u);
    ASSERT_TRUE(moov->mvhd);
    // The child list and the mvhd pointer must name the same object after the replacement. The
    // cast brings the pointer to the node type that child() is compared with.
    EXPECT_EQ(moov->child(0), static_cast<mp4::XmlNode*>(moov->mvhd));
    EXPECT_EQ(moov->mvhd->timescale, 90000u);
    // Two tkhd: the first stays, the second ends the track (a later mdia is
    // not read).
    auto trak = ReadBox<mp4::TrakBox>(
        Box("trak", {mp4test::Tkhd(1), mp4test::Tkhd(2), Box("mdia", mp4test::Mdhd(1000, 10))}), &result);
    EXPECT_EQ(result, mp4::kRefused);
    ASSERT_TRUE(trak->tkhd);
    EXPECT_EQ(trak->tkhd->track_ID, 1u);
    EXPECT_EQ(trak->mdia, nullptr);
    // A second mvex or drm box is refused.
    auto mvex = ReadBox<mp4::MoovBox>(Box("moov", {Box("mvex", {}), Box("mvex", {})}), &result);
    EXPECT_EQ(result, mp4::kRefused);
}

TEST(MovieBoxes, VersionOneHeadersKeepTheLow32Bits) {
    Builder mvhd;
    // The upper halves of the 64-bit creation time and duration are 1 and 5, so taking the wrong
    // half would show up as 1 or 5 in place of 2 and 7.
    mvhd.be64(0x0000000100000002ull).be64(3).be32(600).be64(0x0000000500000007ull).be32(0x10000).be16(0x100);
    mvhd.zeros(10).zeros(36).zeros(24).be32(9);
    auto m = ReadBox<mp4::MvhdBox>(FullBox("mvhd", 1, 0, mvhd.build()));
    EXPECT_EQ(m->creation_time, 2u);
    EXPECT_EQ(m->modification_time, 3u);
    EXPECT_EQ(m->timescale, 600u);  // bytes 28 to 31
    EXPECT_EQ(m->duration, 7u);
    EXPECT_EQ(m->next_track_ID, 9u);

    Builder mdhd;
    // 0x95 has its top bit set. That bit is the pad, which reads as -1 the way a set bit does in a
    // signed one-bit field; the other seven bits leave 0x15 in language[0].
    mdhd.be64(1).be64(2).be32(48000).be64(0x0000000A0000000Bull).bytes({0x95, 0xC4}).be16(0);
    auto d = ReadBox<mp4::MdhdBox>(FullBox("mdhd", 1, 0, mdhd.build()));
    EXPECT_EQ(d->timescale, 48000u);  // bytes 28 to 31
    EXPECT_EQ(d->duration, 11u);      // bytes 36 to 39
    EXPECT_EQ(d->pad, -1);
    EXPECT_EQ(d->language[0], 0x15);
    EXPECT_EQ(d->language[1], 0xC4);
    mp4test::TextWriter w;
    d->PrintBody(w);
    // The dump shows the first language byte with the pad bit in place, 0x95 = 149, although
    // language[0] holds 0x15. The second is 0xC4 = 196.
    EXPECT_NE(w.out.find("<pad val=\"-1\"/>\n<language>\n149 196 </language>\n"), std::string::npos) << w.out;

    // A track header's width in 16.16, eight hex digits.
    Builder tkhd;
    // The zeros cover 20 + 8 + 4 + 4 + 36 = 72 bytes, which leaves width and height as the last
    // two fields. 176 << 16 is 0x00B00000.
    tkhd.zeros(20).zeros(8).zeros(4).zeros(4).zeros(36).be32(176 << 16).be32(144 << 16);
    auto t = ReadBox<mp4::TkhdBox>(FullBox("tkhd", 0, 3, tkhd.build()));
    mp4test::TextWriter tw;
    t->PrintBody(tw);
    EXPECT_NE(tw.out.find("<version val=\"0\"/>\n"), std::string::npos);
    EXPECT_NE(tw.out.find("<width val=\"0x00b00000\"/>\n"), std::string::npos);
}

TEST(MediaBoxes, HandlerNamesAndDataReferences) {
    struct Case {
        const char* what;
        Bytes box;
        Bytes after;
        std::string name;
    };
    // These are 4 + 4 + 12 = 20 bytes, and FullBox adds 12 more, so a box with this payload alone
    // is 32 bytes long and has no room for a name.
    const Bytes head = Builder().be32(0).str("vide").zeros(12).build();
    const Case cases[] = {
        {"exactly 32 bytes", FullBox("hdlr", 0, 0, head), Bytes{'x', 0}, ""},
        {"a name", FullBox("hdlr", 0, 0, Cat({head, Builder().str("Video").u8(0).build()})), {}, "Video"},
        // No zero before the box ends: the name ends with the box.
        {"unterminated", FullBox("hdlr", 0, 0, Cat({head, Builder().str("Vid").build()})), Bytes{'x', 0}, "Vid"},
        {"2047 characters at most", FullBox("hdlr", 0, 0, Cat({head, Bytes(3000, 'n')})), {}, std::string(2047, 'n')},
    };
    for (const Case& c : cases) {
        // The reader spans the box and the bytes after it, while HdlrBox is told the size of the
        // box alone. A read that ignored this size would run into the 'x' and give "x" or "Vidx".
        const Bytes block = Cat({c.box, c.after});
        mp4::HdlrBox hdlr(0, static_cast<std::int32_t>(c.box.size()), nullptr);
        mp4::MemoryReader r(block.data(), static_cast<std::int32_t>(block.size()));
        EXPECT_EQ(hdlr.Read(r), 0) << c.what;
        EXPECT_EQ(hdlr.name, c.name) << c.what;
        EXPECT_EQ(hdlr.handler_type, FourCC("vide"));
    }

    const Bytes url = FullBox("url ", 0, 1, {});
    const Bytes urn = FullBox("urn ", 0, 0, Bytes(8, 0));
    auto one = ReadBox<mp4::DrefBox>(FullBox("dref", 0, 0, Cat({Builder().be32(1).build(), url})));
    ASSERT_EQ(one->entries.size(), 1u);
    EXPECT_EQ(one->entries[0]->flags[2], 1);
    auto two = ReadBox<mp4::DrefBox>(FullBox("dref", 0, 0, Cat({Builder().be32(2).build(), urn, url})));
    ASSERT_EQ(two->childCount(), 2u);
    // The entry count ends at byte 16, where the urn begins. The urn takes 12 + 8 = 20 bytes, so
    // the url begins at 36.
    EXPECT_EQ(two->child(0)->offset, 16);
    EXPECT_TRUE(two->child(0)->notLoaded);
    // The urn is held as a child but not as an entry, so entries[0] is the second child. Indexes
    // into the two lists do not match.
    ASSERT_EQ(two->entries.size(), 1u);
    EXPECT_EQ(two->entries[0]->offset, 36);
    // The count decides here, not the bytes: with a count of 0 the url that follows is left
    // unread.
    auto zero = ReadBox<mp4::DrefBox>(FullBox("dref", 0, 0, Cat({Builder().be32(0).build(), url})));
    EXPECT_EQ(zero->childCount(), 0u);
    // A count of 2^31 - 1 over one entry.
    auto many = ReadBox<mp4::DrefBox>(FullBox("dref", 0, 0, Cat({Builder().be32(0x7FFFFFFF).build(), url})));
    EXPECT_EQ(many->entries.size(), 1u);

    int result = 0;
    // The payload is 4 bytes, half of what Trak writes for a vmhd. The read fails, but the
    // graphicsmode read before the failure keeps its value.
    auto vmhd = ReadBox<mp4::VmhdBox>(FullBox("vmhd", 0, 1, Builder().be16(64).be16(1).build()), &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(vmhd->graphicsmode, 64);
    mp4test::TextWriter vw, sw;
    vmhd->PrintBody(vw);
    // rfind with a start position of 0 can match only at the front, so this tests a prefix. The
    // vmhd line has a space before the slash and the smhd line has none, and both spellings are
    // fixed by these checks.
    EXPECT_EQ(vw.out.rfind("<version val=\"0\" />\n", 0), 0u);
    ReadBox<mp4::SmhdBox>(FullBox("smhd", 0, 0, Bytes(4, 0)))->PrintBody(sw);
    EXPECT_EQ(sw.out.rfind("<version val=\"0\"/>\n", 0), 0u);
}

TEST(LargeFiles, PositionsPast4GiB) {
    // A sparse file: ftyp, two free boxes of almost 2 GiB each, then an mdat
    // and the moov beyond 4 GiB... with chunk offsets (32-bit, unsigned)
    // that lie past 2 GiB.
    const std::filesystem::path path = testsupport::TempDir() / "large.mp4";
    const Bytes ftyp = mp4test::Ftyp("isom", {"isom"});
    // This is the largest multiple of 8 below 2^31, so the size is still positive when read as a
    // signed 32-bit number.
    const std::uint32_t freeSize = 0x7FFFFFF8;
    // 20 + 2147483640 + 8 = 2147483668, which is 20 bytes past 2 GiB. It fits an unsigned 32-bit
    // chunk offset but would turn negative as a signed one.
    const std::int64_t mediaAt = static_cast<std::int64_t>(ftyp.size()) + freeSize + 8;  // past 2 GiB
    mp4test::Tables t;
    t.stts = {{2, 10}};
    t.stsc = {{{1, 2, 1}}};
    t.sizes = {3, 2};
    t.chunkOffsets = {static_cast<std::uint32_t>(mediaAt)};
    const Bytes moov = Box("moov", {mp4test::Mvhd(1000, 20),
                                    mp4test::Trak("vide", mp4test::Stsd({mp4test::Mp4v(8, 8, mp4test::Esds(0x20, {}))}),
                                                  t, 1000, 20)});
    // 2147483668 + 5 + 2147483640 = 4294967313, or 2^32 + 17. A position held in 32 bits would
    // wrap to 17, inside the ftyp.
    const std::int64_t moovAt = mediaAt + 5 + static_cast<std::int64_t>(freeSize);
    {
        // The inner scope closes the stream, so that all bytes are on disk before the file is
        // measured and parsed.
        std::ofstream out(path, std::ios::binary);
        auto put = [&](std::int64_t at, const Bytes& b) {
            // Seeking past the end and writing there leaves a gap that reads as zeros, so the
            // bodies of the two free boxes are never written out.
            out.seekp(at);
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        };
        put(0, ftyp);
        put(static_cast<std::int64_t>(ftyp.size()), Builder().be32(freeSize).str("free").build());
        // The header starts 8 bytes before the media, and its size of 13 is 8 + 5. The next box
        // must therefore start at mediaAt + 5.
        put(mediaAt - 8, Builder().be32(13).str("mdat").bytes({'a', 'b', 'c', 'd', 'e'}).build());
        put(mediaAt + 5, Builder().be32(freeSize).str("free").build());
        put(moovAt, moov);
        ASSERT_TRUE(out.good());
    }
    ASSERT_GT(std::filesystem::file_size(path), 0x100000000ull);
    mp4test::Parsed p = mp4test::ParseFile(path);
    ASSERT_EQ(p.result, 0);
    ASSERT_TRUE(p.file->moov);
    EXPECT_EQ(p.file->moov->offset, moovAt);
    std::unique_ptr<mp4::MP4Track> track(p.file->CreateTrack(mp4::kHandlerVideo));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->chunkMap.at(0).fileOffset, mediaAt);
    std::uint8_t b[8];
    // Eight bytes are asked for and five come back: the samples of 3 and 2 bytes are the whole
    // track.
    ASSERT_EQ(track->Read(b, 8), 5);
    EXPECT_EQ(Bytes(b, b + 5), (Bytes{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_NE(mp4test::Dump(*p.file).find("<moov offset=\"" + std::to_string(moovAt) + "\""), std::string::npos);

    // A box size with the top bit set past 2 GiB still fails the parse
    // rather than wrapping back.
    {
        // Opening for both input and output keeps the contents, whereas output alone would
        // truncate the file. The four bytes written replace only the size field of the moov.
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(moovAt);
        const Bytes bad = Builder().be32(0x80000010).build();
        io.write(reinterpret_cast<const char*>(bad.data()), 4);
    }
    EXPECT_EQ(mp4test::ParseFile(path).result, -1);
    std::filesystem::remove(path);
}

}  // namespace
