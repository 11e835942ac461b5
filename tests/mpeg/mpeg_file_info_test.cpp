// MPEGFileInfo over the files of tests/data/video/mpeg (values from the
// encoder settings and tests/data/video/EXPECTED.md, or read from the file
// by the test itself), over hand-edited copies for what ffmpeg never
// writes, and over damaged copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/exceptions.h"
#include "image/image_buffer.h"
#include "mpeg/decoder_harness.h"
#include "mpeg/mpeg_file_info.h"
#include "mpeg/stream_builder.h"
#include "mpeg/stream_facts.h"
#include "mpeg/system_parser.h"
#include "support/test_support.h"

using namespace mpegtest;

namespace {

std::filesystem::path Mpeg(const std::string& name) { return testsupport::DataDir() / "video" / "mpeg" / name; }

struct Audio {
    std::uint32_t kind, rate, channels, kbps, version, layer, bits;
};

void ExpectAudio(MPEGFileInfo& f, int systemType, int program, int slot, const Audio& a) {
    SCOPED_TRACE("audio slot " + std::to_string(slot));
    ASSERT_EQ(f.LoadAudioStreamInfo(systemType, program, slot), S_OK);
    std::uint32_t v = 0;
    f.GetAudioKind(&v, slot);
    EXPECT_EQ(v, a.kind);
    f.GetAudioSampleRate(&v, slot);
    EXPECT_EQ(v, a.rate);
    f.GetAudioChannels(&v, slot);
    EXPECT_EQ(v, a.channels);
    f.GetAudioBitRate(&v, slot);
    EXPECT_EQ(v, a.kbps);
    f.GetAudioVersion(&v, slot);
    EXPECT_EQ(v, a.version);
    f.GetAudioLayer(&v, slot);
    EXPECT_EQ(v, a.layer);
    f.GetAudioBitsPerSample(&v, slot);
    EXPECT_EQ(v, a.bits);
}

std::filesystem::path Copy(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path p = testsupport::TempDir() / name;
    testsupport::WriteFile(p, bytes);
    return p;
}

}  // namespace

// Program streams: the system values the file's headers carry, the video
// sequence's fields by the rules of the format, and every audio stream.
TEST(MpegFileInfo, ProgramStreams) {
    struct Row {
        const char* file;
        int width, height, mpeg2, profile, level, aspect, videoFormat, maxGop;
        double fps, bitRate;
        int audioStreams;
        std::uint32_t ffprobeMs;
    };
    // The VOB's sequence display extension says PAL (1); the MPEG-1 stream
    // has none, so 29.97 frames per second gives format 2 and 18 pictures.
    // The frame rate is the table value / 1024 (30000/1001 reads 29.9697).
    // The MPEG-1 bit_rate 0x3FFFF (variable) states no rate.
    const Row rows[] = {
        {"vob-mpeg2-ac3-mp2.vob", 720, 576, 1, 4, 8, 2, 1, 15, 25.0, 1500000, 2, 1010},
        {"ps-mpeg1-mp2.mpg", 176, 144, 0, 0, 0, 1, 2, 18, 30689 / 1024.0, 0, 1, 1045},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Mpeg(r.file).c_str()), S_OK);
        int type = 0;
        f.GetSystemType(&type);
        EXPECT_EQ(type, 2);
        EXPECT_FALSE(f.IsElementaryStream());
        int w = 0, h = 0, v = -1, profile = -1, level = -1;
        ASSERT_EQ(f.GetPictureSize(&w, &h), S_OK);
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.height);
        f.IsMPEG2Video(&v);
        EXPECT_EQ(v, r.mpeg2);
        f.GetProfileAndLevel(&profile, &level);
        EXPECT_EQ(profile, r.profile);
        EXPECT_EQ(level, r.level);
        f.GetAspectRatioCode(&v);
        EXPECT_EQ(v, r.aspect);
        f.GetVideoFormat(&v);
        EXPECT_EQ(v, r.videoFormat);
        f.GetMaxGOPLength(&v);
        EXPECT_EQ(v, r.maxGop);
        f.GetMaxRefFrameDistance(&v);
        EXPECT_EQ(v, 3);
        double d = 0;
        f.GetFrameRate(&d);
        EXPECT_DOUBLE_EQ(d, r.fps);
        f.GetBitRate(&d);
        EXPECT_DOUBLE_EQ(d, r.bitRate);
        ASSERT_EQ(f.GetVideoStreamCount(&v), S_OK);
        EXPECT_EQ(v, 1);
        f.GetAudioStreamCount(&v);
        EXPECT_EQ(v, r.audioStreams);
        std::uint32_t ms = 0;
        ASSERT_EQ(f.GetDuration(&ms), S_OK);
        EXPECT_NEAR(static_cast<double>(ms), r.ffprobeMs, 100.0);
        const PackValues pack = ReadPackValues(testsupport::ReadFile(Mpeg(r.file)));
        std::uint32_t mux = 0, bound = 0, packSize = 0;
        std::uint8_t fixed = 9, scr = 9, rdi = 9;
        f.GetMuxRateAndRateBound(&mux, &bound);
        EXPECT_EQ(mux, pack.muxRate);
        EXPECT_EQ(bound, pack.rateBound);
        f.GetPackInfo(&fixed, &packSize, &scr, &rdi);
        EXPECT_EQ(packSize, pack.packSize);
        EXPECT_EQ(scr, 1);
        EXPECT_EQ(rdi, 0);
    }
    MPEGFileInfo vob;
    ASSERT_EQ(vob.Open(Mpeg("vob-mpeg2-ac3-mp2.vob").c_str()), S_OK);
    int dw = 0, dh = 0;
    ASSERT_EQ(vob.GetPictureSize(nullptr, nullptr), S_OK);
    vob.GetDisplaySize(&dw, &dh);
    EXPECT_EQ(dw, 720);
    EXPECT_EQ(dh, 576);
    std::uint32_t packSize = 0;
    vob.GetPackInfo(nullptr, &packSize, nullptr, nullptr);
    EXPECT_EQ(packSize, 2048u);
    // AC-3 at 96 kbit/s, then MPEG-1 Layer II at 128 kbit/s, both 48 kHz
    // stereo (the slot order is the order the streams first appear).
    ExpectAudio(vob, 2, 0, 0, {1, 48000, 2, 96, 0, 0, 16});
    ExpectAudio(vob, 2, 0, 1, {2, 48000, 2, 128, 1, 2, 16});
    EXPECT_EQ(vob.LoadAudioStreamInfo(2, 0, 2), E_FAIL);
    EXPECT_EQ(vob.LoadAudioStreamInfo(2, 1, 0), E_FAIL);
    std::uint32_t kind = 0;
    EXPECT_EQ(vob.GetAudioKind(&kind, 8), E_FAIL);

    MPEGFileInfo lpcm;
    ASSERT_EQ(lpcm.Open(Mpeg("vob-mpeg2-lpcm.vob").c_str()), S_OK);
    ExpectAudio(lpcm, 2, 0, 0, {3, 48000, 2, 1536, 0, 0, 16});
}

// DVD LPCM headers no encoder here writes: byte 4 = 0x11 is 16-bit, 96 kHz,
// stereo; 0x81 is 24-bit, 48 kHz, stereo.
TEST(MpegFileInfo, LpcmHeaderBytes) {
    const Bytes original = testsupport::ReadFile(Mpeg("vob-mpeg2-lpcm.vob"));
    std::size_t header = 0;
    for (std::size_t i = 0; i + 20 < original.size(); ++i) {
        if (original[i] == 0 && original[i + 1] == 0 && original[i + 2] == 1 && original[i + 3] == 0xBD) {
            header = i + 9 + original[i + 8] + 1;  // past the PES header and the sub-stream id
            break;
        }
    }
    ASSERT_NE(header, 0u);
    struct Row {
        std::uint8_t byte4;
        Audio audio;
    };
    for (const Row& r : {Row{0x11, {3, 96000, 2, 3072, 0, 0, 16}}, Row{0x81, {3, 48000, 2, 2304, 0, 0, 24}}}) {
        Bytes edited = original;
        // Every LPCM packet of the copy says the same.
        for (std::size_t i = 0; i + 20 < edited.size(); ++i) {
            if (edited[i] == 0 && edited[i + 1] == 0 && edited[i + 2] == 1 && edited[i + 3] == 0xBD)
                edited[i + 9 + edited[i + 8] + 1 + 4] = r.byte4;
        }
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Copy("lpcm.vob", edited).c_str()), S_OK);
        ExpectAudio(f, 2, 0, 0, r.audio);
    }
}

// A private stream 2 packet whose first byte is 0x50 (real-time data
// information) sets the RDI flag.
TEST(MpegFileInfo, PrivateStream2SetsRdi) {
    Bytes f = testsupport::ReadFile(Mpeg("vob-mpeg2-lpcm.vob"));
    const Bytes packet = Builder().be24(1).u8(0xBF).be16(6).bytes({0x50, 1, 2, 3, 4, 5}).build();
    f.insert(f.begin() + 14, packet.begin(), packet.end());
    MPEGFileInfo info;
    ASSERT_EQ(info.Open(Copy("rdi.vob", f).c_str()), S_OK);
    std::uint8_t rdi = 0;
    info.GetPackInfo(nullptr, nullptr, nullptr, &rdi);
    EXPECT_EQ(rdi, 1);
}

// Bare video streams open the decoder directly and read as a program
// stream without packs, time stamps or audio.
TEST(MpegFileInfo, ElementaryStreams) {
    for (const char* file : {"es-mpeg1.m1v", "es-mpeg2.m2v", "v-422.m2v"}) {
        SCOPED_TRACE(file);
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Mpeg(file).c_str()), S_OK);
        EXPECT_TRUE(f.IsElementaryStream());
        int type = 0, count = -1, w = 0, h = 0;
        f.GetSystemType(&type);
        EXPECT_EQ(type, 2);
        ASSERT_EQ(f.GetVideoStreamCount(&count), S_OK);
        EXPECT_EQ(count, 1);
        f.GetAudioStreamCount(&count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(f.GetPictureSize(&w, &h), S_OK);
        std::uint32_t ms = 7, mux = 7, bound = 7, pack = 7;
        EXPECT_EQ(f.GetDuration(&ms), E_FAIL);
        EXPECT_EQ(ms, 0u);
        f.GetMuxRateAndRateBound(&mux, &bound);
        f.GetPackInfo(nullptr, &pack, nullptr, nullptr);
        EXPECT_EQ(mux + bound + pack, 0u);
        EXPECT_EQ(f.LoadAudioStreamInfo(2, 0, 0), E_FAIL);
    }
}

// A file whose first block shows neither TS sync bytes nor a pack, system
// or sequence header as its first start code is no MPEG stream: ffmpeg's
// x264 MP4s (as designed the 320 x 240 ones were walked as program streams
// of whatever start codes their bytes held) and a stream of PES packets
// without packs.
TEST(MpegFileInfo, FilesThatShowNoMpegStreamAreRefused) {
    const std::filesystem::path mp4 = testsupport::DataDir() / "video" / "mp4";
    std::vector<std::filesystem::path> files = {mp4 / "x264-baseline.mp4", mp4 / "x264-high-bframes.mp4",
                                                mp4 / "x264-pack-prefix.mp4", mp4 / "mjpeg.mov"};
    // An MPEG-2 video stream in PES packets without packs (as designed it
    // opened: the decoder found its sequence header).
    const Bytes video = testsupport::ReadFile(Mpeg("es-mpeg2.m2v"));
    Builder pes;
    for (std::size_t at = 0; at < video.size(); at += 2000)
        pes.bytes(Pes(0xE0, Bytes(video.begin() + static_cast<long>(at),
                                  video.begin() + static_cast<long>(std::min(video.size(), at + 2000)))));
    files.push_back(Copy("pes-only.mpg", pes.build()));
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        MPEGFileInfo f;
        EXPECT_EQ(f.Open(file.c_str()), E_FAIL);
    }
}

// Transport streams: the PAT and PMT as ffprobe lists them, the video of
// the program whose PMT lists one, and the audio of each PMT slot.
TEST(MpegFileInfo, TransportStreams) {
    struct Stream {
        int pid, type;
    };
    struct Row {
        const char* file;
        std::vector<std::vector<Stream>> programs;  // program numbers 1, 2, ... and PMT PIDs 4096, 4097, ...
        int width, height, mpeg2;
    };
    const Row rows[] = {
        {"ts-mpeg2-mp2-ac3-aac.mpg", {{{256, 2}, {257, 3}, {258, 0x81}, {259, 15}}}, 176, 144, 1},
        {"ts-mpeg2-mp2-ac3-aac.ts", {{{256, 2}, {257, 3}, {258, 0x81}, {259, 15}}}, 176, 144, 1},
        // MPEG-1 video (type 2 in ffmpeg's PMT, sequence without extension).
        {"ts-mpeg1.mpg", {{{256, 2}, {257, 3}}}, 176, 144, 0},
        // The audio listed first: the video is still found.
        {"ts-audio-first.mpg", {{{256, 3}, {257, 2}}}, 176, 144, 1},
        {"ts-two-programs.mpg", {{{256, 2}, {257, 3}}, {{258, 2}, {259, 3}}}, 176, 144, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Mpeg(r.file).c_str()), S_OK);
        int type = 0, count = 0;
        f.GetSystemType(&type);
        EXPECT_EQ(type, 1);
        std::int64_t first = -1, later = -1;
        ASSERT_EQ(f.GetTSPATPositions(&first, &later), S_OK);
        EXPECT_EQ(first, 1);  // ffmpeg writes its SDT first
        EXPECT_GT(later, first);
        ASSERT_EQ(f.GetTSProgramCount(&count), S_OK);
        ASSERT_EQ(count, static_cast<int>(r.programs.size()));
        for (int p = 0; p < count; ++p) {
            int number = 0, pmt = 0, streams = 0, video = 0, audio = 0;
            std::int64_t pmtPacket = 0;
            ASSERT_EQ(f.GetTSProgram(&number, &pmt, p), S_OK);
            EXPECT_EQ(number, p + 1);
            EXPECT_EQ(pmt, 4096 + p);
            ASSERT_EQ(f.GetTSProgramInfo(&streams, &pmtPacket, &video, &audio, pmt), S_OK);
            ASSERT_EQ(streams, static_cast<int>(r.programs[p].size()));
            EXPECT_EQ(video, 1);
            EXPECT_EQ(audio, static_cast<int>(r.programs[p].size()) - 1);
            for (int k = 0; k < streams; ++k) {
                int pid = 0, st = 0;
                f.GetTSPMTStream(&pid, &st, k, pmt);
                EXPECT_EQ(pid, r.programs[p][k].pid);
                EXPECT_EQ(st, r.programs[p][k].type);
            }
            EXPECT_EQ(f.GetTSPMTStream(nullptr, nullptr, streams, pmt), E_FAIL);
        }
        EXPECT_EQ(f.GetTSProgram(nullptr, nullptr, count), E_FAIL);
        int w = 0, h = 0, v = -1;
        ASSERT_EQ(f.GetPictureSize(&w, &h), S_OK);
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.height);
        f.IsMPEG2Video(&v);
        EXPECT_EQ(v, r.mpeg2);
        // Transport streams have no duration.
        std::uint32_t ms = 1;
        EXPECT_EQ(f.GetDuration(&ms), E_FAIL);
    }
    MPEGFileInfo three;
    ASSERT_EQ(three.Open(Mpeg("ts-mpeg2-mp2-ac3-aac.mpg").c_str()), S_OK);
    ExpectAudio(three, 1, 0, 0, {2, 48000, 2, 128, 1, 2, 16});
    ExpectAudio(three, 1, 0, 1, {1, 48000, 2, 96, 0, 0, 16});
    std::uint32_t v = 0;
    ASSERT_EQ(three.LoadAudioStreamInfo(1, 0, 2), S_OK);
    three.GetAudioKind(&v, 2);
    EXPECT_EQ(v, 7u);
    three.GetAudioSampleRate(&v, 2);
    EXPECT_EQ(v, 48000u);
    three.GetAudioChannels(&v, 2);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(three.LoadAudioStreamInfo(1, 0, 3), E_FAIL);
    EXPECT_EQ(three.LoadAudioStreamInfo(1, 1, 0), E_FAIL);

    // The second program's video is 128 x 96.
    MPEGFileInfo two;
    ASSERT_EQ(two.Open(Mpeg("ts-two-programs.mpg").c_str()), S_OK);
    ASSERT_EQ(two.SelectTSProgramVideo(1), S_OK);
    int w = 0, h = 0;
    two.GetPictureSize(&w, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 96);
    EXPECT_EQ(two.SelectTSProgramVideo(2), E_FAIL);
}

// H.264 video in either system layer is read by the H.264 probe, not the
// MPEG-1/2 decoder: no picture size, no still frame, the whole video record
// from the probe (values as ffprobe lists them).
TEST(MpegFileInfo, H264VideoGoesToTheProbe) {
    for (const char* file : {"ts-h264.mpg", "vob-h264.vob"}) {
        SCOPED_TRACE(file);
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Mpeg(file).c_str()), S_OK);
        int v = 0;
        ASSERT_EQ(f.IsMPEG2Video(&v), S_OK);
        EXPECT_EQ(v, 2);
        EXPECT_EQ(f.GetPictureSize(&v, &v), E_FAIL);
        VTL_MPEGVdoInfo info{};
        ASSERT_EQ(f.GetH264VideoInfo(&info), S_OK);
        EXPECT_EQ(info.Width, 176u);
        EXPECT_EQ(info.Height, 144u);
        EXPECT_EQ(info.nProfile, 77u);
        EXPECT_EQ(info.nLevel, 11u);
        MemoryImage image(176, 144, 32, 0);
        EXPECT_EQ(f.DecodeVideoFrame(&image, 0, 0), E_FAIL);
    }
    MPEGFileInfo mpeg2;
    ASSERT_EQ(mpeg2.Open(Mpeg("es-mpeg2.m2v").c_str()), S_OK);
    VTL_MPEGVdoInfo info{};
    EXPECT_EQ(mpeg2.GetH264VideoInfo(&info), E_FAIL);
}

// The still frame: the next I picture at the position of the time, packed
// as YUY2 from each plane with its own stride; it equals the decoder's own
// decode of that picture.
TEST(MpegFileInfo, DecodesStillFrames) {
    struct Row {
        const char* file;
        int time;
        int iPicture;  // which I picture of the stream, in stream order
    };
    // The VOB holds three I pictures in one second (-g 12 at 25 fps); its
    // duration reads 920 ms, so a time of 920 starts half a second of data
    // (at the nominal 1.5 Mbit/s) before the end, after the second I picture.
    const Row rows[] = {{"vob-mpeg2-ac3-mp2.vob", 0, 0},
                        {"vob-mpeg2-ac3-mp2.vob", 920, 2},
                        {"ps-mpeg1-mp2.mpg", 0, 0},
                        {"es-mpeg2.m2v", 0, 0},
                        {"v-422.m2v", 0, 0},
                        {"ts-mpeg2-mp2-ac3-aac.mpg", 0, 0},
                        {"ts-two-programs.mpg", 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " at " + std::to_string(r.time));
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Mpeg(r.file).c_str()), S_OK);
        int w = 0, h = 0;
        ASSERT_EQ(f.GetPictureSize(&w, &h), S_OK);
        MemoryImage image(w, h, 32, 0);
        ASSERT_EQ(f.DecodeVideoFrame(&image, 0, r.time), S_OK);
        EXPECT_EQ(image.kind, kImagePlanarYUV);
        const DecodeRun run = DecodeFile(Mpeg(r.file), 0, true);
        ASSERT_GT(run.pictures.size(), static_cast<std::size_t>(r.iPicture));
        const std::vector<std::uint8_t> yuy2 = PackYuy2(run.pictures[r.iPicture], w, h, run.chromaFormat);
        EXPECT_EQ(std::memcmp(image.pixels, yuy2.data(), yuy2.size()), 0);
    }
    // A negative time, and a picture larger than the coded planes, fail.
    MPEGFileInfo f;
    ASSERT_EQ(f.Open(Mpeg("ps-mpeg1-mp2.mpg").c_str()), S_OK);
    MemoryImage fits(176, 144, 32, 0), tooWide(200, 144, 32, 0);
    EXPECT_EQ(f.DecodeVideoFrame(&fits, 0, -1), E_FAIL);
    EXPECT_EQ(f.DecodeVideoFrame(&tooWide, 0, 0), E_FAIL);
    EXPECT_EQ(f.DecodeVideoFrame(&fits, 0, 0), S_OK);
}

// The peak bits per second of a scan of three seconds' worth of pictures:
// the MPEG-1 stream (33 pictures at 29.97) closes one window of 29.
TEST(MpegFileInfo, PeakBitRate) {
    MPEGFileInfo f;
    ASSERT_EQ(f.Open(Mpeg("ps-mpeg1-mp2.mpg").c_str()), S_OK);
    double peak = 0;
    ASSERT_EQ(f.GetMaxBitRate(&peak, 0), S_OK);
    EXPECT_GT(peak, 100000);
    EXPECT_LT(peak, 600000);  // about the 300 kbit/s the encoder was given
    MPEGFileInfo vob;
    ASSERT_EQ(vob.Open(Mpeg("vob-mpeg2-ac3-mp2.vob").c_str()), S_OK);
    // 25 pictures: no window ends, so no peak was measured (not 0 bit/s),
    // on this call or the next.
    peak = -1;
    EXPECT_EQ(vob.GetMaxBitRate(&peak, 0), E_FAIL);
    EXPECT_EQ(vob.GetMaxBitRate(&peak, 0), E_FAIL);
    EXPECT_EQ(peak, -1);
}

// The file's packets with every audio packet turned into padding.
Bytes AudioMadePadding(Bytes b) {
    std::size_t i = 0;
    while (i + 6 <= b.size()) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) {
            ++i;
            continue;
        }
        const int id = b[i + 3];
        if (id == 0xBA) {
            i += 14 + (b[i + 13] & 7);
            continue;
        }
        const std::size_t end = std::min(b.size(), i + 6 + (std::size_t{b[i + 4]} << 8 | b[i + 5]));
        if (id == 0xBD || (id & 0xE0) == 0xC0) {
            b[i + 3] = 0xBE;
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(i + 6), b.begin() + static_cast<std::ptrdiff_t>(end),
                      0xFF);
        }
        i = end;
    }
    return b;
}

// AC-3 5.1 payloads hold bytes that read as system start codes (a video
// PES start, a packet to pass by its length; tests/data/video/make.sh).
// The walks pass each audio packet whole, so the second audio stream is
// found and the peak scan sees all 27 pictures: its one window is that of
// the same file with the audio made padding.
TEST(MpegFileInfo, AudioPayloadsHideNoPackets) {
    const std::string name = "vob-mpeg2-ac3-51-mp2.vob";
    MPEGFileInfo f;
    ASSERT_EQ(f.Open(Mpeg(name).c_str()), S_OK);
    int streams = 0;
    f.GetAudioStreamCount(&streams);  // E_FAIL: the file ends before 30 packets
    EXPECT_EQ(streams, 2);
    // AC-3 reads its five full-range channels (the LFE is not counted).
    ExpectAudio(f, 2, 0, 0, {1, 48000, 5, 96, 0, 0, 16});
    ExpectAudio(f, 2, 0, 1, {2, 48000, 1, 32, 1, 2, 16});
    double peak = 0;
    ASSERT_EQ(f.GetMaxBitRate(&peak, 0), S_OK);
    std::uint32_t ms = 0;
    ASSERT_EQ(f.GetDuration(&ms), S_OK);
    EXPECT_NEAR(static_cast<double>(ms), 1061, 100.0);

    MPEGFileInfo twin;
    ASSERT_EQ(twin.Open(Copy("video-only-" + name, AudioMadePadding(testsupport::ReadFile(Mpeg(name)))).c_str()),
              S_OK);
    double alone = 0;
    ASSERT_EQ(twin.GetMaxBitRate(&alone, 0), S_OK);
    EXPECT_GT(alone, 50000);
    EXPECT_EQ(peak, alone);
}

namespace {

// The file's TS packets with the payload of the first PES of a PID
// overwritten in place: the bytes given, then zeros, every size kept.
Bytes WithFirstPesPayload(Bytes b, int pid, const Bytes& head) {
    bool inFirst = false;
    for (std::size_t p = 0; p + 188 <= b.size(); p += 188) {
        if ((((b[p + 1] & 0x1F) << 8) | b[p + 2]) != pid) continue;
        const bool start = (b[p + 1] & 0x40) != 0;
        if (start && inFirst) break;
        std::size_t at = p + 4 + ((b[p + 3] & 0x20) ? 1 + b[p + 4] : 0);
        if (start) {
            inFirst = true;
            at += 9 + b[at + 8];  // the PES header
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(p + 188), 0);
            std::copy(head.begin(), head.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (inFirst) {
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(p + 188), 0);
        }
    }
    EXPECT_TRUE(inFirst) << "no PES on PID " << pid;
    return b;
}

// A transport stream of one AAC PID (0x101): PES packets of one TS packet
// each whose 175 payload bytes are zeros, then, when asked, one whose
// payload opens with an ADTS header (LC, 48 000 Hz, 2 channels), then null
// packets.
Bytes AacPidAfterSilentPes(int silent, bool adts) {
    Builder b;
    // The PMT lies between the first PAT and its third repetition.
    const Bytes pat = Packet({0, true, false, -1, PatSection({{1, 0x1000}})});
    b.bytes(pat).bytes(Packet({0x1000, true, false, -1, PmtSection(1, {{15, 0x101}})}));
    b.bytes(pat).bytes(pat).bytes(pat);
    for (int k = 0; k < silent + (adts ? 1 : 0); ++k) {
        Bytes payload(175, 0);
        if (k == silent) {
            const std::uint32_t length = 100;
            const Bytes header = Builder()
                                     .be24(0xFFF14C)
                                     .u8(0x80 | length >> 11)
                                     .u8(length >> 3)
                                     .u8((length & 7) << 5 | 0x1F)
                                     .u8(0xFC)
                                     .build();
            std::copy(header.begin(), header.end(), payload.begin());
        }
        b.bytes(Packet({0x101, true, false, -1, Pes(0xC0, payload)}));
    }
    // Null packets: four sync bytes 188 apart make a transport stream.
    for (int k = 0; k < 3; ++k) b.bytes(Packet({0x1FFF, false, false, -1, {}}));
    return b.build();
}

}  // namespace

// A transport stream audio PES whose payload holds no frame header (an
// encoder's signature block) is passed for the next PES of its PID, for
// every audio type: the probe reads on until one probes, until 64 KiB of
// the PID's payload have passed, or to the end of the file.
TEST(MpegFileInfo, TransportAudioProbeReadsOnPastAPesWithoutAFrame) {
    const std::string name = "ts-mpeg2-mp2-ac3-aac.ts";
    const Bytes file = testsupport::ReadFile(Mpeg(name));
    const Bytes signature = {0xDE, 0x04, 0x00, 0x00};
    struct Row {
        int pid, slot;
        Audio audio;
    };
    // The PMT's MP2, AC-3 and AAC PIDs and their records as the file reads
    // them unpatched.
    const Row rows[] = {{257, 0, {2, 48000, 2, 128, 1, 2, 16}},
                        {258, 1, {1, 48000, 2, 96, 0, 0, 16}},
                        {259, 2, {7, 48000, 2, 0, 0, 0, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE("PID " + std::to_string(r.pid));
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Copy("signed-" + name, WithFirstPesPayload(file, r.pid, signature)).c_str()), S_OK);
        if (r.audio.kind != 7) {
            ExpectAudio(f, 1, 0, r.slot, r.audio);
            continue;
        }
        // AAC: the fields its probe gives.
        ASSERT_EQ(f.LoadAudioStreamInfo(1, 0, r.slot), S_OK);
        std::uint32_t v = 0;
        f.GetAudioKind(&v, r.slot);
        EXPECT_EQ(v, r.audio.kind);
        f.GetAudioSampleRate(&v, r.slot);
        EXPECT_EQ(v, r.audio.rate);
        f.GetAudioChannels(&v, r.slot);
        EXPECT_EQ(v, r.audio.channels);
    }

    // 184 payload bytes a packet: 350 silent PES pass 64 400 bytes, 360 pass
    // 66 240; without a frame to the end there is none.
    struct Bound {
        int silent;
        bool adts;
        HRESULT result;
    };
    for (const Bound& r :
         {Bound{0, true, S_OK}, Bound{350, true, S_OK}, Bound{360, true, E_FAIL}, Bound{3, false, E_FAIL}}) {
        SCOPED_TRACE(std::to_string(r.silent) + " silent PES");
        MPEGFileInfo f;
        ASSERT_EQ(f.Open(Copy("silent.ts", AacPidAfterSilentPes(r.silent, r.adts)).c_str()), S_OK);
        ASSERT_EQ(f.LoadAudioStreamInfo(1, 0, 0), r.result);
        if (FAILED(r.result)) continue;
        std::uint32_t v = 0;
        f.GetAudioSampleRate(&v, 0);
        EXPECT_EQ(v, 48000u);
        f.GetAudioChannels(&v, 0);
        EXPECT_EQ(v, 2u);
    }
}

namespace {

// Every sequence header of the file with another 18-bit bit_rate value.
Bytes WithBitRate(Bytes b, std::uint32_t units) {
    for (std::size_t i = 0; i + 11 <= b.size(); ++i)
        if (!b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == 0xB3) {
            b[i + 8] = static_cast<std::uint8_t>(units >> 10);
            b[i + 9] = static_cast<std::uint8_t>(units >> 2);
            b[i + 10] = static_cast<std::uint8_t>((units & 3) << 6 | (b[i + 10] & 0x3F));
        }
    return b;
}

}  // namespace

// In MPEG-1 (no sequence extension) the bit_rate 0x3FFFF marks a variable
// rate and states none: 0. Any other value is a rate of 400 bit/s units, as
// is 0x3FFFF in MPEG-2, where the extension's 12 bits lie above it.
TEST(MpegFileInfo, BitRateOfTheSequenceHeader) {
    struct Row {
        const char* file;
        std::uint32_t units;  // 0: as made
        double rate;
    };
    const Row rows[] = {
        {"es-mpeg1.m1v", 0x3FFFF, 0},
        {"es-mpeg1.m1v", 750, 300000},
        {"ps-mpeg1-mp2.mpg", 0x3FFFF, 0},
        {"ps-mpeg1-mp2.mpg", 0x3FFFE, 0x3FFFE * 400.0},
        {"es-mpeg2.m2v", 0x3FFFF, 0x3FFFF * 400.0},
        {"ts-mpeg2-mp2-ac3-aac.ts", 0, 104857200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " bit_rate " + std::to_string(r.units));
        const Bytes file = testsupport::ReadFile(Mpeg(r.file));
        MPEGFileInfo f;
        const auto path = Copy(std::string("rate-") + r.file, r.units ? WithBitRate(file, r.units) : file);
        ASSERT_EQ(f.Open(path.c_str()), S_OK);
        double rate = -1;
        EXPECT_EQ(f.GetBitRate(&rate), r.rate == 0 ? E_FAIL : S_OK);
        EXPECT_EQ(rate, r.rate);
        // The rest of the stream reads as before: its still frame.
        int w = 0, h = 0;
        ASSERT_EQ(f.GetPictureSize(&w, &h), S_OK);
        MemoryImage image(w, h, 32, 0);
        EXPECT_EQ(f.DecodeVideoFrame(&image, 0, 0), S_OK);
    }
}
