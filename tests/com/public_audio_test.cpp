// Audio files through the public road: the real module found through a
// registration store of the test's own, a READ request made of VTLMediaObj
// and VTLMediaCmd handed to VTLMediaAgent, and the result read through the
// type library's interfaces only. Expected values are MediaInfo's for the
// same files (tests/data/audio/EXPECTED.md); where a rule of the reader gives
// another figure, the row says why.
#include "public_road.h"

namespace {

using namespace publicroad;

// ---------------------------------------------------------------------------
// MPEG audio

struct MpegRow {
    const char* file;
    VTL_MPEGAdoVersion version;
    VTL_MPEGAdoLayer layer;
    DWORD rate;
    DWORD channels;
    DWORD bitRate;        // MediaInfo's
    double bitRateSlack;  // 0: equal
    double mediaInfoMs;
    // Used only to work out how long one frame lasts, which sets the duration's tolerance. It is
    // 1152 for the MPEG-1 rows and 576 for the MPEG-2 and 2.5 Layer III rows.
    double samplesPerFrame;
};

const MpegRow kMpegRows[] = {
    {"mp3-cbr128-44k.mp3", VTL_MPEGADO_VER_I, VTL_MPEGADO_LAYER_III, 44100, 2, 128000, 0, 3030, 1152},
    // The reader takes the Xing header's bytes over its frames in whole
    // kbit/s (77000); MediaInfo counts 76380.
    {"mp3-vbr-xing.mp3", VTL_MPEGADO_VER_I, VTL_MPEGADO_LAYER_III, 44100, 2, 76380, 1000, 3030, 1152},
    {"mp3-mpeg2-22k.mp3", VTL_MPEGADO_VER_II, VTL_MPEGADO_LAYER_III, 22050, 2, 64000, 0, 3056, 576},
    {"mp3-mpeg25-8k.mp3", VTL_MPEGADO_VER_II_V, VTL_MPEGADO_LAYER_III, 8000, 2, 16000, 0, 3168, 576},
    {"mp2-192k-48k.mp2", VTL_MPEGADO_VER_I, VTL_MPEGADO_LAYER_II, 48000, 2, 192000, 0, 2016, 1152},
};

// GoogleTest finds this overload by argument lookup and prints the file name when a case fails.
// Without it the struct would be shown as raw bytes. The other row types below have one for the
// same reason.
void PrintTo(const MpegRow& row, std::ostream* os) { *os << row.file; }

class PublicMpegAudio : public PublicRoad, public ::testing::WithParamInterface<MpegRow> {
protected:
    // The path is a parameter, not taken from the row, so that the renamed copy can be held to the
    // same figures as the original. An ASSERT in here ends Check only, so a test that calls it
    // should do nothing afterwards that relies on its success.
    void Check(const fs::path& path) {
        const MpegRow& row = GetParam();
        Ref<IVTLMediaObj> result = ReadAudio(path, VTL_ADO_MPEGA, {"IVTLMPEGAdo", "IVTLID3"});
        ASSERT_TRUE(result);
        Ref<IVTLMPEGAdo> mpeg = Get<IVTLMPEGAdo>(result.get(), IID_IVTLMPEGAdo);
        ASSERT_TRUE(mpeg);
        VTL_MPEGAdoInfo info{};
        ASSERT_EQ(mpeg->GetMPEGAdoInfo(&info, 0, 0), S_OK);
        EXPECT_EQ(info.Version, row.version);
        EXPECT_EQ(info.Layer, row.layer);
        EXPECT_EQ(info.dwSamplesPerSec, row.rate);
        EXPECT_EQ(info.dwChannels, row.channels);
        EXPECT_EQ(info.dwBitsPerSample, 16u);
        // Constant rate files must match exactly. The Xing row needs its slack: 77000 against
        // 76380 is 620 apart, inside the 1000 allowed.
        if (row.bitRateSlack == 0)
            EXPECT_EQ(info.dwBitRate, row.bitRate);
        else
            EXPECT_NEAR(info.dwBitRate, row.bitRate, row.bitRateSlack);
        // Within one frame of MediaInfo's whole milliseconds.
        const double frameMs = row.samplesPerFrame * 1000 / row.rate;
        // Duration is in 100 ns, so dividing by 1e4 gives milliseconds. At 44100 Hz a frame of
        // 1152 samples lasts 26.1 ms, which allows about 27.1 ms around 3030; at 8000 Hz a frame
        // of 576 samples lasts 72 ms. The extra 1 covers the rounding to whole milliseconds.
        EXPECT_NEAR(info.Duration / 1e4, row.mediaInfoMs, frameMs + 1);
        EXPECT_EQ(info.dwCRC, 0u);
        EXPECT_EQ(info.dwEmphasis, 0u);
        EXPECT_EQ(mpeg->GetMPEGAdoInfo(nullptr, 0, 0), E_POINTER);
    }
};

TEST_P(PublicMpegAudio, AnswersTheMpegAudioWrapperWithMediaInfosFigures) {
    Check(AudioFile(GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Files, PublicMpegAudio, ::testing::ValuesIn(kMpegRows),
                         [](const auto& info) { return CaseName(info.param.file); });

// A suite of its own, so that it can be instantiated with a single row. A second TEST_P on the
// parent fixture would run for all the rows there.
class PublicMpegAudioRenamed : public PublicMpegAudio {};

// An MP3 named song.wav still reaches the MPEG audio class: the content
// decides once the extension's kind refuses it.
TEST_P(PublicMpegAudioRenamed, AnMp3NamedWavIsStillMpegAudio) {
    const fs::path copy = testsupport::TempDir() / "song.wav";
    // The bytes are copied unchanged, so only the name differs from the file that the first suite
    // reads, and Check can expect the same figures.
    testsupport::WriteFile(copy, testsupport::ReadFile(AudioFile(GetParam().file)));
    Check(copy);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicMpegAudioRenamed, ::testing::Values(kMpegRows[0]),
                         [](const auto& info) { return CaseName(info.param.file); });

// ---------------------------------------------------------------------------
// ID3 tags: the rules are the reader's (tests/media/id3_getters_test.cpp);
// here the public getters' BSTRs and the split between the two records.

void Put(Bytes& out, const std::string& text, std::size_t width) {
    // Writes exactly width bytes whatever the text's length: "Artist" in 30 gives 6 letters and 24
    // zeros, and a longer text is cut. The fixed layout of an ID3v1 tag depends on this.
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// The fields add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size of an ID3v1 tag.
// A reader finds the tag by counting 128 bytes back from the end of the file, so callers must
// append it last.
Bytes Id3v1(const std::string& title, const std::string& year, std::uint8_t genre) {
    Bytes b = {'T', 'A', 'G'};
    Put(b, title, 30);
    Put(b, "Artist", 30);
    Put(b, "Album", 30);
    Put(b, year, 4);
    Put(b, "", 30);
    b.push_back(genre);
    return b;
}

// Writes the low byte of each unit first and adds neither a byte-order mark nor a terminator; the
// caller supplies both. A character outside the basic plane is already two units in the string:
// U+1D11E is D834 DD1E and becomes 34 D8 1E DD.
Bytes Utf16Le(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

// An ID3v2.4 tag of the given frames (ids and bodies; bodies below 128
// bytes, so plain and sync-safe sizes agree).
Bytes Id3v24(const std::vector<std::pair<std::string, Bytes>>& frames) {
    Bytes body;
    for (const auto& [id, data] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        const std::uint32_t size = static_cast<std::uint32_t>(data.size());
        // Sizes are written as four bytes of seven bits each, highest first, so the top bit of
        // each byte stays clear. A size of 200 would become 00 00 01 48, because 200 = 1 x 128 +
        // 72.
        for (int shift = 21; shift >= 0; shift -= 7)
            body.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
        // The frame's two flag bytes, none of them set. They stand between the size and the
        // frame's body.
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), data.begin(), data.end());
    }
    // The signature, then major version 4, revision 0 and no flags. The size that follows
    // completes the ten-byte header.
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    // The tag's size counts the frames with their own ten-byte headers but not the tag's header.
    // For the wide text tag that is 22 + 13 + 36 = 71, written 00 00 00 47.
    const std::uint32_t size = static_cast<std::uint32_t>(body.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// The first argument is taken by value and serves as the result, so the caller's own bytes are
// left as they were.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The "untagged" row reads this same file and expects no tag in it, so whatever tag a built file
// answers with comes from the bytes added here.
Bytes PlainMp3() { return testsupport::ReadFile(AudioFile("mp3-cbr128-44k.mp3")); }

// A UTF-8 title (encoding 3) and a UTF-16 comment with its byte-order mark
// (encoding 1), one character outside the basic plane: both come back as
// the same UTF-16 text.
Bytes WideTextTag() {
    // The literal is split before the "e" because a hex escape takes in every hex digit after it:
    // written together, \x9Fe would be one value too large for a char.
    const std::string title =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x99\xAA";  // "Grüße ♪"
    Bytes tit2 = {3};
    tit2.insert(tit2.end(), title.begin(), title.end());
    // A comment frame holds the encoding, a three-letter language, a description with its
    // terminator, and then the text. Here the description is empty, just a byte-order mark and two
    // zero bytes. The last FF FE is the mark of the text itself, since each of the two strings
    // needs its own.
    Bytes comm = {1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE};
    const Bytes text = Utf16Le(u"caf\u00E9 \U0001D11E");
    comm.insert(comm.end(), text.begin(), text.end());
    comm.insert(comm.end(), {0, 0});
    // The tag names neither album, year nor genre, so its row expects empty texts and genre 255,
    // while the ID3v2 getter still succeeds because the tag is there.
    return Cat(Id3v24({{"TIT2", tit2}, {"TPE1", Bytes{0, 'M', 'e'}}, {"COMM", comm}}), PlainMp3());
}

// A Lyrics3 v2 block with UTF-8 lyrics, then an ID3v1 tag.
Bytes LyricsTag() {
    const std::string lyrics = "L\xC3\xA4uft \xE2\x99\xAA";  // "Läuft ♪"
    // A field is its three-letter id, its size in five digits and its text. The size counts bytes,
    // not characters: this text has 7 characters but 10 bytes in UTF-8, which gives "LYR00010".
    const std::string field = "LYR" + std::string(5 - std::to_string(lyrics.size()).size(), '0') +
                              std::to_string(lyrics.size()) + lyrics;
    const std::string block = "LYRICSBEGIN" + field;
    // The size in front of the end marker counts from "LYRICSBEGIN" to the end of the fields, but
    // not its own six digits or the marker. Here it is 11 + 18 = 29, written "000029".
    std::string size = std::to_string(block.size());
    size = std::string(6 - size.size(), '0') + size;
    const std::string trailer = block + size + "LYRICS200";
    // The order matters: Lyrics3 stands directly before the ID3v1 tag, and that tag has to be the
    // last 128 bytes of the file.
    return Cat(Cat(PlainMp3(), Bytes(trailer.begin(), trailer.end())), Id3v1("Sung", "1990", 13));
}

struct Id3Row {
    const char* name;
    const char* file;  // under tests/data/audio, or null for `make`
    // Called only when file is null, so the bytes are built while the case runs and not when the
    // table is set up.
    Bytes (*make)();
    VTL_ID3Version version;
    std::u16string title, artist, album, comment, year;
    // 255 goes with the name "Unknown" in the rows that have no genre. In the other rows the index
    // and the name agree, such as 8 for Jazz and 13 for Pop.
    UINT genre;
    std::u16string genreName, lyrics;
    // The ID3v2 record, or E_FAIL for a file without an ID3v2 tag.
    HRESULT v2Result;
    // Compared only when v2Result is S_OK; the rows that expect E_FAIL leave these empty.
    std::u16string trackNo, composer, recordDate;
};

const Id3Row kId3Rows[] = {
    {"id3v23", "tag-id3v23.mp3", nullptr, VTL_ID3_V2, u"Tagged_Title", u"Some_Artist", u"An_Album", u"",
     u"2004", 0, u"Rock", u"", S_OK, u"7", u"The_Composer", u""},
    // ffmpeg writes the ID3v2.4 date as TDRC, the record date: no year.
    {"id3v24", "tag-id3v24.mp3", nullptr, VTL_ID3_V2, u"Tagged_Title", u"Some_Artist", u"An_Album", u"", u"",
     0, u"Rock", u"", S_OK, u"7", u"The_Composer", u"2004"},
    {"id3v1", "tag-id3v1.mp3", nullptr, VTL_ID3_V1, u"Old_Title", u"Old_Artist", u"Old_Album", u"Old_comment",
     u"1999", 8, u"Jazz", u"", E_FAIL, u"", u"", u""},
    {"untagged", "mp3-cbr128-44k.mp3", nullptr, VTL_ID3_UNKNOWN, u"", u"", u"", u"", u"", 255, u"Unknown",
     u"", E_FAIL, u"", u"", u""},
    {"wide_texts", nullptr, WideTextTag, VTL_ID3_V2, u"Gr\u00FC\u00DFe \u266A", u"Me", u"",
     u"caf\u00E9 \U0001D11E", u"", 255, u"Unknown", u"", S_OK, u"", u"", u""},
    {"lyrics3v2", nullptr, LyricsTag, VTL_ID3_V1, u"Sung", u"Artist", u"Album", u"", u"1990", 13, u"Pop",
     u"L\u00E4uft \u266A", E_FAIL, u"", u"", u""},
};

void PrintTo(const Id3Row& row, std::ostream* os) { *os << row.name; }

class PublicId3 : public PublicRoad, public ::testing::WithParamInterface<Id3Row> {};

TEST_P(PublicId3, TagsComeBackInTheId3GettersAsBstrs) {
    const Id3Row& row = GetParam();
    fs::path path;
    // Committed files are read where they lie. Built ones are written to the test's folder under
    // the row's name, with .mp3 added so that the extension fits the content.
    if (row.file) {
        path = AudioFile(row.file);
    } else {
        path = testsupport::TempDir() / (std::string(row.name) + ".mp3");
        testsupport::WriteFile(path, row.make());
    }
    Ref<IVTLMediaObj> result = ReadAudio(path, VTL_ADO_MPEGA, {"IVTLMPEGAdo", "IVTLID3"});
    ASSERT_TRUE(result);
    Ref<IVTLID3> id3 = Get<IVTLID3>(result.get(), IID_IVTLID3);
    ASSERT_TRUE(id3);

    VTL_ID3Info t{};
    ASSERT_EQ(id3->GetID3Info(&t), S_OK);
    EXPECT_EQ(t.Version, row.version);
    EXPECT_EQ(Text(t.bstrTitle), row.title);
    EXPECT_EQ(Text(t.bstrArtist), row.artist);
    EXPECT_EQ(Text(t.bstrAlbum), row.album);
    EXPECT_EQ(Text(t.bstrComment), row.comment);
    EXPECT_EQ(Text(t.bstrYear), row.year);
    EXPECT_EQ(t.nGenre, row.genre);
    EXPECT_EQ(Text(t.bstrGenre), row.genreName);
    EXPECT_EQ(Text(t.bstrLyrics), row.lyrics);
    // Every BSTR is the caller's and ends in a zero after its length.
    for (BSTR b :
         {t.bstrTitle, t.bstrArtist, t.bstrAlbum, t.bstrComment, t.bstrYear, t.bstrGenre, t.bstrLyrics}) {
        // An empty text may come back as a null BSTR, which must not be indexed. For the others
        // SysStringLen counts UTF-16 units without the terminator, so b[length] is the terminator
        // itself.
        if (b) {
            EXPECT_EQ(b[SysStringLen(b)], u'\0');
        }
        // All comparisons are done by now, so the strings can go. Null is accepted here.
        SysFreeString(b);
    }

    // The braces set all members to null. The loop below frees every member even after E_FAIL, so
    // a field that the getter did not write must not hold a stray pointer.
    VTL_ID3v2Info v2{};
    EXPECT_EQ(id3->GetID3v2Info(&v2), row.v2Result);
    if (row.v2Result == S_OK) {
        EXPECT_EQ(Text(v2.bstrID3v2TrackNo), row.trackNo);
        EXPECT_EQ(Text(v2.bstrID3v2Composer), row.composer);
        EXPECT_EQ(Text(v2.bstrID3v2RecordDate), row.recordDate);
    }
    // The record is walked as an array of BSTRs, which works only while it has no member of
    // another type. The probe test below counts 31 fields in it. Freeing by position saves naming
    // them all, but a number or enum added to the record would be handed to SysFreeString.
    BSTR* fields = reinterpret_cast<BSTR*>(&v2);
    for (std::size_t i = 0; i < sizeof v2 / sizeof(BSTR); ++i) SysFreeString(fields[i]);
    EXPECT_EQ(id3->GetID3Info(nullptr), E_POINTER);
    EXPECT_EQ(id3->GetID3v2Info(nullptr), E_POINTER);
}

// The row names are already plain letters, digits and underscores, so they serve as case names
// without CaseName.
INSTANTIATE_TEST_SUITE_P(Tags, PublicId3, ::testing::ValuesIn(kId3Rows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// AAC, M4A, WAV, AC-3

// The bit rate the ADTS frames give: mean frame length at 1024 samples a
// frame.
double AdtsFrameBitRate(const Bytes& file, double sampleRate) {
    std::uint64_t bytes = 0, frames = 0;
    // An ADTS header has at least 7 bytes, so a shorter rest at the end of the file is not looked
    // at. This also keeps the reads up to at + 5 inside the buffer.
    for (std::size_t at = 0; at + 7 <= file.size();) {
        // The test wants the twelve sync bits set and the two layer bits clear. The mask F6 leaves
        // out the MPEG version bit and the bit that says whether a checksum follows, so F0, F1, F8
        // and F9 all pass as the second byte.
        if (file[at] != 0xFF || (file[at + 1] & 0xF6) != 0xF0) break;
        // The frame length is 13 bits spread over three bytes: 2 bits, then 8, then 3. For a
        // length of 371 the parts are 0, 46 and 3, and 46 x 8 + 3 gives 371 again.
        const std::size_t length = (static_cast<std::size_t>(file[at + 3] & 3) << 11) |
                                   (static_cast<std::size_t>(file[at + 4]) << 3) | (file[at + 5] >> 5);
        // The length includes the header, so less than 7 cannot be a frame. A length of 0 would
        // also keep the loop at the same place for ever.
        if (length < 7) break;
        bytes += length;
        ++frames;
        at += length;
    }
    // A mean of 371 bytes at 44100 Hz gives 371 x 8 x 44100 / 1024, about 127821 bit/s. Without a
    // single frame the result is 0, which also avoids dividing by zero; the caller has to check
    // for it.
    return frames ? static_cast<double>(bytes) / frames * 8 * sampleRate / 1024 : 0;
}

struct AacRow {
    const char* file;
    DWORD rate, channels;
};
const AacRow kAacRows[] = {
    {"aac-adts-lc.aac", 44100, 2},
    {"aac-adts-22k.aac", 22050, 2},
    {"aac-adts-48k-mono.aac", 48000, 1},
};

void PrintTo(const AacRow& row, std::ostream* os) { *os << row.file; }

class PublicAac : public PublicRoad, public ::testing::WithParamInterface<AacRow> {};

TEST_P(PublicAac, AnswersProfileRateChannelsAndTheFramesBitRate) {
    const AacRow& row = GetParam();
    const fs::path path = AudioFile(row.file);
    Ref<IVTLMediaObj> result = ReadAudio(path, VTL_ADO_AAC, {"IVTLAAC"});
    ASSERT_TRUE(result);
    Ref<IVTLAAC> aac = Get<IVTLAAC>(result.get(), IID_IVTLAAC);
    ASSERT_TRUE(aac);
    VTL_AACInfo r{};
    ASSERT_EQ(aac->GetAACInfo(&r, 0, 0), S_OK);
    EXPECT_EQ(r.dwProfile, 1u);  // the ADTS profile field: LC, as MediaInfo says
    EXPECT_EQ(r.dwVersion, 3u);  // MPEG-4 ADTS
    EXPECT_EQ(r.dwSamplesPerSec, row.rate);
    EXPECT_EQ(r.dwChannels, row.channels);
    const double framesRate = AdtsFrameBitRate(testsupport::ReadFile(path), row.rate);
    // A rate of 0 means that the count found no frames. The tolerance below would then be 0 as
    // well, and a reader that answered 0 would pass.
    ASSERT_GT(framesRate, 0);
    // One percent of slack, as the expected figure is a mean over all the frames of the file.
    EXPECT_NEAR(r.dwBitRate, framesRate, framesRate * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicAac, ::testing::ValuesIn(kAacRows),
                         [](const auto& info) { return CaseName(info.param.file); });

// The duration at the end is allowed one AAC frame of 1024 samples, 23.2 ms at 44100 Hz, plus 1 ms
// for rounding. The other figures must match exactly.
TEST_F(PublicRoad, M4aAnswersObjectTypeChannelsRateAndDuration) {
    Ref<IVTLMediaObj> result = ReadAudio(AudioFile("m4a-faststart.m4a"), VTL_ADO_M4A, {"IVTLM4A"});
    ASSERT_TRUE(result);
    Ref<IVTLM4A> m4a = Get<IVTLM4A>(result.get(), IID_IVTLM4A);
    ASSERT_TRUE(m4a);
    VTL_M4AInfo r{};
    ASSERT_EQ(m4a->GetM4AInfo(&r), S_OK);
    EXPECT_EQ(r.dwObjType, 2u);  // AAC LC
    EXPECT_EQ(r.dwChannels, 2u);
    EXPECT_EQ(r.dwSamplesPerSec, 44100u);
    EXPECT_EQ(r.dwBitRate, 95728u);  // the esds average (ffprobe's figure)
    // The media header counts the encoder's priming samples, which MediaInfo
    // takes off: within one AAC frame of its 3000 ms.
    EXPECT_NEAR(r.Duration / 1e4, 3000, 1024 * 1000.0 / 44100 + 1);
}

TEST_F(PublicRoad, WavAnswersFormatDurationAndBitRate) {
    Ref<IVTLMediaObj> result = ReadAudio(AudioFile("pcm-44k-stereo.wav"), VTL_ADO_WAV, {"IVTLWAV"});
    ASSERT_TRUE(result);
    Ref<IVTLWAV> wav = Get<IVTLWAV>(result.get(), IID_IVTLWAV);
    ASSERT_TRUE(wav);
    VTL_WAVInfo r{};
    ASSERT_EQ(wav->GetWAVInfo(&r, 0, 0), S_OK);
    EXPECT_EQ(r.dwChannels, 2u);
    EXPECT_EQ(r.dwSamplesPerSec, 44100u);
    EXPECT_EQ(r.dwBitsPerSample, 16u);
    EXPECT_EQ(r.Duration, 1000 * 10000LL);
    // 44100 samples x 2 channels x 16 bits = 1411200 bit/s.
    EXPECT_EQ(r.dwBitRate, 1411200u);
}

// A copy of a committed file in the test's folder with bytes replaced at
// an offset, or cut to a length (0: kept whole).
fs::path DamagedCopy(const std::string& file, std::size_t at, const Bytes& value, std::size_t cut = 0) {
    Bytes b = testsupport::ReadFile(AudioFile(file));
    // The bytes are overwritten, not inserted, so everything behind them keeps its offset. A value
    // that would run past the end is not written at all, and an empty value changes nothing, which
    // lets a row ask for a cut alone.
    if (at + value.size() <= b.size())
        std::copy(value.begin(), value.end(), b.begin() + static_cast<long>(at));
    // The cut comes after the replacement, so offsets always refer to the whole file. Header
    // fields are left as they were, so a cut file still states its old sizes.
    if (cut) b.resize(cut);
    // The original name stays at the end, so the copy keeps the extension of its source.
    const fs::path copy = testsupport::TempDir() / ("damaged-" + file);
    testsupport::WriteFile(copy, b);
    return copy;
}

struct WavRow {
    const char* name;
    const char* file;
    std::size_t at;  // bytes replaced there
    Bytes value;
    std::size_t cut;  // length kept, 0 whole
    DWORD rate, channels, bits, bitRate;
    // Whole milliseconds of the payload that is present. For the cut AC-3 row, 12000 bytes at
    // 192000 bit/s would be 500 ms, but the WAV header is part of those bytes, so 496 is expected.
    // The PCM row's size field is overwritten with F0000000, low byte first, and still expects the
    // 1000 ms of the real samples.
    LONGLONG ms;
};
// MediaInfo's figures for the same files and copies (EXPECTED.md), but the
// durations truncate to the millisecond as the PCM rule does where
// MediaInfo rounds (1044.875 ms of MP3).
const WavRow kWavRows[] = {
    {"ac3_payload", "wav-ac3-192k.wav", 0, {}, 0, 48000, 2, 16, 192000, 1024},
    {"mp3_payload", "wav-mp3-128k.wav", 0, {}, 0, 44100, 2, 0, 128000, 1044},
    {"ac3_payload_cut", "wav-ac3-192k.wav", 0, {}, 12000, 48000, 2, 16, 192000, 496},
    {"pcm_data_size_past_the_end", "pcm-44k-stereo.wav", 40, {0, 0, 0, 0xF0}, 0, 44100, 2, 16, 1411200, 1000},
};

void PrintTo(const WavRow& row, std::ostream* os) { *os << row.name; }

class PublicWav : public PublicRoad, public ::testing::WithParamInterface<WavRow> {};

TEST_P(PublicWav, AnswersTheFiguresOfThePayloadPresent) {
    const WavRow& row = GetParam();
    // The committed file is read in place unless the row replaces or cuts something, so the plain
    // payload rows make no copy.
    const fs::path path = row.value.empty() && !row.cut ? AudioFile(row.file)
                                                        : DamagedCopy(row.file, row.at, row.value, row.cut);
    Ref<IVTLMediaObj> result = ReadAudio(path, VTL_ADO_WAV, {"IVTLWAV"});
    ASSERT_TRUE(result);
    Ref<IVTLWAV> wav = Get<IVTLWAV>(result.get(), IID_IVTLWAV);
    ASSERT_TRUE(wav);
    VTL_WAVInfo r{};
    ASSERT_EQ(wav->GetWAVInfo(&r, 0, 0), S_OK);
    EXPECT_EQ(r.dwSamplesPerSec, row.rate);
    EXPECT_EQ(r.dwChannels, row.channels);
    EXPECT_EQ(r.dwBitsPerSample, row.bits);
    EXPECT_EQ(r.dwBitRate, row.bitRate);
    EXPECT_EQ(r.Duration, row.ms * 10000);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicWav, ::testing::ValuesIn(kWavRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Behind a "fmt " chunk without channels a compressed payload is still
// what it is: its own parser takes it, as it takes an MP3 named .wav.
TEST_F(PublicRoad, ABrokenWavFormatLeavesItsPayloadToItsOwnParser) {
    // The type and the interfaces expected are those of the bare payload, not of a WAV file,
    // although the copies are still named .wav.
    const struct {
        const char* file;
        VTL_AdoType type;
        std::vector<std::string> own;
    } rows[] = {
        {"wav-ac3-192k.wav", VTL_ADO_AC3, {"IVTLAC3"}},
        {"wav-mp3-128k.wav", VTL_ADO_MPEGA, {"IVTLMPEGAdo", "IVTLID3"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        // Offset 22 is the channel count of a "fmt " chunk that comes first in the file: 12 bytes
        // of RIFF header, 8 of chunk header and 2 of format tag stand before it. ReadAudio's
        // result is checked for presence only, as the figures of these formats are tested
        // elsewhere.
        EXPECT_TRUE(ReadAudio(DamagedCopy(r.file, 22, {0, 0}), r.type, r.own));
    }
}

struct Ac3Row {
    const char* file;
    DWORD rate, channels, bitRate, mode;
    // An AC-3 frame has 1536 samples, so the durations are whole frames: 63 x 32 ms = 2016 at
    // 48000 Hz, and 21 x 48 ms = 1008 at 32000 Hz. At 44100 Hz, 29 frames last 1010.07 ms, of
    // which 1010 is kept.
    LONGLONG ms;
};
// MediaInfo's figures, but for 5.1 it counts 6 channels where the record
// holds the 5 full-bandwidth ones.
const Ac3Row kAc3Rows[] = {
    {"ac3-192k-stereo.ac3", 48000, 2, 192000, 2, 2016},
    {"ac3-448k-51.ac3", 48000, 5, 448000, 7, 2016},
    {"ac3-128k-44k.ac3", 44100, 2, 128000, 2, 1010},
    {"ac3-96k-32k.ac3", 32000, 2, 96000, 2, 1008},
};

void PrintTo(const Ac3Row& row, std::ostream* os) { *os << row.file; }

class PublicAc3 : public PublicRoad, public ::testing::WithParamInterface<Ac3Row> {};

TEST_P(PublicAc3, AnswersRateChannelsBitRateAndMode) {
    const Ac3Row& row = GetParam();
    Ref<IVTLMediaObj> result = ReadAudio(AudioFile(row.file), VTL_ADO_AC3, {"IVTLAC3"});
    ASSERT_TRUE(result);
    Ref<IVTLAC3> ac3 = Get<IVTLAC3>(result.get(), IID_IVTLAC3);
    ASSERT_TRUE(ac3);
    VTL_AC3Info r{};
    ASSERT_EQ(ac3->GetAC3Info(&r, 0, 0), S_OK);
    EXPECT_EQ(r.dwSamplesPerSec, row.rate);
    EXPECT_EQ(r.dwChannels, row.channels);
    EXPECT_EQ(r.dwBitRate, row.bitRate);
    // Mode 2 is plain stereo and mode 7 is three front and two rear channels. That is why the 5.1
    // row goes with 5 channels: the low frequency channel is not part of the mode.
    EXPECT_EQ(r.dwModeIndex, row.mode);  // MediaInfo's acmod
    EXPECT_EQ(r.dwBitsPerSample, 16u);
    EXPECT_EQ(r.dwEmphasis, 0u);
    EXPECT_EQ(r.Duration, row.ms * 10000);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicAc3, ::testing::ValuesIn(kAc3Rows),
                         [](const auto& info) { return CaseName(info.param.file); });

// ---------------------------------------------------------------------------
// Sources the public Handle refuses

enum class Source {
    // Each value tells the test how to prepare its source: a committed file, bytes written on the
    // spot, a damaged copy, a folder, or a path where nothing exists.
    kDataFile,
    kAmr,
    kLpcm,
    kDidl,
    kEmptyDidl,
    kFolder,
    kMissing,
    kMissingXml,
    kWavNoChannels,
    kWavNoRate
};

struct RefusedRow {
    const char* name;
    Source source;
    // The two WAV kinds also name the file here that their damaged copy is made from. For the
    // other kinds it is null and is not read.
    const char* file;  // for kDataFile
};

const RefusedRow kRefusedRows[] = {
    // Engine results without a public wrapper.
    {"eac3", Source::kDataFile, "eac3-192k-stereo.ec3"},
    {"dts", Source::kDataFile, "dts-core-48k.dts"},
    {"dtshd", Source::kDataFile, "smi-test.dtshd"},
    {"mlp", Source::kDataFile, "mlp-48k.mlp"},
    {"truehd", Source::kDataFile, "truehd-48k.thd"},
    {"ape_390", Source::kDataFile, "mac-390-hdr.ape"},
    {"ape_396", Source::kDataFile, "mac-396.ape"},
    {"ape_399", Source::kDataFile, "mac-399.ape"},
    {"amr", Source::kAmr, nullptr},
    {"lpcm", Source::kLpcm, nullptr},
    // The atom walk needs "moov" right after "ftyp".
    {"m4a_moov_at_end", Source::kDataFile, "m4a-moov-end.m4a"},
    // A playlist has no result.
    {"didl_playlist", Source::kDidl, nullptr},
    {"empty_xml_typed_didl", Source::kEmptyDidl, nullptr},
    {"folder", Source::kFolder, nullptr},
    {"missing_file", Source::kMissing, nullptr},
    {"missing_xml_typed_didl", Source::kMissingXml, nullptr},
    // A PCM "fmt " chunk that names no channels or no rate has no stream.
    {"wav_no_channels", Source::kWavNoChannels, "pcm-44k-stereo.wav"},
    {"wav_no_rate", Source::kWavNoRate, "pcm-44k-stereo.wav"},
};

void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

class PublicRefused : public PublicRoad, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(PublicRefused, HandleGivesEFailAndNoResult) {
    const RefusedRow& row = GetParam();
    const fs::path dir = testsupport::TempDir();
    // The option stays empty except for the two cases that force the DIDL type on a source which
    // could not show that type by its content.
    std::string location, option;
    switch (row.source) {
        case Source::kDataFile:
            location = AudioFile(row.file).string();
            break;
        case Source::kAmr: {
            // An AMR storage file (RFC 4867): 50 frames of mode 7.
            Bytes amr = {'#', '!', 'A', 'M', 'R', '\n'};
            // Each frame is one header byte and 31 bytes of speech data. In 3C the four mode bits
            // hold 7 and the quality bit is set. At 20 ms a frame, 50 frames make one second and a
            // file of 6 + 50 x 32 = 1606 bytes.
            for (int i = 0; i < 50; ++i) {
                amr.push_back(0x3C);
                amr.insert(amr.end(), 31, 0x55);
            }
            location = (dir / "speech.amr").string();
            testsupport::WriteFile(location, amr);
            break;
        }
        case Source::kLpcm:
            location = (dir / "track.lpcm").string();
            // All zero bytes without a header, so nothing but the extension tells what the data
            // is.
            testsupport::WriteFile(location, Bytes(19200, 0));
            break;
        case Source::kDidl:
            location = (dir / "list.xml").string();
            testsupport::WriteFile(
                location, std::string("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
                                      "<item id=\"1\"><res>song.mp3</res></item></DIDL-Lite>\n"));
            break;
        case Source::kEmptyDidl:
            location = (dir / "empty.xml").string();
            testsupport::WriteFile(location, Bytes{});
            option = "+type=DIDL";
            break;
        case Source::kFolder:
            // The folder exists and holds files, so the refusal is about its being a folder and
            // not about a missing path.
            location = (testsupport::DataDir() / "audio").string();
            break;
        case Source::kMissing:
            location = (dir / "missing.mp3").string();
            break;
        case Source::kMissingXml:
            location = (dir / "missing.xml").string();
            option = "+type=DIDL";
            break;
        case Source::kWavNoChannels:
            // This sets the channel count to 0. Unlike the AC-3 and MP3 payloads above, raw PCM
            // has no frames of its own by which another parser could take it, so the whole file is
            // refused.
            location = DamagedCopy(row.file, 22, {0, 0}).string();
            break;
        case Source::kWavNoRate:
            // Offset 24 is the four-byte sample rate, directly after the two-byte channel count.
            location = DamagedCopy(row.file, 24, {0, 0, 0, 0}).string();
            break;
    }
    // Noted before the read and compared after it. For the missing sources this shows that nothing
    // was created, for the others that the source is still there.
    const bool existed = fs::exists(location);
    Ref<IVTLMediaObj> result;
    EXPECT_EQ(Read(location, &result, option), E_FAIL) << location;
    EXPECT_FALSE(result);
    // Reading never creates the file it looks at.
    EXPECT_EQ(fs::exists(location), existed);
}

INSTANTIATE_TEST_SUITE_P(Sources, PublicRefused, ::testing::ValuesIn(kRefusedRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PublicRoad, ProbeJsonNamesInterfacesGettersFieldsAndCodesAsTheTypeLibraryDoes) {
    const fs::path mp3 = AudioFile("tag-id3v23.mp3");
    const fs::path ac3 = AudioFile("ac3-448k-51.ac3");
    const fs::path m4a = AudioFile("m4a-faststart.m4a");
    // One run takes all three files, so the test also covers several sources on one command line.
    // The order of the arguments is the order of the lines and of docs below.
    const ToolRun run = RunProbe("--json --picture " + Quote(mp3.string()) + " " + Quote(ac3.string()) + " " +
                                 Quote(m4a.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // The loop indexes lines by position, so a different count has to stop the test before that.
    ASSERT_EQ(lines.size(), 3u) << "one JSON object per source, one per line";

    std::vector<Json> docs(3);
    const fs::path sources[] = {mp3, ac3, m4a};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(sources[i].string());
        // Each line must parse as a complete JSON value by itself, as the probe prints one object
        // per line. A failure shows the line as it was.
        ASSERT_TRUE(JsonReader(lines[i]).ReadAll(&docs[i])) << lines[i];
        const Json& d = docs[i];
        EXPECT_EQ(d.Keys(), (std::vector<std::string>{"source", "handle", "interfaces"}));
        EXPECT_EQ(Name(d.Find("source")), sources[i].string());
        EXPECT_EQ(Name(d.Find("handle")), "S_OK");
        const Json* itfs = d.Find("interfaces");
        ASSERT_TRUE(itfs && itfs->kind == Json::kObject);

        // The same interfaces, in the library's order, as the result answers
        // here in the test's own process.
        Ref<IVTLMediaObj> result;
        // The same source is read again here, in the test's process, so the probe's list of
        // interfaces is compared with a live result and not with a list kept by hand. A new
        // interface then needs no change at this place.
        ASSERT_EQ(Read(sources[i].string(), &result), S_OK);
        EXPECT_EQ(itfs->Keys(), AnsweredInterfaces(result.get()));
        // Every getter prints a value or a failure by its code's name.
        for (const auto& [itf, getters] : itfs->members) {
            ASSERT_EQ(getters.kind, Json::kObject) << itf;
            for (const auto& [getter, value] : getters.members) {
                // rfind with a start of 0 looks only at the beginning of the name, so this is a
                // test for the prefix "Get".
                EXPECT_EQ(getter.rfind("Get", 0), 0u) << itf << "." << getter;
                // Failures are allowed here in general, as long as they carry the name of an error
                // code and not a bare number. Which getters must succeed is checked further down.
                if (const Json* e = value.Find("error")) {
                    EXPECT_TRUE(Name(e).rfind("E_", 0) == 0) << itf << "." << getter << ": " << Name(e);
                }
            }
        }
        const Json* file = itfs->Find("IVTLFileObj");
        ASSERT_TRUE(file);
        EXPECT_EQ(Name(file->Find("GetFileType")), "VTL_ADO_FILE");
        const Json* info = file->Find("GetFileInfo");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Keys(),
                  (std::vector<std::string>{"FileName", "CreationDate", "CreationTime", "LastWriteDate",
                                            "LastWriteTime", "nFileSizeHigh", "nFileSizeLow"}));
        EXPECT_EQ(Name(info->Find("FileName")), sources[i].string());
        // The low half equals the whole size only for files below 4 GiB, which holds for these
        // samples.
        EXPECT_EQ(Number(info->Find("nFileSizeLow")), static_cast<double>(fs::file_size(sources[i])));
        const Json* ado = itfs->Find("IVTLAdo");
        ASSERT_TRUE(ado);
        // GetAdoInfo is expected to fail with this code for all three files, although the
        // interface itself is present and its GetAdoType answers.
        EXPECT_EQ(Name(ado->Find("GetAdoInfo")->Find("error")), "E_NOTIMPL");
        // The command is printed nested inside the result's own interface: it is the request that
        // produced the result, so it must come back as a synchronous read.
        const Json* cmd =
            itfs->Find("IVTLMediaObj") ? itfs->Find("IVTLMediaObj")->Find("GetMediaCmd") : nullptr;
        ASSERT_TRUE(cmd);
        EXPECT_EQ(Name(cmd->Find("GetCmd")), "VTL_CMD_READ");
        EXPECT_EQ(Name(cmd->Find("GetOPMode")), "VTL_OP_SYNC");
    }

    // MPEG audio with its ID3v2.3 tag.
    {
        const Json* itfs = docs[0].Find("interfaces");
        EXPECT_EQ(Name(itfs->Find("IVTLAdo")->Find("GetAdoType")), "VTL_ADO_MPEGA");
        const Json* mpeg = itfs->Find("IVTLMPEGAdo")->Find("GetMPEGAdoInfo");
        ASSERT_TRUE(mpeg);
        EXPECT_EQ(mpeg->Keys(),
                  (std::vector<std::string>{"dwChannels", "dwSamplesPerSec", "dwBitsPerSample", "Version",
                                            "Layer", "Duration", "dwBitRate", "dwCRC", "dwEmphasis"}));
        EXPECT_EQ(Name(mpeg->Find("Version")), "VTL_MPEGADO_VER_I");
        EXPECT_EQ(Name(mpeg->Find("Layer")), "VTL_MPEGADO_LAYER_III");
        EXPECT_EQ(Number(mpeg->Find("dwBitRate")), 128000);
        // 25000000 x 100 ns is 2.5 s. For this tagged file the duration comes from the tag and not
        // from counting the audio frames.
        EXPECT_EQ(Number(mpeg->Find("Duration")), 25000000);  // the tag's TLEN
        const Json* id3 = itfs->Find("IVTLID3");
        ASSERT_TRUE(id3);
        const Json* tag = id3->Find("GetID3Info");
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->Keys(),
                  (std::vector<std::string>{"Version", "bstrTitle", "bstrArtist", "bstrAlbum", "bstrComment",
                                            "bstrYear", "nGenre", "bstrGenre", "bstrLyrics"}));
        EXPECT_EQ(Name(tag->Find("Version")), "VTL_ID3_V2");
        EXPECT_EQ(Name(tag->Find("bstrTitle")), "Tagged_Title");
        EXPECT_EQ(Name(tag->Find("bstrGenre")), "Rock");
        const Json* v2 = id3->Find("GetID3v2Info");
        ASSERT_TRUE(v2);
        // Fields without text are printed too, so the count is that of the whole record. The loop
        // in the ID3 test that frees the record member by member walks the same fields.
        EXPECT_EQ(v2->members.size(), 31u);
        EXPECT_EQ(Name(v2->Find("bstrID3v2Composer")), "The_Composer");
    }
    // AC-3 5.1 and M4A: every field against the public getter's record.
    {
        Ref<IVTLMediaObj> result;
        ASSERT_EQ(Read(ac3.string(), &result), S_OK);
        VTL_AC3Info r{};
        ASSERT_EQ(Get<IVTLAC3>(result.get(), IID_IVTLAC3)->GetAC3Info(&r, 0, 0), S_OK);
        const Json* itfs = docs[1].Find("interfaces");
        EXPECT_EQ(Name(itfs->Find("IVTLAdo")->Find("GetAdoType")), "VTL_ADO_AC3");
        // The probe's figures are compared with a record read here, field by field. Duration is a
        // 64-bit integer and is cast because the expected values are doubles; a double holds whole
        // numbers exactly up to 2^53, far above these durations.
        ExpectFields(itfs->Find("IVTLAC3")->Find("GetAC3Info"),
                     {{"dwChannels", r.dwChannels},
                      {"dwSamplesPerSec", r.dwSamplesPerSec},
                      {"dwBitsPerSample", r.dwBitsPerSample},
                      {"Duration", static_cast<double>(r.Duration)},
                      {"dwBitRate", r.dwBitRate},
                      {"dwEmphasis", r.dwEmphasis},
                      {"dwModeIndex", r.dwModeIndex}});
        // A comparison of the two reads alone would also pass if both gave the same wrong mode, so
        // one value is pinned to a literal.
        EXPECT_EQ(r.dwModeIndex, 7u);
    }
    {
        Ref<IVTLMediaObj> result;
        ASSERT_EQ(Read(m4a.string(), &result), S_OK);
        VTL_M4AInfo r{};
        ASSERT_EQ(Get<IVTLM4A>(result.get(), IID_IVTLM4A)->GetM4AInfo(&r), S_OK);
        const Json* itfs = docs[2].Find("interfaces");
        EXPECT_EQ(Name(itfs->Find("IVTLAdo")->Find("GetAdoType")), "VTL_ADO_M4A");
        ExpectFields(itfs->Find("IVTLM4A")->Find("GetM4AInfo"),
                     {{"dwChannels", r.dwChannels},
                      {"dwSamplesPerSec", r.dwSamplesPerSec},
                      {"dwBitRate", r.dwBitRate},
                      {"Duration", static_cast<double>(r.Duration)},
                      {"dwBitsPerSample", r.dwBitsPerSample},
                      {"dwObjType", r.dwObjType}});
        // Pinned for the same reason as the AC-3 mode above: 2 is the object type of AAC LC.
        EXPECT_EQ(r.dwObjType, 2u);
    }
}

}  // namespace
