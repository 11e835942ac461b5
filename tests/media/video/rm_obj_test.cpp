// The RealMedia result over generated header chunks (.RMF, PROP, MDPR of
// RealVideo, RealAudio 3, 4 and 5, logical-fileinfo and others, CONT): the
// walk and where it stops, the record's blocks, the video and audio
// getters, and damaged or hostile chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "media/media_test_util.h"
#include "media/video/rm_obj.h"
#include "support/builders.h"

using namespace mediatest;
using testsupport::Builder;

namespace {

Bytes Cat(const std::vector<Bytes>& parts) {
    Builder b;
    for (const Bytes& p : parts) b.bytes(p);
    return b.build();
}

// A chunk: id, size (header included), object version, body.
Bytes Chunk(const std::string& id, const Bytes& body, std::uint32_t version = 0, std::int64_t sizeDelta = 0) {
    // The 10 is the chunk's own header: 4 bytes of id, 4 of size and 2 of version. sizeDelta
    // changes only the size that is declared, not the bytes written, so a negative value makes a
    // chunk that claims to end before its data does. The sum is made in signed 64 bits so that
    // such a delta subtracts before the cast.
    return Builder()
        .str(id)
        .be32(static_cast<std::uint32_t>(static_cast<std::int64_t>(body.size()) + 10 + sizeDelta))
        .be16(version)
        .bytes(body)
        .build();
}

// The file version takes 16 bits when headerSize is 16 and 32 bits otherwise, which makes the
// bytes written match the two sizes the tests use: 4 + 4 + 2 + 2 + 4 = 16 and 4 + 4 + 2 + 4 + 4 =
// 18. Any other headerSize would still write 18 bytes. The headers count is written as given and
// may be larger than the number of chunks that follow.
Bytes FileHeader(std::uint32_t headerSize, std::uint32_t headers) {
    Builder b;
    b.str(".RMF").be32(headerSize).be16(0);
    if (headerSize == 16)
        b.be16(0);
    else
        b.be32(0);
    return b.be32(headers).build();
}

// Nine 32-bit and two 16-bit fields give a body of 40 bytes, so the chunk declares 50. Times go in
// as milliseconds; the record holds them in units of 100 ns, 10 000 times as large.
Bytes Prop(std::uint32_t durationMs, std::uint32_t prerollMs = 1500) {
    return Chunk("PROP", Builder()
                             .be32(64000)
                             .be32(48000)
                             .be32(1000)
                             .be32(500)
                             .be32(77)
                             .be32(durationMs)
                             .be32(prerollMs)
                             .be32(0x1234)
                             .be32(0x200)
                             .be16(2)
                             .be16(3)
                             .build());
}

// The common part of an MDPR: stream number, rates, packet sizes, times,
// name and MIME type.
Builder MdprHead(std::uint32_t stream, std::uint32_t durationMs, const std::string& name,
                 const std::string& mime) {
    Builder b;
    // The 250 is the preroll in milliseconds, read back as 2 500 000 in the record. The caller
    // appends the type-specific length and data, so the builder is returned unfinished.
    b.be16(stream).be32(32000).be32(30000).be32(600).be32(400).be32(0).be32(250).be32(durationMs);
    // Name and MIME type carry a one-byte length and no NUL, so neither may be longer than 255
    // bytes.
    b.u8(static_cast<std::uint32_t>(name.size()))
        .str(name)
        .u8(static_cast<std::uint32_t>(mime.size()))
        .str(mime);
    return b;
}

// The fields written here take 34 bytes, counting the inner length itself. A non-zero extra
// appends zeros and raises the outer length with them, so the chunk stays consistent while its
// type-specific data run past the known fields. Another mime keeps the same bytes but makes the
// chunk something other than RealVideo.
Bytes VideoMdpr(std::uint32_t width, std::uint32_t height, std::size_t extra = 0,
                const std::string& mime = "video/x-pn-realvideo") {
    Builder b = MdprHead(0, 5000, "Video", mime);
    b.be32(static_cast<std::uint32_t>(34 + extra))
        .be32(34)
        .str("VIDO")
        .str("RV20")
        .be16(width)
        .be16(height)
        .be16(12);
    // The first value after the zero is the frame rate with its whole part in the upper 16 bits:
    // 15 frames per second is 15 << 16.
    b.be32(0).be32(15u << 16).be32(0x10000000).be32(0x20000000).zeros(extra);
    return Chunk("MDPR", b.build());
}

// A RealAudio MDPR of the version's layout: the fields the reader takes and
// nothing more.
Bytes AudioMdpr(std::uint32_t version, std::uint32_t rate, std::uint32_t channels,
                std::uint32_t durationMs = 5000) {
    // The type-specific data are built apart from the chunk because their size has to be written
    // in front of them.
    Builder t;
    t.be32(0x2E7261FD).be16(version);
    t.be16(0).str(".ra4").be32(1000).be16(version).be32(60).be16(3).be32(240).be32(0).be32(8000).be32(8000);
    t.be16(1).be16(240).be16(60).be16(0);
    // Version 4 is the short layout, 56 bytes in all; the other versions get 6 more bytes here and
    // 24 after the channel count, 86 in all. Version 3 is thus written in the layout of version 5.
    if (version != 4) t.zeros(6);
    // The sample rate has only 16 bits here: 44100 fits, 96000 would not.
    t.be16(rate).be16(0).be16(16).be16(channels);
    if (version != 4) t.str("genr").str("cook").zeros(16);
    Builder b = MdprHead(1, durationMs, "Audio", "audio/x-pn-realaudio");
    b.be32(static_cast<std::uint32_t>(t.size())).bytes(t.build());
    return Chunk("MDPR", b.build());
}

// logical-fileinfo with properties of the given declared sizes (each the
// same 15 bytes of content).
Bytes LogicalMdpr(const std::vector<std::uint32_t>& propertySizes, std::int64_t sizeDelta = 0) {
    Builder props;
    props.zeros(8).be32(static_cast<std::uint32_t>(propertySizes.size()));
    // Only the declared size differs between properties; the bytes behind it are the same. A size
    // of 40 therefore claims more than was written, which is how a test makes a property run out
    // of its chunk.
    for (std::uint32_t size : propertySizes)
        props.be32(size).u8(0).be16(2).str("ab").be32(0).be16(2).str("cd");
    Builder b = MdprHead(2, 0, "", "logical-fileinfo");
    b.be32(static_cast<std::uint32_t>(props.size())).bytes(props.build());
    return Chunk("MDPR", b.build(), 0, sizeDelta);
}

Bytes Cont(const std::string& title, const std::string& author, const std::string& copyright,
           const std::string& comment) {
    Builder b;
    for (const std::string* s : {&title, &author, &copyright, &comment})
        b.be16(static_cast<std::uint32_t>(s->size())).str(*s);
    return Chunk("CONT", b.build());
}

// What one parse gave. The object is kept so that a test can go on to ask its other interfaces,
// and both results start as E_UNEXPECTED, a value the tests do not expect from either call.
struct Parsed {
    EngRef<IEngMediaObj> obj;
    HRESULT kind = E_UNEXPECTED, info = E_UNEXPECTED;
    std::unique_ptr<RMInfoRecord> rec = std::make_unique<RMInfoRecord>();
};

// Writes the bytes to a temporary file and asks two interfaces of the object for their results.
// GetRMInfo is called even when the container kind failed, so a test can compare both outcomes.
// The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a function that
// returns a value.
Parsed ParseRm(const Bytes& file, const std::string& name = "clip.rm") {
    Parsed p;
    EXPECT_EQ(CreateEngObject<RMFileObj>(p.obj.Put()), S_OK);
    p.obj->SetSrcLoc(WriteTemp(file, name).string().c_str());
    DWORD kind = 0;
    p.kind = Query<IEngVdoContainer>(p.obj.Get())->GetContainerKind(&kind);
    // A failed call leaves kind as it was, so the value is checked only after success.
    if (SUCCEEDED(p.kind)) {
        EXPECT_EQ(kind, 5u);
    }
    p.info = Query<IEngRM>(p.obj.Get())->GetRMInfo(p.rec.get());
    return p;
}

// Returns a string so that comparisons look at the characters and not at the pointers. The field
// has to end in a NUL.
std::string Text(const BYTE* t) { return reinterpret_cast<const char*>(t); }

}  // namespace

TEST(RmObject, VideoAudioAndContent) {
    const Bytes file = Cat({FileHeader(18, 5), Prop(5000), VideoMdpr(352, 288), AudioMdpr(5, 44100, 2),
                            Cont("Title", "Author", "Copyright", "Comment")});
    Parsed p = ParseRm(file);
    ASSERT_EQ(p.kind, S_OK);
    ASSERT_EQ(p.info, S_OK);
    DWORD type = 0;
    ASSERT_EQ(Query<IEngVdo>(p.obj.Get())->GetVdoType(&type, 0), S_OK);
    EXPECT_EQ(type, 305u);
    VTL_VdoInfo v{};
    ASSERT_EQ(Query<IEngVdo>(p.obj.Get())->GetVdoInfo(&v, 0), S_OK);
    EXPECT_EQ(v.Width, 352u);
    EXPECT_EQ(v.Height, 288u);
    EXPECT_EQ(v.AvgTimePerFrame, 0);
    VTL_AdoType at = VTL_ADO_UNKNOWN;
    ASSERT_EQ(Query<IEngAdo>(p.obj.Get())->GetAdoType(&at, 0, 0), S_OK);
    EXPECT_EQ(at, VTL_ADO_RM_V5);
    VTL_AdoInfo a{};
    ASSERT_EQ(Query<IEngAdo>(p.obj.Get())->GetAdoInfo(&a, 0, 0), S_OK);
    EXPECT_EQ(a.dwChannels, 2u);
    EXPECT_EQ(a.dwSamplesPerSec, 44100u);
    EXPECT_EQ(a.dwBitsPerSample, 16u);
    // The result of GetFileType is not looked at; starting from VTL_FILE_UNKNOWN, a call that set
    // nothing would fail the next check.
    VTL_FileType ft = VTL_FILE_UNKNOWN;
    Query<IEngFileObj>(p.obj.Get())->GetFileType(&ft);
    EXPECT_EQ(ft, VTL_VDO_FILE);

    const RMInfoRecord& r = *p.rec;
    EXPECT_EQ(r.real_media_size, 18u);
    EXPECT_EQ(r.real_media_num_headers, 5u);
    EXPECT_EQ(r.real_media_object_id, 0u) << "not written";
    // Ids and four-character codes are kept as big-endian numbers: P, R, O, P is 0x50, 0x52, 0x4F,
    // 0x50.
    EXPECT_EQ(r.properties_object_id, 0x50524F50u);
    EXPECT_EQ(r.properties_size, 50u);
    EXPECT_EQ(r.properties_num_packets, 77u);
    // 5000 ms x 10 000 = 50 000 000 units of 100 ns; the preroll of 1500 ms gives 15 000 000 in
    // the same way.
    EXPECT_EQ(r.properties_duration, 50000000);
    EXPECT_EQ(r.properties_preroll, 15000000u);
    EXPECT_EQ(r.properties_num_streams, 2);
    EXPECT_EQ(r.properties_flags, 3);
    // The video's header numbers go to the first block, the version-5
    // audio's to its own.
    EXPECT_EQ(r.media_properties_object_id, 0x4D445052u);
    EXPECT_EQ(r.media_properties_stream_number, 0);
    EXPECT_EQ(r.media_properties_duration, 50000000u);
    EXPECT_EQ(Text(r.media_properties_video_stream_name), "Video");
    EXPECT_EQ(Text(r.media_properties_video_mime_type), "video/x-pn-realvideo");
    EXPECT_EQ(r.media_properties_type_video_len, 34u);
    EXPECT_EQ(r.media_properties_type_video_fourcc1, 0x5649444Fu);
    EXPECT_EQ(r.media_properties_type_video_fps, 15u << 16);
    EXPECT_EQ(r.audio_v5_stream_number, 1);
    EXPECT_EQ(r.audio_v5_preroll, 2500000u);
    EXPECT_EQ(r.audio_v5_version1, 5);
    EXPECT_EQ(r.audio_v5_fourcc1, 0x61FDu) << "the low 16 bits of the tag";
    EXPECT_EQ(r.audio_v5_genr, 0x67656E72u);
    EXPECT_EQ(r.audio_v5_fourcc3, 0x636F6F6Bu);
    EXPECT_EQ(r.content_object_id, 0x434F4E54u);
    EXPECT_EQ(r.content_title_len, 5);
    EXPECT_EQ(Text(r.content_title), "Title");
    EXPECT_EQ(Text(r.content_author), "Author");
    EXPECT_EQ(Text(r.content_copyright), "Copyright");
    EXPECT_EQ(Text(r.content_comment), "Comment");
}

TEST(RmObject, WhereTheWalkStops) {
    // CONT is the last chunk wherever it is used, so its title shows whether the walk got past the
    // chunk under test.
    const Bytes cont = Cont("T", "A", "C", "M");
    struct Case {
        const char* what;
        Bytes file;
        bool videoRead, contentRead;
    };
    const Case cases[] = {
        {"video type-specific data longer than its fields: nothing after it is read",
         Cat({FileHeader(18, 4), Prop(1000), VideoMdpr(160, 120, 8), cont}), true, false},
        {"a chunk of object version 1 ends the walk",
         Cat({FileHeader(18, 4), Chunk("PROP", Bytes(40, 0), 1), VideoMdpr(160, 120), cont}), false, false},
        {"a chunk of another id ends it",
         Cat({FileHeader(18, 4), Chunk("DATA", Bytes(8, 0)), VideoMdpr(160, 120)}), false, false},
        {"the header count ends it", Cat({FileHeader(18, 1), VideoMdpr(160, 120), cont}), true, false},
        {"a 16-byte header: a 16-bit file version, the first chunk at 16",
         Cat({FileHeader(16, 2), VideoMdpr(160, 120), cont}), true, true},
        {"other MIME types go to the first block's type-specific data",
         Cat({FileHeader(18, 3), VideoMdpr(160, 120, 0, "video/x-pn-realvideo2"), cont}), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = ParseRm(c.file);
        ASSERT_EQ(p.kind, S_OK);
        // Ending the walk early is not an error: the record call succeeds in every case, also
        // where the header count is larger than the number of chunks in the file.
        ASSERT_EQ(p.info, S_OK);
        VTL_VdoInfo v{};
        EXPECT_EQ(SUCCEEDED(Query<IEngVdo>(p.obj.Get())->GetVdoInfo(&v, 0)), c.videoRead);
        EXPECT_EQ(Text(p.rec->content_title), c.contentRead ? "T" : "");
    }
    // This MIME type begins with the whole RealVideo one and adds a single character, so a
    // comparison by prefix would wrongly take the stream for video.
    Parsed other = ParseRm(Cat({FileHeader(18, 2), VideoMdpr(160, 120, 0, "video/x-pn-realvideo2"), cont}));
    EXPECT_EQ(Text(other.rec->media_properties_mime_type), "video/x-pn-realvideo2");
    EXPECT_EQ(other.rec->media_properties_type_specific_len, 34u);
    // The data are kept from their first byte, so the 4-byte inner length comes before the two
    // codes.
    EXPECT_EQ(std::memcmp(other.rec->media_properties_type_specific_data + 4, "VIDORV20", 8), 0);
}

TEST(RmObject, RealAudioVersionsAndAudioOnlyFiles) {
    // Version 3 is reported as the version 5 type: only version 4 has a type of its own here.
    const struct {
        std::uint32_t version;
        VTL_AdoType type;
    } cases[] = {{4, VTL_ADO_RM_V4}, {5, VTL_ADO_RM_V5}, {3, VTL_ADO_RM_V5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Parsed p = ParseRm(Cat({FileHeader(18, 2), Prop(1000), AudioMdpr(c.version, 22050, 1)}));
        ASSERT_EQ(p.info, S_OK);
        VTL_AdoType t = VTL_ADO_UNKNOWN;
        ASSERT_EQ(Query<IEngAdo>(p.obj.Get())->GetAdoType(&t, 0, 0), S_OK);
        EXPECT_EQ(t, c.type);
        VTL_AdoInfo a{};
        ASSERT_EQ(Query<IEngAdo>(p.obj.Get())->GetAdoInfo(&a, 0, 0), S_OK);
        EXPECT_EQ(a.dwSamplesPerSec, 22050u);
        EXPECT_EQ(a.dwChannels, 1u);
        // Audio only: no video, and the file is an audio file.
        DWORD vt = 0;
        EXPECT_EQ(Query<IEngVdo>(p.obj.Get())->GetVdoType(&vt, 0), E_FAIL);
        VTL_FileType ft = VTL_FILE_UNKNOWN;
        Query<IEngFileObj>(p.obj.Get())->GetFileType(&ft);
        EXPECT_EQ(ft, VTL_ADO_FILE);
        // Version 4 shares the first block's header numbers; 3 and 5 use the
        // version-5 block.
        EXPECT_EQ(p.rec->media_properties_object_id, c.version == 4 ? 0x4D445052u : 0u);
        EXPECT_EQ(p.rec->audio_v5_object_id, c.version == 4 ? 0u : 0x4D445052u);
    }
    // No RealAudio stream: the audio getters fail.
    Parsed video = ParseRm(Cat({FileHeader(18, 1), VideoMdpr(16, 16)}));
    VTL_AdoType t = VTL_ADO_UNKNOWN;
    EXPECT_EQ(Query<IEngAdo>(video.obj.Get())->GetAdoType(&t, 0, 0), E_FAIL);
}

TEST(RmObject, TwoHourDurations) {
    // PROP keeps the full 64-bit product; MDPR times keep its low 32 bits.
    const std::uint32_t twoHours = 7200000;
    Parsed p = ParseRm(Cat({FileHeader(18, 2), Prop(twoHours, twoHours), AudioMdpr(4, 8000, 1, twoHours)}));
    ASSERT_EQ(p.info, S_OK);
    // 7 200 000 ms x 10 000 = 72 000 000 000, which needs more than 32 bits. The low 32 bits,
    // expected for the preroll and the MDPR duration below, are 72 000 000 000 - 16 x 2^32 = 3 280
    // 523 264. A time wraps like this from about 429 497 ms, a little over seven minutes.
    EXPECT_EQ(p.rec->properties_duration, 72000000000LL);
    EXPECT_EQ(p.rec->properties_preroll, static_cast<DWORD>(72000000000ULL));
    // Version 4 audio was chosen because its header numbers go to the first block, where this
    // field is.
    EXPECT_EQ(p.rec->media_properties_duration, static_cast<DWORD>(72000000000ULL));
}

TEST(RmObject, LogicalFileInfo) {
    const Bytes head = Cat({FileHeader(18, 3), AudioMdpr(5, 8000, 1)});
    const Bytes cont = Cont("T", "A", "C", "M");
    // Properties within their chunk are passed over and the walk goes on.
    Parsed good = ParseRm(Cat({head, LogicalMdpr({15, 15}), cont}));
    ASSERT_EQ(good.info, S_OK);
    EXPECT_EQ(Text(good.rec->logical_mime_type), "logical-fileinfo");
    EXPECT_EQ(Text(good.rec->content_title), "T");
    // A property that ends, or starts, beyond the chunk fails the parse;
    // the audio read before it stays.
    for (const auto& bad : {LogicalMdpr({15, 40}), LogicalMdpr({15, 15}, -20)}) {
        Parsed p = ParseRm(Cat({head, bad, cont}));
        EXPECT_EQ(p.kind, E_FAIL);
        EXPECT_EQ(p.info, E_FAIL);
        VTL_AdoType t = VTL_ADO_UNKNOWN;
        EXPECT_EQ(Query<IEngAdo>(p.obj.Get())->GetAdoType(&t, 0, 0), S_OK);
        EXPECT_EQ(t, VTL_ADO_RM_V5);
    }
}

TEST(RmObject, FailuresAreKeptPerPathAndFamily) {
    const auto path = WriteTemp(Bytes(100, 0x41), "notrm.rm");
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngObject<RMFileObj>(obj.Put()), S_OK);
    obj->SetSrcLoc(path.string().c_str());
    EngRef<IEngVdoContainer> c = Query<IEngVdoContainer>(obj.Get());
    // A value no container kind here has, to show that a failed call does not write its output.
    DWORD kind = 77;
    EXPECT_EQ(c->GetContainerKind(&kind), E_FAIL);
    EXPECT_EQ(kind, 77u);
    // The file becomes a RealMedia file: the container kind keeps its
    // outcome; a family that has not parsed yet reads it; a new path
    // parses again.
    testsupport::WriteFile(path, Cat({FileHeader(18, 1), VideoMdpr(16, 16)}));
    EXPECT_EQ(c->GetContainerKind(&kind), E_FAIL);
    VTL_VdoInfo v{};
    EXPECT_EQ(Query<IEngVdo>(obj.Get())->GetVdoInfo(&v, 0), S_OK);
    obj->SetSrcLoc(WriteTemp(Cat({FileHeader(18, 1), VideoMdpr(32, 32)}), "again.rm").string().c_str());
    EXPECT_EQ(c->GetContainerKind(&kind), S_OK);
    EXPECT_EQ(Query<IEngVdo>(obj.Get())->GetVdoInfo(&v, 0), S_OK);
    // The video family had already read a width of 16 from the old path; 32 shows that SetSrcLoc
    // dropped that result as well as the kept failure.
    EXPECT_EQ(v.Width, 32u);
    // A missing file.
    obj->SetSrcLoc((testsupport::TempDir() / "none.rm").string().c_str());
    // A file that cannot be found gives E_POINTER, unlike the E_FAIL of a file that is there but
    // is not RealMedia.
    EXPECT_EQ(c->GetContainerKind(&kind), E_POINTER);
    EXPECT_FALSE(Query<IEngMediaSeg>(obj.Get())) << "no frames";
}

TEST(RmObject, HostileLengthsAndDamagedCopies) {
    // Texts of 60 000 bytes and type-specific data of 4 GiB: the record
    // keeps 1023 bytes and a NUL, the walk ends at the bytes read.
    Parsed text =
        ParseRm(Cat({FileHeader(18, 2), Chunk("CONT", Builder().be16(60000).fill(3000, 'x').build())}));
    ASSERT_EQ(text.info, S_OK);
    EXPECT_EQ(text.rec->content_title_len, 60000);
    EXPECT_EQ(std::string(Text(text.rec->content_title)), std::string(1023, 'x'));
    Builder huge = MdprHead(0, 0, "x", "application/x-other");
    huge.be32(0xFFFFFFFF).fill(3000, 'y');
    Parsed data = ParseRm(Cat({FileHeader(18, 2), Chunk("MDPR", huge.build()), Cont("T", "", "", "")}));
    ASSERT_EQ(data.info, S_OK);
    EXPECT_EQ(data.rec->media_properties_type_specific_len, 0xFFFFFFFFu);
    EXPECT_EQ(std::string(Text(data.rec->media_properties_type_specific_data)), std::string(1023, 'y'));
    EXPECT_EQ(Text(data.rec->content_title), "");
    // A logical-fileinfo of 2^32 - 1 properties ends at its chunk.
    Builder many = MdprHead(0, 0, "", "logical-fileinfo");
    // The declared 20 bytes are the 8 zeros, the count and 8 more zeros, so the properties start
    // with a declared size of 0. The parse has to fail at the chunk's end instead of working
    // through the count.
    many.be32(20).zeros(8).be32(0xFFFFFFFF).zeros(8);
    EXPECT_EQ(ParseRm(Cat({FileHeader(18, 1), Chunk("MDPR", many.build())})).info, E_FAIL);

    // One chunk of each kind the reader knows, five in all as the header says, so that damage can
    // land in any of their layouts.
    const Bytes good = Cat({FileHeader(18, 5), Prop(5000), VideoMdpr(352, 288), AudioMdpr(4, 8000, 1),
                            LogicalMdpr({15}), Cont("Title", "Author", "Copyright", "Comment")});
    // Cuts the file at every third length, beginning with an empty file. No outcome is asked for;
    // the parse only has to come back without crashing or hanging.
    for (std::size_t n = 0; n < good.size(); n += 3)
        ParseRm(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    // A fixed seed makes each run damage the same bytes, so a failure can be repeated. The
    // unsigned product wraps by definition, and the position and value come from the higher bits
    // because the lowest bits of such a generator repeat quickly.
    std::uint32_t seed = 5;
    for (int round = 0; round < 300; ++round) {
        // Damage does not add up: each round starts from the good file and changes at most three
        // bytes.
        Bytes bad = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245 + 12345;
            bad[(seed >> 8) % bad.size()] = static_cast<std::uint8_t>(seed >> 24);
        }
        // The texts are checked whether or not the parse succeeded. Each must end within its 1024
        // bytes, at most 1023 characters and the NUL, whatever length the damaged file declared.
        Parsed p = ParseRm(bad);
        for (const BYTE* t :
             {p.rec->content_title, p.rec->content_comment, p.rec->media_properties_type_specific_data})
            EXPECT_LT(std::strlen(reinterpret_cast<const char*>(t)), 1024u);
    }
}

TEST(RmObject, TheSharedCookSample) {
    // MediaInfo reads it (ffprobe refuses it): cook, 2 channels, 44.1 kHz.
    // Its RealAudio 5 type-specific data run 8 bytes past the fields read,
    // so the walk stops there: the logical-fileinfo MDPR and CONT stay
    // unread and the texts empty.
    EngRef<IEngMediaObj> result =
        mediatest::Read(testsupport::DataDir() / "video" / "real" / "exiftool-Real.rm");
    ASSERT_TRUE(result);
    VTL_AdoType t = VTL_ADO_UNKNOWN;
    ASSERT_EQ(Query<IEngAdo>(result.Get())->GetAdoType(&t, 0, 0), S_OK);
    EXPECT_EQ(t, VTL_ADO_RM_V5);
    VTL_AdoInfo a{};
    ASSERT_EQ(Query<IEngAdo>(result.Get())->GetAdoInfo(&a, 0, 0), S_OK);
    EXPECT_EQ(a.dwChannels, 2u);
    EXPECT_EQ(a.dwSamplesPerSec, 44100u);
    auto rec = std::make_unique<RMInfoRecord>();
    ASSERT_EQ(Query<IEngRM>(result.Get())->GetRMInfo(rec.get()), S_OK);
    EXPECT_EQ(rec->audio_v5_genr, 0x67656E72u);
    // A zero id means that no logical-fileinfo chunk was read, which together with the empty title
    // shows where the walk stopped.
    EXPECT_EQ(rec->logical_object_id, 0u);
    EXPECT_EQ(Text(rec->content_title), "");
}
