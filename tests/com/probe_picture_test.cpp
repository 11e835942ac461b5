// The probe's dump without and with --picture, run from outside: the plain
// dump leaves out the media segment, whose getters decode a picture, and
// decodes nothing; --picture adds the segment with its picture buffer.
// And an MPEG result, whose video record's peak bit rate is taken only
// when the record is handed out, answers the same record and picture in
// either order.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "public_road.h"

namespace {

using namespace publicroad;

// The probe run with `args` (its output thrown away): its exit status and
// the bytes it read (rchar of /proc/PID/io, taken before it is reaped; -1
// where the kernel keeps no such count).
struct Reads {
    int status = -1;
    long bytes = -1;
};

Reads RunCountingReads(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string probe = VTLQRO_PROBE_PATH;
    argv.push_back(probe.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    Reads reads;
    const pid_t pid = fork();
    if (pid < 0) return reads;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        for (std::string line; std::getline(io, line);)
            if (line.rfind("rchar:", 0) == 0) reads.bytes = std::stol(line.substr(6));
    }
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return reads;
    reads.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return reads;
}

bool HasSegment(const Json& doc) {
    const Json* itfs = doc.Find("interfaces");
    if (!itfs) return false;
    const std::vector<std::string> keys = itfs->Keys();
    return std::find(keys.begin(), keys.end(), "IVTLMediaSeg") != keys.end();
}

TEST_F(PublicRoad, ThePlainDumpLeavesOutTheMediaSegmentAndDecodesNothing) {
    const struct {
        fs::path file;
        double width, height;  // the default picture GetSegData delivers; 0: none
    } rows[] = {
        // The MPEG result decodes in GetSegType and GetSegData, the MP4
        // result in GetSegData.
        {testsupport::DataDir() / "video" / "mpeg" / "vob-mpeg2-ac3-mp2.vob", 720, 576},
        {testsupport::DataDir() / "video" / "mp4" / "mpeg4-aac.mp4", 160, 128},
        // The image result's default format has no size: no picture.
        {testsupport::DataDir() / "image" / "jpeg" / "j640.jpg", 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.string());
        const Json plain = ProbeJson(r.file);
        EXPECT_EQ(Name(plain.Find("handle")), "S_OK");
        EXPECT_FALSE(HasSegment(plain));
        const ToolRun text = RunProbe(Quote(r.file.string()));
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("IVTLFileObj"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("IVTLMediaSeg"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("GetSeg"), std::string::npos) << text.out;

        // --picture adds the block, in the library's order of interfaces.
        const Json full = ProbeJson(r.file, "--picture");
        ASSERT_TRUE(HasSegment(full));
        std::vector<std::string> without = full.Find("interfaces")->Keys();
        without.erase(std::find(without.begin(), without.end(), "IVTLMediaSeg"));
        EXPECT_EQ(plain.Find("interfaces")->Keys(), without);
        EXPECT_EQ(Name(Getter(full, "IVTLMediaSeg", "GetSegType")->Find("majortype")), "VTL_MF_IMG");
        const Json* data = Getter(full, "IVTLMediaSeg", "GetSegData");
        ASSERT_TRUE(data);
        if (r.width > 0) {
            EXPECT_EQ(Number(data->Find("pBuffer")->Find("length")), r.width * r.height * 4);
        } else {
            EXPECT_EQ(Name(data->Find("error")), "E_FAIL");
        }
    }

    // The MPEG result's picture decode reads the file again from where its
    // time points (the system parser's 40960-byte blocks): the plain dump,
    // which builds no picture, reads none of that.
    const fs::path vob = rows[0].file;
    const Reads plain = RunCountingReads({"--json", vob.string()});
    const Reads picture = RunCountingReads({"--json", "--picture", vob.string()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(picture.status, 0);
    if (plain.bytes < 0 || picture.bytes < 0) {
        std::printf("[  SKIPPED ] the read counts: /proc/PID/io has no rchar here\n");
    } else {
        EXPECT_GE(picture.bytes - plain.bytes, 40960)
            << "bytes read: plain " << plain.bytes << ", with --picture " << picture.bytes;
    }
}

// The result's picture as RGB32 at its own size, as the probe asks for it.
std::vector<BYTE> Picture(IVTLMediaObj* result, LONG w, LONG h) {
    Ref<IVTLMediaSeg> seg = comtest::Query<IVTLMediaSeg>(result, IID_IVTLMediaSeg);
    if (!seg) return {};
    BYTE block[40] = {};
    const LONG height = -h;
    const DWORD size = 40;
    const WORD planes = 1, bits = 32;
    std::memcpy(block, &size, 4);
    std::memcpy(block + 4, &w, 4);
    std::memcpy(block + 8, &height, 4);
    std::memcpy(block + 12, &planes, 2);
    std::memcpy(block + 14, &bits, 2);
    VTL_MediaFormat f{VTL_MF_IMG, VTL_SUBMF_RGB32, VTL_TYPEMF_BITMAP, sizeof block, block};
    EXPECT_EQ(seg->SetSegType(f), S_OK);
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    EXPECT_EQ(seg->GetSegData(&data), S_OK);
    std::vector<BYTE> bytes;
    if (data.pBuffer) {
        BYTE* p = nullptr;
        DWORD length = 0;
        data.pBuffer->GetBufferAndLength(&p, &length);
        bytes.assign(p, p + length);
        data.pBuffer->Release();
    }
    return bytes;
}

TEST_F(PublicRoad, AnMpegResultAnswersTheSameRecordAndPictureInEitherOrder) {
    for (const char* name : {"vob-mpeg2-ac3-mp2.vob", "ps-mpeg1-mp2.mpg", "es-mpeg2.m2v", "ts-mpeg1.mpg"}) {
        SCOPED_TRACE(name);
        const std::string file = (testsupport::DataDir() / "video" / "mpeg" / name).string();
        // The record first, then the picture (as the dump with --picture
        // asks), and the picture first, then the record (as a thumbnail).
        Ref<IVTLMediaObj> a, b;
        ASSERT_EQ(Read(file, &a), S_OK);
        ASSERT_EQ(Read(file, &b), S_OK);
        Ref<IVTLMPEGVdo> va = Get<IVTLMPEGVdo>(a.get(), IID_IVTLMPEGVdo);
        Ref<IVTLMPEGVdo> vb = Get<IVTLMPEGVdo>(b.get(), IID_IVTLMPEGVdo);
        ASSERT_TRUE(va && vb);
        VTL_MPEGVdoInfo first{}, second{};
        ASSERT_EQ(va->GetMPEGVdoInfo(&first, 0, 0), S_OK);
        const LONG w = static_cast<LONG>(first.Width), h = static_cast<LONG>(first.Height);
        const std::vector<BYTE> pa = Picture(a.get(), w, h);
        const std::vector<BYTE> pb = Picture(b.get(), w, h);
        ASSERT_EQ(vb->GetMPEGVdoInfo(&second, 0, 0), S_OK);
        EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
        EXPECT_EQ(pa.size(), static_cast<std::size_t>(w) * h * 4);
        EXPECT_TRUE(pa == pb);
    }
    // A program stream's record carries its scanned peak either way.
    VTL_MPEGVdoInfo ps{};
    Ref<IVTLMediaObj> r;
    ASSERT_EQ(Read((testsupport::DataDir() / "video" / "mpeg" / "ps-mpeg1-mp2.mpg").string(), &r), S_OK);
    Picture(r.get(), 16, 16);
    ASSERT_EQ(Get<IVTLMPEGVdo>(r.get(), IID_IVTLMPEGVdo)->GetMPEGVdoInfo(&ps, 0, 0), S_OK);
    EXPECT_GT(ps.dMaxBitRate, 0);
}

}  // namespace
