// vtlqro-probe: its printers over wrappers of engine doubles, its JSON, its
// pictures, and the tool itself against the real module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "com/vtl_media_buf.h"
#include "com_doubles.h"
#include "probe/probe_notes.h"
#include "public_road.h"
#include "probe/probe_print.h"
#include "probe/probe_text.h"
#include "probe/probe_thumb.h"

namespace {

namespace fs = std::filesystem;
using comtest::Ref;
using comtest::ResultDouble;
using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kDht[] = {0xFF, 0xC4};

// What each wrapper class needs of a result besides its selection id.
std::vector<const IID*> NeedsOf(const std::string& c) {
    if (c == "VTLACDObj") return {&IID_IEngDISCObj, &IID_IEngCDObj};
    if (c == "VTLWMVObj") return {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngWMA, &IID_IEngVdoContainer};
    if (c == "VTLMPEGSystemObj" || c == "VTLVC1Obj" || c == "VTLRMObj" || c == "VTLAVIObj" ||
        c == "VTLMPEG4Obj" || c == "VTLMOVObj" || c == "VTLH264Obj")
        return {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngVdoContainer};
    if (c == "VTLJPEGObj" || c == "VTLPNGObj" || c == "VTLBMPObj" || c == "VTLGIFObj" || c == "VTLTIFObj" ||
        c == "VTLPCXObj" || c == "VTLTGAObj")
        return {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngMediaSeg};
    return {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngID3};
}

// A public object that is only the parameters marker.
class Params final : public IVTLMediaCmdParams {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVTLMediaCmdParams)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

TEST(ProbePrint, EveryInterfaceTableIsPrintedWithEveryGetter) {
    std::size_t count = 0;
    const ProbeInterface* tables = ProbeInterfaces(&count);
    ASSERT_EQ(count, 43u) << "the 42 interfaces of the library and IVTLVdoContainer";

    std::set<std::string> printed;
    auto collect = [&](IUnknown* object) {
        const ProbeValue all = DescribeInterfaces(object);
        for (const auto& [name, getters] : all.members()) {
            printed.insert(name);
            const ProbeInterface* table = nullptr;
            for (std::size_t i = 0; i < count; ++i)
                if (name == tables[i].name) table = &tables[i];
            ASSERT_NE(table, nullptr) << name;
            ASSERT_EQ(getters.members().size(), table->count) << name;
            for (std::size_t i = 0; i < table->count; ++i)
                EXPECT_EQ(getters.members()[i].first, table->getters[i].name);
        }
    };
    // Every wrapper class over a double that answers what it needs.
    for (const WrapperRow& row : kWrapperRows) {
        SCOPED_TRACE(row.className);
        ResultDouble* d = new ResultDouble();
        d->answers = NeedsOf(row.className);
        d->answers.push_back(row.engineId);
        Ref<IVTLMediaObj> w = comtest::Wrap(d, row.className);
        ASSERT_TRUE(w);
        collect(w.get());
        w.Reset();
        d->Drop();
    }
    // The request classes and the buffer.
    Ref<IVTLMediaCmd> cmd;
    ASSERT_EQ(CreateClassInstance<VTLMediaCmd>(nullptr, IID_IVTLMediaCmd, cmd.putVoid()), S_OK);
    collect(cmd.get());
    Ref<IVTLMediaAgent> agent = comtest::MakeAgent(nullptr);
    collect(agent.get());
    VTLMediaBuf* buf = nullptr;
    ASSERT_EQ(CreateVTLMediaBuf(4, 1, &buf), S_OK);
    collect(static_cast<IVTLMediaBuf*>(buf));
    static_cast<IVTLMediaBuf*>(buf)->Release();
    Params params;
    collect(&params);
    for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(printed.count(tables[i].name)) << tables[i].name;
}

TEST(ProbePrint, JsonOfAnAudioResultNamesFieldsAndCodesAsTheLibraryDoes) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngMPEGAdo, &IID_IEngID3};
    d->adoType = VTL_ADO_MPEGA;
    d->fileInfo.FileName = "quote\" back\\ tab\t \x01 é";
    d->mpegAdo = {2, 44100, 16, 1, 2, -5, 128000, 0, 0};
    d->id3.nVersion = 1;
    d->id3.Title = "Song";
    Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLMPEGAdoObj");
    const std::string json = DescribeInterfaces(w.get()).ToJson();
    const char* expected[] = {
        R"("IVTLFileObj": {"GetFileType": "VTL_ADO_FILE", "GetFileInfo": {"FileName": "quote\" back\\ tab\t \u0001 é")",
        R"("IVTLAdo": {"GetAdoType": "VTL_ADO_MPEGA", "GetAdoInfo": {"error": "E_NOTIMPL"}})",
        R"("Version": "VTL_MPEGADO_VER_II", "Layer": "VTL_MPEGADO_LAYER_III", "Duration": -5, "dwBitRate": 128000)",
        R"("GetID3Info": {"Version": "VTL_ID3_V1", "bstrTitle": "Song")",
        R"("GetID3v2Info": {"error": "E_FAIL"})",
        R"("IVTLMediaSeg": {"GetSegType": {"error": "E_FAIL"}, "GetSegData": {"error": "E_FAIL"}})",
        R"("GetMediaObjDestOption": {"error": "E_NOTIMPL"}, "GetMediaCmd": {"error": "E_POINTER"})",
    };
    for (const char* e : expected) EXPECT_NE(json.find(e), std::string::npos) << e << "\n" << json;
    // The text form carries the same values.
    const std::string text = DescribeInterfaces(w.get()).ToText();
    EXPECT_NE(text.find("GetAdoType: VTL_ADO_MPEGA"), std::string::npos) << text;
    EXPECT_NE(text.find("GetAdoInfo: error E_NOTIMPL"), std::string::npos) << text;
    w.Reset();
    d->Drop();
}

TEST(ProbePrint, RecordsOfImagesAndSegments) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngJPEG, &IID_IEngMediaSeg};
    d->jpeg.exifInfo.sCameraMODEL = "Cam";
    d->jpeg.exifInfo.fExifVersion = 2.5f;
    const BYTE block[4] = {0xde, 0xad, 0xbe, 0xef};
    d->segFormat.SetType(VTL_MF_IMG);
    d->segFormat.SetSubtype(VTL_SUBMF_UNKNOWN);
    d->segFormat.SetFormat(block, 4);
    d->segData = {1, 2, 3};
    Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLJPEGObj");
    const std::string json = DescribeInterfaces(w.get()).ToJson();
    const char* expected[] = {
        R"("exifInfo": {"sCameraMODEL": "Cam")",
        R"("fExifVersion": 2.5)",
        R"("YCbCrSubSampling": "VTL_YCbCr_UNKNOWN", "YCbCrPositioning": "VTL_YCbCr_POS_UNKNOWN")",
        R"("GetSegType": {"majortype": "VTL_MF_IMG", "subtype": "VTL_SUBMF_UNKNOWN", "formattype": "VTL_TYPEMF_UNKNOWN", "cbFormat": 4, "pbFormat": "deadbeef"})",
        R"("GetSegData": {"pBuffer": {"length": 3, "maxLength": 3}, "dwStatus": 0)",
    };
    for (const char* e : expected) EXPECT_NE(json.find(e), std::string::npos) << e << "\n" << json;
    w.Reset();
    d->Drop();
}

// A result with no transport stream record: GetTSSystemInfo fails, and the
// two indexed getters show its failure instead of entries.
TEST(ProbePrint, IndexedGettersReportTheCountGetterFailure) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngMPEGVdo};
    Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLMPEGSystemObj");
    const std::string json = DescribeInterfaces(w.get()).ToJson();
    EXPECT_NE(json.find(R"("IVTLTSSystem": {"GetTSSystemInfo": {"error": "E_FAIL"}})"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("IVTLTSPMTInfo": {"GetTSPMTInfo": {"error": "E_FAIL"}})"), std::string::npos);
    EXPECT_NE(json.find(R"("IVTLTSPrgmInfo": {"GetTSPrgmInfo": {"error": "E_FAIL"}})"), std::string::npos);
    w.Reset();
    d->Drop();
}

TEST(ProbePrint, TablesOfCodesAndFields) {
    struct Case {
        const char* name;
        std::size_t count;
    };
    for (const Case& c : {Case{"VTL_AdoType", 203}, Case{"VTL_VdoType", 309}, Case{"VTL_MediaSubType", 52},
                          Case{"VTL_CDDB_STATE", 7}}) {
        const EnumTable* t = FindEnum(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->count, c.count) << c.name;
    }
    const EnumTable* vdo = FindEnum("VTL_VdoType");
    EXPECT_EQ(EnumValue(*vdo, 276).text(), "VTL_VDO_WNV1");
    EXPECT_EQ(EnumValue(*vdo, 400).kind(), ProbeValue::kSigned)
        << "a value without a name prints as its number";
    // The RealMedia record: its byte arrays print as text.
    const RecordDesc* rm = FindRecord("VTL_RMInfo");
    ASSERT_NE(rm, nullptr);
    VTL_RMInfo info{};
    std::memcpy(info.content_title, "A title", 7);
    info.real_media_file_version = 1;
    const std::string json = PrintRecord(*rm, &info).ToJson();
    EXPECT_NE(json.find(R"("content_title": "A title")"), std::string::npos);
    EXPECT_NE(json.find(R"("real_media_file_version": 1)"), std::string::npos);
    const RecordDesc* avi = FindRecord("VTL_AVIVdoInfo");
    VTL_AVIVdoInfo v{};
    std::memcpy(v.fccDecType, "divx", 4);
    EXPECT_NE(PrintRecord(*avi, &v).ToJson().find(R"("fccDecType": "divx")"), std::string::npos);
}

// Raw times get a readable companion in the text form only: JSON readers
// rely on the raw values.
TEST(ProbeText, ReadableCompanionsOfTimesInTextOnly) {
    const struct {
        double seconds;
        bool whole;
        const char* text;
    } durations[] = {
        {0, false, "0.000 s"},
        {3.056, false, "3.056 s"},
        {59.9996, false, "1:00.000"},
        {125.25, false, "2:05.250"},
        {3725.5, false, "1:02:05.500"},
        {-1.5, false, "-1.500 s"},
        {261, true, "4:21"},
        {7, true, "7 s"},
        {36000, true, "10:00:00"},
        {std::nan(""), false, ""},
        {1e300, false, ""},
    };
    for (const auto& d : durations) EXPECT_EQ(SecondsText(d.seconds, d.whole), d.text) << d.seconds;

    // The zone of each moment: summer and winter time differ.
    testsupport::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    const struct {
        const char* date;
        const char* time;
        const char* text;
    } times[] = {
        {"2024-07-01", "9:5:3", "09:05:03 UTC+02:00"},
        {"2024-01-15", "23:59:59", "23:59:59 UTC+01:00"},
        {"2024-13-01", "9:5:3", ""},
        {"2024-07-01", "9:60:3", ""},
        {"2024-07-01", "9:5", ""},
        {"", "", ""},
        {"2024-07-01x", "9:5:3", ""},
        {"2024-07-01", "-9:5:3", ""},
    };
    for (const auto& t : times) EXPECT_EQ(LocalTimeText(t.date, t.time), t.text) << t.date << " " << t.time;

    VTL_MPEGAdoInfo mpeg{};
    mpeg.Duration = 30560000;
    const ProbeValue audio = PrintRecord(*FindRecord("VTL_MPEGAdoInfo"), &mpeg);
    EXPECT_NE(audio.ToText().find("Duration: 30560000 (3.056 s)\n"), std::string::npos) << audio.ToText();
    EXPECT_NE(audio.ToJson().find("\"Duration\": 30560000,"), std::string::npos) << audio.ToJson();
    EXPECT_EQ(audio.ToJson().find("3.056"), std::string::npos);

    VTL_FileInfo file{};
    file.CreationDate = SysAllocString(u"2024-07-01");
    file.CreationTime = SysAllocString(u"9:5:3");
    file.LastWriteDate = SysAllocString(u"2024-01-15");
    file.LastWriteTime = SysAllocString(u"10:0:0");
    const RecordDesc& fileDesc = *FindRecord("VTL_FileInfo");
    const ProbeValue times2 = PrintRecord(fileDesc, &file);
    FreeRecord(fileDesc, &file);
    const std::string text = times2.ToText();
    EXPECT_NE(text.find("CreationTime: \"9:5:3\" (09:05:03 UTC+02:00)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LastWriteTime: \"10:0:0\" (10:00:00 UTC+01:00)\n"), std::string::npos) << text;
    EXPECT_NE(times2.ToJson().find("\"CreationTime\": \"9:5:3\", "), std::string::npos) << times2.ToJson();
    EXPECT_EQ(times2.ToJson().find("UTC"), std::string::npos);
}

TEST(ProbeText, JsonAndUtf16) {
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x1f"), R"("a\"b\\c\n\u001f")");
    EXPECT_EQ(JsonQuote("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    BSTR b = SysAllocStringLen(lone, 3);
    EXPECT_EQ(BstrToUtf8(b), "x\xEF\xBF\xBDy");
    SysFreeString(b);
    BSTR round = Utf8ToBstr("Grüße 🎵");
    EXPECT_EQ(BstrToUtf8(round), "Grüße 🎵");
    SysFreeString(round);
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    int w = 0, h = 0;
    EXPECT_TRUE(ParseSize("160x120", &w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    for (const char* bad : {"160", "x120", "0x10", "10x", "-5x5", "99999x1", "1x16385"})
        EXPECT_FALSE(ParseSize(bad, &w, &h)) << bad;
}

TEST(ProbeThumb, WritesTheRowsTopFirstFromAnRGB32Picture) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngPNG, &IID_IEngMediaSeg};
    const int W = 4, H = 3;
    // Row y holds blue = y, green = 10 + x, red = 200.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) d->segData.insert(d->segData.end(), {BYTE(y), BYTE(10 + x), 200, 0});
    Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLPNGObj");
    ThumbRequest req;
    req.width = W;
    req.height = H;
    req.hasTime = true;
    req.seconds = 2.5;
    d->segTSResult = E_NOTIMPL;
    const std::string out = (testsupport::TempDir() / "thumb.png").string();
    std::string error, warning;
    ASSERT_TRUE(WriteThumbnail(w.get(), req, out, &error, &warning)) << error;
    EXPECT_EQ(d->lastStamp, 25000000) << "seconds in 100-ns units";
    EXPECT_NE(warning.find("E_NOTIMPL"), std::string::npos);
    // The request: an RGB32 bitmap of the size, top row first.
    ASSERT_TRUE(d->lastSetFormat);
    EXPECT_EQ(d->lastSetFormat->majortype, VTL_MF_IMG);
    EXPECT_EQ(d->lastSetFormat->subtype, VTL_SUBMF_RGB32);
    EXPECT_EQ(d->lastSetFormat->formattype, VTL_TYPEMF_BITMAP);
    ASSERT_EQ(d->lastSetFormat->cbFormat, 40u);
    LONG width = 0, height = 0;
    WORD bits = 0;
    std::memcpy(&width, d->lastSetFormat->pbFormat + 4, 4);
    std::memcpy(&height, d->lastSetFormat->pbFormat + 8, 4);
    std::memcpy(&bits, d->lastSetFormat->pbFormat + 14, 2);
    EXPECT_EQ(width, W);
    EXPECT_EQ(height, -H);
    EXPECT_EQ(bits, 32);
    int rw = 0, rh = 0;
    std::vector<BYTE> rgb;
    ASSERT_TRUE(publicroad::ReadPng(out, &rw, &rh, &rgb));
    ASSERT_EQ(rw, W);
    ASSERT_EQ(rh, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const BYTE* p = &rgb[static_cast<std::size_t>((y * W + x) * 3)];
            EXPECT_EQ(p[0], 200);
            EXPECT_EQ(p[1], 10 + x);
            EXPECT_EQ(p[2], y) << "row " << y;
        }

    // Too few bytes, a refused request, and a result without a segment.
    d->segData.resize(8);
    EXPECT_FALSE(WriteThumbnail(w.get(), req, out, &error, &warning));
    EXPECT_NE(error.find("fewer than"), std::string::npos) << error;
    d->hr = E_FAIL;
    EXPECT_FALSE(WriteThumbnail(w.get(), req, out, &error, &warning));
    EXPECT_NE(error.find("RGB32"), std::string::npos) << error;
    w.Reset();
    d->hr = S_OK;
    d->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    Ref<IVTLMediaObj> wav = comtest::Wrap(d, "VTLWAVObj");
    EXPECT_FALSE(WriteThumbnail(wav.get(), req, out, &error, &warning));
    EXPECT_NE(error.find("takes no RGB32 picture"), std::string::npos) << error;
    Ref<IVTLMediaCmd> cmd;
    ASSERT_EQ(CreateClassInstance<VTLMediaCmd>(nullptr, IID_IVTLMediaCmd, cmd.putVoid()), S_OK);
    EXPECT_FALSE(WriteThumbnail(cmd.get(), req, out, &error, &warning));
    EXPECT_NE(error.find("no media segment"), std::string::npos) << error;
    wav.Reset();
    d->Drop();
}

// A thumbnail decodes once and reads no record it does not need: before
// the picture request, nothing without a time; with one, only the video
// type and information (a result may refuse a time until it has parsed),
// never the segment's getters, which decode, nor another record.
TEST(ProbeThumb, OnlyTheVideoInformationComesBeforeThePicture) {
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "with a time" : "without a time");
        ResultDouble* d = new ResultDouble();
        d->answers = {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngAVI, &IID_IEngVdoContainer, &IID_IEngMediaSeg};
        d->segData.assign(2 * 2 * 4, 0x80);
        Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLAVIObj");
        ThumbRequest req;
        req.width = req.height = 2;
        req.hasTime = timed;
        req.seconds = 1.5;
        std::string error, warning;
        ASSERT_TRUE(WriteThumbnail(w.get(), req, (testsupport::TempDir() / "t.png").string(), &error, &warning))
            << error;
        EXPECT_EQ(d->callsBeforeSetSegType, timed ? 2 : 0) << "GetVdoType and GetVdoInfo only";
        EXPECT_EQ(d->lastStamp, timed ? 15000000 : -1) << "the time set, or none";
        EXPECT_EQ(d->segTypeCalls, 0);
        EXPECT_EQ(d->segDataCalls, 1);
        w.Reset();
        d->Drop();
    }
}

// The tool itself, against the real module through a store of the test's
// own.
struct ToolRun {
    int status;
    std::string out, err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun Tool(const std::string& program, const std::string& args) {
    const std::string out = (testsupport::TempDir() / "out.txt").string();
    const std::string err = (testsupport::TempDir() / "err.txt").string();
    const std::string cmd = Quote(program) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(cmd.c_str());
    // std::system answers the wait status: the exit code is its second byte.
    return {(raw >> 8) & 0xFF, ReadAll(out), ReadAll(err)};
}

TEST(ProbeTool, ExitStatusAndReasons) {
    comtest::ScopedStore store("probe.reg");
    const std::string wav = (testsupport::DataDir() / "audio" / "pcm-44k-stereo.wav").string();

    ToolRun unregistered = Tool(VTLQRO_PROBE_PATH, Quote(wav));
    EXPECT_EQ(unregistered.status, 1);
    EXPECT_NE(unregistered.err.find("not registered"), std::string::npos) << unregistered.err;
    EXPECT_NE(unregistered.err.find("vtlqro-regsvr path/to/libvtlqro.so"), std::string::npos);

    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    EXPECT_EQ(Tool(VTLQRO_PROBE_PATH, "").status, 2);
    EXPECT_EQ(Tool(VTLQRO_PROBE_PATH, "--thumb x.png " + Quote(wav)).status, 2) << "a picture needs its size";

    const std::string folder = testsupport::DataDir().string();
    const std::string missing = (testsupport::TempDir() / "missing.wav").string();
    const std::string text = comtest::TempFile("notes.txt");
    for (const std::string& source : {folder, missing, text}) {
        ToolRun r = Tool(VTLQRO_PROBE_PATH, Quote(source));
        EXPECT_EQ(r.status, 1) << source;
        EXPECT_EQ(r.out, source + ": E_FAIL\n");
        EXPECT_NE(r.err.find(source + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; Handle: E_FAIL\n"), std::string::npos) << r.err;
        // One line per failing source.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    ToolRun ok = Tool(VTLQRO_PROBE_PATH, "--json " + Quote(wav));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out.rfind("{\"source\": " + JsonQuote(wav) + ", \"handle\": \"S_OK\", \"interfaces\": {", 0),
              0u)
        << ok.out;
    EXPECT_NE(ok.out.find(R"("IVTLWAV": {"GetWAVInfo": {"dwChannels": 2, "dwSamplesPerSec": 44100)"),
              std::string::npos)
        << ok.out;
    // One failing source among good ones makes the status 1.
    ToolRun mixed = Tool(VTLQRO_PROBE_PATH, "--json " + Quote(wav) + " " + Quote(missing));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(std::count(mixed.out.begin(), mixed.out.end(), '\n'), 2) << "one JSON object per source";
    // The audio result has no picture.
    ToolRun thumb = Tool(VTLQRO_PROBE_PATH, "--thumb " + Quote((testsupport::TempDir() / "t.png").string()) +
                                                " --size 8x8 " + Quote(wav));
    EXPECT_EQ(thumb.status, 1);
    EXPECT_NE(thumb.err.find("no picture"), std::string::npos) << thumb.err;
}

// Every line the tool writes on standard error carries its prefix: a line of
// a library inside the module (libjpeg's warnings) never reaches the
// terminal raw.
void ExpectOnlyPrefixedLines(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("vtlqro-probe: ", 0), 0u) << "a raw line: " << line;
}

// Why a source gave nothing, in the words of what the tool can see, with
// the result code after it; and what a damaged picture says.
TEST(ProbeTool, RefusedSourcesSayWhy) {
    comtest::ScopedStore store("probe.reg");
    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    const fs::path dir = testsupport::TempDir();
    const Bytes jpeg = testsupport::ReadFile(testsupport::DataDir() / "image" / "jpeg" / "j420.jpg");
    // A Huffman table whose counts are all 0xFF, and a copy cut in its scan.
    Bytes bogus = jpeg;
    const auto dht = std::search(bogus.begin(), bogus.end(), std::begin(kDht), std::end(kDht));
    ASSERT_NE(dht, bogus.end());
    std::fill(dht + 4, dht + 64, 0xFF);
    testsupport::WriteFile(dir / "bogus.jpg", bogus);
    testsupport::WriteFile(dir / "cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3));
    testsupport::WriteFile(dir / "locked.wav",
                           testsupport::ReadFile(testsupport::DataDir() / "audio" / "pcm-44k-stereo.wav"));
    fs::permissions(dir / "locked.wav", fs::perms::none);
    testsupport::WriteFile(dir / "empty.mp3", std::string());
    testsupport::WriteFile(dir / "notes.mp3", std::string("plain text, no sound\n"));
    fs::create_directories(dir / "folder");

    // The unreadable row needs a user for whom mode 000 means no access:
    // root reads anything, so the tool then runs as nobody through setpriv.
    std::string asNobody;
    const char* skipUnreadable = nullptr;
    if (::geteuid() == 0) {
        asNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
        fs::permissions(store.path(), fs::perms::others_read, fs::perm_options::add);
        const std::string readable =
            "test -r " + Quote(VTLQRO_MODULE_PATH) + " && test -r " + Quote(store.path());
        if (!fs::exists("/usr/bin/setpriv"))
            skipUnreadable = "no /usr/bin/setpriv to run the tool without root";
        else if (std::system((asNobody + "/bin/sh -c " + Quote(readable)).c_str()) != 0)
            skipUnreadable = "user nobody cannot read the module or the store here";
    }

    auto at = [&](const char* name) { return Quote((dir / name).string()); };
    const struct {
        const char* name;
        std::string args;
        bool unprivileged;
        const char* refusal;  // "SOURCE: reason", then "; Handle: E_FAIL"
        std::vector<std::string> also;
    } rows[] = {
        {"missing", at("missing.mp3"), false, "missing.mp3: no such file", {}},
        {"unreadable", at("locked.wav"), true, "locked.wav: permission denied", {}},
        {"empty", at("empty.mp3"), false, "empty.mp3: empty file", {}},
        {"folder", at("folder"), false, "folder: a folder (only a WRITE destination)", {}},
        {"unknown format", at("notes.mp3"), false, "notes.mp3: format not recognised", {}},
        {"damaged JPEG", at("bogus.jpg"), false, "bogus.jpg: a damaged or unsupported JPEG file",
         {"bogus.jpg: warning: Bogus Huffman table definition"}},
        {"drive letter", "Q:", false, "Q:: drive Q: gives no result: ",
         {"only an audio CD has a public result"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.unprivileged && skipUnreadable) {
            std::printf("[  SKIPPED ] the %s row: %s\n", r.name, skipUnreadable);
            continue;
        }
        const std::string probe = Quote(VTLQRO_PROBE_PATH) + " " + r.args;
        const ToolRun run = r.unprivileged && !asNobody.empty()
                                ? Tool("/bin/sh", "-c " + Quote(asNobody + probe))
                                : Tool(VTLQRO_PROBE_PATH, r.args);
        EXPECT_EQ(run.status, 1) << run.err;
        const std::size_t reason = run.err.find(r.refusal);
        EXPECT_NE(reason, std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; Handle: E_FAIL\n", reason), std::string::npos) << run.err;
        for (const std::string& want : r.also) EXPECT_NE(run.err.find(want), std::string::npos) << run.err;
        ExpectOnlyPrefixedLines(run.err);
    }

    // A thumbnail of a cut JPEG: one line naming the PNG, and libjpeg's
    // warning under the tool's prefix, or nowhere.
    const std::string cut = (dir / "cut.jpg").string(), png = (dir / "t.png").string();
    const ToolRun thumb = Tool(VTLQRO_PROBE_PATH, "--thumb " + Quote(png) + " --size 16x12 " + Quote(cut));
    EXPECT_EQ(thumb.status, 0) << thumb.err;
    EXPECT_EQ(thumb.out.rfind(cut + ": wrote " + png + " (16x12, ", 0), 0u) << thumb.out;
    EXPECT_EQ(std::count(thumb.out.begin(), thumb.out.end(), '\n'), 1) << "not the dump: " << thumb.out;
    if (!thumb.err.empty()) {
        EXPECT_NE(thumb.err.find("cut.jpg: warning: Premature end of JPEG file"), std::string::npos)
            << thumb.err;
    }
    ExpectOnlyPrefixedLines(thumb.err);
}

// --help and -h print every option to standard output; an option the tool
// does not know, or one without its value, is a usage error (status 2).
TEST(ProbeTool, HelpAndUsageErrors) {
    for (const char* help : {"--help", "-h", "--json --help x.mp3"}) {
        const ToolRun run = Tool(VTLQRO_PROBE_PATH, help);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.err, "") << help;
        for (const char* text :
             {"--json", "one JSON object per source, one per line", "--picture", "--thumb OUT.png",
              "--size WxH", "--time SECONDS", "-h, --help", "Exit status"})
            EXPECT_NE(run.out.find(text), std::string::npos) << help << ": " << text;
    }
    const struct {
        const char* args;
        const char* why;
    } wrong[] = {
        {"-x a.mp3", "unknown option -x"},
        {"--JSON a.mp3", "unknown option --JSON"},
        {"--jsonx a.mp3", "unknown option --jsonx"},
        {"", "no source given"},
        {"--thumb", "--thumb needs the name"},
        {"--thumb x.png a.jpg", "--thumb needs --size"},
        {"--thumb x.png --size 4x4 a.jpg b.jpg", "exactly one source"},
        {"--size 4x4 a.jpg", "go with --thumb"},
        {"--thumb x.png --size 4 a.jpg", "--size takes WxH"},
        {"--thumb x.png --size 4x4 --time -1 a.jpg", "--time takes a number"},
        {"--picture --thumb x.png --size 4x4 a.jpg", "--picture goes with the dump"},
    };
    for (const auto& w : wrong) {
        const ToolRun run = Tool(VTLQRO_PROBE_PATH, w.args);
        EXPECT_EQ(run.status, 2) << w.args;
        EXPECT_NE(run.err.find(w.why), std::string::npos) << w.args << ": " << run.err;
        EXPECT_NE(run.err.find("usage: vtlqro-probe"), std::string::npos) << w.args;
        EXPECT_EQ(run.out, "") << w.args;
    }
    // After "--" a name starting with "-" is a source.
    comtest::ScopedStore store("probe.reg");
    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    const ToolRun dashed = Tool(VTLQRO_PROBE_PATH, "-- -x");
    EXPECT_EQ(dashed.status, 1);
    EXPECT_NE(dashed.err.find("-x: no such file"), std::string::npos) << dashed.err;
}

}  // namespace
