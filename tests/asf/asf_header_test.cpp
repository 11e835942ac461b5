// The reader's open, header objects and information getters over generated
// headers: the rules and edge cases of the context, the structuring
// objects and the descriptive, encryption and index objects.
#include <gtest/gtest.h>

#include <cstring>

#include "asf_builder.h"

namespace {

using namespace asftest;

// A file of just a header (no data object), opened.
struct Opened {
    // The members are initialised in declaration order, so the reader exists before Open() runs on
    // it. A failed open does not throw here; a test has to check status before it looks into the
    // reader's records.
    explicit Opened(const Bytes& header) : reader(header), status(reader.Open()) {}
    ReaderOn reader;
    AsfStatus status;
};

// Each case builds a whole header in memory and checks just the status of its open. The pairs
// differ by one object, so the status can be put down to that object.
TEST(AsfOpen, NeedsFilePropertiesAndHeaderExtensionOnce) {
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)})), ASF_OK);
    // Without the extension, and with a second file properties object.
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1)})), ASF_HEADER_REFUSED);
    // No stream properties object is present here, and the header still opens: the two required
    // objects are enough.
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), HeaderExtension()})), ASF_OK);
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), FileProperties({}), HeaderExtension()})),
              ASF_HEADER_REFUSED);
    // The mirror case of the missing extension: here the extension is there and the file
    // properties are not.
    EXPECT_EQ(OpenStatus(HeaderObject({HeaderExtension()})), ASF_HEADER_REFUSED);
    // Two stream properties objects are two streams; a second object of
    // any once-only kind refuses the header.
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1), VideoStream(2)})), ASF_OK);
    // The same object is passed once and then twice, so the refusal comes from the repetition and
    // not from anything inside the object.
    const Bytes cd = ContentDescription({"t", "a", "c", "d", "r"});
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {cd})), ASF_OK);
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {cd, cd})), ASF_HEADER_REFUSED);
    const Bytes codecs = CodecList({{1, "v", "", {}}});
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {codecs, codecs})), ASF_HEADER_REFUSED);
}

TEST(AsfOpen, RefusesWhatIsNoHeaderObject) {
    // The header object starts with a 16-byte GUID, an 8-byte little-endian size at 16, a 4-byte
    // object count at 24 and the reserved bytes 28 and 29. Every case changes one byte of a good
    // header. Offset 20 is the fifth byte of the size, so a 1 there adds 2^32.
    Bytes h = MinimalHeader({AudioStream(1)});
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        AsfStatus want;
    } cases[] = {
        {"GUID", 3, 0x00, ASF_HEADER_REFUSED},
        {"reserved 1", 28, 0, ASF_HEADER_REFUSED},
        {"reserved 2", 29, 1, ASF_HEADER_REFUSED},
        // A size beyond 4 GiB.
        {"size", 20, 1, ASF_HEADER_REFUSED},
        // One byte more than the objects hold: they end before the header.
        {"size low", 16, static_cast<std::uint8_t>(h[16] + 1), ASF_HEADER_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = h;
        b[c.at] = c.value;
        // Without this padding, the case whose size is one too large could fail for want of bytes.
        // With it, the bytes can be read, and the refusal has to come from comparing the objects'
        // end with the stated size.
        b.resize(b.size() + 64);  // bytes after the header to read into
        EXPECT_EQ(OpenStatus(b), c.want);
    }
    // The header object's fixed part is 30 bytes, so 29 is one short. Too few bytes give a short
    // read, which is kept apart from the refusal given to bytes that are present but wrong.
    EXPECT_EQ(OpenStatus(Bytes(h.begin(), h.begin() + 29)), ASF_SHORT_READ);
    EXPECT_EQ(OpenStatus({}), ASF_SHORT_READ);
}

TEST(AsfOpen, ObjectSizesOutsideTheHeaderAreRefused) {
    const Bytes good = MinimalHeader({AudioStream(1)});
    // The audio stream object starts after the header object's 30 bytes
    // and the 104-byte file properties.
    const std::size_t at = 30 + 104 + 16;
    // 0 and 23 are below the 24 bytes of an object's own GUID and size. The whole header's length
    // is too much for an object that starts at byte 134. The last two are the largest 32-bit and
    // 64-bit values, where adding the size to a position could wrap round and look small.
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{23}, std::uint64_t{good.size()},
                               std::uint64_t{0xFFFFFFFFull}, ~std::uint64_t{0}}) {
        SCOPED_TRACE(size);
        Bytes b = good;
        // Writes the size as eight little-endian bytes, lowest first, over the field that follows
        // the object's 16-byte GUID.
        for (int i = 0; i < 8; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        EXPECT_EQ(OpenStatus(b), ASF_HEADER_REFUSED);
    }
}

TEST(AsfOpen, LevelOutOfRangeLeavesTheReaderAsItWas) {
    // Stream number 5 serves as a marker: finding it again after the failed opens shows that the
    // first open's records are still there.
    ReaderOn r(MinimalHeader({AudioStream(5)}));
    ASSERT_EQ(r.Open(), ASF_OK);
    // Both values lie just outside what is accepted: the open further down takes 4, and -1 is what
    // the first open stored.
    for (std::int32_t level : {5, -2}) {
        EXPECT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, level, 1), ASF_BAD_ARGUMENT);
        // The bad level has to be found before any state is reset; otherwise the failed call would
        // leave a reader that is no longer parsed.
        EXPECT_EQ(r->headerParsed, 1u);
        EXPECT_EQ(r->postProcessing, -1);
        std::uint32_t count = 0;
        const AsfStreamEntry* list = nullptr;
        ASSERT_EQ(asf_get_stream_list(r.get(), &count, &list), ASF_OK);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(list[0].streamNumber, 5);
    }
    // A second open starts afresh.
    EXPECT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, 4, 0), ASF_OK);
    EXPECT_EQ(r->postProcessing, 4);
    // One audio stream and not two: the second open replaces the first one's records and does not
    // add to them.
    EXPECT_EQ(r->audioCount, 1);
}

// Covers the three forms of a bad handle, namely a null pointer to the handle, a handle that is
// itself null, and a reader whose magic is wrong, as well as a good reader that has not been
// opened yet.
TEST(AsfOpen, HandlesAndUnparsedReadersGiveFour) {
    EXPECT_EQ(asf_open(nullptr, 14, 0, -1, 1), ASF_BAD_ARGUMENT);
    AsfReader* none = nullptr;
    EXPECT_EQ(asf_open(&none, 14, 0, -1, 1), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_close(&none), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_close(nullptr), ASF_BAD_ARGUMENT);

    ReaderOn r(MinimalHeader({AudioStream(1)}));
    std::uint32_t count = 7;
    // Count and list start with values that are neither 0 nor null, so the checks below prove that
    // the failing call clears its outputs. The odd pointer is never followed.
    const AsfStreamEntry* list = reinterpret_cast<const AsfStreamEntry*>(&count);
    EXPECT_EQ(asf_get_stream_list(r.get(), &count, &list), ASF_BAD_ARGUMENT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    AsfFileProperties p{};
    EXPECT_EQ(asf_get_file_properties(r.get(), &p), ASF_BAD_ARGUMENT);
    std::uint32_t kind = 0;
    // Before the open, even a stream number that the file does hold is a bad argument. After it,
    // the same call succeeds, and a number that is not in the file gets a status of its own.
    EXPECT_EQ(asf_find_stream_kind(r.get(), 1, &kind), ASF_BAD_ARGUMENT);
    ASSERT_EQ(r.Open(), ASF_OK);
    EXPECT_EQ(asf_find_stream_kind(r.get(), 1, &kind), ASF_OK);
    EXPECT_EQ(kind, kAsfKindAudio);
    EXPECT_EQ(asf_find_stream_kind(r.get(), 2, &kind), ASF_UNKNOWN_STREAM);
    // A wrong magic is a wrong handle.
    r->magic = 0;
    EXPECT_EQ(asf_get_file_properties(r.get(), &p), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_set_video_output_format(r.get(), 0), ASF_BAD_ARGUMENT);
    // Put back before r goes out of scope, because a reader with a wrong magic is not accepted as
    // a handle.
    r->magic = kAsfMagic;
}

TEST(AsfHeader, FilePropertiesInMilliseconds) {
    // The durations are in units of 100 ns and the preroll is already in milliseconds. 25000000 /
    // 10000 = 2500, while 3100 comes back unchanged.
    FileProps p;
    p.playDuration = 10000000;  // 1 s
    p.sendDuration = 25000000;
    p.preroll = 3100;
    p.packetSize = 3200;
    p.packetCount = 7;
    Opened o(MinimalHeader({AudioStream(1)}, p));
    ASSERT_EQ(o.status, ASF_OK);
    AsfFileProperties got{};
    ASSERT_EQ(asf_get_file_properties(o.reader.get(), &got), ASF_OK);
    EXPECT_EQ(got.playDuration, 1000u);
    EXPECT_EQ(got.sendDuration, 2500u);
    EXPECT_EQ(got.preroll, 3100u);
    EXPECT_EQ(got.packetSize, 3200u);
    // The data object follows the header directly, and its own heading takes 50 bytes, so the
    // first packet starts 50 bytes after the header's end.
    const std::uint64_t first = o.reader->headerSize + 50;
    EXPECT_EQ(got.firstPacketOffset, first);
    // The offset of the last packet's start, not of its end: with 7 packets it lies 6 x 3200 =
    // 19200 bytes after the first.
    EXPECT_EQ(o.reader->lastPacketOffset, first + 6 * 3200);
    EXPECT_EQ(o.reader->currentPacketOffset, first);
    EXPECT_EQ(o.reader->packetLoopState, 3u);
    // The high word counts 2^32 x 100 ns.
    EXPECT_EQ(asf_time_to_ms(0, 1), 429496u);
    // The low word comes first. 2 x 2^32 + 10000 = 8589944592, and divided by 10000 that is
    // 858994.46, cut to 858994. Without the low word the result would be 858993, so this case
    // shows that both words count.
    EXPECT_EQ(asf_time_to_ms(10000, 2), 858994u);
}

TEST(AsfHeader, BitrateTableFixesOrOverwritesTheStreamCount) {
    // One entry for a file of two streams, so the table's count and the number of stream records
    // differ and it is visible which of the two a result comes from.
    const Bytes table = BitrateProperties({{1, 300000}});
    // Before the streams it fixes the count at its own; after them it
    // overwrites theirs. The list is still counted by the records.
    for (bool before : {true, false}) {
        SCOPED_TRACE(before);
        std::vector<Bytes> objects = {FileProperties({})};
        if (before) objects.push_back(table);
        objects.push_back(AudioStream(1));
        objects.push_back(VideoStream(2));
        if (!before) objects.push_back(table);
        objects.push_back(HeaderExtension());
        Opened o(HeaderObject(objects));
        ASSERT_EQ(o.status, ASF_OK);
        // This total can differ from the number of records, so code that walks the streams cannot
        // take it as the bound of a loop.
        EXPECT_EQ(o.reader->totalStreams, 1);
        std::uint32_t count = 0;
        const AsfStreamEntry* list = nullptr;
        ASSERT_EQ(asf_get_stream_list(o.reader.get(), &count, &list), ASF_OK);
        EXPECT_EQ(count, 2u);
    }
    // A table of more than 127 entries, or one that does not fit its object.
    Bytes big = BitrateProperties({{1, 1}});
    // Byte 24 is the low byte of the entry count, right after the object's 24-byte heading. 128 is
    // over the limit; 2 is within it, but the object has bytes for one entry.
    big[24] = 128;
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {big})), ASF_SHORT_READ);
    big[24] = 2;
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {big})), ASF_SHORT_READ);
}

TEST(AsfHeader, BitRatesComeFromTheTableOrTheFormula) {
    Wave w;
    w.avgBytes = 4000;  // 32000 bit/s
    FileProps p;
    // With no table the video rate follows from this maximum: 500000 - 32000 = 468000, and 468000
    // x 9 / 10 = 421200.
    p.maxBitrate = 500000;
    // The audio (1) and video (2) rates of a header with these objects.
    auto rates = [&](const std::vector<Bytes>& more) {
        // The lambda takes p by reference, so the later change of maxBitrate reaches the headers
        // built after it. Its checks are EXPECT and not ASSERT, because a gtest ASSERT returns
        // without a value and cannot stand in a function that returns one.
        Opened o(MinimalHeader({AudioStream(1, w), VideoStream(2)}, p, more));
        EXPECT_EQ(o.status, ASF_OK);
        AsfAudioStreamInfo a{};
        AsfVideoStreamInfo v{};
        EXPECT_EQ(asf_get_audio_stream_info(o.reader.get(), 1, &a), ASF_OK);
        EXPECT_EQ(asf_get_video_stream_info(o.reader.get(), 2, &v), ASF_OK);
        return std::make_pair(a.bitRate, v.bitRate);
    };
    // No table: audio bytes x 8; video (max - first audio) x 9 / 10.
    EXPECT_EQ(rates({}), std::make_pair(32000u, (500000u - 32000u) * 9 / 10));
    // The table's entries for both, overhead included.
    EXPECT_EQ(rates({BitrateProperties({{1, 34995}, {2, 253711}})}), std::make_pair(34995u, 253711u));
    // Numbers absent from the table: audio falls back, video reads 0.
    EXPECT_EQ(rates({BitrateProperties({{5, 1}, {6, 2}})}), std::make_pair(32000u, 0u));
    // A maximum below the audio rate gives 0, not a wrapped figure.
    p.maxBitrate = 1000;
    // The rates are unsigned: 1000 - 32000 would wrap to a figure above four thousand million, so
    // the subtraction has to be guarded.
    EXPECT_EQ(rates({}).second, 0u);
}

TEST(AsfHeader, AudioRecordsAndTheirLimits) {
    // Tag 0x0160 gives WMA version 1. Its samples per block and encoder options stand after the
    // plain wave format, and the checks below show that they are read from there.
    Wave w;
    w.tag = 0x0160;
    w.channels = 1;
    w.rate = 22050;
    w.samplesPerBlock = 512;
    w.options = 0x0F;
    Opened o(MinimalHeader({AudioStream(3, w)}));
    ASSERT_EQ(o.status, ASF_OK);
    // A reference into the reader's own record, valid as long as o lives and is not opened again.
    const AsfAudioStream& s = *o.reader->audio[0];
    EXPECT_EQ(s.wmaVersion, 1);
    EXPECT_EQ(s.samplesPerBlock, 512u);
    EXPECT_EQ(s.encoderOptions, 0x0F);
    // With one channel the mask is 4, the front centre speaker in the Windows channel mask.
    EXPECT_EQ(s.channelMask, 4u);
    EXPECT_EQ(s.decodable, 1u);
    EXPECT_EQ(s.decoderState, 4u);
    // 16 / 8 x 1 channel x 512 x (spread 2973 / block 2973).
    EXPECT_EQ(s.outputBytesPerSpreadUnit, 1024u);
    AsfAudioStreamInfo a{};
    // Stream 3 exists and 4 does not. The getter reports that with a status, and the caller's
    // structure reads zero.
    EXPECT_EQ(asf_get_audio_stream_info(o.reader.get(), 4, &a), ASF_NO_SUCH_STREAM);
    EXPECT_EQ(a.formatTag, 0);

    // A block align of 0 divides nothing: the stream is not decodable.
    w.blockAlign = 0;
    Opened zero(MinimalHeader({AudioStream(1, w)}));
    ASSERT_EQ(zero.status, ASF_OK);
    // A zero block align does not refuse the header: the open succeeds and the record exists, so a
    // caller has to look at decodable before it uses the stream.
    EXPECT_EQ(zero.reader->audio[0]->decodable, 0u);
    EXPECT_EQ(zero.reader->audio[0]->outputBytesPerSpreadUnit, 0u);

    // WMA formats too short for their tag, an unknown error correction, a
    // span over 1, and a format over 512 bytes.
    Bytes shortWma = WaveFormat(w);
    // A WMA tag needs fields past the 18 bytes of a plain WAVEFORMATEX, and 21 bytes break off
    // inside them. The PCM format at the end of this test is shorter still and is accepted, so the
    // minimum depends on the tag.
    shortWma.resize(21);
    const Bytes spread = AudioSpread(1, 100);
    EXPECT_EQ(OpenStatus(MinimalHeader(
                  {StreamProperties(asfguid::kAudioMedia, asfguid::kAudioSpread, 1, shortWma, spread)})),
              ASF_READ_FAILED);
    // The same error correction GUID is accepted for the PCM stream below, which has no error
    // correction data.
    EXPECT_EQ(OpenStatus(MinimalHeader({StreamProperties(asfguid::kAudioMedia, asfguid::kNoErrorCorrection, 1,
                                                         WaveFormat({}), spread)})),
              ASF_READ_FAILED);
    EXPECT_EQ(OpenStatus(MinimalHeader({StreamProperties(asfguid::kAudioMedia, asfguid::kAudioSpread, 1,
                                                         WaveFormat({}), AudioSpread(2, 100))})),
              ASF_READ_FAILED);
    // The status differs from the cases above: 600 bytes are more than the 512 that one source
    // request can give, so this ends as a short read and not as a refused format.
    Bytes longFormat = WaveFormat({});
    longFormat.resize(600);
    EXPECT_EQ(OpenStatus(MinimalHeader(
                  {StreamProperties(asfguid::kAudioMedia, asfguid::kAudioSpread, 1, longFormat, spread)})),
              ASF_SHORT_READ);
    // A PCM format of 4 bytes reads as zeros beyond them.
    Opened tiny(MinimalHeader({StreamProperties(asfguid::kAudioMedia, asfguid::kNoErrorCorrection, 1,
                                                Builder().le16(1).le16(2).build(), {})}));
    ASSERT_EQ(tiny.status, ASF_OK);
    EXPECT_EQ(tiny.reader->audio[0]->channels, 2);
    // The sample rate stands past the four bytes given, so it reads 0 and not whatever lay in
    // memory there.
    EXPECT_EQ(tiny.reader->audio[0]->samplesPerSecond, 0u);
}

TEST(AsfHeader, VideoRecordsKeepTheirCodecData) {
    // Codec data is what follows the 40-byte bitmap header. The names below give that header's
    // length together with the data: 40 with none, 44 with four bytes.
    Picture p;
    p.codecData = {};
    Opened forty(MinimalHeader({VideoStream(1, p)}));
    ASSERT_EQ(forty.status, ASF_OK);
    EXPECT_TRUE(forty.reader->video[0]->codecData.empty());
    p.codecData = {0x4E, 0x39, 0x0A, 0x01};
    Opened fortyFour(MinimalHeader({VideoStream(1, p)}));
    ASSERT_EQ(fortyFour.status, ASF_OK);
    EXPECT_EQ(fortyFour.reader->video[0]->codecData, p.codecData);
    // Cut at 2576 bytes, and at the end of the part whatever size it states.
    p.codecData.assign(3000, 0x55);
    Opened big(MinimalHeader({VideoStream(1, p)}));
    ASSERT_EQ(big.status, ASF_OK);
    // A longer block is shortened and the open still succeeds, so the stored data may be
    // incomplete and its size is not proof of what the file held.
    EXPECT_EQ(big.reader->video[0]->codecData.size(), kAsfMaxCodecData);
    p.codecData.assign(10, 0x66);
    // The part claims 4000 bytes and has 10 bytes of codec data. The bytes present decide, so the
    // stated size cannot lead a read past the part.
    p.formatDataSize = 4000;
    Opened claims(MinimalHeader({VideoStream(1, p)}));
    ASSERT_EQ(claims.status, ASF_OK);
    EXPECT_EQ(claims.reader->video[0]->codecData.size(), 10u);

    // Other error corrections, reserved flags and short parts are refused;
    // an empty part makes no record.
    Picture bad;
    bad.reservedFlags = 0;
    EXPECT_EQ(OpenStatus(MinimalHeader({VideoStream(1, bad)})), ASF_READ_FAILED);
    EXPECT_EQ(OpenStatus(MinimalHeader({StreamProperties(asfguid::kVideoMedia, asfguid::kAudioSpread, 1,
                                                         VideoTypeSpecific({}), {})})),
              ASF_READ_FAILED);
    Bytes part = VideoTypeSpecific({});
    // The part's fixed fields take 11 bytes and the bitmap header 40, together 51; 50 is the
    // longest part that is still too short.
    part.resize(50);
    EXPECT_EQ(OpenStatus(MinimalHeader(
                  {StreamProperties(asfguid::kVideoMedia, asfguid::kNoErrorCorrection, 1, part, {})})),
              ASF_READ_FAILED);
    Opened empty(
        MinimalHeader({StreamProperties(asfguid::kVideoMedia, asfguid::kNoErrorCorrection, 1, {}, {})}));
    ASSERT_EQ(empty.status, ASF_OK);
    // An empty part is not an error, so a header can hold a video stream properties object and
    // still leave the video table empty.
    EXPECT_EQ(empty.reader->videoCount, 0);
}

TEST(AsfHeader, StreamTablesHold127OfEachKind) {
    // 127 audio and 127 other streams are read; one more of a kind refuses
    // the header rather than write past its table.
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        // All the streams of a round are of one kind, so the limit that is met is that kind's own
        // and not a total over the three tables.
        std::vector<Bytes> streams;
        for (int i = 0; i < 128; ++i) {
            // Keeps the numbers within 1 to 127. The 128th stream, at i = 127, gets 127 % 127 + 1
            // = 1 again, so the first 127 numbers are all different and the header without the
            // last stream is an ordinary one.
            const auto n = static_cast<std::uint16_t>(i % 127 + 1);
            streams.push_back(kind == 0 ? AudioStream(n) : kind == 1 ? VideoStream(n) : OtherStream(n));
        }
        // The last stream is taken off for the accepted header and put back for the refused one,
        // so the two differ by exactly one stream.
        const Bytes last = streams.back();
        streams.pop_back();
        EXPECT_EQ(OpenStatus(MinimalHeader(streams)), ASF_OK);
        streams.push_back(last);
        EXPECT_EQ(OpenStatus(MinimalHeader(streams)), ASF_HEADER_REFUSED);
    }
}

TEST(AsfHeader, StreamListPutsAudioThenVideoThenOther) {
    // The kinds are mixed in the file on purpose, so an order taken from the file would not match
    // the expected one.
    Opened o(MinimalHeader({VideoStream(1), OtherStream(2), AudioStream(3), VideoStream(4), AudioStream(5)}));
    ASSERT_EQ(o.status, ASF_OK);
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    ASSERT_EQ(asf_get_stream_list(o.reader.get(), &count, &list), ASF_OK);
    // Pairs of stream number and kind, with 0 for audio, 1 for video and 2 for other. Within a
    // kind the file's order stays: 3 before 5, and 1 before 4.
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> want = {
        {3, 0}, {5, 0}, {1, 1}, {4, 1}, {2, 2}};
    ASSERT_EQ(count, want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].streamNumber, want[i].first);
        EXPECT_EQ(list[i].kind, want[i].second);
    }
}

TEST(AsfOutputFormat, TableAndPalette) {
    Picture p;
    p.fourcc = "WMV2";
    p.width = 170;
    p.height = 10;
    Opened o(MinimalHeader({VideoStream(1, p)}));
    ASSERT_EQ(o.status, ASF_OK);
    AsfVideoStreamInfo v{};
    // This reference sees each new format as soon as it is set. The structure v is filled by the
    // getter and has to be fetched again after a change.
    const AsfVideoStream& s = *o.reader->video[0];

    // 8-bit output on WMV2: the default palette.
    ASSERT_EQ(asf_set_video_output_format(o.reader.get(), kAsfOutputPalette8), ASF_OK);
    ASSERT_EQ(asf_get_video_stream_info(o.reader.get(), 1, &v), ASF_OK);
    EXPECT_EQ(v.outputBitCount, 8);
    EXPECT_EQ(v.outputCompression, 0u);
    const std::uint8_t b1[3] = {0, 0, 128};      // entry 1: red 128, as blue, green, red
    const std::uint8_t b9[3] = {240, 202, 166};  // entry 9
    // Just the three colour bytes of an entry are compared.
    EXPECT_EQ(std::memcmp(v.palette[1], b1, 3), 0);
    EXPECT_EQ(std::memcmp(v.palette[9], b9, 3), 0);
    // Cube entry 10 + 36 b + 6 g + r for b = 1, g = 2, r = 3.
    const std::uint8_t cube[3] = {51, 102, 153};
    // Each colour level is a step of 51. Entry 10 + 36 + 12 + 3 = 61 therefore has blue 1 x 51,
    // green 2 x 51 and red 3 x 51, which is 51, 102 and 153.
    EXPECT_EQ(std::memcmp(v.palette[10 + 36 + 12 + 3], cube, 3), 0);
    // Entries 10 and 225 are the cube's two corners, with all levels 0 and all levels 5. By steps
    // of 51 they would be 0 and 255, but the palette has 1 and 254 there, so the step rule does
    // not hold for them. From 226 on the entries are black.
    const std::uint8_t low[3] = {1, 1, 1}, high[3] = {254, 254, 254}, black[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(v.palette[10], low, 3), 0);
    EXPECT_EQ(std::memcmp(v.palette[225], high, 3), 0);
    EXPECT_EQ(std::memcmp(v.palette[226], black, 3), 0);
    EXPECT_EQ(std::memcmp(v.palette[255], black, 3), 0);

    // YUY2: no palette; 16 bits; 170 x 10 x 2 bytes.
    ASSERT_EQ(asf_set_video_output_format(o.reader.get(), kAsfOutputYUY2), ASF_OK);
    ASSERT_EQ(asf_get_video_stream_info(o.reader.get(), 1, &v), ASF_OK);
    const AsfVideoStreamInfo zero{};
    // The palette of the 8-bit format set before must not linger, so the whole table is compared
    // with zeros.
    EXPECT_EQ(std::memcmp(v.palette, zero.palette, sizeof(v.palette)), 0);
    EXPECT_EQ(v.outputCompression, Fourcc("YUY2"));
    EXPECT_EQ(s.outputFrameSize, 170u * 10 * 2);
    EXPECT_EQ(s.decodable, 1u);
    ASSERT_EQ(asf_set_video_output_format(o.reader.get(), kAsfOutputI420), ASF_OK);
    EXPECT_EQ(s.outputSignificantBits, 12);
    // The size follows the significant bits: 170 x 10 x 12 / 8 = 2550 bytes, against 3400 for
    // YUY2.
    EXPECT_EQ(s.outputFrameSize, 170u * 10 * 12 / 8);
    ASSERT_EQ(asf_set_video_output_format(o.reader.get(), 11), ASF_OK);
    EXPECT_EQ(s.outputBitCount, 16);
    // Bit count and significant bits are separate values: code 11 stores a pixel in 16 bits of
    // which 12 count. Sizes or masks must not take one for the other.
    EXPECT_EQ(s.outputSignificantBits, 12);

    // Codes 12, 13 and above 14 are refused and change nothing.
    for (std::uint32_t code : {12u, 13u, 15u, 0xFFFFFFFFu}) {
        EXPECT_EQ(asf_set_video_output_format(o.reader.get(), code), ASF_BAD_OUTPUT_FORMAT);
        // The code set last before the loop was 11, and it has to survive each refusal.
        EXPECT_EQ(s.outputFormatCode, 11u);
    }
    // Compressed: the stream's own FOURCC and bit count.
    ASSERT_EQ(asf_set_video_output_format(o.reader.get(), kAsfOutputCompressed), ASF_OK);
    EXPECT_EQ(s.outputCompression, Fourcc("WMV2"));
    EXPECT_EQ(s.outputBitCount, 24);
    EXPECT_EQ(s.decoded, 0u);

    // An open with a refused code fails with 21.
    ReaderOn again(MinimalHeader({VideoStream(1, p)}));
    // The header itself is good, so the failure comes from the format code, which is checked as
    // part of the open.
    EXPECT_EQ(again.Open(12), ASF_BAD_OUTPUT_FORMAT);
}

TEST(AsfOutputFormat, OtherFourccsAndWmvp) {
    // Two streams that treat the same request differently: WVP2 cannot be decoded, WMVP can.
    Picture wvp2;
    wvp2.fourcc = "WVP2";
    wvp2.bitCount = 24;
    Picture wmvp;
    wmvp.fourcc = "WMVP";
    Opened o(MinimalHeader({VideoStream(1, wvp2), VideoStream(2, wmvp)}));
    ASSERT_EQ(o.status, ASF_OK);
    // One call sets the format of all video streams in the file. It succeeds even though the first
    // stream cannot deliver 8-bit output, so success does not mean that every stream has the
    // requested format.
    ASSERT_EQ(asf_set_video_output_format(o.reader.get(), kAsfOutputPalette8), ASF_OK);
    // Not decodable: its own FOURCC, bit count and picture size; no palette.
    const AsfVideoStream& s = *o.reader->video[0];
    EXPECT_EQ(s.decodable, 0u);
    EXPECT_EQ(s.outputCompression, Fourcc("WVP2"));
    EXPECT_EQ(s.outputBitCount, 24);
    EXPECT_EQ(s.outputFrameSize, s.bitmap.biSizeImage);
    // WMVP reads as WMV3 once a format is set (the open set one already).
    AsfVideoStreamInfo v{};
    ASSERT_EQ(asf_get_video_stream_info(o.reader.get(), 2, &v), ASF_OK);
    EXPECT_EQ(v.fourcc, Fourcc("WMV3"));
    EXPECT_EQ(v.outputBitCount, 8);
    // Byte 2 of entry 1 is its red part, 128 in the default palette. That it is not zero shows
    // that this stream did get the palette.
    EXPECT_NE(v.palette[1][2], 0);
}

TEST(AsfCodecList, EntriesAndTheirEdges) {
    // The codec list has 1 for video and 2 for audio, whereas the stream kinds have 0 for audio
    // and 1 for video. The entry's kind has to be translated and cannot be copied.
    const Bytes list = CodecList({{1, "Windows Media Video 9", "320x240", {0x57, 0x4D, 0x56, 0x33}},
                                  {2, "Windows Media Audio 9.2", "", {0x61, 0x01}},
                                  {0xFFFF, "x", "", {}}});
    Opened o(MinimalHeader({AudioStream(1)}, {}, {list}));
    ASSERT_EQ(o.status, ASF_OK);
    AsfCodecEntry e{};
    ASSERT_EQ(asf_get_codec_entry(o.reader.get(), 0, &e), ASF_OK);
    EXPECT_EQ(e.kind, kAsfKindVideo);
    EXPECT_EQ(e.nameLength, 22u);  // the terminator counts
    // 21 and not nameLength, which is 22 here because it includes the terminator.
    EXPECT_EQ(std::u16string(e.name, 21), u"Windows Media Video 9");
    EXPECT_EQ(e.informationLength, 4u);
    ASSERT_EQ(asf_get_codec_entry(o.reader.get(), 1, &e), ASF_OK);
    EXPECT_EQ(e.kind, kAsfKindAudio);
    ASSERT_EQ(asf_get_codec_entry(o.reader.get(), 2, &e), ASF_OK);
    EXPECT_EQ(e.kind, kAsfKindOther);
    // The index equal to the count: 37 and seven zero words.
    std::memset(&e, 0xAB, sizeof(e));
    EXPECT_EQ(asf_get_codec_entry(o.reader.get(), 3, &e), ASF_BAD_CODEC_INDEX);
    const AsfCodecEntry zero{};
    // The comparison covers the whole structure, so after a failure no field keeps the caller's
    // old bytes.
    EXPECT_EQ(std::memcmp(&e, &zero, sizeof(e)), 0);

    // No codec list: 32, cleared.
    Opened none(MinimalHeader({AudioStream(1)}));
    // Filled with a value other than zero so that the clearing can be seen. Without that, an entry
    // left untouched by the call above would pass as well.
    std::memset(&e, 0xAB, sizeof(e));
    EXPECT_EQ(asf_get_codec_entry(none.reader.get(), 0, &e), ASF_READ_FAILED);
    EXPECT_EQ(std::memcmp(&e, &zero, sizeof(e)), 0);

    // A count that the object cannot hold.
    Bytes lying = CodecList({{1, "v", "", {}}});
    // The count stands after the 24-byte heading and a 16-byte GUID, at byte 40. Its two low bytes
    // become 0xFFFF, so the object claims 65535 entries and holds one.
    lying[24 + 16] = 0xFF;
    lying[24 + 17] = 0xFF;
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {lying})), ASF_SHORT_READ);
}

TEST(AsfDescriptions, ContentDescriptionCountsAndEmptyTexts) {
    Opened o(MinimalHeader({AudioStream(1)}, {}, {ContentDescription({"Title", "", "(c)", "", "R"})}));
    ASSERT_EQ(o.status, ASF_OK);
    const AsfContentDescription* cd = nullptr;
    ASSERT_EQ(asf_get_content_description(o.reader.get(), &cd), ASF_OK);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->titleLength, 6);  // five characters and the terminator
    EXPECT_EQ(std::u16string(cd->title, 5), u"Title");
    EXPECT_EQ(cd->authorLength, 0);
    // An empty text gives a null pointer and not a pointer to an empty string, so the length or
    // the pointer has to be checked before the text is read.
    EXPECT_EQ(cd->author, nullptr);
    EXPECT_EQ(cd->rightsLength, 4);
    EXPECT_EQ(cd->description, nullptr);
    EXPECT_EQ(cd->ratingLength, 2);

    // An odd byte length counts its whole units.
    Bytes odd = ContentDescription({"ab", "", "", "", ""});
    // Byte 24 is the low byte of the title's length, which is in bytes. "ab" with its terminator
    // has 6; 5 gives 5 / 2 = 2 whole units, which leaves the terminator out.
    odd[24] = 5;
    odd.push_back(0);  // the object grows by the stray byte
    // The stated size has to follow the added byte. Writing its low byte alone is enough because
    // the object is shorter than 256 bytes.
    odd[16] = static_cast<std::uint8_t>(odd.size());
    Opened oddOpen(MinimalHeader({AudioStream(1)}, {}, {odd}));
    ASSERT_EQ(oddOpen.status, ASF_OK);
    ASSERT_EQ(asf_get_content_description(oddOpen.reader.get(), &cd), ASF_OK);
    EXPECT_EQ(cd->titleLength, 2);

    // Lengths beyond the object; a file without the object gives null.
    Bytes lying = ContentDescription({"ab", "", "", "", ""});
    lying[24] = 0xFF;
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {lying})), ASF_SHORT_READ);
    Opened none(MinimalHeader({AudioStream(1)}));
    // A missing content description is a success with a null result, unlike a missing codec list,
    // which fails. The pointer from the file before is overwritten.
    ASSERT_EQ(asf_get_content_description(none.reader.get(), &cd), ASF_OK);
    EXPECT_EQ(cd, nullptr);
}

TEST(AsfDescriptions, ExtendedDescriptorsKeepTypesAndRawValues) {
    const Bytes year = Builder().le32(2001).build();
    Opened o(MinimalHeader({AudioStream(1)}, {},
                           {ExtContentDescription({TextDescriptor("WM/AlbumTitle", "Album"),
                                                   {"WM/Year", kAsfValueDword, year},
                                                   {"Empty", kAsfValueBytes, {}}})}));
    ASSERT_EQ(o.status, ASF_OK);
    const AsfExtContentDescription* ecd = nullptr;
    ASSERT_EQ(asf_get_extended_content_description(o.reader.get(), &ecd), ASF_OK);
    ASSERT_NE(ecd, nullptr);
    ASSERT_EQ(ecd->count, 3);
    // These lengths are in bytes, unlike those of the content description, which count 16-bit
    // units. "WM/AlbumTitle" has 13 characters, and with the terminator (13 + 1) x 2 = 28; "Album"
    // gives 12 in the same way.
    EXPECT_EQ(ecd->descriptors[0].nameLength, 28);  // bytes, terminator included
    EXPECT_EQ(std::u16string(ecd->descriptors[0].name, 13), u"WM/AlbumTitle");
    EXPECT_EQ(ecd->descriptors[0].valueType, kAsfValueString);
    EXPECT_EQ(ecd->descriptors[0].valueLength, 12);
    EXPECT_EQ(ecd->descriptors[1].valueType, kAsfValueDword);
    // A number is kept as the file's four little-endian bytes and is not converted, so the reader
    // of the value has to go by its type.
    EXPECT_EQ(std::memcmp(ecd->descriptors[1].value, year.data(), 4), 0);
    EXPECT_EQ(ecd->descriptors[2].valueLength, 0);
    EXPECT_EQ(ecd->descriptors[2].value, nullptr);

    // 65535 descriptors in a small object: refused before anything is sized.
    Bytes many = ExtContentDescription({TextDescriptor("a", "b")});
    // Bytes 24 and 25 are the 16-bit descriptor count, right after the heading.
    many[24] = 0xFF;
    many[25] = 0xFF;
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {many})), ASF_SHORT_READ);
}

TEST(AsfDescriptions, MarkersAndScriptCommands) {
    Builder m;
    Guid(m, AsfGuid{}).le32(3).le16(0).le16(4).str("MK");
    m.le16(0);  // the name's four bytes
    // A marker whose entry length is 0 is followed by the next at once.
    Le64(m, 100);
    Le64(m, 1000);
    m.le16(0);
    const Bytes text = Utf16("Intro");
    Le64(m, 200);
    Le64(m, 2000);
    // The entry length covers three 4-byte fields and the text: 12 + 12 = 24. The third field, 6,
    // is the description's length in units, five characters and the terminator.
    m.le16(static_cast<std::uint16_t>(12 + text.size())).le32(5).le32(0).le32(6).bytes(text);
    Le64(m, 300);
    Le64(m, 3000);
    m.le16(0);
    Builder sc;
    Guid(sc, AsfGuid{}).le16(2).le16(1);
    // The type name's length counts units: three characters and a terminator added by hand make 4
    // units, or 8 bytes.
    sc.le16(4).bytes(Utf16("URL", false)).le16(0);
    sc.le32(1500).le16(0).le16(2).bytes(Utf16("a", true));
    // The second command has a name length of 0, so nothing follows its fixed fields, and the name
    // is expected to be empty.
    sc.le32(2500).le16(0).le16(0);
    Opened o(
        MinimalHeader({AudioStream(1)}, {},
                      {Object(asfguid::kMarker, m.build()), Object(asfguid::kScriptCommand, sc.build())}));
    ASSERT_EQ(o.status, ASF_OK);
    ASSERT_EQ(o.reader->markerCount, 3u);
    EXPECT_EQ(o.reader->markers[0].offset, 100u);
    EXPECT_EQ(o.reader->markers[1].presentationTime, 2000u);
    // The terminator stays in the stored string, so a comparison with the plain text would fail.
    EXPECT_EQ(o.reader->markers[1].description, u"Intro" + std::u16string(1, u'\0'));
    EXPECT_EQ(o.reader->markers[2].offset, 300u);
    ASSERT_TRUE(o.reader->scriptCommands);
    EXPECT_EQ(o.reader->scriptCommands->typeNames.size(), 1u);
    ASSERT_EQ(o.reader->scriptCommands->commands.size(), 2u);
    EXPECT_EQ(o.reader->scriptCommands->commands[0].presentationTime, 1500u);
    EXPECT_EQ(o.reader->scriptCommands->commands[1].name, u"");

    // A description longer than its entry.
    Builder bad;
    Guid(bad, AsfGuid{}).le32(1).le16(0).le16(0);
    Le64(bad, 0);
    Le64(bad, 0);
    // The entry length 12 is used up by the three fields, yet the last of them asks for one unit
    // of text, two bytes past the entry's end.
    bad.le16(12).le32(0).le32(0).le32(1);
    EXPECT_EQ(OpenStatus(MinimalHeader({AudioStream(1)}, {}, {Object(asfguid::kMarker, bad.build())})),
              ASF_SHORT_READ);
}

TEST(AsfEncryption, ProtectionTypeDrmMarksTheFile) {
    // "DRX" has the length of "DRM" and differs in the last character, so the text is compared in
    // full. An encryption object alone does not mark the file, though its secret data is kept in
    // all three cases.
    for (const auto& [type, flag] :
         std::vector<std::pair<std::string, int>>{{"DRM", 1}, {"DRX", 0}, {"", 0}}) {
        SCOPED_TRACE(type);
        Opened o(MinimalHeader({AudioStream(1)}, {}, {ContentEncryption(type)}));
        ASSERT_EQ(o.status, ASF_OK);
        AsfFileProperties p{};
        ASSERT_EQ(asf_get_file_properties(o.reader.get(), &p), ASF_OK);
        EXPECT_EQ(p.protectedContent, flag);
        EXPECT_EQ(o.reader->secretData.data.size(), 4u);
    }
    // The extension's protection object marks it too, even cut short.
    Builder blob;
    blob.le32(1).le32(4).str("abcd");
    Opened o(HeaderObject({FileProperties({}), AudioStream(1),
                           HeaderExtension({Object(asfguid::kProtectionBlob, blob.build())})}));
    ASSERT_EQ(o.status, ASF_OK);
    EXPECT_EQ(o.reader->protectedContent, 1);
    EXPECT_EQ(o.reader->protectionBlob->data.size(), 4u);
    Builder lying;
    // The blob states 400 bytes and has four. The open ends with a short read, and in the failed
    // reader the flag is 0.
    lying.le32(1).le32(400).str("abcd");
    Opened cut(HeaderObject({FileProperties({}), AudioStream(1),
                             HeaderExtension({Object(asfguid::kProtectionBlob, lying.build())})}));
    EXPECT_EQ(cut.status, ASF_SHORT_READ);
    EXPECT_EQ(cut.reader->protectedContent, 0);
}

TEST(AsfHeaderExtension, EmbeddedObjects) {
    // Metadata and extended stream properties (one of exactly 84 bytes).
    Builder md;
    md.le16(2);
    md.le16(0).le16(1).le16(4).le16(0).le32(2).bytes(Utf16("A", true)).le16(7);
    md.le16(0).le16(2).le16(2).le16(3).le32(0x10004).le16(0).le32(9);  // low 16 bits of the length
    // 60 bytes of fields and the 24-byte heading make 84. The object ends before the counts of
    // names and of payload extension systems, which then read as 0.
    Builder esp84;
    esp84.zeros(16).le32(1000).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le16(1).le16(0);
    Le64(esp84, 400000);
    Builder esp;
    esp.zeros(16).le32(1000).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le16(2).le16(0);
    Le64(esp, 333333);
    esp.le16(1).le16(1);
    // The name's length counts units: 2 stands for the four bytes of "v" and its terminator. If it
    // were taken as bytes, the system that follows would be read from the wrong place.
    esp.le16(0).le16(2).bytes(Utf16("v", true));
    Guid(esp, AsfGuid{}).le16(8).le32(2).le16(0x1234);
    Opened o(HeaderObject({FileProperties({}), AudioStream(1), VideoStream(2),
                           HeaderExtension({Object(asfguid::kMetadata, md.build()),
                                            Object(asfguid::kExtStreamProperties, esp84.build()),
                                            Object(asfguid::kExtStreamProperties, esp.build())})}));
    ASSERT_EQ(o.status, ASF_OK);
    ASSERT_EQ(o.reader->metadataCount, 2);
    EXPECT_EQ(o.reader->metadata[0].streamNumber, 1);
    EXPECT_EQ(o.reader->metadata[1].dataLength, 0x10004u);
    // The record states 0x10004 bytes and its low 16 bits are 4. Four bytes are stored while
    // dataLength keeps the full figure, so data.size() is the bound for reading.
    EXPECT_EQ(o.reader->metadata[1].data.size(), 4u);
    ASSERT_EQ(o.reader->extStreamPropsCount, 2);
    const AsfExtStreamProps& first = *o.reader->extStreamProps[0];
    EXPECT_EQ(first.avgTimePerFrame, 400000u);
    EXPECT_EQ(first.nameCount, 0);
    EXPECT_EQ(first.systemCount, 0);
    const AsfExtStreamProps& second = *o.reader->extStreamProps[1];
    EXPECT_EQ(second.nameCount, 1);
    ASSERT_EQ(second.systemCount, 1);
    EXPECT_EQ(second.systems[0].dataSize, 8);
    // Linked to their streams, with the payload-extension totals.
    EXPECT_EQ(o.reader->audio[0]->ext, &first);
    // The link goes by stream number: the second object names stream 2, which is the video stream.
    // These are plain pointers into records that the reader holds.
    EXPECT_EQ(o.reader->video[0]->ext, &second);
    EXPECT_EQ(o.reader->video[0]->payloadExtensionTotal, 8);

    // Wrong reserved fields, a second metadata object, an embedded object
    // that does not end inside the extension or cannot move on.
    Bytes wrong = HeaderExtension();
    // The 16-bit reserved field that stands after the extension's heading and its reserved GUID.
    wrong[24 + 16] = 5;
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1), wrong})), ASF_HEADER_REFUSED);
    const Bytes meta = Object(asfguid::kMetadata, Builder().le16(0).build());
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1), HeaderExtension({meta, meta})})),
              ASF_HEADER_REFUSED);
    Bytes zeroSize = Object(asfguid::kMetadata, Builder().le16(0).build());
    // With a size of 0 the walk over the embedded objects would stay at the same place for ever,
    // so it has to be refused.
    std::memset(zeroSize.data() + 16, 0, 8);
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1), HeaderExtension({zeroSize})})),
              ASF_HEADER_REFUSED);
    Bytes past = meta;
    // The object is 26 bytes long and now claims 200, more than is left in the extension.
    past[16] = 200;
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1), HeaderExtension({past})})),
              ASF_HEADER_REFUSED);
    // 128 extended stream properties objects: one too many for the table.
    std::vector<Bytes> props(128, Object(asfguid::kExtStreamProperties, esp84.build()));
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1), HeaderExtension(props)})),
              ASF_HEADER_REFUSED);
    props.pop_back();
    // All 127 objects name the same stream and the header still opens, so the limit is on the
    // table's length and not on repeated stream numbers.
    EXPECT_EQ(OpenStatus(HeaderObject({FileProperties({}), AudioStream(1), HeaderExtension(props)})), ASF_OK);
}

TEST(AsfHeaderExtension, StreamPropertiesInsideExtendedStreamProperties) {
    Builder esp;
    esp.zeros(16).le32(1000).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le32(0).le16(9).le16(0);
    Le64(esp, 0);
    esp.le16(0).le16(0);
    // A complete stream properties object stands after the two zero counts, inside the extended
    // one.
    esp.bytes(AudioStream(9));
    Opened o(HeaderObject({FileProperties({}), VideoStream(1),
                           HeaderExtension({Object(asfguid::kExtStreamProperties, esp.build())})}));
    ASSERT_EQ(o.status, ASF_OK);
    ASSERT_EQ(o.reader->audioCount, 1);
    EXPECT_EQ(o.reader->audio[0]->streamNumber, 9);
    // The embedded stream is counted like one from the top level, and it is linked to the very
    // object that contains it.
    EXPECT_EQ(o.reader->audio[0]->ext, o.reader->extStreamProps[0].get());
}

TEST(AsfIndexes, SimpleIndexSlotsAndTheIndexObject) {
    // Two video streams and an audio one; two packets of 512 bytes.
    FileProps p;
    p.packetCount = 2;
    p.packetSize = 512;
    const Bytes header = MinimalHeader({AudioStream(1), VideoStream(2), VideoStream(3)}, p);
    Builder file;
    // The data object's stated size includes its 50-byte heading: 50 + 2 x 512 bytes. The index
    // objects are found after it, so size and packets have to agree.
    file.bytes(header).bytes(DataObjectHeading(50 + 1024, 2)).zeros(1024);
    file.bytes(SimpleIndexObject(10000000, {{0, 1}, {1, 1}, {1, 2}}));
    // An Index Object with no specifiers is taken as empty.
    Builder idx;
    // Five blocks are stated with no specifiers. The object is still recorded, but without any
    // blocks.
    idx.le32(1000).le16(0).le32(5);
    file.bytes(Object(asfguid::kIndex, idx.build()));
    file.bytes(SimpleIndexObject(20000000, {{0, 2}}));
    Opened o(file.build());
    ASSERT_EQ(o.status, ASF_OK);
    ASSERT_EQ(o.reader->indexCount, 2);
    const AsfSimpleIndex& first = o.reader->simpleIndex[0];
    // The nth simple index goes to the nth video stream: the first to stream 2 and the second to
    // stream 3. The audio stream is passed over, and the Index Object between the two takes no
    // slot.
    EXPECT_EQ(first.streamNumber, 2);
    EXPECT_EQ(first.interval, 1000u);
    EXPECT_EQ(first.maxPacketCount, 4u);
    ASSERT_EQ(first.entryCount, 3u);
    EXPECT_EQ(first.entries[2].packetNumber, 1u);
    EXPECT_EQ(first.entries[2].packetCount, 2);
    EXPECT_EQ(o.reader->simpleIndex[1].streamNumber, 3);
    // 20000000 units of 100 ns are 2000 ms: the interval is converted when it is read.
    EXPECT_EQ(o.reader->simpleIndex[1].interval, 2000u);
    ASSERT_TRUE(o.reader->index);
    EXPECT_EQ(o.reader->index->specifierCount, 0);
    EXPECT_TRUE(o.reader->index->blocks.empty());

    // Skipped on request; an index entry count beyond its object leaves an
    // empty slot and the open succeeds.
    ReaderOn skip(file.build());
    ASSERT_EQ(skip.Open(kAsfOutputCompressed, 1), ASF_OK);
    EXPECT_EQ(skip->indexCount, 0);
    Builder lying;
    lying.bytes(header).bytes(DataObjectHeading(50 + 1024, 2)).zeros(1024);
    Bytes si = SimpleIndexObject(10000000, {{0, 1}});
    // Byte 52 is the low byte of the entry count, after the 24-byte heading, a 16-byte GUID, the
    // 8-byte interval and a 4-byte maximum. It now claims 255 entries where one is present.
    si[52] = 0xFF;
    lying.bytes(si);
    Opened l(lying.build());
    ASSERT_EQ(l.status, ASF_OK);
    // The slot is counted although it is empty, so code that seeks has to check entryCount and not
    // just indexCount. Damage here does not fail the open as it would in the header.
    EXPECT_EQ(l.reader->indexCount, 1);
    EXPECT_EQ(l.reader->simpleIndex[0].entryCount, 0u);
}

TEST(AsfIndexes, IndexObjectBlocks) {
    FileProps p;
    p.packetCount = 1;
    Builder file;
    file.bytes(MinimalHeader({VideoStream(1)}, p)).bytes(DataObjectHeading(50 + 512, 1)).zeros(512);
    Builder idx;
    idx.le32(1000).le16(1).le32(1);
    idx.le16(1).le16(3);    // specifier
    idx.le32(2);            // entries
    Le64(idx, 5000);        // position
    // One offset for each entry and specifier: 2 x 1 = 2.
    idx.le32(10).le32(20);  // offsets
    file.bytes(Object(asfguid::kIndex, idx.build()));
    Opened o(file.build());
    ASSERT_EQ(o.status, ASF_OK);
    ASSERT_TRUE(o.reader->index);
    ASSERT_EQ(o.reader->index->blocks.size(), 1u);
    EXPECT_EQ(o.reader->index->specifiers[0].indexType, 3);
    EXPECT_EQ(o.reader->index->blocks[0].positions[0], 5000u);
    EXPECT_EQ(o.reader->index->blocks[0].offsets, (std::vector<std::uint32_t>{10, 20}));
    // The open reads no index for a file without video.
    Builder audio;
    audio.bytes(MinimalHeader({AudioStream(1)}, p)).bytes(DataObjectHeading(50 + 512, 1)).zeros(512);
    // The same index bytes as above, so the missing video stream is what keeps them from being
    // read.
    audio.bytes(Object(asfguid::kIndex, idx.build()));
    Opened a(audio.build());
    ASSERT_EQ(a.status, ASF_OK);
    EXPECT_FALSE(a.reader->index);
}

TEST(AsfSource, RequestsAboveTheBufferGiveNothing) {
    const Bytes h = MinimalHeader({AudioStream(1)});
    // The reader is not opened: its source can be read before any header has been parsed.
    ReaderOn r(h);
    const std::uint8_t* data = nullptr;
    AsfSource* source = r->source;
    // A request that passes the end of the file gives the bytes there are, so the caller has to
    // compare the result with what it asked for.
    EXPECT_EQ(asf_read_source(r.get(), 0, 512, &data, source), std::min<std::size_t>(512, h.size()));
    EXPECT_NE(data, nullptr);
    data = nullptr;
    // 513 is one above the buffer. The request is not cut down to 512 but gives nothing, and the
    // data pointer stays null.
    EXPECT_EQ(asf_read_source(r.get(), 0, 513, &data, source), 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(asf_read_source(r.get(), 0, 16, &data, nullptr), 0u);
    // A source with a file but no buffer has nowhere to put the bytes, and it is treated like a
    // missing source.
    AsfSource noBuffer{source->file, nullptr};
    EXPECT_EQ(asf_read_source(r.get(), 0, 16, &data, &noBuffer), 0u);
    EXPECT_EQ(data, nullptr);
}

}  // namespace
