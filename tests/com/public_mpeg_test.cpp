// MPEG program streams, transport streams and MPEG-1/2 video files through
// the public road: vtlqro-probe --json and --thumb run from outside, and
// the type library's getters for what the probe asks of program 0 and
// index 0 only. Expected values are the encoder's settings, ffprobe's and
// MediaInfo's (tests/data/video/EXPECTED.md) or what the test reads from
// the file itself; where a rule of the system gives another figure, the row
// says why.
#include <cmath>
#include <cstring>
#include <sstream>

#include "mpeg/decoder_harness.h"
#include "mpeg/stream_facts.h"
#include "public_road.h"

namespace {

using namespace publicroad;
using mpegtest::DecodeFile;
using mpegtest::DecodeRun;

fs::path Mpeg(const std::string& name) { return testsupport::DataDir() / "video" / "mpeg" / name; }

// ffprobe's frame list of a fixture as EXPECTED.md records it: packet
// position (-1 for N/A) and picture type of every frame.
std::vector<std::pair<std::int64_t, char>> FfprobeFrames(const std::string& file) {
    const Bytes md = testsupport::ReadFile(testsupport::DataDir() / "video" / "EXPECTED.md");
    const std::string text(md.begin(), md.end());
    std::vector<std::pair<std::int64_t, char>> frames;
    const std::size_t at = text.find("### " + file + "\n");
    const std::size_t line = at == std::string::npos ? at : text.find("frames:", at);
    if (line == std::string::npos) return frames;
    std::istringstream in(text.substr(line + 7, text.find('\n', line) - line - 7));
    // Entries "POS,TYPE," with spaces between; POS may be "N/A".
    std::string entry;
    while (in >> entry) {
        const std::size_t comma = entry.find(',');
        if (comma == std::string::npos || comma + 1 >= entry.size()) continue;
        const std::string pos = entry.substr(0, comma);
        frames.emplace_back(pos == "N/A" ? -1 : std::stoll(pos), entry[comma + 1]);
    }
    return frames;
}

class PublicMpeg : public PublicRoad {
protected:
    Ref<IVTLMediaObj> Open(const fs::path& file) {
        Ref<IVTLMediaObj> result;
        EXPECT_EQ(Read(file.string(), &result), S_OK) << file;
        return result;
    }

    // The segment's picture as YUY2 at the stream's own size, after the
    // time when one is given, filling the frame (100 % both ways) so that
    // no display aspect ratio scales it. The picture is handed over as
    // decoded: the first Width x Height x 2 bytes of the buffer, which may
    // be the Width x Height x 4 bytes the picture was decoded into.
    std::vector<BYTE> Yuy2Picture(IVTLMediaObj* result, int w, int h, LONGLONG stamp = -1) {
        Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(result, IID_IVTLMediaSeg);
        EXPECT_TRUE(seg);
        if (!seg) return {};
        if (stamp >= 0) {
            EXPECT_EQ(seg->SetSegTS(stamp, 0), S_OK);
        }
        BYTE block[40] = {};
        const LONG width = w, height = -h;
        const DWORD size = 40;
        const WORD planes = 1, bits = 16;
        std::memcpy(block, &size, 4);
        std::memcpy(block + 4, &width, 4);
        std::memcpy(block + 8, &height, 4);
        std::memcpy(block + 12, &planes, 2);
        std::memcpy(block + 14, &bits, 2);
        const LONG percent = 100;
        std::memcpy(block + 24, &percent, 4);
        std::memcpy(block + 28, &percent, 4);
        VTL_MediaFormat f{VTL_MF_IMG, VTL_SUBMF_YUY2, VTL_TYPEMF_BITMAP, sizeof block, block};
        EXPECT_EQ(seg->SetSegType(f), S_OK);
        VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
        EXPECT_EQ(seg->GetSegData(&data), S_OK);
        std::vector<BYTE> bytes;
        if (data.pBuffer) {
            BYTE* p = nullptr;
            DWORD length = 0;
            data.pBuffer->GetBufferAndLength(&p, &length);
            EXPECT_GE(length, static_cast<DWORD>(w) * h * 2);
            bytes.assign(p, p + std::min<DWORD>(length, static_cast<DWORD>(w) * h * 2));
            data.pBuffer->Release();
        }
        return bytes;
    }
};

// ---------------------------------------------------------------------------
// Program streams through the probe.

struct PsRow {
    const char* file;
    DWORD videoStreams, audioStreams;  // ffprobe's stream counts
    double ffprobeSeconds;             // format duration
    DWORD width, height, version, profile, level, aspect;
    double fps, avgBitRate;
    DWORD displayWidth, displayHeight, videoFormat, maxGop;
    bool peak;  // a second's window of pictures closes; else dMaxBitRate is 0, not measured
};

// dFPS is the table value / 1024 (30000/1001 reads 29.9697); the MPEG-1
// stream has no sequence display extension, so 29.97 fps gives video
// format 2 and 18 pictures per GOP; ffmpeg writes the bit rate 0x3FFFF
// (variable) unless given a maximum rate, which in MPEG-1 states no rate
// (dAvgBitRate 0) and in MPEG-2 is 104 857 200 bit/s. The peak bit rate
// needs more pictures than a second holds (25 at 25 fps, 29 at 29.97).
const PsRow kPsRows[] = {
    {"vob-mpeg2-ac3-mp2.vob", 1, 2, 1.010022, 720, 576, 2, 4, 8, Packed(4, 3), 25.0, 1500000, 720, 576, 1, 15,
     false},
    {"vob-mpeg2-ac3-51-mp2.vob", 1, 2, 1.060689, 96, 64, 2, 4, 8, Packed(3, 2), 25.0, 0x3FFFF * 400.0, 0, 0,
     1, 15, true},
    {"vob-mpeg2-lpcm.vob", 1, 1, 0.407878, 176, 144, 2, 4, 8, Packed(11, 9), 25.0, 0x3FFFF * 400.0, 0, 0, 1,
     15, false},
    {"ps-mpeg1-mp2.mpg", 1, 1, 1.045278, 176, 144, 1, 0, 0, Packed(11, 9), 30689 / 1024.0, 0, 0, 0, 2, 18,
     true},
};

TEST_F(PublicMpeg, ProgramStreamsThroughTheProbe) {
    for (const PsRow& r : kPsRows) {
        SCOPED_TRACE(r.file);
        const Json doc = ProbeJson(Mpeg(r.file));
        EXPECT_EQ(Name(Getter(doc, "IVTLMPEGSystem", "GetMPEGSystemType")), "VTL_MPEGSystem_PS");
        const mpegtest::PackValues pack = mpegtest::ReadPackValues(testsupport::ReadFile(Mpeg(r.file)));
        const Json* ps = Getter(doc, "IVTLPSSystem", "GetPSSystemInfo");
        ASSERT_TRUE(ps);
        EXPECT_EQ(Number(ps->Find("nMuxRate")), pack.muxRate);
        EXPECT_EQ(Number(ps->Find("nRateBound")), pack.rateBound);
        EXPECT_EQ(Number(ps->Find("nPackSize")), pack.packSize);
        EXPECT_EQ(Number(ps->Find("nVideoStreamNum")), r.videoStreams);
        EXPECT_EQ(Number(ps->Find("nAudioStreamNum")), r.audioStreams);
        EXPECT_EQ(Number(ps->Find("bSCRContinuity")), 1);
        // The last stamp less the first of the PES headers, 100 ns units.
        EXPECT_NEAR(Number(ps->Find("Duration")) / 1e7, r.ffprobeSeconds, 0.1);
        const char* v = "IVTLMPEGVdo";
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "Width"), r.width);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "Height"), r.height);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nMPEGVersion"), r.version);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nProfile"), r.profile);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nLevel"), r.level);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nAspectRatio"), r.aspect);
        EXPECT_DOUBLE_EQ(Field(doc, v, "GetMPEGVdoInfo", "dFPS"), r.fps);
        EXPECT_DOUBLE_EQ(Field(doc, v, "GetMPEGVdoInfo", "dAvgBitRate"), r.avgBitRate);
        if (r.peak) {
            EXPECT_GT(Field(doc, v, "GetMPEGVdoInfo", "dMaxBitRate"), 50000);
        } else {
            EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "dMaxBitRate"), 0);
        }
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nDisplayWidth"), r.displayWidth);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nDisplayHight"), r.displayHeight);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nVideoFormat"), r.videoFormat);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nMaxGOP"), r.maxGop);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nMaxDistRefFrame"), 3);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "Duration"), Number(ps->Find("Duration")));
        // The wrapper leaves the pixel and frame aspect ratios unwritten.
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nPixelAspectRatio"), 0);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "nFrameAspectRatio"), 0);
        // AvgTimePerFrame is 10^7 over the exact rate to the nearest 100 ns,
        // 333 667 at 30000/1001 (10^7 over the truncated rate read 344 827).
        const double frameTime = r.fps == 25.0 ? 400000 : 333667;
        EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), frameTime);
        EXPECT_EQ(Field(doc, v, "GetMPEGVdoInfo", "AvgTimePerFrame"), frameTime);
        EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 1);
    }
}

// Every audio stream through the public getters, in the order the streams
// first appear: the slot's type, MPEG audio's version and layer as
// MediaInfo names them, and every Duration the file's.
TEST_F(PublicMpeg, AudioStreamsPerSlot) {
    struct Slot {
        VTL_AdoType type;
        DWORD rate, channels, bitRate;
    };
    struct Row {
        const char* file;
        UINT program;
        std::vector<Slot> slots;
    };
    const Row rows[] = {
        {"vob-mpeg2-ac3-mp2.vob", 0, {{VTL_ADO_AC3, 48000, 2, 96000}, {VTL_ADO_MPEGA, 48000, 2, 128000}}},
        // AC-3 5.1 reads its five full-range channels.
        {"vob-mpeg2-ac3-51-mp2.vob", 0, {{VTL_ADO_AC3, 48000, 5, 96000}, {VTL_ADO_MPEGA, 48000, 1, 32000}}},
        {"vob-mpeg2-lpcm.vob", 0, {{VTL_ADO_LPCM, 48000, 2, 1536000}}},
        {"ps-mpeg1-mp2.mpg", 0, {{VTL_ADO_MPEGA, 44100, 2, 64000}}},
        // The AAC parser's one-frame look gives no bit rate.
        {"ts-mpeg2-mp2-ac3-aac.mpg",
         0,
         {{VTL_ADO_MPEGA, 48000, 2, 128000}, {VTL_ADO_AC3, 48000, 2, 96000}, {VTL_ADO_AAC, 48000, 2, 0}}},
        {"ts-two-programs.mpg", 1, {{VTL_ADO_MPEGA, 48000, 2, 64000}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        Ref<IVTLMediaObj> result = Open(Mpeg(r.file));
        ASSERT_TRUE(result);
        Ref<IVTLAdo> ado = Get<IVTLAdo>(result.get(), IID_IVTLAdo);
        Ref<IVTLPSSystem> ps = comtest::Query<IVTLPSSystem>(result.get(), IID_IVTLPSSystem);
        // A transport stream's records have no duration.
        LONGLONG duration = 0;
        VTL_PSSystemInfo info{};
        if (ps && ps->GetPSSystemInfo(&info) == S_OK) duration = info.Duration;
        UINT mpegSeen = 0, ac3Seen = 0;
        for (UINT s = 0; s < r.slots.size(); ++s) {
            const Slot& slot = r.slots[s];
            VTL_AdoType type{};
            ASSERT_EQ(ado->GetAdoType(&type, r.program, s), S_OK) << s;
            EXPECT_EQ(type, slot.type) << s;
            // The fields every audio record has.
            auto expectCommon = [&](const auto& info) {
                EXPECT_EQ(info.dwSamplesPerSec, slot.rate) << s;
                EXPECT_EQ(info.dwChannels, slot.channels) << s;
                EXPECT_EQ(info.dwBitRate, slot.bitRate) << s;
                EXPECT_EQ(info.Duration, duration) << s;
            };
            if (slot.type == VTL_ADO_MPEGA) {
                VTL_MPEGAdoInfo info{};
                ASSERT_EQ(Get<IVTLMPEGAdo>(result.get(), IID_IVTLMPEGAdo)->GetMPEGAdoInfo(&info, r.program, mpegSeen++),
                          S_OK);
                EXPECT_EQ(info.Version, VTL_MPEGADO_VER_I);  // MPEG-1 (MediaInfo: Version 1)
                EXPECT_EQ(info.Layer, VTL_MPEGADO_LAYER_II);
                expectCommon(info);
            } else if (slot.type == VTL_ADO_AC3) {
                VTL_AC3Info info{};
                ASSERT_EQ(Get<IVTLAC3>(result.get(), IID_IVTLAC3)->GetAC3Info(&info, r.program, ac3Seen++), S_OK);
                expectCommon(info);
            } else if (slot.type == VTL_ADO_LPCM) {
                VTL_LPCMInfo info{};
                ASSERT_EQ(Get<IVTLLPCM>(result.get(), IID_IVTLLPCM)->GetLPCMInfo(&info, r.program, 0), S_OK);
                EXPECT_EQ(info.dwBitsPerSample, 16u);
                expectCommon(info);
            } else {
                VTL_AACInfo info{};
                ASSERT_EQ(Get<IVTLAAC>(result.get(), IID_IVTLAAC)->GetAACInfo(&info, r.program, 0), S_OK);
                expectCommon(info);
            }
        }
        VTL_AdoType type{};
        EXPECT_EQ(ado->GetAdoType(&type, r.program, static_cast<UINT>(r.slots.size())), E_FAIL);
    }
}

// The DVD LPCM headers no encoder here writes: byte 4 = 0x11 is 16-bit,
// 96 kHz, stereo; 0x81 is 24-bit, 48 kHz, stereo.
TEST_F(PublicMpeg, LpcmHeaderRows) {
    const Bytes original = testsupport::ReadFile(Mpeg("vob-mpeg2-lpcm.vob"));
    struct Row {
        BYTE byte4;
        DWORD bits, rate, channels, bitRate;
    };
    for (const Row& r : {Row{0x11, 16, 96000, 2, 3072000}, Row{0x81, 24, 48000, 2, 2304000}}) {
        Bytes edited = original;
        for (std::size_t i = 0; i + 20 < edited.size(); ++i)
            if (!edited[i] && !edited[i + 1] && edited[i + 2] == 1 && edited[i + 3] == 0xBD)
                edited[i + 9 + edited[i + 8] + 1 + 4] = r.byte4;
        const fs::path copy = testsupport::TempDir() / "lpcm.vob";
        testsupport::WriteFile(copy, edited);
        Ref<IVTLMediaObj> result = Open(copy);
        ASSERT_TRUE(result);
        Ref<IVTLLPCM> lpcm = Get<IVTLLPCM>(result.get(), IID_IVTLLPCM);
        VTL_LPCMInfo info{};
        ASSERT_EQ(lpcm->GetLPCMInfo(&info, 0, 0), S_OK);
        EXPECT_EQ(info.dwBitsPerSample, r.bits);
        EXPECT_EQ(info.dwSamplesPerSec, r.rate);
        EXPECT_EQ(info.dwChannels, r.channels);
        EXPECT_EQ(info.dwBitRate, r.bitRate);
    }
}

// Bare MPEG-1 and MPEG-2 video files: container kind 1, the video record
// from their sequence headers, one video stream, no audio, no duration, and
// the first I picture as their still frame.
TEST_F(PublicMpeg, ElementaryStreams) {
    struct Row {
        const char* file;
        VTL_VdoType type;
        DWORD version;
        double fps;
    };
    for (const Row& r : {Row{"es-mpeg1.m1v", VTL_VDO_MP1V, 1, 30689 / 1024.0},
                         Row{"es-mpeg2.m2v", VTL_VDO_MP2V, 2, 25.0}}) {
        SCOPED_TRACE(r.file);
        const Json doc = ProbeJson(Mpeg(r.file));
        EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 1);
        EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), r.type == VTL_VDO_MP1V ? "VTL_VDO_MP1V" : "VTL_VDO_MP2V");
        EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "Width"), 176);
        EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "Height"), 144);
        EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "nMPEGVersion"), r.version);
        EXPECT_DOUBLE_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "dFPS"), r.fps);
        // No time stamps: no duration.
        EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "Duration"), 0);
        EXPECT_EQ(Field(doc, "IVTLPSSystem", "GetPSSystemInfo", "nVideoStreamNum"), 1);
        EXPECT_EQ(Field(doc, "IVTLPSSystem", "GetPSSystemInfo", "nAudioStreamNum"), 0);
        EXPECT_EQ(Field(doc, "IVTLPSSystem", "GetPSSystemInfo", "Duration"), 0);
        Ref<IVTLMediaObj> result = Open(Mpeg(r.file));
        ASSERT_TRUE(result);
        const DecodeRun run = DecodeFile(Mpeg(r.file), 0, true, 1);
        ASSERT_EQ(run.pictures.size(), 1u);
        EXPECT_EQ(Yuy2Picture(result.get(), 176, 144), mpegtest::PackYuy2(run.pictures[0], 176, 144, 1));
    }
}

// ---------------------------------------------------------------------------
// Transport streams.

TEST_F(PublicMpeg, TransportStreams) {
    struct Stream {
        LONG pid, type;
    };
    struct Row {
        const char* file;
        std::vector<std::vector<Stream>> programs;  // ffprobe -show_programs: ids and codec_tags
        DWORD width, height;
        const char* vdoType;
    };
    // The .ts copy is first offered to the audio handler (".ts" is not in
    // the file handler's table), which refuses it; the video handler's fixed
    // order then gives the MPEG result.
    const Row rows[] = {
        {"ts-mpeg2-mp2-ac3-aac.mpg", {{{256, 2}, {257, 3}, {258, 0x81}, {259, 15}}}, 176, 144, "VTL_VDO_MP2V"},
        {"ts-mpeg2-mp2-ac3-aac.ts", {{{256, 2}, {257, 3}, {258, 0x81}, {259, 15}}}, 176, 144, "VTL_VDO_MP2V"},
        {"ts-mpeg1.mpg", {{{256, 2}, {257, 3}}}, 176, 144, "VTL_VDO_MP1V"},
        {"ts-audio-first.mpg", {{{256, 3}, {257, 2}}}, 176, 144, "VTL_VDO_MP2V"},
        {"ts-two-programs.mpg", {{{256, 2}, {257, 3}}, {{258, 2}, {259, 3}}}, 176, 144, "VTL_VDO_MP2V"},
        // H.264 through the H.264 probe (ffprobe: 176 x 144, Main, level 1.1).
        {"ts-h264.mpg", {{{256, 27}, {257, 3}}}, 176, 144, "VTL_VDO_H264"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const Json doc = ProbeJson(Mpeg(r.file));
        EXPECT_EQ(Name(Getter(doc, "IVTLMPEGSystem", "GetMPEGSystemType")), "VTL_MPEGSystem_TS");
        EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 2);
        EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_VDO_FILE");
        const std::vector<std::int64_t> pats = mpegtest::PatPackets(testsupport::ReadFile(Mpeg(r.file)));
        ASSERT_GE(pats.size(), 4u);
        EXPECT_EQ(Field(doc, "IVTLTSSystem", "GetTSSystemInfo", "nPosInPacketSequence"), pats[0]);
        EXPECT_EQ(Field(doc, "IVTLTSSystem", "GetTSSystemInfo", "nNextPATPos"), pats[3]);  // the third repetition
        EXPECT_EQ(Field(doc, "IVTLTSSystem", "GetTSSystemInfo", "nPrgmNum"), r.programs.size());
        const Json* programs = Getter(doc, "IVTLTSPrgmInfo", "GetTSPrgmInfo");
        const Json* pmts = Getter(doc, "IVTLTSPMTInfo", "GetTSPMTInfo");
        ASSERT_TRUE(programs && pmts);
        ASSERT_EQ(programs->items.size(), r.programs.size());
        ASSERT_EQ(pmts->items.size(), r.programs.size());
        for (std::size_t p = 0; p < r.programs.size(); ++p) {
            const Json& prog = programs->items[p];
            EXPECT_EQ(Number(prog.Find("nPrgmNumber")), p + 1);
            EXPECT_EQ(Number(prog.Find("nPID")), 4096 + p);
            EXPECT_EQ(Number(prog.Find("nStreamNum")), r.programs[p].size());
            // Video: types 1, 2, 27; audio: 3, 4, 15, 0x81.
            EXPECT_EQ(Number(prog.Find("nVideoStream")), 1);
            EXPECT_EQ(Number(prog.Find("nAdoStream")), r.programs[p].size() - 1);
            ASSERT_EQ(pmts->items[p].items.size(), r.programs[p].size());
            for (std::size_t k = 0; k < r.programs[p].size(); ++k) {
                EXPECT_EQ(Number(pmts->items[p].items[k].Find("nID")), r.programs[p][k].pid);
                EXPECT_EQ(Number(pmts->items[p].items[k].Find("nType")), r.programs[p][k].type);
            }
        }
        EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), r.vdoType);
        EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "Width"), r.width);
        EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "Height"), r.height);
        if (std::string(r.vdoType) == "VTL_VDO_H264") {
            // The record comes whole from the H.264 probe: its Duration is
            // the probe's (ffprobe: 0.4 s); 25 fps is 400 000 in both
            // records.
            EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "Duration"), 4000000);
            EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "AvgTimePerFrame"), 400000);
            EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), 400000);
            EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "nProfile"), 77);
            EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "nLevel"), 11);
        } else {
            // Transport streams have no duration, GOP rule or peak scan.
            EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "Duration"), 0);
            EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "nMaxGOP"), 0);
            EXPECT_EQ(Field(doc, "IVTLMPEGVdo", "GetMPEGVdoInfo", "nMaxDistRefFrame"), 0);
        }
    }

    // Indexes equal to a count fail; the second program's video is its own.
    Ref<IVTLMediaObj> result = Open(Mpeg("ts-two-programs.mpg"));
    ASSERT_TRUE(result);
    Ref<IVTLTSPrgmInfo> programs = Get<IVTLTSPrgmInfo>(result.get(), IID_IVTLTSPrgmInfo);
    Ref<IVTLTSPMTInfo> pmt = Get<IVTLTSPMTInfo>(result.get(), IID_IVTLTSPMTInfo);
    VTL_TSPrgmInfo p{};
    VTL_TSPMTInfo s{};
    EXPECT_EQ(programs->GetTSPrgmInfo(1, &p), S_OK);
    EXPECT_EQ(programs->GetTSPrgmInfo(2, &p), E_FAIL);
    EXPECT_EQ(pmt->GetTSPMTInfo(1, 1, &s), S_OK);
    EXPECT_EQ(pmt->GetTSPMTInfo(1, 2, &s), E_FAIL);
    EXPECT_EQ(pmt->GetTSPMTInfo(2, 0, &s), E_FAIL);
    Ref<IVTLMPEGVdo> vdo = Get<IVTLMPEGVdo>(result.get(), IID_IVTLMPEGVdo);
    VTL_MPEGVdoInfo v{};
    ASSERT_EQ(vdo->GetMPEGVdoInfo(&v, 1, 0), S_OK);
    EXPECT_EQ(v.Width, 128u);
    EXPECT_EQ(v.Height, 96u);
    EXPECT_EQ(vdo->GetMPEGVdoInfo(&v, 1, 1), E_FAIL);
    EXPECT_EQ(vdo->GetMPEGVdoInfo(&v, 2, 0), E_FAIL);
    // The wrapper answers its class's whole set; the program stream record
    // of a transport stream fails.
    Ref<IVTLPSSystem> ps = Get<IVTLPSSystem>(result.get(), IID_IVTLPSSystem);
    VTL_PSSystemInfo info{};
    EXPECT_EQ(ps->GetPSSystemInfo(&info), E_FAIL);
}

// The H.264 elementary streams of the H.264 results are still refused by
// the MPEG class, which the fixed order tries first.
TEST_F(PublicMpeg, H264ElementaryStreamsStillReachTheH264Result) {
    for (const char* name : {"main-2997.264", "baseline-25.264"}) {
        Ref<IVTLMediaObj> result;
        ASSERT_EQ(Read((testsupport::DataDir() / "video" / "h264" / name).string(), &result), S_OK) << name;
        EXPECT_TRUE(comtest::Query<IVTLH264>(result.get(), IID_IVTLH264)) << name;
        EXPECT_FALSE(comtest::Query<IVTLMPEGSystem>(result.get(), IID_IVTLMPEGSystem)) << name;
    }
}

// ---------------------------------------------------------------------------
// Still frames and thumbnails.

// The picture is the first I picture after the byte position of the time
// (located in the file and checked against ffprobe's frame list):
// time x size / (duration + 1), less half a second at the sequence header's
// rate (the raw value, 0x3FFFF x 400 bit/s in MPEG-1 too). The walk starts
// at the first video packet from there. Asked as YUY2 at the stream's own
// size it equals the decoder's own decode of that picture.
// Transport and bare video streams have no duration: any time reads as 0.
TEST_F(PublicMpeg, StillFrameIsTheIPictureAtTheTime) {
    struct Row {
        const char* file;
        double seconds;
    };
    const Row rows[] = {{"vob-mpeg2-ac3-mp2.vob", 0},   {"vob-mpeg2-ac3-mp2.vob", 0.5}, {"vob-mpeg2-ac3-mp2.vob", 0.9},
                        {"vob-mpeg2-ac3-mp2.vob", 30},  {"ts-mpeg2-mp2-ac3-aac.mpg", 0.4}, {"es-mpeg2.m2v", 0.4},
                        {"ps-mpeg1-mp2.mpg", 0.6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " at " + std::to_string(r.seconds));
        const Bytes bytes = testsupport::ReadFile(Mpeg(r.file));
        Ref<IVTLMediaObj> result = Open(Mpeg(r.file));
        ASSERT_TRUE(result);
        Ref<IVTLMPEGVdo> vdo = Get<IVTLMPEGVdo>(result.get(), IID_IVTLMPEGVdo);
        VTL_MPEGVdoInfo v{};
        ASSERT_EQ(vdo->GetMPEGVdoInfo(&v, 0, 0), S_OK);
        // The segment time: past the Duration it becomes a tenth of it.
        LONGLONG stamp = static_cast<LONGLONG>(r.seconds * 1e7);
        if (stamp > v.Duration) stamp = v.Duration / 10;
        const std::int64_t ms = stamp / 10000, durationMs = v.Duration / 10000;
        std::int64_t position = 0;
        if (durationMs > 0)
            position = std::max<std::int64_t>(
                ms * static_cast<std::int64_t>(bytes.size()) / (durationMs + 1) -
                    static_cast<std::int64_t>(mpegtest::SequenceBitRateUnits(bytes)) * 400 / 8 / 2,
                0);
        // The first video packet at or after the position, and its I picture.
        std::int64_t from = position;
        if (durationMs > 0) {
            for (std::size_t i = static_cast<std::size_t>(position); i + 4 < bytes.size(); ++i)
                if (!bytes[i] && !bytes[i + 1] && bytes[i + 2] == 1 && (bytes[i + 3] & 0xF0) == 0xE0) {
                    from = static_cast<std::int64_t>(i);
                    break;
                }
        }
        // The I pictures the test finds are ffprobe's: as many, each in the
        // packet ffprobe names (from its position to the next one's).
        const std::vector<std::int64_t> offsets = mpegtest::IPictureOffsets(bytes);
        const auto frames = FfprobeFrames(r.file);
        std::vector<std::int64_t> positions;
        for (const auto& f : frames)
            if (f.second == 'I') positions.push_back(f.first);
        ASSERT_EQ(offsets.size(), positions.size());
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            if (positions[k] < 0) continue;
            std::int64_t next = static_cast<std::int64_t>(bytes.size());
            for (const auto& f : frames)
                if (f.first > positions[k]) next = std::min(next, f.first);
            EXPECT_GE(offsets[k], positions[k]) << k;
            EXPECT_LT(offsets[k], next) << k;
        }
        std::size_t which = 0;
        for (std::int64_t at : offsets)
            if (at < from) ++which;
        const DecodeRun run = DecodeFile(Mpeg(r.file), 0, true);
        ASSERT_LT(which, run.pictures.size());
        const std::vector<BYTE> got = Yuy2Picture(result.get(), static_cast<int>(v.Width), static_cast<int>(v.Height),
                                                  static_cast<LONGLONG>(r.seconds * 1e7));
        EXPECT_EQ(got, mpegtest::PackYuy2(run.pictures[which], static_cast<int>(v.Width), static_cast<int>(v.Height),
                                          run.chromaFormat))
            << "I picture " << which;
    }
}

// vtlqro-probe --thumb writes a picture of the size asked: at the stream's
// own size within 30 dB of ffmpeg's decode converted as
// tests/data/pixconv/make.sh converts (BT.601, studio range, nearest
// chroma); at 160 x 120 and letterboxed at 160 x 160 by the frame-output
// rules; --time moves the picture in program streams only.
TEST_F(PublicMpeg, ThumbnailsThroughTheProbe) {
    auto thumb = [&](const char* file, const char* size, const char* time, int* w, int* h, std::vector<BYTE>* rgb) {
        const std::string out = (testsupport::TempDir() / "thumb.png").string();
        std::string args = "--thumb " + Quote(out) + " --size " + size;
        if (time) args += std::string(" --time ") + time;
        const ToolRun run = RunProbe(args + " " + Quote(Mpeg(file).string()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadPng(out, w, h, rgb)) << file;
    };
    int w = 0, h = 0;
    std::vector<BYTE> rgb;
    thumb("ps-mpeg1-mp2.mpg", "176x144", nullptr, &w, &h, &rgb);
    ASSERT_EQ(w, 176);
    ASSERT_EQ(h, 144);
    const Bytes ref = testsupport::ReadFile(Mpeg("ref") / "ps-mpeg1-mp2.mpg.bgr24");
    ASSERT_EQ(ref.size(), rgb.size());
    for (int c = 0; c < 3; ++c) {
        // The PNG is R, G, B; the reference B, G, R.
        std::vector<BYTE> ours, theirs;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            ours.push_back(rgb[i + c]);
            theirs.push_back(ref[i + 2 - c]);
        }
        EXPECT_GE(mpegtest::Psnr(ours.data(), w, theirs.data(), w, w, h), 30.0) << "channel " << c;
    }

    // 4:3 in 160 x 120 fills the frame; in 160 x 160 it is 160 x 120 with
    // bars of 20 rows of the fill value (black) above and below.
    thumb("vob-mpeg2-ac3-mp2.vob", "160x120", nullptr, &w, &h, &rgb);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    std::vector<BYTE> boxed;
    thumb("vob-mpeg2-ac3-mp2.vob", "160x160", nullptr, &w, &h, &boxed);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 160);
    auto rowIsBlack = [&](int y) {
        for (int x = 0; x < 160 * 3; ++x)
            if (boxed[static_cast<std::size_t>(y) * 160 * 3 + x]) return false;
        return true;
    };
    for (int y : {0, 19, 140, 159}) EXPECT_TRUE(rowIsBlack(y)) << y;
    for (int y : {20, 80, 139}) EXPECT_FALSE(rowIsBlack(y)) << y;

    // --time: another I picture in the VOB; the same one in a transport
    // stream and a bare video stream.
    struct Row {
        const char* file;
        bool moves;
    };
    for (const Row r : {Row{"vob-mpeg2-ac3-mp2.vob", true}, Row{"ts-mpeg2-mp2-ac3-aac.mpg", false},
                        Row{"es-mpeg2.m2v", false}}) {
        std::vector<BYTE> first, later;
        thumb(r.file, "160x120", nullptr, &w, &h, &first);
        thumb(r.file, "160x120", "0.9", &w, &h, &later);
        EXPECT_EQ(first != later, r.moves) << r.file;
    }
}

}  // namespace
