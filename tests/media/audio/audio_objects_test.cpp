// The audio results over the committed files, read through the engine's
// request road: audio type, basic format and format record of each class,
// checked against what MediaInfo and ffprobe report for the same files
// (tests/data/audio/EXPECTED.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "media/audio/audio_file_objs.h"
#include "media/audio_classes.h"
#include "media/media_test_util.h"

using namespace mediatest;

namespace {

struct MpegCase {
    const char* file;
    DWORD version;  // 0-based: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    DWORD layer;    // 0-based: 2 Layer III
    DWORD rate;
    DWORD channels;
    DWORD bitRate;  // MediaInfo's for CBR; bytes x 8 / play time (ffprobe) for VBR
    bool vbr;
    double mediaInfoMs;  // MediaInfo's duration
    double frameMs;      // one frame's play time
};

// MediaInfo's figures from EXPECTED.md.
const MpegCase kMpegCases[] = {
    {"mp3-cbr128-44k.mp3", 0, 2, 44100, 2, 128000, false, 3030, 1152 * 1000.0 / 44100},
    {"mp3-mpeg1-32k-96k.mp3", 0, 2, 32000, 2, 96000, false, 1044, 1152 * 1000.0 / 32000},
    {"mp3-mpeg2-16k-24k.mp3", 1, 2, 16000, 2, 24000, false, 1080, 576 * 1000.0 / 16000},
    {"mp3-mpeg2-22k.mp3", 1, 2, 22050, 2, 64000, false, 3056, 576 * 1000.0 / 22050},
    {"mp3-mpeg25-8k.mp3", 2, 2, 8000, 2, 16000, false, 3168, 576 * 1000.0 / 8000},
    {"mp3-vbr-xing.mp3", 0, 2, 44100, 2, 77481, true, 3030, 1152 * 1000.0 / 44100},
    {"mp3-vbr-mono.mp3", 0, 2, 44100, 1, 35430, true, 3030, 1152 * 1000.0 / 44100},
    {"mp2-192k-48k.mp2", 0, 1, 48000, 2, 192000, false, 2016, 1152 * 1000.0 / 48000},
};

// The bit rate the ADTS frames of a file give: mean frame length over the
// frame rate of 1024 samples.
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

}  // namespace

TEST(AudioObjects, MpegAudioAnswersVersionLayerRateChannelsRateAndPlayTime) {
    for (const MpegCase& c : kMpegCases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = Read(AudioFile(c.file));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), VTL_ADO_MPEGA);

        EngRef<IEngMPEGAdo> mpeg = Query<IEngMPEGAdo>(result.Get());
        ASSERT_TRUE(mpeg);
        MPEGAdoInfoRecord r{};
        ASSERT_EQ(mpeg->GetMPEGAdoInfo(&r, 0, 0), S_OK);
        EXPECT_EQ(r.Version, c.version);
        EXPECT_EQ(r.Layer, c.layer);
        EXPECT_EQ(r.dwSamplesPerSec, c.rate);
        EXPECT_EQ(r.dwChannels, c.channels);
        EXPECT_EQ(r.dwBitsPerSample, 16u);
        if (c.vbr)
            // The rate comes from the Xing header's byte and frame counts in
            // whole kbit/s; MediaInfo counts its own way (76380 and 34329).
            EXPECT_NEAR(r.dwBitRate, c.bitRate, 1000.0);
        else
            EXPECT_EQ(r.dwBitRate, c.bitRate);
        // Xing frames plus one, or the size over the frame gap: within a frame.
        EXPECT_NEAR(r.Duration / 10000.0, c.mediaInfoMs, c.frameMs + 1.0);
        EXPECT_EQ(r.dwCRC, 0u);
        EXPECT_EQ(r.dwEmphasis, 0u);

        VTL_AdoInfo info{};
        ASSERT_EQ(Query<IEngAdo>(result.Get())->GetAdoInfo(&info, 3, 7), S_OK);
        EXPECT_EQ(info.dwChannels, c.channels);
        EXPECT_EQ(info.dwSamplesPerSec, c.rate);
        EXPECT_EQ(info.dwBitsPerSample, 16u);
    }
}

TEST(AudioObjects, AnMp3NamedWavReachesTheMpegAudioClass) {
    const auto path = WriteTemp(testsupport::ReadFile(AudioFile("mp3-cbr128-44k.mp3")), "song.wav");
    EngRef<IEngMediaObj> result = Read(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_MPEGA);
    EXPECT_TRUE(Query<IEngMPEGAdo>(result.Get()));
    EXPECT_FALSE(Query<IEngWAV>(result.Get()));
}

TEST(AudioObjects, AdtsAacAnswersProfileRateChannelsAndTheFramesBitRate) {
    const auto path = AudioFile("aac-adts-lc.aac");
    EngRef<IEngMediaObj> result = Read(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_AAC);
    VTL_AACInfo r{};
    ASSERT_EQ(Query<IEngAAC>(result.Get())->GetAACInfo(&r, 0, 0), S_OK);
    EXPECT_EQ(r.dwSamplesPerSec, 44100u);
    EXPECT_EQ(r.dwChannels, 2u);
    EXPECT_EQ(r.dwProfile, 1u);  // the ADTS profile field: 1 is LC
    EXPECT_EQ(r.dwVersion, 3u);  // MPEG-4 ADTS
    const double framesRate = AdtsFrameBitRate(testsupport::ReadFile(path), 44100);
    ASSERT_GT(framesRate, 0);
    EXPECT_NEAR(r.dwBitRate, framesRate, framesRate * 0.01);
    // The play time is the file size over that rate.
    EXPECT_NEAR(r.Duration / 1e7, 48851 * 8 / framesRate, 0.05);
}

TEST(AudioObjects, M4aWithTheMovieAfterFtypAnswersItsRecord) {
    EngRef<IEngMediaObj> result = Read(AudioFile("m4a-faststart.m4a"));
    ASSERT_TRUE(result);
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_M4A);
    M4AInfoRecord r{};
    ASSERT_EQ(Query<IEngM4A>(result.Get())->GetM4AInfo(&r, 0), S_OK);
    EXPECT_EQ(r.dwObjType, 2u);  // AAC LC
    EXPECT_EQ(r.dwChannels, 2u);
    EXPECT_EQ(r.dwSamplesPerSec, 44100u);
    EXPECT_EQ(r.dwBitRate, 95728u);  // the esds average, as ffprobe reports it
    // The media header counts the encoder's priming samples, which MediaInfo
    // takes off: within one AAC frame of its 3000 ms.
    EXPECT_NEAR(r.Duration / 10000.0, 3000, 1024 * 1000.0 / 44100 + 1);
}

TEST(AudioObjects, M4aWithTheMovieAtTheEndIsNotReadAsAudio) {
    // The atom walk needs "moov" right after "ftyp".
    EngRef<IEngMediaObj> result;
    EXPECT_EQ(ReadThroughEngine(AudioFile("m4a-moov-end.m4a").string(), &result), E_FAIL);
    EXPECT_FALSE(result);
}

TEST(AudioObjects, WavAnswersFormatPlayTimeAndThePcmBitRate) {
    EngRef<IEngMediaObj> result = Read(AudioFile("pcm-44k-stereo.wav"));
    ASSERT_TRUE(result);
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_WAV);
    VTL_WAVInfo r{};
    ASSERT_EQ(Query<IEngWAV>(result.Get())->GetWAVInfo(&r), S_OK);
    EXPECT_EQ(r.dwChannels, 2u);
    EXPECT_EQ(r.dwSamplesPerSec, 44100u);
    EXPECT_EQ(r.dwBitsPerSample, 16u);
    EXPECT_EQ(r.Duration, 1000 * 10000LL);
    EXPECT_EQ(r.dwBitRate, 2u * 16 * 44100);
}

TEST(AudioObjects, Ac3AnswersRateChannelsBitRateAndMode) {
    struct Case {
        const char* file;
        DWORD rate, channels, bitRate, acmod;
        LONGLONG ms;
    };
    // MediaInfo's figures; for 5.1 it counts 6 channels, the record the 5
    // full-bandwidth ones (the LFE channel is not counted).
    const Case cases[] = {
        {"ac3-192k-stereo.ac3", 48000, 2, 192000, 2, 2016},
        {"ac3-448k-51.ac3", 48000, 5, 448000, 7, 2016},
        {"ac3-128k-44k.ac3", 44100, 2, 128000, 2, 1010},
        {"ac3-96k-32k.ac3", 32000, 2, 96000, 2, 1008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = Read(AudioFile(c.file));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), VTL_ADO_AC3);
        VTL_AC3Info r{};
        ASSERT_EQ(Query<IEngAC3>(result.Get())->GetAC3Info(&r, 0, 0), S_OK);
        EXPECT_EQ(r.dwSamplesPerSec, c.rate);
        EXPECT_EQ(r.dwChannels, c.channels);
        EXPECT_EQ(r.dwBitsPerSample, 16u);
        EXPECT_EQ(r.dwBitRate, c.bitRate);
        EXPECT_EQ(r.dwModeIndex, c.acmod);
        EXPECT_EQ(r.dwEmphasis, 0u);
        EXPECT_EQ(r.Duration, c.ms * 10000);
    }
}

TEST(AudioObjects, EngineOnlyFormatsAnswerTheirTypeCodesAndRecords) {
    // E-AC-3: MediaInfo's rate, channels and bit rate; the parser fills no
    // play time and no sample width.
    {
        EngRef<IEngMediaObj> result = Read(AudioFile("eac3-192k-stereo.ec3"));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), kAdoTypeEAC3);
        VTL_WAVInfo r{};
        ASSERT_EQ(Query<IEngEAC3>(result.Get())->GetEAC3Info(&r, 0, 0), S_OK);
        EXPECT_EQ(r.dwSamplesPerSec, 48000u);
        EXPECT_EQ(r.dwChannels, 2u);
        EXPECT_EQ(r.dwBitRate, 192000u);
        EXPECT_EQ(r.Duration, 0);
    }
    // DTS: MediaInfo's 1413000 bit/s; emphasis is the coding mode (0), the
    // mode index the LFE flag; no play time.
    {
        EngRef<IEngMediaObj> result = Read(AudioFile("dts-core-48k.dts"));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), kAdoTypeDTS);
        VTL_AC3Info r{};
        ASSERT_EQ(Query<IEngDTS>(result.Get())->GetDTSInfo(&r, 0, 0), S_OK);
        EXPECT_EQ(r.dwSamplesPerSec, 48000u);
        EXPECT_EQ(r.dwChannels, 2u);
        EXPECT_EQ(r.dwBitsPerSample, 16u);
        EXPECT_EQ(r.dwBitRate, 1413000u);
        EXPECT_EQ(r.dwEmphasis, 0u);
        EXPECT_EQ(r.dwModeIndex, 0u);
    }
    {
        EngRef<IEngMediaObj> result = Read(AudioFile("smi-test.dtshd"));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), kAdoTypeDTS);
        VTL_AC3Info r{};
        ASSERT_EQ(Query<IEngDTS>(result.Get())->GetDTSInfo(&r, 0, 0), S_OK);
        EXPECT_EQ(r.dwSamplesPerSec, 48000u);
    }
    // MLP and TrueHD: the type alone.
    for (const char* file : {"mlp-48k.mlp", "truehd-48k.thd"}) {
        SCOPED_TRACE(file);
        EngRef<IEngMediaObj> result = Read(AudioFile(file));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), kAdoTypeMLP);
        VTL_AdoInfo info{};
        EXPECT_EQ(Query<IEngAdo>(result.Get())->GetAdoInfo(&info, 0, 0), E_NOTIMPL);
    }
    // APE: MediaInfo's rate, channels, width, play time and version.
    struct ApeCase {
        const char* file;
        LONGLONG ms;
        DWORD version;
    };
    for (const ApeCase& c : {ApeCase{"mac-390-hdr.ape", 15629, 3900}, ApeCase{"mac-396.ape", 3684, 3960},
                             ApeCase{"mac-399.ape", 3550, 3990}}) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = Read(AudioFile(c.file));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), kAdoTypeAPE);
        APEInfoRecord r{};
        ASSERT_EQ(Query<IEngAPE>(result.Get())->GetAPEInfo(&r, 0, 0), S_OK);
        EXPECT_EQ(r.dwSamplesPerSec, 44100u);
        EXPECT_EQ(r.dwChannels, 2u);
        EXPECT_EQ(r.dwBitsPerSample, 16u);
        EXPECT_EQ(r.Duration, c.ms * 10000);
        EXPECT_EQ(r.dwVersion, c.version);
    }
}

TEST(AudioObjects, AmrAnswersItsChannelsAtTheNarrowbandRate) {
    // AMR storage files (RFC 4867), single and multi-channel headers; MediaInfo
    // reads both as 8000 Hz.
    Bytes mono = {'#', '!', 'A', 'M', 'R', '\n'};
    for (int i = 0; i < 50; ++i) {
        mono.push_back(0x3C);  // mode 7, 12.2 kbit/s: 31 bytes of speech bits
        mono.insert(mono.end(), 31, 0x55);
    }
    Bytes multi = {'#', '!', 'A', 'M', 'R', '_', 'M', 'C', '1', '.', '0', '\n', 0, 0, 0, 2};
    multi.insert(multi.end(), mono.begin() + 6, mono.end());
    struct Case {
        Bytes bytes;
        DWORD channels;
    };
    for (const Case& c : {Case{mono, 1}, Case{multi, 2}}) {
        EngRef<IEngMediaObj> result = Read(WriteTemp(c.bytes, "speech.amr"));
        ASSERT_TRUE(result);
        EXPECT_EQ(AdoType(result.Get()), kAdoTypeAMR);
        AMRInfoRecord r{};
        ASSERT_EQ(Query<IEngAMR>(result.Get())->GetAMRInfo(&r), S_OK);
        EXPECT_EQ(r.dwChannels, c.channels);
        EXPECT_EQ(r.dwSamplesPerSec, 8000u);
        EXPECT_EQ(r.dwBitsPerSample, 16u);
    }
}

// Which engine interfaces each class answers, and so which public wrapper
// the public agent picks: the first of its 22 ids in its order.
TEST(AudioObjects, EachClassAnswersItsInterfacesAndOnlyThePublicFormatsHaveAWrapper) {
    struct Case {
        const char* file;
        std::set<std::string> own;  // beyond IEngMediaObj, IEngFileObj, IEngAdo
        const char* wrapperId;      // first of the public agent's ids, or null
    };
    const Case cases[] = {
        {"mp3-cbr128-44k.mp3", {"IEngMPEGAdo", "IEngID3"}, "IEngMPEGAdo"},
        {"aac-adts-lc.aac", {"IEngAAC"}, "IEngAAC"},
        {"m4a-faststart.m4a", {"IEngM4A"}, "IEngM4A"},
        {"ac3-192k-stereo.ac3", {"IEngAC3"}, "IEngAC3"},
        {"pcm-44k-stereo.wav", {"IEngWAV"}, "IEngWAV"},
        {"eac3-192k-stereo.ec3", {"IEngEAC3"}, nullptr},
        {"dts-core-48k.dts", {"IEngDTS"}, nullptr},
        {"mlp-48k.mlp", {}, nullptr},
        {"mac-399.ape", {"IEngAPE", "IEngID3"}, nullptr},
    };
    const char* const kWrapperOrder[] = {
        "IEngACDObj", "IEngMPEGVdo", "IEngMPEGAdo", "IEngWMV", "IEngWMA", "IEngVC1", "IEngRM",    "IEngAVI",
        "IEngJPEG",   "IEngPNG",     "IEngBMP",     "IEngGIF", "IEngTIF", "IEngAAC", "IEngMPEG4", "IEngMOV",
        "IEngM4A",    "IEngH264",    "IEngPCX",     "IEngTGA", "IEngAC3", "IEngWAV"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> result = Read(AudioFile(c.file));
        ASSERT_TRUE(result);
        std::set<std::string> expected = c.own;
        expected.insert({"IEngMediaObj", "IEngFileObj", "IEngAdo"});
        const std::vector<std::string> answered = AnsweredIds(result.Get());
        EXPECT_EQ(std::set<std::string>(answered.begin(), answered.end()), expected);
        const char* wrapper = nullptr;
        for (const char* id : kWrapperOrder)
            if (!wrapper && expected.count(id)) wrapper = id;
        EXPECT_STREQ(wrapper, c.wrapperId);

        VTL_FileType type = VTL_FILE_UNKNOWN;
        ASSERT_EQ(Query<IEngFileObj>(result.Get())->GetFileType(&type), S_OK);
        EXPECT_EQ(type, VTL_ADO_FILE);
    }
}

TEST(AudioObjects, AFileOfAnotherFormatAnswersTypeZeroAndNoRecord) {
    // A WAV file handed to the AAC class, and an MP3 to the WAV class.
    struct Case {
        const char* file;
        HRESULT (*make)(IEngMediaObj**);
    };
    const Case cases[] = {
        {"pcm-44k-stereo.wav", [](IEngMediaObj** o) { return CreateEngObject<AACFileObj>(o); }},
        {"mp3-cbr128-44k.mp3", [](IEngMediaObj** o) { return CreateEngObject<WAVFileObj>(o); }},
        {"pcm-44k-stereo.wav", [](IEngMediaObj** o) { return CreateEngObject<MPEGAdoFileObj>(o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> object;
        ASSERT_EQ(c.make(object.Put()), S_OK);
        ASSERT_EQ(object->SetSrcLoc(AudioFile(c.file).c_str()), S_OK);
        EXPECT_EQ(AdoType(object.Get()), VTL_ADO_UNKNOWN);
        VTL_AdoInfo info{7, 7, 7};
        EXPECT_EQ(Query<IEngAdo>(object.Get())->GetAdoInfo(&info, 0, 0), E_FAIL);
        EXPECT_EQ(info.dwChannels, 7u);  // untouched
        if (auto aac = Query<IEngAAC>(object.Get())) {
            VTL_AACInfo r{};
            EXPECT_EQ(aac->GetAACInfo(&r, 0, 0), E_FAIL);
        }
        if (auto wav = Query<IEngWAV>(object.Get())) {
            VTL_WAVInfo r{};
            EXPECT_EQ(wav->GetWAVInfo(&r), E_FAIL);
        }
        if (auto id3 = Query<IEngID3>(object.Get())) {
            ID3TagRecord tag;
            EXPECT_EQ(id3->GetID3Tag(&tag), E_FAIL);
        }
    }
}

TEST(AudioObjects, TheFirstGetterParsesOnceAndANewLocationParsesAgain) {
    const auto path = WriteTemp(testsupport::ReadFile(AudioFile("aac-adts-lc.aac")), "a.aac");
    EngRef<IEngMediaObj> result = Read(path);
    ASSERT_TRUE(result);
    EngRef<IEngAAC> aac = Query<IEngAAC>(result.Get());
    // A null output loads everything.
    ASSERT_EQ(aac->GetAACInfo(nullptr, 0, 0), S_OK);
    VTL_AACInfo first{};

    // Later getters answer without the file.
    testsupport::WriteFile(path, testsupport::ReadFile(AudioFile("pcm-44k-stereo.wav")));
    ASSERT_EQ(aac->GetAACInfo(&first, 0, 0), S_OK);
    EXPECT_EQ(first.dwSamplesPerSec, 44100u);
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_AAC);
    EXPECT_EQ(aac->SetAACInfo(VTL_AACInfo{}, 0, 0), E_NOTIMPL);
    EXPECT_EQ(Query<IEngAdo>(result.Get())->SetAdoType(VTL_ADO_WAV, 0, 0), E_NOTIMPL);
    EXPECT_EQ(Query<IEngAdo>(result.Get())->SetAdoInfo(VTL_AdoInfo{}, 0, 0), E_NOTIMPL);
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_AAC);

    // Even the same path drops what was parsed: the file now holds WAV data.
    ASSERT_EQ(result->SetSrcLoc(path.c_str()), S_OK);
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_UNKNOWN);
    EXPECT_EQ(aac->GetAACInfo(&first, 0, 0), E_FAIL);

    // An empty path is refused after the state is gone; the old path stays.
    testsupport::WriteFile(path, testsupport::ReadFile(AudioFile("aac-adts-lc.aac")));
    EXPECT_EQ(result->SetSrcLoc(""), E_FAIL);
    EngineString kept;
    result->GetSrcLoc(kept);
    EXPECT_STREQ(kept.c_str(), path.c_str());
    EXPECT_EQ(AdoType(result.Get()), VTL_ADO_AAC);
}

TEST(AudioObjects, AReusedObjectNeverAnswersFromThePreviousFile) {
    EngRef<IEngMediaObj> result = Read(AudioFile("mp3-cbr128-44k.mp3"));
    ASSERT_TRUE(result);
    EngRef<IEngMPEGAdo> mpeg = Query<IEngMPEGAdo>(result.Get());
    MPEGAdoInfoRecord r{};
    ASSERT_EQ(mpeg->GetMPEGAdoInfo(&r, 0, 0), S_OK);
    ASSERT_EQ(r.Version, 0u);

    ASSERT_EQ(result->SetSrcLoc(AudioFile("mp3-mpeg25-8k.mp3").c_str()), S_OK);
    ASSERT_EQ(mpeg->GetMPEGAdoInfo(&r, 0, 0), S_OK);
    EXPECT_EQ(r.Version, 2u);
    EXPECT_EQ(r.dwSamplesPerSec, 8000u);
    EXPECT_EQ(r.dwBitRate, 16000u);
}

TEST(AudioObjects, AFileThatCannotBeOpenedHasNoType) {
    EngRef<IEngMediaObj> object;
    ASSERT_EQ(AudioResultClasses().ac3(object.Put()), S_OK);
    ASSERT_EQ(object->SetSrcLoc((testsupport::TempDir() / "gone.ac3").c_str()), S_OK);
    EXPECT_EQ(AdoType(object.Get()), VTL_ADO_UNKNOWN);
    VTL_AC3Info r{};
    EXPECT_EQ(Query<IEngAC3>(object.Get())->GetAC3Info(&r, 0, 0), E_FAIL);
    EngRef<IEngMediaObj> wma;
    ASSERT_EQ(AudioResultClasses().wma(wma.Put()), S_OK);
    ASSERT_EQ(wma->SetSrcLoc((testsupport::TempDir() / "gone.wma").c_str()), S_OK);
    EXPECT_EQ(AdoType(wma.Get()), VTL_ADO_UNKNOWN);
    WMAInfoRecord w;
    EXPECT_EQ(Query<IEngWMA>(wma.Get())->GetWMAInfo(&w), E_FAIL);
}
