// The QuickTime result over generated atoms, ffmpeg's movies (ftyp cut off)
// and a real compressed-header movie: where the movie header may stand,
// duration and size, compressed headers, and damaged or hostile atoms.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "media/media_test_util.h"
#include "media/video/mov_obj.h"
#include "support/builders.h"

using namespace mediatest;
using testsupport::Builder;

namespace {

// The size field counts its own 8-byte header, so an empty body gives a size of 8. The type must
// be exactly four characters, or the body would start at the wrong offset.
Bytes Atom(const std::string& type, const Bytes& body) {
    return Builder().be32(static_cast<std::uint32_t>(body.size() + 8)).str(type).bytes(body).build();
}

// Joins the parts without any framing, which lets the damage tests mix proper atoms with raw,
// badly sized ones.
Bytes Cat(const std::vector<Bytes>& parts) {
    Builder b;
    for (const Bytes& p : parts) b.bytes(p);
    return b.build();
}

// The leading zeros cover version 0, the flags and two 32-bit times, so scale and duration stand
// at offsets 12 and 16 of the body. The whole atom is 8 + 100 = 108 bytes.
Bytes Mvhd(std::uint32_t scale, std::uint32_t duration) {
    return Atom("mvhd", Builder().zeros(12).be32(scale).be32(duration).zeros(80).build());
}

// A track header of a 16.16 width and height.
Bytes Tkhd(std::uint32_t width, std::uint32_t height) {
    // In the version 0 layout the two sizes are the last 8 bytes of an 84-byte body. Callers pass
    // them already shifted, for example 320u << 16.
    return Atom("tkhd", Builder().zeros(76).be32(width).be32(height).build());
}

// The mdia body is only zeros and no valid list of children, so a walk that went down into it
// would meet an atom of size 0.
Bytes Trak(std::uint32_t width, std::uint32_t height) {
    return Atom("trak", Cat({Tkhd(width, height), Atom("mdia", Bytes(24, 0))}));
}

Bytes Moov(const std::vector<Bytes>& children) { return Atom("moov", Cat(children)); }

// The input is a whole moov atom, header included. The dcom atom names the compressor; cmvd holds
// the inflated size and then the zlib data. A claimed size of 0 means the true size, any other
// value is written as it is to forge the field.
Bytes Cmov(const Bytes& moov, const std::string& compressor = "zlib", std::uint32_t claimed = 0) {
    // On input n is the room in the buffer, on return the bytes really written; without the resize
    // below, the atom would carry unused bytes after the data.
    uLongf n = compressBound(static_cast<uLong>(moov.size()));
    Bytes z(n);
    EXPECT_EQ(compress(z.data(), &n, moov.data(), static_cast<uLong>(moov.size())), Z_OK);
    z.resize(n);
    return Atom("cmov",
                Cat({Atom("dcom", Builder().str(compressor).build()),
                     Atom("cmvd", Builder()
                                      .be32(claimed ? claimed : static_cast<std::uint32_t>(moov.size()))
                                      .bytes(z)
                                      .build())}));
}

// The start values are neither S_OK nor E_FAIL, so a getter that was not run could not pass for
// either expected result.
struct Walked {
    HRESULT kind = E_UNEXPECTED, info = E_UNEXPECTED;
    DWORD containerKind = 0;
    MOVRecord rec;
};

// Each call uses a new object, so no result is carried over between cases. Both getters are called
// even when the first fails, as the tests expect them to agree.
Walked ReadMov(const Bytes& file) {
    EngRef<IEngMediaObj> obj;
    EXPECT_EQ(CreateEngObject<MOVFileObj>(obj.Put()), S_OK);
    obj->SetSrcLoc(WriteTemp(file, "movie.mov").string().c_str());
    Walked r;
    r.kind = Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&r.containerKind);
    r.info = Query<IEngMOV>(obj.Get())->GetMOVInfo(&r.rec);
    return r;
}

std::filesystem::path QuickTime(const std::string& name) {
    return testsupport::DataDir() / "video" / "quicktime" / name;
}

}  // namespace

TEST(MovObject, WhereTheMovieHeaderMayStand) {
    const Bytes moov = Moov({Mvhd(600, 6000), Trak(320u << 16, 240u << 16)});
    const Bytes mdat = Atom("mdat", Bytes(100, 7));
    // The header must be the first atom, or follow a leading wide. Behind an 8-byte wide an mdat
    // may come first, but its size must cover at least its own 8-byte header, so a size of 4 is
    // refused.
    const struct {
        const char* what;
        Bytes file;
        bool read;
    } cases[] = {
        {"moov first", moov, true},
        {"an 8-byte wide, mdat, moov", Cat({Atom("wide", {}), mdat, moov}), true},
        {"a wide of another size, moov", Cat({Atom("wide", Bytes(8, 0)), moov}), true},
        {"ftyp first", Cat({Atom("ftyp", Builder().str("qt  ").be32(0).build()), moov}), false},
        {"mdat first", Cat({mdat, moov}), false},
        {"an 8-byte wide, mdat of size 4",
         Cat({Atom("wide", {}), Builder().be32(4).str("mdat").build(), moov}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Walked r = ReadMov(c.file);
        EXPECT_EQ(r.kind, c.read ? S_OK : E_FAIL);
        EXPECT_EQ(r.info, c.read ? S_OK : E_FAIL);
        if (c.read) {
            EXPECT_EQ(r.containerKind, 8u);
            EXPECT_EQ(r.rec.Width, 320u);
            EXPECT_EQ(r.rec.Height, 240u);
            // 6000 / 600 is 10 seconds, in units of 100 ns.
            EXPECT_EQ(r.rec.Duration, 100000000);
        }
    }
}

TEST(MovObject, DurationInWholeSecondsAndTheFirstPictureSize) {
    // Division comes first and drops the fraction: 1999 / 1000 is 1 second, not 1.999. 300 seconds
    // is 3,000,000,000 units, beyond a signed 32-bit value, and a scale of 0 must give 0 without
    // dividing.
    const struct {
        std::uint32_t scale, duration;
        LONGLONG want;
    } durations[] = {{600, 6000, 100000000}, {1000, 1999, 10000000}, {1, 300, 3000000000LL}, {0, 500, 0}};
    for (const auto& d : durations) {
        const Walked r = ReadMov(Moov({Mvhd(d.scale, d.duration), Trak(1u << 16, 1u << 16)}));
        ASSERT_EQ(r.info, S_OK);
        EXPECT_EQ(r.rec.Duration, d.want) << d.scale << " " << d.duration;
    }
    // A sound track's zero size is passed over; a later track does not
    // replace the first size; the fraction of a 16.16 size is dropped.
    const Walked r =
        ReadMov(Moov({Trak(0, 0), Trak(0x01408000, 0x00F04000), Trak(640u << 16, 480u << 16), Mvhd(1, 1)}));
    ASSERT_EQ(r.info, S_OK);
    // 0x01408000 is 320.5 and 0x00F04000 is 240.25. The movie header stands last here, so the
    // order of the children must not matter.
    EXPECT_EQ(r.rec.Width, 320u);
    EXPECT_EQ(r.rec.Height, 240u);
}

TEST(MovObject, CompressedMovieHeaders) {
    // 4500 / 1000 is 4.5 seconds, cut to the 4 seconds expected below.
    const Bytes inner = Moov({Mvhd(1000, 4500), Trak(192u << 16, 144u << 16)});
    const Walked r = ReadMov(Moov({Cmov(inner)}));
    ASSERT_EQ(r.kind, S_OK);
    ASSERT_EQ(r.info, S_OK);
    EXPECT_EQ(r.rec.Width, 192u);
    EXPECT_EQ(r.rec.Duration, 40000000);
    // Only one level is inflated, so nested headers cannot lead to endless unpacking. The claimed
    // size comes from the file and must be bounded before memory is taken for it. A cmvd needs at
    // least 12 bytes: 8 of header and 4 of inflated size. Bytes of 0x55 fail as a zlib header,
    // whose method must be 8.
    const struct {
        const char* what;
        Bytes file;
    } refused[] = {
        {"another compressor", Moov({Cmov(inner, "lz77")})},
        {"a header inside an inflated header", Moov({Cmov(Moov({Cmov(inner)}))})},
        {"4 GiB claimed", Moov({Cmov(inner, "zlib", 0xFFFFFFFF)})},
        {"not deflate data",
         Moov({Atom("cmov", Cat({Atom("dcom", Builder().str("zlib").build()),
                                 Atom("cmvd", Builder().be32(100).fill(40, 0x55).build())}))})},
        {"a cmvd size below 12", Moov({Atom("cmov", Cat({Atom("dcom", Builder().str("zlib").build()),
                                                         Builder().be32(8).str("cmvd").be32(50).build()}))})},
        {"a cmvd size beyond the file",
         Moov({Atom("cmov", Cat({Atom("dcom", Builder().str("zlib").build()),
                                 Builder().be32(0x7FFFFFF0).str("cmvd").be32(50).zeros(4).build()}))})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const Walked bad = ReadMov(c.file);
        EXPECT_EQ(bad.kind, E_FAIL);
        EXPECT_EQ(bad.info, E_FAIL);
    }
}

TEST(MovObject, ChildrenMustFillTheirAtoms) {
    const Bytes mvhd = Mvhd(1, 10);
    const Bytes trak = Trak(16u << 16, 16u << 16);
    // The sizes of the children must add up to the parent exactly. A child of size 0 would never
    // move the walk forward, and 0xFFFFFFF0 added to an offset would wrap in 32 bits. The short
    // track header has 20 bytes where the sizes stand at offset 76.
    const struct {
        const char* what;
        Bytes file;
    } refused[] = {
        {"4 bytes left over in moov", Atom("moov", Cat({mvhd, trak, Bytes(4, 0)}))},
        {"a child smaller than 8", Atom("moov", Cat({mvhd, Builder().be32(4).str("free").build(), trak}))},
        {"a child of size 0", Atom("moov", Cat({Builder().be32(0).str("free").build(), trak}))},
        {"a track child smaller than 8",
         Atom("moov", Cat({Atom("trak", Builder().be32(2).str("edts").zeros(8).build())}))},
        {"a short track header", Atom("moov", Cat({Atom("trak", Atom("tkhd", Bytes(20, 0)))}))},
        {"a huge movie header",
         Atom("moov", Cat({Builder().be32(0xFFFFFFF0).str("mvhd").zeros(100).build()}))},
        {"a moov larger than the file", Builder().be32(0x10000000).str("moov").bytes(mvhd).build()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadMov(c.file).kind, E_FAIL);
    }
    // Prefixes and byte changes of a movie with a compressed header end
    // cleanly.
    const Bytes good = Moov({mvhd, Cmov(Moov({mvhd, trak})), trak});
    // Results are not checked, because some cuts may still hold a readable header; the point is
    // that each call returns without a crash or hang.
    for (std::size_t n = 0; n < good.size(); ++n)
        ReadMov(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    // The fixed seed gives the same changes in every run, so a failure can be repeated. Overflow
    // of the unsigned multiplication is defined and wraps.
    std::uint32_t seed = 11;
    for (int round = 0; round < 200; ++round) {
        // Each round damages a fresh copy in up to three places, so changes do not pile up over
        // the rounds.
        Bytes bad = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245 + 12345;
            // Position and value come from the higher bits, since the lowest bits of such a
            // generator repeat after a few steps.
            bad[(seed >> 8) % bad.size()] = static_cast<std::uint8_t>(seed >> 24);
        }
        ReadMov(bad);
    }
}

TEST(MovObject, GettersShareOneWalk) {
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngObject<MOVFileObj>(obj.Put()), S_OK);
    const auto path = WriteTemp(Moov({Mvhd(1, 3), Trak(0, 0), Trak(100u << 16, 50u << 16)}), "getters.mov");
    obj->SetSrcLoc(path.string().c_str());
    DWORD type = 0;
    // The first getter does the walk; the ones after it use its result.
    ASSERT_EQ(Query<IEngVdo>(obj.Get())->GetVdoType(&type, 0), S_OK);
    EXPECT_EQ(type, 307u);
    VTL_VdoInfo info{};
    ASSERT_EQ(Query<IEngVdo>(obj.Get())->GetVdoInfo(&info, 0), S_OK);
    // The first track has size 0 x 0 and is passed over, so the second one gives the width.
    EXPECT_EQ(info.Width, 100u);
    EXPECT_EQ(info.AvgTimePerFrame, 0);
    // A file that becomes something else is not read again for the same
    // path; another path is.
    testsupport::WriteFile(path, Bytes(64, 0));
    DWORD kind = 0;
    EXPECT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), S_OK);
    // The file is all zeros by now, so the kind can only come from the first walk.
    EXPECT_EQ(kind, 8u);
    // The new path discards the kept result, and zeros read as an atom of size 0, so every getter
    // on the object now fails.
    obj->SetSrcLoc(WriteTemp(Bytes(64, 0), "zeros.mov").string().c_str());
    EXPECT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), E_FAIL);
    EXPECT_EQ(Query<IEngVdo>(obj.Get())->GetVdoType(&type, 0), E_FAIL);
    MOVRecord rec;
    EXPECT_EQ(Query<IEngMOV>(obj.Get())->GetMOVInfo(&rec), E_FAIL);
    // The walk has failed for this path, yet a null argument is still answered with E_POINTER.
    EXPECT_EQ(Query<IEngMOV>(obj.Get())->GetMOVInfo(nullptr), E_POINTER);
    EXPECT_FALSE(Query<IEngMediaSeg>(obj.Get())) << "no frames";
}

TEST(MovObject, RealAndFFmpegMovies) {
    // The shared compressed-header sample: 192 x 144, 5.968 s cut to 5 s.
    EngRef<IEngMediaObj> tracker = mediatest::Read(QuickTime("tracker-mov-basic-cmov.mov"));
    ASSERT_TRUE(tracker);
    MOVRecord rec;
    ASSERT_EQ(Query<IEngMOV>(tracker.Get())->GetMOVInfo(&rec), S_OK);
    EXPECT_EQ(rec.Width, 192u);
    EXPECT_EQ(rec.Height, 144u);
    EXPECT_EQ(rec.Duration, 50000000);

    // ffmpeg's faststart movie, and a copy whose header is compressed: the
    // same record.
    const Bytes fast = testsupport::ReadFile(QuickTime("faststart.mov"));
    ASSERT_GE(fast.size(), 8u);
    // The size of the first atom, stored big-endian; it marks where the movie header ends and is
    // used below to cut it out.
    const std::uint32_t moovSize = fast[0] << 24 | fast[1] << 16 | fast[2] << 8 | fast[3];
    // The cut is only right if the movie header really comes first, so the type is checked before
    // the size is used.
    ASSERT_EQ(std::memcmp(fast.data() + 4, "moov", 4), 0);
    const Walked plain = ReadMov(fast);
    // Only the header is packed and the media data is left out, which is enough because the record
    // is taken from the header alone.
    const Walked packed = ReadMov(Moov({Cmov(Bytes(fast.begin(), fast.begin() + moovSize))}));
    ASSERT_EQ(plain.info, S_OK);
    ASSERT_EQ(packed.info, S_OK);
    EXPECT_EQ(plain.rec.Width, 176u);
    EXPECT_EQ(plain.rec.Height, 144u);
    EXPECT_EQ(plain.rec.Duration, 20000000);
    // Compares the whole record, so fields not checked one by one above must agree as well.
    EXPECT_EQ(std::memcmp(&plain.rec, &packed.rec, sizeof plain.rec), 0);
    // As ffmpeg writes it, with its ftyp box first, the QuickTime class
    // does not read a movie; the MP4 result does (the box library takes
    // QuickTime brands).
    EngRef<IEngMediaObj> other;
    ASSERT_EQ(ReadThroughEngine(QuickTime("with-ftyp.mov").string(), &other), S_OK);
    DWORD kind = 0;
    ASSERT_EQ(Query<IEngVdoContainer>(other.Get())->GetContainerKind(&kind), S_OK);
    // The QuickTime class reports 8 in the tests above, so 3 shows that another class took the
    // file.
    EXPECT_EQ(kind, 3u);
}
