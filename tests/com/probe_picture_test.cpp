// The probe's dump without and with --picture, run from outside: the plain
// dump leaves out the media segment, whose getters decode a picture, and
// builds no picture; --picture adds the segment with its picture buffer.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "public_road.h"

namespace {

using namespace publicroad;

// The probe run with `args` (its output thrown away): its exit status and
// its peak resident memory in bytes, from the kernel's own count.
struct Peak {
    int status = -1;
    long bytes = 0;
};

Peak RunForPeak(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string probe = VTLQRO_PROBE_PATH;
    argv.push_back(probe.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    Peak peak;
    const pid_t pid = fork();
    if (pid < 0) return peak;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    if (wait4(pid, &raw, 0, &usage) != pid) return peak;
    peak.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    peak.bytes = usage.ru_maxrss * 1024L;
    return peak;
}

bool HasSegment(const Json& doc) {
    const Json* itfs = doc.Find("interfaces");
    if (!itfs) return false;
    const std::vector<std::string> keys = itfs->Keys();
    return std::find(keys.begin(), keys.end(), "IVTLMediaSeg") != keys.end();
}

TEST_F(PublicRoad, ThePlainDumpLeavesOutTheMediaSegmentAndBuildsNoPicture) {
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

    // The delivered RGB32 picture alone is 4 x 720 x 576 bytes, which the
    // --picture process holds at its peak and the plain one never reaches.
    const fs::path vob = rows[0].file;
    const Peak plain = RunForPeak({"--json", vob.string()});
    const Peak picture = RunForPeak({"--json", "--picture", vob.string()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(picture.status, 0);
    EXPECT_GE(picture.bytes - plain.bytes, 4L * 720 * 576)
        << "peak resident bytes: plain " << plain.bytes << ", with --picture " << picture.bytes;
}

}  // namespace
