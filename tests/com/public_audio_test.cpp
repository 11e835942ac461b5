// Audio files through the public road: the real module found through a
// registration store of the test's own, a READ request made of VTLMediaObj
// and VTLMediaCmd handed to VTLMediaAgent, and the result read through the
// type library's interfaces only. Expected values are MediaInfo's for the
// same files (tests/data/audio/EXPECTED.md); where a rule of the reader gives
// another figure, the row says why.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <vtlqro/client.h>

#include "com_doubles.h"
#include "platform/system.h"

namespace {

using comtest::Ref;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path AudioFile(const std::string& name) { return testsupport::DataDir() / "audio" / name; }

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// A gtest name from a file name.
std::string CaseName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Every interface of the type library (and the video container one), to
// check that a result answers exactly its class's set.
struct NamedIid {
    const char* name;
    const IID* iid;
};
const NamedIid kPublicIids[] = {
    {"IVTLACDObj", &IID_IVTLACDObj},
    {"IVTLCDDB", &IID_IVTLCDDB},
    {"IVTLDISCObj", &IID_IVTLDISCObj},
    {"IVTLCDObj", &IID_IVTLCDObj},
    {"IVTLFileObj", &IID_IVTLFileObj},
    {"IVTLAdo", &IID_IVTLAdo},
    {"IVTLMPEGAdo", &IID_IVTLMPEGAdo},
    {"IVTLID3", &IID_IVTLID3},
    {"IVTLWMA", &IID_IVTLWMA},
    {"IVTLVdo", &IID_IVTLVdo},
    {"IVTLWMV", &IID_IVTLWMV},
    {"IVTLAVI", &IID_IVTLAVI},
    {"IVTLIMG", &IID_IVTLIMG},
    {"IVTLJPEG", &IID_IVTLJPEG},
    {"IVTLPNG", &IID_IVTLPNG},
    {"IVTLBMP", &IID_IVTLBMP},
    {"IVTLGIF", &IID_IVTLGIF},
    {"IVTLMPEGVdo", &IID_IVTLMPEGVdo},
    {"IVTLMPEGSystem", &IID_IVTLMPEGSystem},
    {"IVTLPSSystem", &IID_IVTLPSSystem},
    {"IVTLTSSystem", &IID_IVTLTSSystem},
    {"IVTLTSPMTInfo", &IID_IVTLTSPMTInfo},
    {"IVTLTSPrgmInfo", &IID_IVTLTSPrgmInfo},
    {"IVTLLPCM", &IID_IVTLLPCM},
    {"IVTLAC3", &IID_IVTLAC3},
    {"IVTLAAC", &IID_IVTLAAC},
    {"IVTLMPEG4", &IID_IVTLMPEG4},
    {"IVTLM4A", &IID_IVTLM4A},
    {"IVTLH264", &IID_IVTLH264},
    {"IVTLPCX", &IID_IVTLPCX},
    {"IVTLTGA", &IID_IVTLTGA},
    {"IVTLWAV", &IID_IVTLWAV},
    {"IVTLTIF", &IID_IVTLTIF},
    {"IVTLVC1", &IID_IVTLVC1},
    {"IVTLMOV", &IID_IVTLMOV},
    {"IVTLRM", &IID_IVTLRM},
    {"IVTLMediaSeg", &IID_IVTLMediaSeg},
    {"IVTLMediaBuf", &IID_IVTLMediaBuf},
    {"IVTLMediaObj", &IID_IVTLMediaObj},
    {"IVTLMediaCmd", &IID_IVTLMediaCmd},
    {"IVTLMediaCmdParams", &IID_IVTLMediaCmdParams},
    {"IVTLMediaAgent", &IID_IVTLMediaAgent},
    {"IVTLVdoContainer", &IID_IVTLVdoContainer},
};

std::vector<std::string> AnsweredInterfaces(IUnknown* result) {
    std::vector<std::string> names;
    for (const NamedIid& n : kPublicIids) {
        void* p = nullptr;
        if (SUCCEEDED(result->QueryInterface(*n.iid, &p)) && p) {
            static_cast<IUnknown*>(p)->Release();
            names.push_back(n.name);
        }
    }
    return names;
}

// The module registered into a store of the test's own, and an agent made
// through CoCreateInstance.
class PublicRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        module_ = LoadLibraryA(VTLQRO_MODULE_PATH);
        ASSERT_NE(module_, nullptr) << platform::LastModuleError();
        auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module_, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_VTLMediaAgent, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaAgent,
                                   agent_.putVoid()),
                  S_OK);
    }
    void TearDown() override {
        agent_.Reset();
        if (module_) FreeLibrary(module_);
        CoUninitialize();
    }

    // A READ of `location` through the public classes; on failure the out
    // pointer must come back null.
    HRESULT Read(const std::string& location, Ref<IVTLMediaObj>* result, const std::string& option = "") {
        Ref<IVTLMediaObj> request;
        Ref<IVTLMediaCmd> cmd;
        EXPECT_EQ(CoCreateInstance(CLSID_VTLMediaObj, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaObj,
                                   request.putVoid()),
                  S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_VTLMediaCmd, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaCmd,
                                   cmd.putVoid()),
                  S_OK);
        if (!request || !cmd) return E_UNEXPECTED;
        EXPECT_EQ(cmd->SetCmd(VTL_CMD_READ), S_OK);
        EXPECT_EQ(cmd->SetOPMode(VTL_OP_SYNC), S_OK);
        comtest::Bstr loc;
        *loc.out() = comtest::MakeBstr(location);
        EXPECT_EQ(request->SetMediaObjSrcLoc(loc.get()), S_OK);
        if (!option.empty()) {
            comtest::Bstr opt;
            *opt.out() = comtest::MakeBstr(option);
            EXPECT_EQ(request->SetMediaObjSrcOption(opt.get()), S_OK);
        }
        EXPECT_EQ(request->SetMediaCmd(cmd.get()), S_OK);
        IVTLMediaObj* out = reinterpret_cast<IVTLMediaObj*>(0x1);
        const HRESULT hr = agent_->Handle(request.get(), &out);
        if (FAILED(hr)) {
            EXPECT_EQ(out, nullptr) << location;
            out = nullptr;
        }
        *result = Ref<IVTLMediaObj>(out);
        return hr;
    }

    // A READ that must succeed with an audio wrapper answering the audio
    // base interfaces and `own`, and nothing else; checks what every audio
    // result shares.
    Ref<IVTLMediaObj> ReadAudio(const fs::path& path, VTL_AdoType adoType, std::vector<std::string> own) {
        Ref<IVTLMediaObj> result;
        EXPECT_EQ(Read(path.string(), &result), S_OK) << path;
        if (!result) return result;

        std::vector<std::string> expected = {"IVTLFileObj", "IVTLAdo"};
        expected.insert(expected.end(), own.begin(), own.end());
        expected.insert(expected.end(), {"IVTLMediaSeg", "IVTLMediaObj"});
        std::vector<std::string> sorted;
        for (const NamedIid& n : kPublicIids)
            for (const std::string& e : expected)
                if (e == n.name) sorted.push_back(e);
        EXPECT_EQ(AnsweredInterfaces(result.get()), sorted);

        Ref<IVTLFileObj> file = comtest::Query<IVTLFileObj>(result.get(), IID_IVTLFileObj);
        EXPECT_TRUE(file);
        if (file) {
            VTL_FileType type = VTL_FILE_UNKNOWN;
            EXPECT_EQ(file->GetFileType(&type), S_OK);
            EXPECT_EQ(type, VTL_ADO_FILE);
            VTL_FileInfo info{};
            EXPECT_EQ(file->GetFileInfo(&info), S_OK);
            EXPECT_EQ(comtest::Utf8(info.FileName), path.string());
            const std::uint64_t size = fs::file_size(path);
            EXPECT_EQ(info.nFileSizeHigh, static_cast<DWORD>(size >> 32));
            EXPECT_EQ(info.nFileSizeLow, static_cast<DWORD>(size));
            for (BSTR b : {info.FileName, info.CreationDate, info.CreationTime, info.LastWriteDate,
                           info.LastWriteTime})
                SysFreeString(b);
        }
        Ref<IVTLAdo> ado = comtest::Query<IVTLAdo>(result.get(), IID_IVTLAdo);
        EXPECT_TRUE(ado);
        if (ado) {
            VTL_AdoType type = VTL_ADO_UNKNOWN;
            EXPECT_EQ(ado->GetAdoType(&type, 0, 0), S_OK);
            EXPECT_EQ(type, adoType);
            // The audio base has no GetAdoInfo of its own.
            VTL_AdoInfo info{};
            EXPECT_EQ(ado->GetAdoInfo(&info, 0, 0), E_NOTIMPL);
        }
        // Audio has no picture.
        Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
        if (seg) {
            VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
            EXPECT_TRUE(FAILED(seg->GetSegData(&data)));
            EXPECT_EQ(data.pBuffer, nullptr);
        }
        return result;
    }

    template <class I>
    static Ref<I> Get(IVTLMediaObj* result, const IID& iid) {
        Ref<I> r = comtest::Query<I>(result, iid);
        EXPECT_TRUE(r);
        return r;
    }

    HMODULE module_ = nullptr;
    comtest::ScopedStore store_{"public-audio.reg"};
    Ref<IVTLMediaAgent> agent_;
};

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

void PrintTo(const MpegRow& row, std::ostream* os) { *os << row.file; }

class PublicMpegAudio : public PublicRoad, public ::testing::WithParamInterface<MpegRow> {
protected:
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
        if (row.bitRateSlack == 0)
            EXPECT_EQ(info.dwBitRate, row.bitRate);
        else
            EXPECT_NEAR(info.dwBitRate, row.bitRate, row.bitRateSlack);
        // Within one frame of MediaInfo's whole milliseconds.
        const double frameMs = row.samplesPerFrame * 1000 / row.rate;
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

class PublicMpegAudioRenamed : public PublicMpegAudio {};

// An MP3 named song.wav still reaches the MPEG audio class: the content
// decides once the extension's kind refuses it.
TEST_P(PublicMpegAudioRenamed, AnMp3NamedWavIsStillMpegAudio) {
    const fs::path copy = testsupport::TempDir() / "song.wav";
    testsupport::WriteFile(copy, testsupport::ReadFile(AudioFile(GetParam().file)));
    Check(copy);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicMpegAudioRenamed, ::testing::Values(kMpegRows[0]),
                         [](const auto& info) { return CaseName(info.param.file); });

// ---------------------------------------------------------------------------
// ID3 tags: the rules are the reader's (tests/media/id3_getters_test.cpp);
// here the public getters' BSTRs and the split between the two records.

void Put(Bytes& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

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
        for (int shift = 21; shift >= 0; shift -= 7)
            body.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), data.begin(), data.end());
    }
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    const std::uint32_t size = static_cast<std::uint32_t>(body.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes PlainMp3() { return testsupport::ReadFile(AudioFile("mp3-cbr128-44k.mp3")); }

// A UTF-8 title (encoding 3) and a UTF-16 comment with its byte-order mark
// (encoding 1), one character outside the basic plane: both come back as
// the same UTF-16 text.
Bytes WideTextTag() {
    const std::string title =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x99\xAA";  // "Grüße ♪"
    Bytes tit2 = {3};
    tit2.insert(tit2.end(), title.begin(), title.end());
    Bytes comm = {1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE};
    const Bytes text = Utf16Le(u"caf\u00E9 \U0001D11E");
    comm.insert(comm.end(), text.begin(), text.end());
    comm.insert(comm.end(), {0, 0});
    return Cat(Id3v24({{"TIT2", tit2}, {"TPE1", Bytes{0, 'M', 'e'}}, {"COMM", comm}}), PlainMp3());
}

// A Lyrics3 v2 block with UTF-8 lyrics, then an ID3v1 tag.
Bytes LyricsTag() {
    const std::string lyrics = "L\xC3\xA4uft \xE2\x99\xAA";  // "Läuft ♪"
    const std::string field = "LYR" + std::string(5 - std::to_string(lyrics.size()).size(), '0') +
                              std::to_string(lyrics.size()) + lyrics;
    const std::string block = "LYRICSBEGIN" + field;
    std::string size = std::to_string(block.size());
    size = std::string(6 - size.size(), '0') + size;
    const std::string trailer = block + size + "LYRICS200";
    return Cat(Cat(PlainMp3(), Bytes(trailer.begin(), trailer.end())), Id3v1("Sung", "1990", 13));
}

struct Id3Row {
    const char* name;
    const char* file;  // under tests/data/audio, or null for `make`
    Bytes (*make)();
    VTL_ID3Version version;
    std::u16string title, artist, album, comment, year;
    UINT genre;
    std::u16string genreName, lyrics;
    // The ID3v2 record, or E_FAIL for a file without an ID3v2 tag.
    HRESULT v2Result;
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
        if (b) {
            EXPECT_EQ(b[SysStringLen(b)], u'\0');
        }
        SysFreeString(b);
    }

    VTL_ID3v2Info v2{};
    EXPECT_EQ(id3->GetID3v2Info(&v2), row.v2Result);
    if (row.v2Result == S_OK) {
        EXPECT_EQ(Text(v2.bstrID3v2TrackNo), row.trackNo);
        EXPECT_EQ(Text(v2.bstrID3v2Composer), row.composer);
        EXPECT_EQ(Text(v2.bstrID3v2RecordDate), row.recordDate);
    }
    BSTR* fields = reinterpret_cast<BSTR*>(&v2);
    for (std::size_t i = 0; i < sizeof v2 / sizeof(BSTR); ++i) SysFreeString(fields[i]);
    EXPECT_EQ(id3->GetID3Info(nullptr), E_POINTER);
    EXPECT_EQ(id3->GetID3v2Info(nullptr), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Tags, PublicId3, ::testing::ValuesIn(kId3Rows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// AAC, M4A, WAV, AC-3

// The bit rate the ADTS frames give: mean frame length at 1024 samples a
// frame.
double AdtsFrameBitRate(const Bytes& file, double sampleRate) {
    std::uint64_t bytes = 0, frames = 0;
    for (std::size_t at = 0; at + 7 <= file.size();) {
        if (file[at] != 0xFF || (file[at + 1] & 0xF6) != 0xF0) break;
        const std::size_t length = (static_cast<std::size_t>(file[at + 3] & 3) << 11) |
                                   (static_cast<std::size_t>(file[at + 4]) << 3) | (file[at + 5] >> 5);
        if (length < 7) break;
        bytes += length;
        ++frames;
        at += length;
    }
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
    ASSERT_GT(framesRate, 0);
    EXPECT_NEAR(r.dwBitRate, framesRate, framesRate * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicAac, ::testing::ValuesIn(kAacRows),
                         [](const auto& info) { return CaseName(info.param.file); });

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
    EXPECT_EQ(r.dwBitRate, 1411200u);
}

struct Ac3Row {
    const char* file;
    DWORD rate, channels, bitRate, mode;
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
    EXPECT_EQ(r.dwModeIndex, row.mode);  // MediaInfo's acmod
    EXPECT_EQ(r.dwBitsPerSample, 16u);
    EXPECT_EQ(r.dwEmphasis, 0u);
    EXPECT_EQ(r.Duration, row.ms * 10000);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicAc3, ::testing::ValuesIn(kAc3Rows),
                         [](const auto& info) { return CaseName(info.param.file); });

// ---------------------------------------------------------------------------
// Sources the public Handle refuses

enum class Source { kDataFile, kAmr, kLpcm, kDidl, kEmptyDidl, kFolder, kMissing, kMissingXml };

struct RefusedRow {
    const char* name;
    Source source;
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
};

void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

class PublicRefused : public PublicRoad, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(PublicRefused, HandleGivesEFailAndNoResult) {
    const RefusedRow& row = GetParam();
    const fs::path dir = testsupport::TempDir();
    std::string location, option;
    switch (row.source) {
        case Source::kDataFile:
            location = AudioFile(row.file).string();
            break;
        case Source::kAmr: {
            // An AMR storage file (RFC 4867): 50 frames of mode 7.
            Bytes amr = {'#', '!', 'A', 'M', 'R', '\n'};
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
            location = (testsupport::DataDir() / "audio").string();
            break;
        case Source::kMissing:
            location = (dir / "missing.mp3").string();
            break;
        case Source::kMissingXml:
            location = (dir / "missing.xml").string();
            option = "+type=DIDL";
            break;
    }
    const bool existed = fs::exists(location);
    Ref<IVTLMediaObj> result;
    EXPECT_EQ(Read(location, &result, option), E_FAIL) << location;
    EXPECT_FALSE(result);
    // Reading never creates the file it looks at.
    EXPECT_EQ(fs::exists(location), existed);
}

INSTANTIATE_TEST_SUITE_P(Sources, PublicRefused, ::testing::ValuesIn(kRefusedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// vtlqro-probe --json from outside, against the same module and store (its
// exit codes for failing sources are in probe_test.cpp).

// A JSON value; objects keep their keys in order.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Find(const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& m : members) keys.push_back(m.first);
        return keys;
    }
};

// A strict reader of one JSON text: false on anything malformed.
class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}
    bool ReadAll(Json* out) {
        if (!Value(out)) return false;
        Blank();
        return at_ == s_.size();
    }

private:
    void Blank() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool Literal(const char* word) {
        const std::string w = word;
        if (s_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    static void PutUtf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool Hex4(std::uint32_t* v) {
        if (at_ + 4 > s_.size()) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_++];
            *v <<= 4;
            if (c >= '0' && c <= '9')
                *v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                *v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                *v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool String(std::string* out) {
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        ++at_;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            switch (e) {
                case '"':
                    *out += '"';
                    break;
                case '\\':
                    *out += '\\';
                    break;
                case '/':
                    *out += '/';
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'u': {
                    std::uint32_t c1 = 0;
                    if (!Hex4(&c1)) return false;
                    if (c1 >= 0xD800 && c1 <= 0xDBFF) {
                        std::uint32_t c2 = 0;
                        if (!Literal("\\u") || !Hex4(&c2) || c2 < 0xDC00 || c2 > 0xDFFF) return false;
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
                        return false;
                    }
                    PutUtf8(*out, c1);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool Value(Json* out) {
        Blank();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            out->kind = Json::kObject;
            Blank();
            if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
            for (;;) {
                Blank();
                std::string key;
                if (!String(&key)) return false;
                Blank();
                if (!Literal(":")) return false;
                Json v;
                if (!Value(&v)) return false;
                if (out->Find(key)) return false;  // a key given twice
                out->members.emplace_back(std::move(key), std::move(v));
                Blank();
                if (Literal("}")) return true;
                if (!Literal(",")) return false;
            }
        }
        if (c == '[') {
            ++at_;
            out->kind = Json::kArray;
            Blank();
            if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
            for (;;) {
                Json v;
                if (!Value(&v)) return false;
                out->items.push_back(std::move(v));
                Blank();
                if (Literal("]")) return true;
                if (!Literal(",")) return false;
            }
        }
        if (c == '"') {
            out->kind = Json::kString;
            return String(&out->text);
        }
        if (Literal("true")) return out->kind = Json::kBool, out->flag = true, true;
        if (Literal("false")) return out->kind = Json::kBool, true;
        if (Literal("null")) return true;
        const char* begin = s_.c_str() + at_;
        char* end = nullptr;
        out->number = std::strtod(begin, &end);
        if (end == begin) return false;
        out->kind = Json::kNumber;
        at_ += static_cast<std::size_t>(end - begin);
        return true;
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

struct ToolRun {
    int status;
    std::string out, err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun RunProbe(const std::string& args) {
    const fs::path out = testsupport::TempDir() / "probe.out";
    const fs::path err = testsupport::TempDir() / "probe.err";
    const std::string cmd =
        Quote(VTLQRO_PROBE_PATH) + " " + args + " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int raw = std::system(cmd.c_str());
    auto read = [](const fs::path& p) {
        const Bytes b = testsupport::ReadFile(p);
        return std::string(b.begin(), b.end());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

double Number(const Json* v) { return v && v->kind == Json::kNumber ? v->number : -1; }
std::string Name(const Json* v) { return v && v->kind == Json::kString ? v->text : "(none)"; }

// The members of an object, by the record's field names in the type
// library's order, compared with the record as the public getter gave it.
void ExpectFields(const Json* record, const std::vector<std::pair<std::string, double>>& fields) {
    ASSERT_TRUE(record && record->kind == Json::kObject);
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.first);
    EXPECT_EQ(record->Keys(), names);
    for (const auto& [name, value] : fields) EXPECT_EQ(Number(record->Find(name)), value) << name;
}

TEST_F(PublicRoad, ProbeJsonNamesInterfacesGettersFieldsAndCodesAsTheTypeLibraryDoes) {
    const fs::path mp3 = AudioFile("tag-id3v23.mp3");
    const fs::path ac3 = AudioFile("ac3-448k-51.ac3");
    const fs::path m4a = AudioFile("m4a-faststart.m4a");
    const ToolRun run =
        RunProbe("--json " + Quote(mp3.string()) + " " + Quote(ac3.string()) + " " + Quote(m4a.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << "one JSON object per source, one per line";

    std::vector<Json> docs(3);
    const fs::path sources[] = {mp3, ac3, m4a};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(sources[i].string());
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
        ASSERT_EQ(Read(sources[i].string(), &result), S_OK);
        EXPECT_EQ(itfs->Keys(), AnsweredInterfaces(result.get()));
        // Every getter prints a value or a failure by its code's name.
        for (const auto& [itf, getters] : itfs->members) {
            ASSERT_EQ(getters.kind, Json::kObject) << itf;
            for (const auto& [getter, value] : getters.members) {
                EXPECT_EQ(getter.rfind("Get", 0), 0u) << itf << "." << getter;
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
        EXPECT_EQ(Number(info->Find("nFileSizeLow")), static_cast<double>(fs::file_size(sources[i])));
        const Json* ado = itfs->Find("IVTLAdo");
        ASSERT_TRUE(ado);
        EXPECT_EQ(Name(ado->Find("GetAdoInfo")->Find("error")), "E_NOTIMPL");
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
        ExpectFields(itfs->Find("IVTLAC3")->Find("GetAC3Info"),
                     {{"dwChannels", r.dwChannels},
                      {"dwSamplesPerSec", r.dwSamplesPerSec},
                      {"dwBitsPerSample", r.dwBitsPerSample},
                      {"Duration", static_cast<double>(r.Duration)},
                      {"dwBitRate", r.dwBitRate},
                      {"dwEmphasis", r.dwEmphasis},
                      {"dwModeIndex", r.dwModeIndex}});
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
        EXPECT_EQ(r.dwObjType, 2u);
    }
}

}  // namespace
