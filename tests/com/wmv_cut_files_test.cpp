// WMV pictures of cut and index-stripped files through the module's own
// classes (linked in, so that the module's lock count can be read): every
// request on a copy cut at 10 %, 50 %, 90 % and one byte short of the data
// object's end, at times before, at and after every key frame and past the
// end, ends within its deadline with a picture or E_FAIL and leaves the
// lock count as it found it; a copy without its index (the whole data
// object kept) gives the whole file's picture at every key-frame time and
// between them.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <vtlqro/vtlqro.h>

#include "asf/asf_probe_list.h"
#include "com/bstr_text.h"
#include "asf/asf_guids.h"
#include "base/int_ops.h"
#include "com/com_module.h"
#include "probe/probe_print.h"
#include "public_road.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using comtest::Ref;

#if defined(VTLQRO_SANITIZE)
constexpr auto kDeadline = std::chrono::seconds(30);
#else
constexpr auto kDeadline = std::chrono::seconds(2);
#endif

struct CutFile {
    const char* folder;
    const char* file;
    const char* packets;      // ffprobe's list
    std::size_t dataEnd;      // the data object's end: the index follows
    double durationSeconds;
};

void PrintTo(const CutFile& f, std::ostream* os) { *os << f.file; }

const CutFile kFiles[] = {
    {"video/asf", "wmv1-wmav2-30s.wmv", "ffprobe-long-packets.csv", 436005, 30.046},
    {"video/asf", "wmv2-wmav2-30s.wmv", "ffprobe-long-packets.csv", 439209, 30.046},
    {"wmv", "gop_pb_176x144.asf", "gop_pb_176x144.packets.csv", 80429, 4.0},
};

// The module's class objects, as DllGetClassObject hands them out.
class WmvCutFiles : public ::testing::TestWithParam<CutFile> {
protected:
    static void SetUpTestSuite() { ModuleInit(); }
    static void TearDownTestSuite() { ModuleTerm(); }
};

// A READ of the file through the module's class objects.
bool Read(const fs::path& file, Ref<IVTLMediaObj>* result) {
    Ref<IClassFactory> objects[3];
    const CLSID* classes[] = {&CLSID_VTLMediaObj, &CLSID_VTLMediaCmd, &CLSID_VTLMediaAgent};
    for (int i = 0; i < 3; ++i)
        if (FAILED(ModuleGetClassObject(*classes[i], IID_IClassFactory, objects[i].putVoid()))) return false;
    Ref<IVTLMediaObj> request;
    Ref<IVTLMediaCmd> cmd;
    Ref<IVTLMediaAgent> agent;
    if (FAILED(objects[0]->CreateInstance(nullptr, IID_IVTLMediaObj, request.putVoid())) ||
        FAILED(objects[1]->CreateInstance(nullptr, IID_IVTLMediaCmd, cmd.putVoid())) ||
        FAILED(objects[2]->CreateInstance(nullptr, IID_IVTLMediaAgent, agent.putVoid())))
        return false;
    cmd->SetCmd(VTL_CMD_READ);
    cmd->SetOPMode(VTL_OP_SYNC);
    BSTR location = AnsiToBstr(file.string().c_str());
    request->SetMediaObjSrcLoc(location);
    SysFreeString(location);
    request->SetMediaCmd(cmd.get());
    return SUCCEEDED(agent->Handle(request.get(), result->put())) && *result;
}

struct Picture {
    HRESULT hr = E_UNEXPECTED;
    Bytes yuy2;
};

// A READ of the file and its 176x144 YUY2 picture at a time (seconds; < 0
// none), every reference released before it returns.
Picture Request(const fs::path& file, double seconds) {
    Picture out;
    Ref<IVTLMediaObj> result;
    if (!Read(file, &result)) return out;
    Ref<IVTLMediaSeg> seg;
    Ref<IVTLVdo> vdo;
    if (FAILED(result->QueryInterface(IID_IVTLMediaSeg, seg.putVoid())) ||
        FAILED(result->QueryInterface(IID_IVTLVdo, vdo.putVoid())))
        return out;
    // The time is taken once a getter has parsed the file.
    VTL_VdoInfo info{};
    vdo->GetVdoInfo(&info, 0);
    if (seconds >= 0) seg->SetSegTS(static_cast<LONGLONG>(seconds * 1e7 + 0.5), 0);
    BYTE block[40];
    const VTL_MediaFormat format = publicroad::Yuy2Request(block, 176, 144);
    if (FAILED(seg->SetSegType(format))) return out;
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    out.hr = seg->GetSegData(&data);
    if (data.pBuffer) {
        BYTE* p = nullptr;
        DWORD n = 0;
        if (SUCCEEDED(data.pBuffer->GetBufferAndLength(&p, &n)) && p) out.yuy2.assign(p, p + n);
        data.pBuffer->Release();
    }
    return out;
}

// A READ and every getter of its result, as the probe's dump runs them.
bool Describe(const fs::path& file) {
    Ref<IVTLMediaObj> result;
    if (!Read(file, &result)) return false;
    return !DescribeInterfaces(result.get(), false).ToJson().empty();
}

// The request on a worker thread; one that misses its deadline ends the
// test process, since the thread cannot be stopped.
Picture RequestInTime(const fs::path& file, double seconds, const std::string& what) {
    std::packaged_task<Picture()> task([&] { return Request(file, seconds); });
    std::future<Picture> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(kDeadline) != std::future_status::ready) {
        std::fprintf(stderr, "%s: no answer within the deadline\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
    return done.get();
}

// Times before, at and after every key frame (ms from ffprobe's list), and
// past the end.
std::vector<double> TimesOf(const CutFile& f) {
    std::vector<double> times;
    const auto list = asftest::ProbeList(f.file, f.packets, f.folder);
    for (const asftest::MediaObject& m : list.at(0))
        if (m.key)
            for (const double ms : {m.time - 20.0, static_cast<double>(m.time), m.time + 20.0})
                if (ms >= 0) times.push_back(ms / 1000);
    times.push_back(f.durationSeconds + 1);
    return times;
}

fs::path CopyOf(const CutFile& f, std::size_t size, const std::string& name) {
    const Bytes whole = testsupport::ReadFile(testsupport::DataDir() / f.folder / f.file);
    const fs::path path = testsupport::TempDir() / (name + fs::path(f.file).extension().string());
    testsupport::WriteFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(std::min(size, whole.size()))));
    return path;
}

TEST_P(WmvCutFiles, EveryRequestOnACutCopyEndsInTimeWithAPictureOrEFail) {
    const CutFile& f = GetParam();
    const fs::path whole = testsupport::DataDir() / f.folder / f.file;
    const std::size_t size = fs::file_size(whole);
    ASSERT_GT(size, f.dataEnd);
    const std::vector<double> times = TimesOf(f);
    ASSERT_GT(times.size(), 3u);
    for (const std::size_t cut : {size / 10, size / 2, size * 9 / 10, f.dataEnd - 1}) {
        const fs::path copy = CopyOf(f, cut, "cut-" + std::to_string(cut));
        int pictures = 0;
        for (const double seconds : times) {
            const std::string what = std::string(f.file) + " cut at " + std::to_string(cut) + ", " +
                                     std::to_string(seconds) + " s";
            SCOPED_TRACE(what);
            const LONG before = ModuleLockCount();
            const Picture p = RequestInTime(copy, seconds, what);
            EXPECT_EQ(ModuleLockCount(), before);
            if (p.hr == S_OK) {
                EXPECT_EQ(p.yuy2.size(), 176u * 144 * 2);
                ++pictures;
            } else {
                EXPECT_EQ(p.hr, E_FAIL);
                EXPECT_TRUE(p.yuy2.empty());
            }
        }
        // Every cut keeps the first key frame.
        EXPECT_GT(pictures, 0) << "cut at " << cut;
    }
    const Picture first = RequestInTime(whole, -1, f.file);
    EXPECT_EQ(first.hr, S_OK);
    EXPECT_EQ(first.yuy2.size(), 176u * 144 * 2);
}

TEST_P(WmvCutFiles, ACopyWithoutItsIndexGivesTheWholeFilesPictures) {
    const CutFile& f = GetParam();
    const fs::path whole = testsupport::DataDir() / f.folder / f.file;
    const fs::path stripped = CopyOf(f, f.dataEnd, "no-index");
    std::vector<double> keys;
    const auto list = asftest::ProbeList(f.file, f.packets, f.folder);
    for (const asftest::MediaObject& m : list.at(0))
        if (m.key) keys.push_back(m.time / 1000.0);
    ASSERT_GT(keys.size(), 1u);
    // At, just before and just after each key frame, and half-way to the next.
    std::vector<double> times;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (const double t : {keys[i] - 0.02, keys[i], keys[i] + 0.02})
            if (t >= 0) times.push_back(t);
        if (i + 1 < keys.size()) times.push_back((keys[i] + keys[i + 1]) / 2);
    }
    int pictures = 0;
    for (const double seconds : times) {
        const std::string what = std::string(f.file) + " at " + std::to_string(seconds) + " s";
        SCOPED_TRACE(what);
        const Picture want = RequestInTime(whole, seconds, what);
        const Picture got = RequestInTime(stripped, seconds, what + " without the index");
        EXPECT_EQ(got.hr, want.hr);
        EXPECT_TRUE(got.yuy2 == want.yuy2);
        pictures += want.hr == S_OK;
    }
    EXPECT_GT(pictures, static_cast<int>(keys.size()));
}

INSTANTIATE_TEST_SUITE_P(Files, WmvCutFiles, ::testing::ValuesIn(kFiles), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.file)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

}  // namespace

namespace {

// A file of the header and data objects of a committed file and one Index
// Object that names 65 535 (stream, index type) pairs and holds as many
// blocks (no entries, a position per pair) as fit in 64 MB: its parse and
// its picture each answer within 0.5 s of processor time, as reading 64 MB
// costs.
TEST(WmvCraftedIndex, ManySpecifiersReadAtTheCostOfTheirBytes) {
    const Bytes file = testsupport::ReadFile(testsupport::DataDir() / "video/asf/wmv1-wmav2-4s.wmv");
    ASSERT_GE(file.size(), 24u);
    const std::uint64_t header = base::Le64(file.data() + 16);
    ASSERT_LE(header + 24, file.size());
    const std::uint64_t dataEnd = header + base::Le64(file.data() + header + 16);
    ASSERT_LT(dataEnd, file.size());
    Bytes out(file.begin(), file.begin() + static_cast<long>(dataEnd));
    constexpr std::uint32_t kSpecifiers = 65535;
    constexpr std::uint64_t kBlockBytes = 4 + 8ull * kSpecifiers;
    const std::uint64_t fixed = 24 + 4 + 2 + 4 + 4ull * kSpecifiers;
    const auto blocks = static_cast<std::uint32_t>(((64ull << 20) - out.size() - fixed) / kBlockBytes);
    const std::uint64_t size = fixed + blocks * kBlockBytes;
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), asfguid::kIndex.begin(), asfguid::kIndex.end());
    put(size, 8);
    put(1000, 4);  // the interval, ms
    put(kSpecifiers, 2);
    put(blocks, 4);
    for (std::uint32_t i = 0; i < kSpecifiers; ++i) {
        put(1 + i % 127, 2);  // stream number
        put(1, 2);            // index type
    }
    out.reserve(out.size() + blocks * kBlockBytes);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        put(0, 4);
        for (std::uint32_t i = 0; i < kSpecifiers; ++i) put(0, 8);
    }
    ASSERT_EQ(out.size(), dataEnd + size);
    ASSERT_GT(out.size(), 63ull << 20);
    const fs::path path = testsupport::TempDir() / "crafted-index.wmv";
    testsupport::WriteFile(path, out);

    ModuleInit();
#if defined(VTLQRO_SANITIZE)
    constexpr double kMost = 10;
#else
    constexpr double kMost = 0.5;
#endif
    // Processor time, which a loaded machine does not stretch as it does
    // the wall clock's.
    const auto since = [](std::clock_t t) { return static_cast<double>(std::clock() - t) / CLOCKS_PER_SEC; };
    auto start = std::clock();
    EXPECT_TRUE(Describe(path));
    EXPECT_LE(since(start), kMost) << "the records";
    start = std::clock();
    const Picture p = RequestInTime(path, -1, "the crafted index");
    EXPECT_LE(since(start), kMost) << "the picture";
    EXPECT_EQ(p.hr, S_OK);
    ModuleTerm();
}

}  // namespace
