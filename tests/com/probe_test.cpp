// vtlqro-probe: its printers over wrappers of engine doubles, its JSON, its
// pictures, and the tool itself against the real module.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "com/vtl_media_buf.h"
#include "com_doubles.h"
#include "probe/probe_print.h"
#include "probe/probe_text.h"
#include "probe/probe_thumb.h"

namespace {

using comtest::Ref;
using comtest::ResultDouble;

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

TEST(ProbePrint, IndexedGettersReportTheCountGetterFailure) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngMPEGVdo};
    Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLMPEGSystemObj");
    const std::string json = DescribeInterfaces(w.get()).ToJson();
    EXPECT_NE(json.find(R"("IVTLTSPMTInfo": {"GetTSPMTInfo": {"error": "E_NOTIMPL"}})"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("IVTLTSPrgmInfo": {"GetTSPrgmInfo": {"error": "E_NOTIMPL"}})"), std::string::npos);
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

// Reads a PNG back as RGB rows.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<BYTE>* rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) return false;
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    return true;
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
    ASSERT_TRUE(ReadPng(out, &rw, &rh, &rgb));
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
        EXPECT_NE(r.err.find(source + ": Handle failed with E_FAIL"), std::string::npos) << r.err;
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

}  // namespace
