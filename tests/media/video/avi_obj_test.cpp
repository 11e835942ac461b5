// The AVI result over generated RIFF files: the records, the frame index
// and its seek helpers, OpenDML and DV type-1 files, the segment's formats,
// and damaged or hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "media/video/avi_builder.h"
#include "media/video/avi_obj.h"
#include "media/video/fourcc_vdo_type.h"
#include "media/media_test_util.h"

using namespace avitest;
using namespace mediatest;

namespace {

// Generates complete AVI files from a short description and checks what AVIFileObj reads back. A
// test adjusts an AviSpec, BuildAvi lays out the headers, chunks and index, and an Avi object
// opens the written file. The getters parse on demand, but seeking needs the index, so LoadAVIInfo
// or a getter comes first. After that the order is SeekToTime, FindNextVideoEntry, then
// ReadCurrent; these share one index position, which a read moves on. Chunk contents are derived
// from the chunk number, so the bytes read show which chunk was reached.
struct AviSpec {
    MainHeader avih;
    StreamHeader video;
    bool audio = true;
    bool audioFirst = false;
    bool videoIndx = false;  // an OpenDML index in the video stream list: idx1 offsets are absolute
    bool idx1 = true;
    int videoChunks = 60;
    std::vector<int> keyFrames = {1, 26, 51};  // 1-based video chunk numbers
    std::string compression = "XVID";
    std::int32_t strfHeight = 0;  // 0: the avih height
};

// Video chunk k (1-based) holds k repeated k % 200 + 1 times; an audio
// chunk follows every tenth.
struct Built {
    Bytes bytes;
    // Filled even when the spec leaves idx1 out of the file.
    std::vector<IndexEntry> index;
};

Built BuildAvi(const AviSpec& s) {
    std::vector<std::pair<std::string, Bytes>> chunks;
    std::vector<bool> key;
    // With the default 60 chunks the sizes run from 2 to 61 bytes, and chunk 26 is 27 bytes of
    // value 26. Audio adds 6 chunks, which makes 66 index entries.
    for (int k = 1; k <= s.videoChunks; ++k) {
        chunks.push_back(
            {"00dc", Bytes(static_cast<std::size_t>(k % 200 + 1), static_cast<std::uint8_t>(k))});
        if (s.audio && k % 10 == 0) chunks.push_back({"01wb", Bytes(16, 0xAA)});
    }
    // A negative height goes in as its unsigned 32-bit form, while the main header keeps the
    // positive one.
    const auto strfHeight = static_cast<std::uint32_t>(s.strfHeight ? s.strfHeight : s.avih.height);
    // The JUNK and vprp chunks carry nothing the tests look at; the reader has to step over them
    // to reach what follows.
    std::vector<Bytes> videoStrl = {Strh(s.video), BitmapStrf(s.avih.width, strfHeight, 24, s.compression),
                                    Chunk("JUNK", Bytes(8, 0))};
    if (s.videoIndx) videoStrl.push_back(Indx("00dc", 2, 2));
    videoStrl.push_back(Chunk("vprp", Bytes(12, 0)));
    StreamHeader auds;
    auds.type = "auds";
    // Four real zero bytes; an empty string would shorten the header and shift its later fields.
    auds.handler = std::string(4, '\0');
    auds.rate = 22050;
    auds.sampleSize = 4;
    // 22050 samples of 4 bytes give the 88200 bytes per second; the closing 2 adds a size word and
    // two extra bytes.
    const Bytes audioStrl = List("strl", {Strh(auds), WaveStrf(1, 2, 22050, 88200, 4, 16, 2)});
    std::vector<Bytes> hdrl = {Avih(s.avih)};
    if (s.audio && s.audioFirst) hdrl.push_back(audioStrl);
    hdrl.push_back(List("strl", videoStrl));
    if (s.audio && !s.audioFirst) hdrl.push_back(audioStrl);
    hdrl.push_back(
        List("odml", {Chunk("dmlh", Builder().le32(static_cast<std::uint32_t>(s.videoChunks)).build())}));
    hdrl.push_back(Chunk("JUNK", Bytes(20, 0)));
    // Everything ahead of the "movi" list is joined first, because its total size is part of the
    // absolute offsets below.
    const Bytes head =
        Cat({List("hdrl", hdrl), List("INFO", {Chunk("ISFT", Builder().str("test").zeros(2).build())}),
             Chunk("JUNK", Bytes(32, 0))});
    std::vector<std::uint32_t> offsets;
    const Bytes movi = Movi(chunks, &offsets);
    Built b;
    int video = 0;
    // With an OpenDML index, video offsets count from the start of the file: 12 for the RIFF
    // header, the head, 8 for "LIST" and its size, then the offset from "movi". The first chunk is
    // then at head.size() + 24. Audio entries keep the offset from "movi".
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::uint32_t flags = 0;
        if (chunks[i].first == "00dc") {
            // Counts video chunks alone, since keyFrames numbers them without the audio between
            // them.
            ++video;
            for (int k : s.keyFrames)
                if (k == video) flags = 0x10;
        }
        // 12 bytes of "RIFF", size, "AVI " come before the header lists.
        const std::uint32_t offset = s.videoIndx && chunks[i].first == "00dc"
                                         ? static_cast<std::uint32_t>(12 + head.size() + 8 + offsets[i])
                                         : offsets[i];
        // The length is that of the data, without the 8-byte chunk header.
        b.index.push_back(
            {chunks[i].first, flags, offset, static_cast<std::uint32_t>(chunks[i].second.size())});
    }
    std::vector<Bytes> top = {head, movi};
    if (s.idx1) top.push_back(Idx1(b.index));
    b.bytes = Riff(top);
    return b;
}

// An AVI object on a file, with its own reference.
class Avi {
public:
    // Takes one reference, which the destructor gives back; copying is deleted so that it is given
    // back once.
    explicit Avi(const std::filesystem::path& path) : obj_(new AVIFileObj(nullptr)) {
        obj_->NonDelegatingAddRef();
        obj_->SetSrcLoc(path.string().c_str());
    }
    ~Avi() { obj_->NonDelegatingRelease(); }
    Avi(const Avi&) = delete;
    Avi& operator=(const Avi&) = delete;
    AVIFileObj* operator->() const { return obj_; }
    AVIFileObj* get() const { return obj_; }

private:
    AVIFileObj* obj_;
};

std::filesystem::path WriteAvi(const AviSpec& s, const std::string& name = "clip.avi") {
    return WriteTemp(BuildAvi(s).bytes, name);
}

// The chunk at the index position read into a record of its size.
Bytes ReadCurrent(AVIFileObj* avi) {
    // A negative size means that there is no entry at the position, and the result is empty.
    const std::int64_t n = avi->GetEntrySize();
    if (n < 0) return {};
    // The spare byte gives even an empty chunk a valid data pointer, and leaves room for a read
    // one byte too long to show up in the result.
    Bytes buffer(static_cast<std::size_t>(n) + 1);
    AVIChunkRead chunk;
    chunk.data = buffer.data();
    chunk.capacity = static_cast<std::int32_t>(buffer.size());
    // The read also moves the index position on by one entry, so a second call returns a different
    // chunk.
    EXPECT_EQ(avi->ReadIndexedChunk(&chunk), S_OK);
    buffer.resize(static_cast<std::size_t>(chunk.length));
    return buffer;
}

}  // namespace

TEST(AviObject, RecordsFromTheHeaders) {
    AviSpec s;
    s.video.scale = 1001;
    s.video.rate = 30000;
    s.video.length = 300;
    // The frame time comes from here, not from scale and rate: 33367 us is 333670 units of 100 ns,
    // while 1001 / 30000 s would give 333666.
    s.avih.microSecPerFrame = 33367;
    // The records must not depend on which stream list comes first.
    for (const bool audioFirst : {false, true}) {
        SCOPED_TRACE(audioFirst ? "audio first" : "video first");
        s.audioFirst = audioFirst;
        Avi avi(WriteAvi(s));
        VTL_AVISystemInfo sys{};
        ASSERT_EQ(avi->GetAVISystemInfo(&sys), S_OK);
        EXPECT_EQ(sys.fcc, MakeFourCC("avih"));
        EXPECT_EQ(sys.dwSize, 56u);
        EXPECT_EQ(sys.dwMicroSecPerFrame, 33367u);
        EXPECT_EQ(sys.dwTotalFrames, 60u);
        EXPECT_EQ(sys.dwStreams, 2u);
        EXPECT_EQ(sys.dwWidth, 320u);
        EXPECT_EQ(sys.dwHeight, 240u);
        AVIVdoRecord v;
        ASSERT_EQ(avi->GetAVIVdoInfo(&v), S_OK);
        EXPECT_EQ(v.AvgTimePerFrame, 333670);
        EXPECT_STREQ(v.fccHandler, "XVID");
        EXPECT_STREQ(v.fccCompression, "XVID");
        EXPECT_EQ(v.nScale, 1001u);
        EXPECT_EQ(v.nRate, 30000u);
        EXPECT_EQ(v.nLength, 300u);
        EXPECT_EQ(v.nSuggestedBufferSize, 4096u);
        // 300 * 1001 / 30000 = 10.01 s, in units of 100 ns.
        EXPECT_EQ(v.Duration, 100100000);  // 10.01 s
        VTL_AVIAdoInfo a{};
        ASSERT_EQ(avi->GetAVIAdoInfo(&a), S_OK);
        EXPECT_EQ(a.wFormatTag, 1);
        EXPECT_EQ(a.dwChannels, 2u);
        EXPECT_EQ(a.dwSamplesPerSec, 22050u);
        EXPECT_EQ(a.dwAvgBytesPerSec, 88200u);
        EXPECT_EQ(a.dwBitsPerSample, 16u);
        // Kept limit: the audio record leaves these at 0.
        EXPECT_EQ(a.wBlockAlign, 0);
        EXPECT_EQ(a.cbSize, 0);
        VTL_VdoInfo info{};
        ASSERT_EQ(avi->GetVdoInfo(&info, 0), S_OK);
        EXPECT_EQ(info.AvgTimePerFrame, 333670);
        EXPECT_EQ(info.Width, 320u);
    }
    // A duration beyond 64 bits is the largest value, not an overflow.
    AviSpec big = s;
    // Scale times length is about 1.8e19 seconds, past the 64-bit signed limit of about 9.2e18
    // even before the change to 100 ns units.
    big.video.scale = 0xFFFFFFFF;
    big.video.rate = 1;
    big.video.length = 0xFFFFFFFF;
    Avi huge(WriteAvi(big, "huge.avi"));
    AVIVdoRecord hv;
    ASSERT_EQ(huge->GetAVIVdoInfo(&hv), S_OK);
    EXPECT_EQ(hv.Duration, std::numeric_limits<LONGLONG>::max());
    // A rate of 0 gives no duration; a file with one stream is read.
    s.video.rate = 0;
    s.audio = false;
    s.avih.streams = 1;
    Avi one(WriteAvi(s, "one.avi"));
    AVIVdoRecord v;
    ASSERT_EQ(one->GetAVIVdoInfo(&v), S_OK);
    EXPECT_EQ(v.Duration, 0);
    VTL_AVIAdoInfo a{};
    // A missing audio stream is not an error: the call succeeds and the record stays zero.
    ASSERT_EQ(one->GetAVIAdoInfo(&a), S_OK);
    EXPECT_EQ(a.dwChannels, 0u);
}

// Uncompressed RGB rows stored top down have a negative biHeight: the
// records give the picture's height (as a 32-bit unsigned copy -240 read
// 4294967056), the segment's default block keeps the signed value.
TEST(AviObject, TopDownRowsGiveThePicturesHeight) {
    for (const std::int32_t height : {-240, 240}) {
        SCOPED_TRACE(height);
        AviSpec s;
        // Four zero bytes in both codes mark uncompressed rows.
        s.video.handler = std::string(4, '\0');
        s.compression = std::string(4, '\0');
        s.strfHeight = height;
        Avi avi(WriteAvi(s));
        VTL_VdoInfo info{};
        ASSERT_EQ(avi->GetVdoInfo(&info, 0), S_OK);
        EXPECT_EQ(info.Width, 320u);
        EXPECT_EQ(info.Height, 240u);
        AVIVdoRecord v;
        ASSERT_EQ(avi->GetAVIVdoInfo(&v), S_OK);
        EXPECT_EQ(v.Height, 240u);
        VTL_AVISystemInfo sys{};
        ASSERT_EQ(avi->GetAVISystemInfo(&sys), S_OK);
        EXPECT_EQ(sys.dwHeight, 240u);
        EngRef<IEngMediaSeg> seg;
        // The segment interface is asked of the same object, so both views describe one file.
        ASSERT_EQ(EngQuery(avi->NonDelegatingIUnknown(), seg.Put()), S_OK);
        MediaFormat def;
        ASSERT_EQ(seg->GetSegType(&def, 0), S_OK);
        EXPECT_EQ(BitmapBlockView::Read(def).height, height);
    }
}

TEST(AviObject, TypeAndContainerKind) {
    AviSpec s;
    s.video.handler = "xvid";
    Avi avi(WriteAvi(s));
    // 99 is not an expected type, so the 0 checked later must have been written by the call.
    DWORD kind = 0, type = 99;
    AVIVdoRecord v;
    // Read before GetVdoType on purpose: that call changes the stored handler to upper case, as
    // the second read shows.
    ASSERT_EQ(avi->GetAVIVdoInfo(&v), S_OK);
    EXPECT_STREQ(v.fccHandler, "xvid");
    ASSERT_EQ(avi->GetContainerKind(&kind), S_OK);
    EXPECT_EQ(kind, 6u);
    // The handler is upper-cased in the record; XVID has no row.
    ASSERT_EQ(avi->GetVdoType(&type, 0), S_OK);
    // A code without a row is reported as type 0 together with S_OK, not as a failure.
    EXPECT_EQ(type, 0u);
    ASSERT_EQ(avi->GetAVIVdoInfo(&v), S_OK);
    EXPECT_STREQ(v.fccHandler, "XVID");
    s.video.handler = "divx";
    Avi divx(WriteAvi(s, "divx.avi"));
    ASSERT_EQ(divx->GetVdoType(&type, 0), S_OK);
    EXPECT_EQ(type, FourCCToVdoType(MakeFourCC("DIVX")));
    // Without this the check above would also pass if the lookup knew no DIVX and both sides were
    // 0.
    EXPECT_NE(type, 0u);

    // Not an AVI: kind 0 and E_FAIL from every getter, kept.
    const auto wav = WriteTemp(Builder().str("RIFF").le32(4).str("WAVE").build(), "a.avi");
    Avi other(wav);
    // The 9 shows that a failing call still writes the kind.
    kind = 9;
    EXPECT_EQ(other->GetContainerKind(&kind), E_FAIL);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(other->GetVdoType(&type, 0), E_FAIL);
    VTL_AVISystemInfo sys{};
    EXPECT_EQ(other->GetAVISystemInfo(&sys), E_FAIL);
    EXPECT_EQ(other->GetContainerKind(nullptr), E_POINTER);
}

// A committed AVI with its video stream header's handler or its
// BITMAPINFOHEADER's biCompression replaced (an empty code keeps it).
Bytes WithVideoCodes(Bytes b, const std::string& handler, const std::string& compression) {
    // Returns the position of the four characters, or b.size() if they do not occur. The bound
    // leaves room for the id and its size field.
    auto find = [&](const char* id, std::size_t from) {
        for (std::size_t i = from; i + 8 <= b.size(); ++i)
            if (std::memcmp(b.data() + i, id, 4) == 0) return i;
        return b.size();
    };
    std::size_t strh = find("strh", 0);
    // Steps through the stream headers until one has the type "vids", which stands right after the
    // 8-byte chunk header. The bound of 16 covers the type and the handler behind it.
    while (strh + 16 <= b.size() && std::memcmp(b.data() + strh + 8, "vids", 4) != 0)
        strh = find("strh", strh + 4);
    const std::size_t strf = find("strf", strh);
    EXPECT_LE(strf + 28, b.size());
    // Also catches a missing header: the search then gives b.size(), and the bytes are returned
    // unchanged after the failed check above.
    if (strf + 28 > b.size()) return b;
    // The handler is at 8 + 4 = 12 from the id, and biCompression at 8 + 16 = 24 from the "strf"
    // id. Both copies take four bytes, so a code that is not empty must have that many.
    if (!handler.empty()) std::memcpy(b.data() + strh + 12, handler.data(), 4);
    if (!compression.empty()) std::memcpy(b.data() + strf + 24, compression.data(), 4);
    return b;
}

// The type is the data's FOURCC when its four bytes are printable and,
// upper-cased, name a row; otherwise the handler's, as the record keeps it.
TEST(AviObject, TypeByTheDataFourCCWhenItHasARow) {
    const auto avi = testsupport::DataDir() / "video" / "avi";
    struct Row {
        const char* what;
        Bytes bytes;
        const char* handler;  // the record's, upper-cased
        DWORD type;
    };
    // Builds a generated file with differing codes, for the rows that need no committed file.
    auto made = [](const char* handler, const std::string& compression) {
        AviSpec s;
        s.video.handler = handler;
        s.compression = compression;
        return BuildAvi(s).bytes;
    };
    // The codes with zero bytes are built with an explicit length of 4, since a plain literal
    // would end at its first zero.
    const Row rows[] = {
        {"a CVID handler over DIV3 data",
         WithVideoCodes(testsupport::ReadFile(avi / "div3-pcm.avi"), "CVID", ""), "CVID", VTL_VDO_DIV3},
        {"a DIVX handler over DX50 data, which has no row",
         WithVideoCodes(testsupport::ReadFile(avi / "video-only.avi"), "", "DX50"), "DIVX", VTL_VDO_DIVX},
        {"cvid over IV41", made("cvid", "IV41"), "CVID", VTL_VDO_IV41},
        {"cvid over iv41, upper-cased as the handler is", made("cvid", "iv41"), "CVID", VTL_VDO_IV41},
        {"BI_RGB", made("cvid", std::string(4, '\0')), "CVID", VTL_VDO_CVID},
        {"BI_RLE8", made("cvid", std::string("\x01\0\0\0", 4)), "CVID", VTL_VDO_CVID},
        {"BI_RLE4", made("cvid", std::string("\x02\0\0\0", 4)), "CVID", VTL_VDO_CVID},
        {"BI_BITFIELDS", made("cvid", std::string("\x03\0\0\0", 4)), "CVID", VTL_VDO_CVID},
        {"a byte that is not printable", made("cvid", "DIV\x7F"), "CVID", VTL_VDO_CVID},
        {"a code of no row", made("cvid", "FMP4"), "CVID", VTL_VDO_CVID},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Avi a(WriteTemp(r.bytes, "codes.avi"));
        DWORD type = 0;
        ASSERT_EQ(a->GetVdoType(&type, 0), S_OK);
        EXPECT_EQ(type, r.type);
        AVIVdoRecord v;
        ASSERT_EQ(a->GetAVIVdoInfo(&v), S_OK);
        // The record holds the upper-cased handler even when the data's code decided the type.
        EXPECT_EQ(std::string(v.fccHandler, 4), r.handler);
    }
}

TEST(AviObject, SeekingTheIndex) {
    // 60 video chunks at 40 ms, key frames at the 1st, 26th and 51st.
    AviSpec s;
    Avi avi(WriteAvi(s));
    // The file is set but not yet parsed, and a seek does not parse it by itself.
    EXPECT_EQ(avi->SeekToTime(0), E_FAIL) << "no index before the parse";
    ASSERT_EQ(avi->LoadAVIInfo(), S_OK);
    // At 40 ms a frame, 1500 ms is 37.5 frames in and goes back to key frame 26, while 1600 ms is
    // 40 frames in and goes ahead to 51. At 2300 ms the seek itself succeeds, but no video entry
    // is left to find.
    const struct {
        std::uint32_t ms;
        int chunk;  // 1-based video chunk, 0 = none left
    } cases[] = {{0, 1}, {1500, 26}, {1600, 51}, {2200, 51}, {2300, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        ASSERT_EQ(avi->SeekToTime(c.ms), S_OK);
        if (c.chunk == 0) {
            // -2 says that the index has no further video entry, unlike the -1 of a file without
            // an index. The position then has no size either.
            EXPECT_EQ(avi->FindNextVideoEntry(), -2);
            EXPECT_EQ(avi->GetEntrySize(), -1);
            continue;
        }
        // 2 is the answer when a video entry was found; the position is then on it.
        ASSERT_EQ(avi->FindNextVideoEntry(), 2);
        EXPECT_EQ(ReadCurrent(avi.get()),
                  Bytes(static_cast<std::size_t>(c.chunk % 200 + 1), static_cast<std::uint8_t>(c.chunk)));
    }
    // Reading moves on by one; an audio entry reads nothing; the last entry
    // is read.
    ASSERT_EQ(avi->SeekToTime(0), S_OK);
    ASSERT_EQ(avi->FindNextVideoEntry(), 2);
    // The position counts index entries, audio included, not video frames.
    const std::size_t first = avi->IndexPosition();
    ReadCurrent(avi.get());
    EXPECT_EQ(avi->IndexPosition(), first + 1);
    AviSpec last;
    // Chunk 60 is made a key frame and the audio is left out, so the last index entry is a video
    // entry that a seek can reach.
    last.keyFrames = {1, 60};
    last.audio = false;
    Avi tail(WriteAvi(last, "tail.avi"));
    ASSERT_EQ(tail->LoadAVIInfo(), S_OK);
    ASSERT_EQ(tail->SeekToTime(2390), S_OK);
    ASSERT_EQ(tail->FindNextVideoEntry(), 2);
    // Position 59 of 60 entries: the end check must not cut off the last one.
    EXPECT_EQ(tail->IndexPosition(), tail->IndexEntryCount() - 1);
    // Chunk 60 has 60 % 200 + 1 = 61 bytes.
    EXPECT_EQ(ReadCurrent(tail.get()), Bytes(61, 60));
}

TEST(AviObject, OpenDmlOffsetsAreAbsolute) {
    // With an "indx" in the video stream list the idx1 offsets of video
    // chunks count from the file's start, without one from "movi".
    for (const bool opendml : {false, true}) {
        SCOPED_TRACE(opendml);
        AviSpec s;
        s.videoIndx = opendml;
        Avi avi(WriteAvi(s));
        ASSERT_EQ(avi->LoadAVIInfo(), S_OK);
        // The seek that reached chunk 26 above. Counting from the wrong base would read other
        // bytes than its 27 of value 26.
        ASSERT_EQ(avi->SeekToTime(1500), S_OK);
        ASSERT_EQ(avi->FindNextVideoEntry(), 2);
        EXPECT_EQ(ReadCurrent(avi.get()), Bytes(27, 26));
    }
}

TEST(AviObject, InterleavedDvTakesItsSizeFromTheRate) {
    for (const std::uint32_t rate : {25u, 30u}) {
        MainHeader h;
        // With no size in the main header, the 720 x 576 or 720 x 480 must come from the stream's
        // rate.
        h.width = h.height = 0;
        h.streams = 1;
        StreamHeader dv;
        dv.type = "iavs";
        dv.handler = "dvsd";
        dv.rate = rate;
        // A single list holds both sound and picture. The one chunk comes first in "movi", so its
        // index offset is 4.
        const Bytes file =
            Riff({List("hdrl", {Avih(h), List("strl", {Strh(dv), Chunk("strf", Bytes(32, 0))})}),
                  List("movi", {Chunk("00db", Bytes(8, 1))}), Idx1({{"00db", 0x10, 4, 8}})});
        Avi avi(WriteTemp(file, "dv.avi"));
        AVIVdoRecord v;
        ASSERT_EQ(avi->GetAVIVdoInfo(&v), S_OK);
        EXPECT_EQ(v.Width, 720u);
        EXPECT_EQ(v.Height, rate == 25 ? 576u : 480u);
        EXPECT_STREQ(v.fccHandler, "dvsd");
        EXPECT_EQ(v.nRate, rate);
        EXPECT_EQ(v.Duration, 0) << "no duration for interleaved DV";
    }
}

TEST(AviObject, WithoutAnIndex) {
    AviSpec s;
    s.idx1 = false;
    Avi avi(WriteAvi(s));
    VTL_VdoInfo info{};
    // The headers parse, so the failures below come from the missing index alone.
    ASSERT_EQ(avi->GetVdoInfo(&info, 0), S_OK);
    // -1 means no index at all.
    EXPECT_EQ(avi->FindNextVideoEntry(), -1);
    EXPECT_EQ(avi->SeekToTime(0), E_FAIL);
    EXPECT_EQ(avi->GetEntrySize(), -1);
    AVIChunkRead chunk;
    EXPECT_EQ(avi->ReadIndexedChunk(&chunk), E_FAIL);
}

TEST(AviObject, SegmentFormats) {
    AviSpec s;
    Avi avi(WriteAvi(s));
    EngRef<IEngMediaSeg> seg;
    ASSERT_EQ(EngQuery(avi->NonDelegatingIUnknown(), seg.Put()), S_OK);
    // The default: YUY2 at the stream's size and bit count, other fields 0.
    MediaFormat def;
    ASSERT_EQ(seg->GetSegType(&def, 0), S_OK);
    EXPECT_EQ(def.majortype, VTL_MF_IMG);
    EXPECT_EQ(def.subtype, VTL_SUBMF_YUY2);
    EXPECT_EQ(def.formattype, VTL_TYPEMF_BITMAP);
    ASSERT_EQ(def.cbFormat, 40u);
    const BitmapBlockView v = BitmapBlockView::Read(def);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_EQ(v.bitCount, 24);
    EXPECT_EQ(def.pbFormat[0], 0) << "biSize is 0 too";
    // The segment offers one format, at position 0.
    EXPECT_EQ(seg->GetSegType(&def, 1), E_FAIL);
    EXPECT_EQ(seg->GetSegType(nullptr, 0), E_POINTER);

    MediaFormat shortBlock = def;
    // One byte short of the 40-byte bitmap header, the smallest step that must be refused.
    shortBlock.SetFormat(def.pbFormat, 39);
    EXPECT_EQ(seg->SetSegType(shortBlock), E_FAIL);
    MediaFormat imc = def;
    imc.SetSubtype(VTL_SUBMF_IMC2);
    EXPECT_EQ(seg->SetSegType(imc), E_FAIL);
    MediaFormat rgb = def;
    rgb.SetSubtype(VTL_SUBMF_RGB32);
    EXPECT_EQ(seg->SetSegType(rgb), S_OK);
    // No block at all is accepted, unlike one that is too short, and it is stored as given.
    MediaFormat none;
    none.SetType(VTL_MF_IMG);
    none.SetSubtype(VTL_SUBMF_RGB24);
    none.SetFormatType(VTL_TYPEMF_BITMAP);
    EXPECT_EQ(seg->SetSegType(none), S_OK);
    MediaFormat got;
    ASSERT_EQ(seg->GetSegType(&got, 0), S_OK);
    EXPECT_EQ(got.subtype, VTL_SUBMF_RGB24);
    EXPECT_EQ(got.cbFormat, 0u);

    // Time stamps are stored as given.
    ASSERT_EQ(seg->SetSegTS(15000000, 7), S_OK);
    LONGLONG ts = 0, tl = 0;
    ASSERT_EQ(seg->GetSegTS(&ts, &tl), S_OK);
    EXPECT_EQ(ts, 15000000);
    EXPECT_EQ(tl, 7);
    EXPECT_EQ(seg->GetSegTS(nullptr, &tl), E_POINTER);
    // A record without a buffer cannot be stored.
    VTL_MEDIA_OUTPUT_DATA_BUFFER empty{};
    EXPECT_EQ(seg->SetSegData(empty), E_POINTER);

    // Chunks that hold no MPEG-4 stream, and another codec: E_FAIL with the
    // record untouched (pictures: avi_frames_test.cpp).
    for (const char* handler : {"XVID", "xvid", "MP42"}) {
        AviSpec c;
        c.video.handler = handler;
        // Handler and compression agree, so the codec is the same by either code.
        c.compression = handler;
        Avi clip(WriteAvi(c, std::string(handler) + ".avi"));
        EngRef<IEngMediaSeg> cseg;
        ASSERT_EQ(EngQuery(clip->NonDelegatingIUnknown(), cseg.Put()), S_OK);
        ASSERT_EQ(cseg->SetSegType(rgb), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
        // A mark that has to survive the failed call.
        data.dwStatus = 5;
        EXPECT_EQ(cseg->GetSegData(&data), E_FAIL) << handler;
        EXPECT_EQ(data.pBuffer, nullptr);
        EXPECT_EQ(data.dwStatus, 5u);
    }
}

TEST(AviObject, ANewPathClosesTheOldFileAndReadsAnew) {
    // Counts the open descriptors of the process through Linux's /proc. The directory scan holds
    // one itself, but it does so in each count, so differences stay right.
    const auto fds = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    AviSpec a;
    AviSpec b;
    b.avih.width = 176;
    b.avih.height = 144;
    const auto first = WriteAvi(a, "first.avi");
    const auto second = WriteAvi(b, "second.avi");
    Avi avi(first);
    // Taken after the path is set and before the first getter: the expected rise of one shows that
    // the file is opened by the parse, not by SetSrcLoc.
    const std::size_t before = fds();
    VTL_VdoInfo info{};
    ASSERT_EQ(avi->GetVdoInfo(&info, 0), S_OK);
    EXPECT_EQ(info.Width, 320u);
    EXPECT_EQ(fds(), before + 1) << "the file stays open after the parse";
    ASSERT_EQ(avi->SetSrcLoc(second.string().c_str()), S_OK);
    EXPECT_EQ(fds(), before) << "a new path closes the file";
    ASSERT_EQ(avi->GetVdoInfo(&info, 0), S_OK);
    // The new width shows that records kept from the first file were dropped.
    EXPECT_EQ(info.Width, 176u);
    AVIVdoRecord v;
    ASSERT_EQ(avi->GetAVIVdoInfo(&v), S_OK);
    EXPECT_EQ(v.Height, 144u);
}

TEST(AviObject, HostileSizesEndTheWalk) {
    AviSpec s;
    const Built good = BuildAvi(s);
    // Finds the first place where the four bytes occur, or b.size() when there is none.
    const auto find = [&](const Bytes& b, const char* id) {
        for (std::size_t i = 0; i + 4 <= b.size(); ++i)
            if (std::memcmp(b.data() + i, id, 4) == 0) return i;
        return b.size();
    };
    // Writes the value low byte first, as RIFF stores numbers.
    const auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        const char* id;
        // A chunk's size is 4 after its id, but a list's is 4 before its type, because "LIST" and
        // the size precede it. The stream count is at 8 + 24: the chunk header, then six words.
        std::ptrdiff_t fieldOffset;  // from the id
        std::uint32_t value;
        // Damage to the index or the "movi" size still leaves readable headers; damage to the
        // headers themselves makes the getter fail.
        bool parses;
    };
    const Case cases[] = {
        {"idx1 near 2^32", "idx1", 4, 0xFFFFFFF0, true},
        {"idx1 of 2^31", "idx1", 4, 0x80000000, true},
        {"movi of 2^31 or more", "movi", -4, 0x80000000, true},
        {"hdrl of 2^31 or more", "hdrl", -4, 0xFFFFFFFF, false},
        {"avih with no streams", "avih", 8 + 24, 0, false},
        {"strf of 2^31 or more", "strf", 4, 0x90000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good bytes, so the damage does not add up.
        Bytes bad = good.bytes;
        put32(bad, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(find(bad, c.id)) + c.fieldOffset),
              c.value);
        Avi avi(WriteTemp(bad, "hostile.avi"));
        VTL_VdoInfo info{};
        EXPECT_EQ(SUCCEEDED(avi->GetVdoInfo(&info, 0)), c.parses);
        // The result is ignored: after damage a seek may fail or succeed, and what matters is that
        // the walk and the read come to an end.
        avi->SeekToTime(1000);
        if (avi->FindNextVideoEntry() == 2) ReadCurrent(avi.get());
    }
    // An OpenDML index claiming 2^32 - 1 entries holds what its chunk does.
    Bytes indx = BuildAvi([] {
                     AviSpec o;
                     o.videoIndx = true;
                     return o;
                 }())
                     .bytes;
    // 12 from the id is the claimed entry count: 8 bytes of chunk header and 4 into the data. The
    // chunk still holds two entries.
    put32(indx, find(indx, "indx") + 12, 0xFFFFFFFF);
    Avi opendml(WriteTemp(indx, "indx.avi"));
    VTL_VdoInfo info{};
    EXPECT_EQ(opendml->GetVdoInfo(&info, 0), S_OK);
    // A chunk longer than the record reads no more than the record holds.
    Avi avi(WriteAvi(s));
    ASSERT_EQ(avi->LoadAVIInfo(), S_OK);
    ASSERT_EQ(avi->SeekToTime(1500), S_OK);
    ASSERT_EQ(avi->FindNextVideoEntry(), 2);
    // The chunk has 27 bytes and the capacity is 3, so the call succeeds with length 0. The fourth
    // byte lies outside the capacity and keeps its 0xEE if nothing is written past the end.
    Bytes small(4, 0xEE);
    AVIChunkRead chunk;
    chunk.data = small.data();
    chunk.capacity = 3;
    ASSERT_EQ(avi->ReadIndexedChunk(&chunk), S_OK);
    EXPECT_EQ(chunk.length, 0);
    EXPECT_EQ(small[3], 0xEE);
}

TEST(AviObject, TruncatedAndDamagedCopies) {
    AviSpec s;
    // Eight small chunks keep the file short, so that many cuts and rounds stay quick; with fewer
    // than ten, no audio chunk is added.
    s.keyFrames = {1, 5};
    s.videoChunks = 8;
    const Bytes good = BuildAvi(s).bytes;
    // Cuts the file at each seventh length, beginning with an empty file. Statuses are not
    // checked, since a cut may fall before or after the headers; the calls just have to return.
    for (std::size_t n = 0; n <= good.size(); n += 7) {
        Avi avi(WriteTemp(Bytes(good.begin(), good.begin() + static_cast<long>(n)), "cut.avi"));
        DWORD kind = 0;
        avi->GetContainerKind(&kind);
        VTL_AVISystemInfo sys{};
        avi->GetAVISystemInfo(&sys);
        // A read is tried only after a seek and a search that both succeeded.
        if (SUCCEEDED(avi->SeekToTime(100)) && avi->FindNextVideoEntry() == 2) ReadCurrent(avi.get());
    }
    // The fixed seed makes the 300 rounds the same on each run, so a failing round can be
    // repeated.
    std::uint32_t seed = 7;
    for (int round = 0; round < 300; ++round) {
        Bytes bad = good;
        for (int k = 0; k < 4; ++k) {
            // A linear congruential step; the unsigned product wraps modulo 2^32, which the
            // language defines.
            seed = seed * 1103515245 + 12345;
            // The position comes from the bits above the lowest eight and the new value from the
            // top byte. Up to four bytes change in a round, fewer if a position repeats or the
            // value is already there.
            bad[(seed >> 8) % bad.size()] = static_cast<std::uint8_t>(seed >> 24);
        }
        Avi avi(WriteTemp(bad, "bad.avi"));
        AVIVdoRecord v;
        avi->GetAVIVdoInfo(&v);
        DWORD type = 0;
        // Runs on whatever codes the damage left, so the type is not checked.
        avi->GetVdoType(&type, 0);
        if (SUCCEEDED(avi->SeekToTime(200)) && avi->FindNextVideoEntry() == 2) ReadCurrent(avi.get());
    }
}
