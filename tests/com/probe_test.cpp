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

#include "asf/asf_builder.h"
#include "asf/asf_picture_files.h"
#include "com/vtl_media_buf.h"
#include "com_doubles.h"
#include "probe/probe_notes.h"
#include "probe/probe_print.h"
#include "probe/probe_refusal.h"
#include "probe/probe_text.h"
#include "probe/probe_thumb.h"
#include "public_road.h"
#include "support/vc1_streams.h"

namespace {

namespace fs = std::filesystem;
using comtest::Ref;
using comtest::ResultDouble;
using Bytes = std::vector<std::uint8_t>;

// The two bytes of the JPEG marker that opens a Huffman table segment. RefusedSourcesSayWhy
// searches a good picture for them to find the table it spoils.
const std::uint8_t kDht[] = {0xFF, 0xC4};

// What each wrapper class needs of a result besides its selection id.
std::vector<const IID*> NeedsOf(const std::string& c) {
    // The lists leave out the class's own selection id; the caller appends it from the wrapper
    // row. A CD result stands on a disc and not on a file, so it is the one list without
    // IID_IEngFileObj.
    if (c == "VTLACDObj") return {&IID_IEngDISCObj, &IID_IEngCDObj};
    // WMV differs from the video classes below by one entry: it also asks for the WMA side of the
    // engine object, so it cannot share their list.
    if (c == "VTLWMVObj") return {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngWMA, &IID_IEngVdoContainer};
    if (c == "VTLMPEGSystemObj" || c == "VTLVC1Obj" || c == "VTLRMObj" || c == "VTLAVIObj" ||
        c == "VTLMPEG4Obj" || c == "VTLMOVObj" || c == "VTLH264Obj")
        return {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngVdoContainer};
    // The image classes ask for the media segment on top of the file and the image, unlike the
    // video lists above.
    if (c == "VTLJPEGObj" || c == "VTLPNGObj" || c == "VTLBMPObj" || c == "VTLGIFObj" || c == "VTLTIFObj" ||
        c == "VTLPCXObj" || c == "VTLTGAObj")
        return {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngMediaSeg};
    // Whatever is not named above is taken for an audio class. A new video, image or disc class
    // must get its own branch, or its double is handed audio interfaces here.
    return {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngID3};
}

// A public object that is only the parameters marker.
class Params final : public IVTLMediaCmdParams {
public:
    // Answers for IUnknown and for the marker alone, so that the printer finds exactly one
    // interface on this object. No reference is counted here, which fits the fixed counts of
    // AddRef and Release.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVTLMediaCmdParams)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        // COM asks for a null out pointer together with E_NOINTERFACE, so a caller that looks at
        // the pointer and not at the code still sees that there is nothing.
        return E_NOINTERFACE;
    }
    // The counts are constants because the object lives on the test's stack: Release must not
    // delete it, and its lifetime ends with the scope whatever the printer does with references.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// Checks both directions between tables and output. Inside collect, each printed interface must
// have a table with the same getters in the same order; the last loop then asks that each table
// was printed by at least one of the objects.
TEST(ProbePrint, EveryInterfaceTableIsPrintedWithEveryGetter) {
    std::size_t count = 0;
    const ProbeInterface* tables = ProbeInterfaces(&count);
    // A new interface table changes this number. It also needs an object below that answers the
    // interface, or the closing loop reports its name.
    ASSERT_EQ(count, 43u) << "the 42 interfaces of the library and IVTLVdoContainer";

    std::set<std::string> printed;
    // Prints one object through the tool's own path, compares the result with the tables and adds
    // the interface names to the shared set, which grows over all the objects of the test.
    auto collect = [&](IUnknown* object) {
        const ProbeValue all = DescribeInterfaces(object);
        for (const auto& [name, getters] : all.members()) {
            printed.insert(name);
            const ProbeInterface* table = nullptr;
            for (std::size_t i = 0; i < count; ++i)
                if (name == tables[i].name) table = &tables[i];
            // ASSERT in a lambda leaves the lambda and not the test: the rest of this object's
            // interfaces go unchecked, while the test goes on with the next object and still ends
            // as failed.
            ASSERT_NE(table, nullptr) << name;
            // The sizes must agree before the loop below indexes both lists by the same i; with
            // fewer printed getters, members()[i] would run past the end.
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
        // The id by which the engine object is recognised as this class comes from the row, so a
        // changed row needs no change here.
        d->answers.push_back(row.engineId);
        Ref<IVTLMediaObj> w = comtest::Wrap(d, row.className);
        ASSERT_TRUE(w);
        collect(w.get());
        // The wrapper goes first and the double after it, so that the double is still there while
        // the wrapper lets go of it. The other tests keep the same order.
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
    // The casts here and below name the interface through which the buffer is passed and released.
    // This Release gives back the reference that the creation handed out.
    collect(static_cast<IVTLMediaBuf*>(buf));
    static_cast<IVTLMediaBuf*>(buf)->Release();
    Params params;
    collect(&params);
    // The reverse check: a table whose interface no object above answered is named here.
    for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(printed.count(tables[i].name)) << tables[i].name;
}

// Fills a double with known values and looks for fragments of the JSON. It covers codes printed as
// names, escaped text, a negative duration, and getters that fail, whose error code stands in the
// place of the value.
TEST(ProbePrint, JsonOfAnAudioResultNamesFieldsAndCodesAsTheLibraryDoes) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngMPEGAdo, &IID_IEngID3};
    d->adoType = VTL_ADO_MPEGA;
    d->fileInfo.FileName = "quote\" back\\ tab\t \x01 é";
    // The fourth and fifth values are codes that count from zero: 1 prints as VTL_MPEGADO_VER_II
    // and 2 as VTL_MPEGADO_LAYER_III. The -5 shows that the duration is printed as a signed
    // number.
    d->mpegAdo = {2, 44100, 16, 1, 2, -5, 128000, 0, 0};
    d->id3.nVersion = 1;
    d->id3.Title = "Song";
    Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLMPEGAdoObj");
    const std::string json = DescribeInterfaces(w.get()).ToJson();
    // Fragments instead of the whole document: several stop before the closing brace, so that
    // fields after the ones of interest may change without breaking the test.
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
    // The text form writes a failure as the word error and the code, where JSON has an object with
    // an error member.
    EXPECT_NE(text.find("GetAdoType: VTL_ADO_MPEGA"), std::string::npos) << text;
    EXPECT_NE(text.find("GetAdoInfo: error E_NOTIMPL"), std::string::npos) << text;
    w.Reset();
    d->Drop();
}

TEST(ProbePrint, RecordsOfImagesAndSegments) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngJPEG, &IID_IEngMediaSeg};
    d->jpeg.exifInfo.sCameraMODEL = "Cam";
    // 2.5 has an exact binary form, so the float prints as 2.5. A value such as 2.2f could bring
    // rounding digits into the expected text.
    d->jpeg.exifInfo.fExifVersion = 2.5f;
    // The format block has no structure known to the printer here, so it is expected as plain hex
    // digits in memory order: de ad be ef gives "deadbeef", with cbFormat 4.
    const BYTE block[4] = {0xde, 0xad, 0xbe, 0xef};
    d->segFormat.SetType(VTL_MF_IMG);
    // The format type is not set at all, and the expected text shows it as VTL_TYPEMF_UNKNOWN.
    // Giving a block with SetFormat does not change that type.
    d->segFormat.SetSubtype(VTL_SUBMF_UNKNOWN);
    d->segFormat.SetFormat(block, 4);
    // Three bytes of segment data appear as length 3 and maxLength 3. The buffer is described by
    // its sizes, and its bytes are not in the expected text.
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
    // The closing braces belong to the match: if an entry were listed beside the error, the
    // fragment would not be found. That is how the test shows that the failed count stops the
    // indexed getters.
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
    // The counts pin the size of the code tables, so a code that is lost or added by accident
    // shows even when nobody looks it up by name.
    for (const Case& c : {Case{"VTL_AdoType", 203}, Case{"VTL_VdoType", 309}, Case{"VTL_MediaSubType", 52},
                          Case{"VTL_CDDB_STATE", 7}}) {
        const EnumTable* t = FindEnum(c.name);
        // A misspelt or missing table stops the test here, before the pointer is read on the next
        // line.
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->count, c.count) << c.name;
    }
    const EnumTable* vdo = FindEnum("VTL_VdoType");
    // Looks up one value deep in the table, so that a name that slipped against its number would
    // show: 276 must give VTL_VDO_WNV1.
    EXPECT_EQ(EnumValue(*vdo, 276).text(), "VTL_VDO_WNV1");
    EXPECT_EQ(EnumValue(*vdo, 400).kind(), ProbeValue::kSigned)
        << "a value without a name prints as its number";
    // The RealMedia record: its byte arrays print as text.
    const RecordDesc* rm = FindRecord("VTL_RMInfo");
    ASSERT_NE(rm, nullptr);
    VTL_RMInfo info{};
    // Copies seven characters without a terminator. The record was zeroed by the braces above, so
    // the bytes after them are zero and end the text.
    std::memcpy(info.content_title, "A title", 7);
    info.real_media_file_version = 1;
    const std::string json = PrintRecord(*rm, &info).ToJson();
    EXPECT_NE(json.find(R"("content_title": "A title")"), std::string::npos);
    EXPECT_NE(json.find(R"("real_media_file_version": 1)"), std::string::npos);
    const RecordDesc* avi = FindRecord("VTL_AVIVdoInfo");
    VTL_AVIVdoInfo v{};
    // A four-character code, again copied without a terminating zero. The printer must show it as
    // text and not as a list of byte values.
    std::memcpy(v.fccDecType, "divx", 4);
    EXPECT_NE(PrintRecord(*avi, &v).ToJson().find(R"("fccDecType": "divx")"), std::string::npos);
}

// Raw times get a readable companion in the text form only: JSON readers
// rely on the raw values.
TEST(ProbeText, ReadableCompanionsOfTimesInTextOnly) {
    // Rounding to milliseconds comes before the split into minutes: 59.9996 rounds to 60.000 and
    // so reads 1:00.000, not 60.000 s. 3725.5 is 1 hour, 2 minutes and 5.5 seconds, hence
    // 1:02:05.500.
    const struct {
        double seconds;
        // Chooses the form without milliseconds: 261 gives 4:21 and 7 gives 7 s. Hours appear from
        // 3600 seconds on, so 36000 gives 10:00:00.
        bool whole;
        // An empty text means that no readable form exists. Not-a-number and 1e300 both end there
        // instead of being forced into digits.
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
    // Makes the C library read the changed TZ. The zone is written out as a POSIX rule, one hour
    // east of UTC with summer time from the last Sunday of March to the last Sunday of October, so
    // the test needs no zone database.
    tzset();
    // Parts without leading zeros are accepted and filled up, 9:5:3 to 09:05:03. A month 13, a
    // minute 60, missing seconds, text after the date, a negative hour and empty strings each give
    // an empty result, and so no companion.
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
    // The field counts units of 100 ns: 30560000 / 10000000 = 3.056 seconds.
    mpeg.Duration = 30560000;
    const ProbeValue audio = PrintRecord(*FindRecord("VTL_MPEGAdoInfo"), &mpeg);
    // The newline in the expected text shows that the companion is the last thing on its line.
    EXPECT_NE(audio.ToText().find("Duration: 30560000 (3.056 s)\n"), std::string::npos) << audio.ToText();
    EXPECT_NE(audio.ToJson().find("\"Duration\": 30560000,"), std::string::npos) << audio.ToJson();
    // The seconds must not appear anywhere in the JSON, neither in the value nor as a further
    // member.
    EXPECT_EQ(audio.ToJson().find("3.056"), std::string::npos);

    VTL_FileInfo file{};
    // The record owns these strings. FreeRecord below gives them back, so they must come from the
    // BSTR allocator and not from literals.
    file.CreationDate = SysAllocString(u"2024-07-01");
    file.CreationTime = SysAllocString(u"9:5:3");
    file.LastWriteDate = SysAllocString(u"2024-01-15");
    file.LastWriteTime = SysAllocString(u"10:0:0");
    const RecordDesc& fileDesc = *FindRecord("VTL_FileInfo");
    const ProbeValue times2 = PrintRecord(fileDesc, &file);
    // The record is freed before the printed value is read. That works because the value holds its
    // own copy of the text, and the checks below would fail or crash if it kept pointers into the
    // record.
    FreeRecord(fileDesc, &file);
    const std::string text = times2.ToText();
    // A time field finds its offset through the date field that goes with it: the creation date in
    // July gives UTC+02:00, and the last write in January gives UTC+01:00.
    EXPECT_NE(text.find("CreationTime: \"9:5:3\" (09:05:03 UTC+02:00)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LastWriteTime: \"10:0:0\" (10:00:00 UTC+01:00)\n"), std::string::npos) << text;
    EXPECT_NE(times2.ToJson().find("\"CreationTime\": \"9:5:3\", "), std::string::npos) << times2.ToJson();
    EXPECT_EQ(times2.ToJson().find("UTC"), std::string::npos);
}

TEST(ProbeText, JsonAndUtf16) {
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x1f"), R"("a\"b\\c\n\u001f")");
    // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, whose bytes are EF BF BD, so
    // that the JSON stays valid text.
    EXPECT_EQ(JsonQuote("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
    // 0xD800 is the first half of a surrogate pair, and the y after it is no second half. The
    // conversion replaces the half alone and keeps both neighbours.
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    // The length is passed because the array has no terminating zero.
    BSTR b = SysAllocStringLen(lone, 3);
    EXPECT_EQ(BstrToUtf8(b), "x\xEF\xBF\xBDy");
    SysFreeString(b);
    // The note sign lies above U+FFFF and takes two UTF-16 units, so the round trip covers a
    // proper surrogate pair as well as the two-byte letters.
    BSTR round = Utf8ToBstr("Grüße 🎵");
    EXPECT_EQ(BstrToUtf8(round), "Grüße 🎵");
    SysFreeString(round);
    // By the BSTR convention a null pointer stands for the empty string, so the conversion must
    // take it without reading from it.
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    int w = 0, h = 0;
    EXPECT_TRUE(ParseSize("160x120", &w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    // Both sides must be present and greater than zero. There is an upper bound too, which 99999
    // and 16385 exceed.
    for (const char* bad : {"160", "x120", "0x10", "10x", "-5x5", "99999x1", "1x16385"})
        EXPECT_FALSE(ParseSize(bad, &w, &h)) << bad;
}

// Follows one thumbnail from the request to the pixels of the written file: the time, the format
// asked of the result, and the order of rows and colours. The ways in which the writing can fail
// come after it.
TEST(ProbeThumb, WritesTheRowsTopFirstFromAnRGB32Picture) {
    ResultDouble* d = new ResultDouble();
    d->answers = {&IID_IEngFileObj, &IID_IEngIMG, &IID_IEngPNG, &IID_IEngMediaSeg};
    // The sides differ, so a swap of width and height cannot go unnoticed in the checks below.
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
    // The double refuses the time. The picture must still be written, with the refusal reported as
    // a warning and not as an error.
    d->segTSResult = E_NOTIMPL;
    const std::string out = (testsupport::TempDir() / "thumb.png").string();
    std::string error, warning;
    ASSERT_TRUE(WriteThumbnail(w.get(), req, out, &error, &warning)) << error;
    // 2.5 seconds times 10000000 gives 25000000. The double keeps the stamp although it answers
    // with E_NOTIMPL.
    EXPECT_EQ(d->lastStamp, 25000000) << "seconds in 100-ns units";
    EXPECT_NE(warning.find("E_NOTIMPL"), std::string::npos);
    // The request: an RGB32 bitmap of the size, top row first.
    ASSERT_TRUE(d->lastSetFormat);
    EXPECT_EQ(d->lastSetFormat->majortype, VTL_MF_IMG);
    EXPECT_EQ(d->lastSetFormat->subtype, VTL_SUBMF_RGB32);
    EXPECT_EQ(d->lastSetFormat->formattype, VTL_TYPEMF_BITMAP);
    // 40 bytes is the size of a BITMAPINFOHEADER. The offsets read below are those of its width
    // (4), height (8) and bit count (14).
    ASSERT_EQ(d->lastSetFormat->cbFormat, 40u);
    LONG width = 0, height = 0;
    WORD bits = 0;
    // Copied out instead of read through a cast pointer, since a byte block gives no promise of
    // alignment.
    std::memcpy(&width, d->lastSetFormat->pbFormat + 4, 4);
    std::memcpy(&height, d->lastSetFormat->pbFormat + 8, 4);
    std::memcpy(&bits, d->lastSetFormat->pbFormat + 14, 2);
    EXPECT_EQ(width, W);
    // In a Windows bitmap header a negative height means that the top row comes first. With a
    // positive one the rows would arrive from the bottom and the picture would be upside down.
    EXPECT_EQ(height, -H);
    EXPECT_EQ(bits, 32);
    int rw = 0, rh = 0;
    std::vector<BYTE> rgb;
    // Reads the file back with a separate reader, so the check does not depend on the code that
    // wrote it.
    ASSERT_TRUE(publicroad::ReadPng(out, &rw, &rh, &rgb));
    ASSERT_EQ(rw, W);
    ASSERT_EQ(rh, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The PNG has three bytes a pixel and no padding between rows: row 1, column 2 starts
            // at (1 * 4 + 2) * 3 = 18.
            const BYTE* p = &rgb[static_cast<std::size_t>((y * W + x) * 3)];
            // Red comes first in the PNG but third in the RGB32 source, so these three checks also
            // show that the writer turned the byte order round and dropped the fourth byte.
            EXPECT_EQ(p[0], 200);
            EXPECT_EQ(p[1], 10 + x);
            EXPECT_EQ(p[2], y) << "row " << y;
        }

    // Too few bytes, a refused request, and a result without a segment.
    d->segData.resize(8);
    // The 4 x 3 picture needs 4 * 3 * 4 = 48 bytes and only 8 are left. The writer must compare
    // the sizes before it reads any rows.
    EXPECT_FALSE(WriteThumbnail(w.get(), req, out, &error, &warning));
    EXPECT_NE(error.find("fewer than"), std::string::npos) << error;
    // A refusal of a picture that reports no cause names what was refused.
    d->hr = E_FAIL;
    // An image file has no known reason to refuse a picture, so the message falls back to the
    // general sentence with the code.
    d->fileType = VTL_IMG_FILE;
    EXPECT_FALSE(WriteThumbnail(w.get(), req, out, &error, &warning));
    EXPECT_EQ(error, "the result takes no RGB32 picture request (E_FAIL)");
    w.Reset();
    // One that reports a cause names it, then the call.
    d->hr = S_OK;
    // The kind of file now supplies the cause. The expected message puts it before the name of the
    // call and its code.
    d->fileType = VTL_ADO_FILE;
    // The same double serves a second wrapper. The first was released above, and the list of
    // answers is replaced before the new one is made.
    d->answers = {&IID_IEngFileObj, &IID_IEngAdo, &IID_IEngWAV};
    Ref<IVTLMediaObj> wav = comtest::Wrap(d, "VTLWAVObj");
    EXPECT_FALSE(WriteThumbnail(wav.get(), req, out, &error, &warning));
    EXPECT_EQ(error, "an audio file has no picture; SetSegType: E_FAIL");
    Ref<IVTLMediaCmd> cmd;
    // A request object is a public object but no result. It stands for the case in which the
    // segment interface cannot be had at all.
    ASSERT_EQ(CreateClassInstance<VTLMediaCmd>(nullptr, IID_IVTLMediaCmd, cmd.putVoid()), S_OK);
    EXPECT_FALSE(WriteThumbnail(cmd.get(), req, out, &error, &warning));
    EXPECT_NE(error.find("no media segment"), std::string::npos) << error;
    wav.Reset();
    d->Drop();
}

// A thumbnail decodes once and reads no record it does not need: before
// the picture request, nothing without a time; with one, only the video
// type and information (a result may refuse a time until it has parsed)
// and the container kind (whether the time is honoured), never the
// segment's getters, which decode, nor another record.
TEST(ProbeThumb, OnlyTheVideoInformationComesBeforeThePicture) {
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "with a time" : "without a time");
        ResultDouble* d = new ResultDouble();
        d->answers = {&IID_IEngFileObj, &IID_IEngVdo, &IID_IEngAVI, &IID_IEngVdoContainer, &IID_IEngMediaSeg};
        // Exactly the 16 bytes of a 2 x 2 picture with four bytes a pixel, so that the writing
        // succeeds and the counters below describe a complete run.
        d->segData.assign(2 * 2 * 4, 0x80);
        Ref<IVTLMediaObj> w = comtest::Wrap(d, "VTLAVIObj");
        ThumbRequest req;
        req.width = req.height = 2;
        req.hasTime = timed;
        req.seconds = 1.5;
        std::string error, warning;
        ASSERT_TRUE(WriteThumbnail(w.get(), req, (testsupport::TempDir() / "t.png").string(), &error, &warning))
            << error;
        EXPECT_EQ(d->callsBeforeSetSegType, timed ? 3 : 0) << "GetVdoType, GetVdoInfo and GetContainerKind only";
        // 1.5 seconds are 15000000 units of 100 ns. Without a time the stamp must keep the -1 that
        // the double starts with. Each pass makes a new double, so nothing is carried over from
        // the pass before.
        EXPECT_EQ(d->lastStamp, timed ? 15000000 : -1) << "the time set, or none";
        EXPECT_EQ(d->segTypeCalls, 0);
        // A second call would mean a second decode of the same picture.
        EXPECT_EQ(d->segDataCalls, 1);
        w.Reset();
        d->Drop();
    }
}

// The tool itself, against the real module through a store of the test's
// own.
struct ToolRun {
    // The tool's exit code: in these tests 0 for success, 1 when a source or picture failed and 2
    // for a usage error.
    int status;
    std::string out, err;
};

// Reads a whole file as text. A file that cannot be opened gives an empty string, just like an
// empty one, so a caller that needs the difference must check for it.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Wraps a text in single quotes, within which the shell treats nothing but the quote itself as
// special. A quote inside closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a program through the shell and waits for it, with both output streams sent to files. The
// arguments go to the shell as they are, so callers must quote file names with Quote. Each run
// overwrites the files of the run before, which is why their text is read before returning.
ToolRun Tool(const std::string& program, const std::string& args) {
    const std::string out = (testsupport::TempDir() / "out.txt").string();
    const std::string err = (testsupport::TempDir() / "err.txt").string();
    const std::string cmd = Quote(program) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
    // An exit code of 2 arrives as 0x0200, which the shift and the mask below turn back into 2.
    const int raw = std::system(cmd.c_str());
    // std::system answers the wait status: the exit code is its second byte.
    return {(raw >> 8) & 0xFF, ReadAll(out), ReadAll(err)};
}

// The order matters: the first run needs a store in which nothing is registered, and the runs
// after the registration rely on it.
TEST(ProbeTool, ExitStatusAndReasons) {
    comtest::ScopedStore store("probe.reg");
    const std::string wav = (testsupport::DataDir() / "audio" / "pcm-44k-stereo.wav").string();

    ToolRun unregistered = Tool(VTLQRO_PROBE_PATH, Quote(wav));
    EXPECT_EQ(unregistered.status, 1);
    EXPECT_NE(unregistered.err.find("not registered"), std::string::npos) << unregistered.err;
    EXPECT_NE(unregistered.err.find("vtlqro-regsvr path/to/libvtlqro.so"), std::string::npos);

    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    // No source at all is a usage error (2), unlike a source that cannot be read (1).
    EXPECT_EQ(Tool(VTLQRO_PROBE_PATH, "").status, 2);
    EXPECT_EQ(Tool(VTLQRO_PROBE_PATH, "--thumb x.png " + Quote(wav)).status, 2) << "a picture needs its size";

    const std::string folder = testsupport::DataDir().string();
    const std::string missing = (testsupport::TempDir() / "missing.wav").string();
    const std::string text = comtest::TempFile("notes.txt");
    // A folder, a missing file and a text file look alike on standard output, where the code alone
    // appears. What tells them apart goes to standard error.
    for (const std::string& source : {folder, missing, text}) {
        ToolRun r = Tool(VTLQRO_PROBE_PATH, Quote(source));
        EXPECT_EQ(r.status, 1) << source;
        // The whole output is compared, so a failed source prints this one line and no interfaces.
        EXPECT_EQ(r.out, source + ": E_FAIL\n");
        EXPECT_NE(r.err.find(source + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; Handle: E_FAIL\n"), std::string::npos) << r.err;
        // One line per failing source.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    ToolRun ok = Tool(VTLQRO_PROBE_PATH, "--json " + Quote(wav));
    EXPECT_EQ(ok.status, 0) << ok.err;
    // rfind with position 0 looks for a match at the very start, so this is a test for a prefix.
    // The file name is expected in quoted JSON form.
    EXPECT_EQ(ok.out.rfind("{\"source\": " + JsonQuote(wav) + ", \"handle\": \"S_OK\", \"interfaces\": {", 0),
              0u)
        << ok.out;
    EXPECT_NE(ok.out.find(R"("IVTLWAV": {"GetWAVInfo": {"dwChannels": 2, "dwSamplesPerSec": 44100)"),
              std::string::npos)
        << ok.out;
    // One failing source among good ones makes the status 1.
    ToolRun mixed = Tool(VTLQRO_PROBE_PATH, "--json " + Quote(wav) + " " + Quote(missing));
    EXPECT_EQ(mixed.status, 1);
    // The missing source gets its JSON object as well, so the two lines match the two arguments.
    EXPECT_EQ(std::count(mixed.out.begin(), mixed.out.end(), '\n'), 2) << "one JSON object per source";
    // The audio result has no picture.
    ToolRun thumb = Tool(VTLQRO_PROBE_PATH, "--thumb " + Quote((testsupport::TempDir() / "t.png").string()) +
                                                " --size 8x8 " + Quote(wav));
    EXPECT_EQ(thumb.status, 1);
    EXPECT_NE(thumb.err.find("no picture"), std::string::npos) << thumb.err;
}

// The README's section of limits as plain words: runs of white space one
// space, no code quotes.
std::string ReadmeLimits() {
    // The README lies two folders above the test data. If it is missing, ReadAll gives an empty
    // text, the heading is not found, and the callers' check for an empty result stops the test.
    const std::string text =
        ReadAll((testsupport::DataDir().parent_path().parent_path() / "README.md").string());
    // The section is taken from its heading to the end of the file; a heading that follows does
    // not end it.
    const std::size_t from = text.find("## What the system does not do");
    if (from == std::string::npos) return {};
    std::string out;
    bool space = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        // White space is only remembered here and written just before the next visible character.
        // A sentence broken over two indented lines thus matches the same sentence on one line,
        // and no space is left at the end.
        const char c = text[i];
        if (c == '`') continue;
        // The cast is needed because isspace is undefined for negative values, which the bytes of
        // UTF-8 letters are where char is signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Every line the tool writes on standard error carries its prefix: a line of
// a library inside the module (libjpeg's warnings) never reaches the
// terminal raw.
void ExpectOnlyPrefixedLines(const std::string& err) {
    // An empty text has no lines and passes, so callers may use this whether or not a warning was
    // written.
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
    // The writes below start from this position, so a picture without the marker must stop the
    // test here.
    ASSERT_NE(dht, bogus.end());
    // The marker and the two length bytes after it, dht[0] to dht[3], stay, so a reader still
    // enters the segment. The 60 bytes after them, which begin with the table's id and its counts,
    // are overwritten.
    std::fill(dht + 4, dht + 64, 0xFF);
    testsupport::WriteFile(dir / "bogus.jpg", bogus);
    testsupport::WriteFile(dir / "cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3));
    testsupport::WriteFile(dir / "locked.wav",
                           testsupport::ReadFile(testsupport::DataDir() / "audio" / "pcm-44k-stereo.wav"));
    // The access is taken away after the content is written; the other way round, the write itself
    // would be refused.
    fs::permissions(dir / "locked.wav", fs::perms::none);
    testsupport::WriteFile(dir / "empty.mp3", std::string());
    testsupport::WriteFile(dir / "notes.mp3", std::string("plain text, no sound\n"));
    fs::create_directories(dir / "folder");
    // Files whose first bytes name a family, and nothing the library reads
    // after them: the family's README limit comes with the reason.
    const std::string noise(200, '\x5A');
    // Starts an MP4 file type box: a big-endian size, the type and the brand. The size 0x18 is 24
    // bytes, of which 12 are written here and the other 12 come from the noise. The explicit
    // length 4 keeps the leading zeros, at which a plain C string would end.
    auto ftyp = [](const char* brand) { return std::string("\0\0\0\x18", 4) + "ftyp" + brand; };
    const std::pair<const char*, std::string> heads[] = {
        {"brand-isom.mp4", ftyp("isom")}, {"brand-qt.mov", ftyp("qt  ")},  {"brand-m4v.m4v", ftyp("M4V ")},
        {"brand-3gp.3gp", ftyp("3gp4")},  {"brand-m4a.m4a", ftyp("M4A ")}, {"cut.bmp", "BM"},
        {"cut.png", "\x89PNG\r\n\x1a\n"}};
    for (const auto& [name, head] : heads) testsupport::WriteFile(dir / name, head + noise);

    // The unreadable row needs a process for which mode 000 means no access:
    // root reads anything, so the tool then runs as root without the
    // capabilities that override file permissions.
    std::string limited, skipUnreadable;
    // The call gives the start of a shell command, or fills skipUnreadable with the reason why
    // there is none. For an ordinary user both stay empty and the row runs directly.
    if (::geteuid() == 0) limited = testsupport::WithoutFileOverrides(&skipUnreadable);

    const std::string readme = ReadmeLimits();
    // Without this check, a renamed heading would show up as many puzzling failures about single
    // limits.
    ASSERT_FALSE(readme.empty());

    // Builds an argument from a name in the test folder, already quoted for the shell.
    auto at = [&](const char* name) { return Quote((dir / name).string()); };
    const std::string mp4Limit = "MP4, M4V and MOV files are read only with MPEG-4 visual or H.263 video";
    const std::string x264 = (testsupport::DataDir() / "video" / "mp4" / "x264-aac.mp4").string();
    const struct {
        const char* name;
        std::string args;
        bool withoutOverrides;  // run without the file-permission overrides of root
        std::string refusal;    // "SOURCE: reason", then "; Handle: E_FAIL"
        // Further texts that must appear somewhere on standard error, outside the reason or inside
        // it.
        std::vector<std::string> also;
        std::string limit;  // what the README lists, after the family
    } rows[] = {
        {"missing", at("missing.mp3"), false, "missing.mp3: no such file", {}, ""},
        {"unreadable", at("locked.wav"), true, "locked.wav: permission denied", {}, ""},
        {"empty", at("empty.mp3"), false, "empty.mp3: empty file", {}, ""},
        {"folder", at("folder"), false, "folder: a folder (only a WRITE destination)", {}, ""},
        {"unknown format", at("notes.mp3"), false, "notes.mp3: format not recognised", {}, ""},
        {"damaged JPEG",
         at("bogus.jpg"),
         false,
         "bogus.jpg: a damaged or unsupported JPEG file",
         {"bogus.jpg: warning: Bogus Huffman table definition"},
         "RGB-coded JPEG files are refused"},
        {"drive letter",
         "Q:",
         false,
         "Q:: drive Q: gives no result: ",
         {"only an audio CD has a public result"},
         ""},
        {"H.264 in MP4", Quote(x264), false, "x264-aac.mp4: a damaged or unsupported MP4 file", {}, mp4Limit},
        {"MP4 brand",
         at("brand-isom.mp4"),
         false,
         "brand-isom.mp4: a damaged or unsupported MP4 file",
         {},
         mp4Limit},
        {"QuickTime brand",
         at("brand-qt.mov"),
         false,
         "brand-qt.mov: a damaged or unsupported MOV file",
         {},
         mp4Limit},
        {"M4V brand",
         at("brand-m4v.m4v"),
         false,
         "brand-m4v.m4v: a damaged or unsupported M4V file",
         {},
         mp4Limit},
        {"3GP brand",
         at("brand-3gp.3gp"),
         false,
         "brand-3gp.3gp: a damaged or unsupported 3GP file",
         {},
         "3GP files are read only with MPEG-4 visual or H.263 video"},
        {"M4A brand",
         at("brand-m4a.m4a"),
         false,
         "brand-m4a.m4a: a damaged or unsupported M4A file",
         {},
         "M4A files with moov after mdat are refused"},
        {"BMP",
         at("cut.bmp"),
         false,
         "cut.bmp: a damaged or unsupported BMP file",
         {},
         "top-down BMP files and those with V4 or V5 headers are refused"},
        {"PNG",
         at("cut.png"),
         false,
         "cut.png: a damaged or unsupported PNG file",
         {},
         "1-bit PNG files are refused"},
    };
    // Each row runs the tool twice: once for the text on standard error, and once with --json,
    // where the same reason must appear as a member.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.withoutOverrides && !skipUnreadable.empty()) {
            // Prints the note by hand and goes on with the next row. GTEST_SKIP would leave the
            // whole test and lose the rows after this one.
            std::printf("[  SKIPPED ] the %s row: %s\n", r.name, skipUnreadable.c_str());
            continue;
        }
        auto probe = [&](const std::string& options) {
            const std::string args = options + r.args;
            // The prefix is a piece of shell text, so it needs a shell to read it. The inner
            // command is quoted once more as a whole, and its own quotes are taken off by that
            // second shell.
            return r.withoutOverrides && !limited.empty()
                       ? Tool("/bin/sh", "-c " + Quote(limited + Quote(VTLQRO_PROBE_PATH) + " " + args))
                       : Tool(VTLQRO_PROBE_PATH, args);
        };
        const ToolRun run = probe("");
        EXPECT_EQ(run.status, 1) << run.err;
        // The search starts at the file's name and not at the folder before it, so the rows need
        // not know the temporary path.
        const std::size_t reason = run.err.find(r.refusal);
        ASSERT_NE(reason, std::string::npos) << run.err;
        // Searched from the reason onwards, so that the end belongs to the same message.
        const std::size_t end = run.err.find("; Handle: E_FAIL\n", reason);
        ASSERT_NE(end, std::string::npos) << run.err;
        for (const std::string& want : r.also) EXPECT_NE(run.err.find(want), std::string::npos) << run.err;
        ExpectOnlyPrefixedLines(run.err);
        // The limit follows the family and points to the README, which has it.
        const std::string because = run.err.substr(reason, end - reason);
        // With a limit the text is compared in full: the reason, a colon, the limit and the
        // pointer to the README. The same words must stand in the README, so neither can change
        // without the other.
        if (!r.limit.empty()) {
            EXPECT_EQ(because, r.refusal + ": " + r.limit + kReadmeLimits);
            EXPECT_NE(readme.find(r.limit), std::string::npos) << "the README lists no \"" << r.limit << "\"";
        } else {
            // A reason that falls under no listed limit must not send the user to the README.
            EXPECT_EQ(because.find("README"), std::string::npos) << because;
        }

        // The JSON object carries the same reason, so that a batch consumer
        // tells "not there" from "not supported".
        const ToolRun json = probe("--json ");
        EXPECT_EQ(json.status, 1);
        publicroad::Json doc;
        ASSERT_TRUE(publicroad::JsonReader(json.out).ReadAll(&doc)) << json.out;
        // The list is compared in order, so the reason must stand between the handle and the
        // interfaces.
        EXPECT_EQ(doc.Keys(), (std::vector<std::string>{"source", "handle", "reason", "interfaces"}));
        const std::string source = doc.Find("source") ? doc.Find("source")->text : "";
        // Cuts off the source name, which ends at the first colon followed by a space. For the
        // drive, "Q:: drive Q: gives" leaves "drive Q: gives": the colon of the name itself is
        // followed by another colon and does not match.
        EXPECT_EQ(publicroad::Name(doc.Find("reason")), because.substr(because.find(": ") + 2)) << source;
    }

    // A thumbnail of a cut JPEG: one line naming the PNG, and libjpeg's
    // warning under the tool's prefix, or nowhere.
    const std::string cut = (dir / "cut.jpg").string(), png = (dir / "t.png").string();
    const ToolRun thumb = Tool(VTLQRO_PROBE_PATH, "--thumb " + Quote(png) + " --size 16x12 " + Quote(cut));
    // A picture cut in its scan still counts as a success: the thumbnail is written, and the
    // damage is at most a warning.
    EXPECT_EQ(thumb.status, 0) << thumb.err;
    EXPECT_EQ(thumb.out.rfind(cut + ": wrote " + png + " (16x12, ", 0), 0u) << thumb.out;
    EXPECT_EQ(std::count(thumb.out.begin(), thumb.out.end(), '\n'), 1) << "not the dump: " << thumb.out;
    // The warning may be absent, but if anything is written, it must be this one.
    if (!thumb.err.empty()) {
        EXPECT_NE(thumb.err.find("cut.jpg: warning: Premature end of JPEG file"), std::string::npos)
            << thumb.err;
    }
    ExpectOnlyPrefixedLines(thumb.err);
}

// A picture that a result refuses: the cause in the user's terms, from what
// its information getters report, with the README limit it falls under, then
// the call and its code.
TEST(ProbeTool, RefusedPicturesSayWhyInTheUsersTerms) {
    comtest::ScopedStore store("probe.reg");
    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    const fs::path data = testsupport::DataDir(), video = data / "video", dir = testsupport::TempDir();
    // A WMV1 file with a content encryption object, a WMV2 file whose key
    // frame is X8-coded, and a VC-1 sequence.
    const fs::path drm = dir / "protected.wmv", x8 = dir / "x8.wmv", vc1 = dir / "clip.vc1";
    testsupport::WriteFile(drm, asftest::ProtectedWmvFile());
    testsupport::WriteFile(x8, asftest::X8KeyFrameFile());
    // VC-1 Advanced in ASF: a key frame the decoder does not take.
    const fs::path wvc1 = dir / "vc1.wmv";
    asftest::GenFile vc1Asf;
    // The stream number 2 here and in the payload below must agree, or the key frame would belong
    // to no stream.
    vc1Asf.streams = {asftest::VideoStream(2, asftest::Pic("WVC1"))};
    // ASF counts the play duration in units of 100 ns: 3200 ms times 10000 gives 32000000.
    vc1Asf.props.playDuration = 3200 * 10000ull;
    asftest::GenPayload key = asftest::Whole(2, 100, 0, true);
    key.data = {0x00, 0x00, 0x01, 0x0D, 0x80};
    // The data was replaced after the payload was made, so the size of the object must be set
    // again to match it.
    key.objectSize = static_cast<std::uint32_t>(key.data.size());
    vc1Asf.packets.push_back({{key}});
    testsupport::WriteFile(wvc1, vc1Asf.Build());
    testsupport::WriteFile(vc1, testsupport::vc1::Sequence({}));
    const std::string readme = ReadmeLimits();
    ASSERT_FALSE(readme.empty());

    // The phrases up to wmvLimit are shared by several rows. The first three are the tool's words,
    // and the last is the README's.
    const std::string avi = "pictures come only from DIVX, DX50 and XVID";
    const std::string h264 = "H.264 video: not decoded";
    // The grab stops at the first key frame that fails; asked again without
    // a time, the result tells whether the first key frame gives a picture.
    const std::string first = "the first key frame gives no picture (there is none, or it is X8-coded or damaged)";
    const std::string wmvLimit = "A WMV key frame that does not decode (X8-coded or damaged), or a file without one,";
    const struct {
        fs::path file;
        // Null leaves out --time; otherwise the text is passed to the tool as it stands.
        const char* time;
        std::string cause;   // after "no picture: "
        const char* call;    // the call that refused, after the cause
        std::string readme;  // what the README's limits say of it; empty: no pointer
    } rows[] = {
        {video / "avi" / "codec-fmp4.avi", nullptr, "AVI video FMP4: " + avi, "GetSegData",
         "AVI pictures come only from DIVX, DX50 and XVID"},
        {video / "avi" / "codec-div4.avi", nullptr, "AVI video DIV4: " + avi, "GetSegData",
         "DIV4, whose MS-MPEG4 data the decoder cannot open"},
        {video / "avi" / "codec-mp42.avi", "1", "AVI video MP42: " + avi, "GetSegData", "FMP4, MP42, DIV3"},
        {video / "avi" / "xvid-pcm.avi", "30", "AVI video XVID: no key frame near that time decodes",
         "GetSegData", "a time nearer the index's end than any later key frame"},
        {video / "mpeg" / "ts-h264.mpg", nullptr, h264, "GetSegData", "H.264 video is not decoded"},
        {video / "mpeg" / "vob-h264.vob", nullptr, h264, "GetSegData", "H.264 video is not decoded"},
        {video / "h264" / "baseline-25.264", nullptr, h264, "SetSegType", "H.264 video is not decoded"},
        {x8, nullptr, first, "GetSegData", wmvLimit},
        // Timed, and the first key frame gives none either.
        {x8, "0.1", first, "GetSegData", wmvLimit},
        // A header without video packets: no key frame at all.
        {video / "asf" / "wmv92-with-audio.wmv", nullptr, first, "GetSegData", wmvLimit},
        {video / "asf" / "wmv92-with-audio.wmv", "1", first, "GetSegData", wmvLimit},
        // The last key frame is at 3.886 s.
        {video / "asf" / "wmv1-wmav2-4s.wmv", "3.9",
         "the key frame at or after 3.900 s gives no picture, or there is none (the first key frame does)",
         "GetSegData", "none for a time after the last key frame"},
        {video / "asf" / "mp43-wmav2.asf", nullptr, "MS-MPEG4 video in ASF (MP43): no picture", "GetSegData",
         "MS-MPEG4 video in ASF (MP43 and the like) gives no picture"},
        {drm, nullptr, "protected ASF file: no picture", "GetSegData", "Protected ASF files give no picture"},
        {wvc1, nullptr, "ASF video WVC1: no picture", "GetSegData",
         "Every other video FOURCC gives no picture; among those met are WVC1 and WMVA (VC-1 Advanced)"},
        {video / "mp4" / "one-ivop.mp4", nullptr,
         "MP4: the file has one I picture, and the picture is always the second", "GetSegData",
         "a stream with a single I picture gives none"},
        {video / "quicktime" / "faststart.mov", nullptr, "QuickTime movies deliver no picture", "SetSegType",
         "QuickTime, RealMedia, VC-1 and H.264 elementary streams deliver no frames"},
        {video / "real" / "rv10-ac3.rm", nullptr, "RealMedia files deliver no picture", "SetSegType",
         "QuickTime, RealMedia, VC-1 and H.264 elementary streams deliver no frames"},
        {vc1, nullptr, "VC-1 streams deliver no picture", "SetSegType",
         "QuickTime, RealMedia, VC-1 and H.264 elementary streams deliver no frames"},
        {data / "image" / "results" / "tiff-be-grey.tif", nullptr, "TIFF files deliver no picture",
         "SetSegType", "TIFF results deliver no picture"},
        {data / "audio" / "pcm-44k-stereo.wav", nullptr, "an audio file has no picture", "SetSegType", ""},
        {data / "regress" / "mpeg2-huge-picture.m4a", nullptr,
         "MPEG video of 4816 x 12864: its picture would take more than the 256 MiB a picture may", "GetSegData",
         "An MPEG-1/2 picture request is refused when the picture's decode and copies at its own size would "
         "hold more than 256 MiB"},
    };
    // One name serves all the rows, since no row may create the file. The check at the end of each
    // pass depends on that.
    const std::string png = (dir / "none.png").string();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.filename().string());
        std::string args = "--thumb " + Quote(png) + " --size 32x24 ";
        if (r.time) args += std::string("--time ") + r.time + " ";
        const ToolRun run = Tool(VTLQRO_PROBE_PATH, args + Quote(r.file.string()));
        EXPECT_EQ(run.status, 1);
        // With --thumb a refusal writes nothing to standard output, unlike the plain dump, which
        // prints the source and its code there.
        EXPECT_EQ(run.out, "");
        const std::string pointer = r.readme.empty() ? "" : kReadmeLimits;
        // The expected line is built whole, from the prefix to the newline. A row with a README
        // text gets the pointer between the cause and the call.
        const std::string line = "vtlqro-probe: " + r.file.string() + ": no picture: " + r.cause + pointer +
                                 "; " + r.call + ": E_FAIL\n";
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        // A warning about the time takes one line of its own, and the comparison gives 1 or 0 to
        // subtract: two lines with a warning and one line without both come to 1.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n') -
                      (run.err.find(": warning: ") != std::string::npos),
                  1)
            << "one line names the cause, besides a warning about the time: " << run.err;
        ExpectOnlyPrefixedLines(run.err);
        if (!r.readme.empty()) {
            EXPECT_NE(readme.find(r.readme), std::string::npos)
                << "the README's limits lack \"" << r.readme << "\"";
        }
        // A refused request must not leave an empty or partial picture behind.
        EXPECT_FALSE(fs::exists(png));
    }
}

// After a picture taken with --time, the line says what the result gave for
// the time, by its kind (no result reports the time of its picture, and a
// WMV or AVI picture can be of another time); results that take the call
// and ignore the time (transport streams, bare video streams) warn as those
// that refuse it do.
TEST(ProbeTool, TheLineSaysWhetherTheTimeWasTaken) {
    comtest::ScopedStore store("probe.reg");
    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    const fs::path video = testsupport::DataDir() / "video";
    const std::string png = (testsupport::TempDir() / "timed.png").string();
    // The time is given as 0.2 and printed with three decimals, so the expected texts say 0.200.
    const std::string iPicture = "picture of the first I picture after the byte position of 0.200 s";
    const std::string keyFrame = "picture of the first key frame at or after 0.200 s";
    const std::string notTaken = "time 0.200 s asked but not taken";
    const struct {
        fs::path file;
        std::string says;     // after "bytes), "
        // Null marks the results that use the time: for them, standard error must be empty and the
        // word taken must not occur on standard output.
        const char* warning;  // after "warning: the time was not taken (", or null
    } rows[] = {
        {video / "mpeg" / "ps-mpeg1-mp2.mpg", iPicture, nullptr},
        {video / "mpeg" / "vob-mpeg2-ac3-mp2.vob", iPicture, nullptr},
        {video / "avi" / "mpeg4-xvid-176x144.avi", "picture of the key frame nearest 0.200 s in the index",
         nullptr},
        {video / "asf" / "wmv1-wmav2-4s.wmv", keyFrame, nullptr},
        {video / "asf" / "wmv2-wmav2-30s.wmv", keyFrame, nullptr},
        {testsupport::DataDir() / "wmv" / "gop_pb_176x144.asf", keyFrame, nullptr},
        {video / "mpeg" / "ts-mpeg1.mpg", notTaken, "MPEG transport streams take no time)"},
        {video / "mpeg" / "ts-mpeg2-mp2-ac3-aac.ts", notTaken, "MPEG transport streams take no time)"},
        {video / "mpeg" / "es-mpeg1.m1v", notTaken, "bare MPEG video streams take no time)"},
        {video / "mpeg" / "es-mpeg2.m2v", notTaken, "bare MPEG video streams take no time)"},
        {video / "mp4" / "mpeg4-aac.mp4", notTaken, "E_NOTIMPL)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.filename().string());
        const std::string thumb = "--thumb " + Quote(png) + " --size 32x24 ";
        const ToolRun run = Tool(VTLQRO_PROBE_PATH, thumb + "--time 0.2 " + Quote(r.file.string()));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string wrote = r.file.string() + ": wrote " + png + " (32x24, ";
        EXPECT_EQ(run.out.rfind(wrote, 0), 0u) << run.out;
        // The number of bytes before this text is not checked, since it depends on how the PNG is
        // compressed.
        EXPECT_NE(run.out.find("bytes), " + r.says + "\n"), std::string::npos) << run.out;
        if (!r.warning) {
            EXPECT_EQ(run.out.find("taken"), std::string::npos) << run.out;
        }
        if (r.warning) {
            // The whole of standard error is compared, so a second warning or a library's own line
            // would fail here too.
            EXPECT_EQ(run.err, "vtlqro-probe: " + r.file.string() + ": warning: the time was not taken (" +
                                   r.warning + "\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        // Without --time the line names no time.
        const ToolRun plain = Tool(VTLQRO_PROBE_PATH, thumb + Quote(r.file.string()));
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out.find(", time "), std::string::npos) << plain.out;
        EXPECT_EQ(plain.err, "");
    }

    // The bare streams are told apart from program streams by their system
    // record: no pack, so no mux rate and no pack size.
    comtest::PublicAgent agent;
    // The rest of the test reads the files in its own process through the public interfaces, to
    // look at the record that the tool's choice of warning rests on.
    agent.Start();
    for (const char* name : {"es-mpeg1.m1v", "es-mpeg2.m2v", "ps-mpeg1-mp2.mpg"}) {
        SCOPED_TRACE(name);
        Ref<IVTLMediaObj> result;
        ASSERT_EQ(agent.Read((video / "mpeg" / name).string(), &result), S_OK);
        auto ps = comtest::Query<IVTLPSSystem>(result.get(), IID_IVTLPSSystem);
        ASSERT_TRUE(ps);
        VTL_PSSystemInfo info{};
        ASSERT_EQ(ps->GetPSSystemInfo(&info), S_OK);
        // The kind is taken from the file's name: es- marks a bare stream, and ps- one with packs.
        const bool bare = std::string(name).rfind("es-", 0) == 0;
        // Both values must be zero for a bare stream. For the program stream it is enough that one
        // of them is not.
        EXPECT_EQ(info.nMuxRate == 0 && info.nPackSize == 0, bare);
    }
}

// What `make run` shows of the bundled videos: a result with its size and
// duration, and a picture.
TEST(ProbeTool, TheBundledVideosAnswerTheirSizeAndDuration) {
    comtest::ScopedStore store("probe.reg");
    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    // The samples lie beside the README, two folders above the test data.
    const fs::path samples = testsupport::DataDir().parent_path().parent_path() / "samples";
    const struct {
        const char* file;
        const char* itf;
        const char* getter;  // a record with Width, Height and Duration
    } rows[] = {
        {"video.mpg", "IVTLMPEGVdo", "GetMPEGVdoInfo"},
        {"video.avi", "IVTLAVI", "GetAVIVdoInfo"},
        {"video.mp4", "IVTLMPEG4", "GetMPEGVdoInfo"},
        {"video.wmv", "IVTLWMV", "GetWMVInfo"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const fs::path file = samples / r.file;
        const ToolRun run = Tool(VTLQRO_PROBE_PATH, "--json " + Quote(file.string()));
        ASSERT_EQ(run.status, 0) << run.err;
        publicroad::Json doc;
        ASSERT_TRUE(publicroad::JsonReader(run.out).ReadAll(&doc)) << run.out;
        // Looks up the record by interface and getter, since the same getter name occurs under
        // more than one interface, as the rows for video.mpg and video.mp4 show.
        const publicroad::Json* record = publicroad::Getter(doc, r.itf, r.getter);
        ASSERT_TRUE(record) << run.out;
        EXPECT_EQ(publicroad::Number(record->Find("Width")), 176);
        EXPECT_EQ(publicroad::Number(record->Find("Height")), 144);
        // 3e7 units of 100 ns are 3 seconds. The tolerance of 1e6 is a tenth of a second, as the
        // containers need not agree on the exact length.
        EXPECT_NEAR(publicroad::Number(record->Find("Duration")), 3e7, 1e6) << "about three seconds";
        const std::string png = (testsupport::TempDir() / "sample.png").string();
        EXPECT_EQ(
            Tool(VTLQRO_PROBE_PATH, "--thumb " + Quote(png) + " --size 80x60 " + Quote(file.string())).status,
            0);
        EXPECT_TRUE(fs::exists(png));
    }
}

// --help and -h print every option to standard output; an option the tool
// does not know, or one without its value, is a usage error (status 2).
TEST(ProbeTool, HelpAndUsageErrors) {
    // The third form shows that help wins over another option and over a source: x.mp3 need not
    // exist, and the status is still 0.
    for (const char* help : {"--help", "-h", "--json --help x.mp3"}) {
        const ToolRun run = Tool(VTLQRO_PROBE_PATH, help);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.err, "") << help;
        for (const char* text :
             {"--json", "one JSON object per source, one per line", "--picture", "--thumb OUT.png", "end in .png",
              "--size WxH", "--time SECONDS", "the key frame nearest it", "picture after its byte position",
              "-h, --help", "--version", "Exit status"})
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
        // PNG data goes only under a name that says so.
        {"--thumb x.jpg --size 4x4 a.jpg", "its name must end in .png, not x.jpg"},
        {"--thumb png --size 4x4 a.jpg", "its name must end in .png"},
        {"--thumb x.png.txt --size 4x4 a.jpg", "its name must end in .png"},
        {"--thumb .pn --size 4x4 a.jpg", "its name must end in .png"},
        {"--picture --thumb x.png --size 4x4 a.jpg", "--picture goes with the dump"},
    };
    // The test has registered nothing yet. A status of 2, where ExitStatusAndReasons gets 1 from
    // an unregistered library, shows that the arguments are judged first.
    for (const auto& w : wrong) {
        const ToolRun run = Tool(VTLQRO_PROBE_PATH, w.args);
        EXPECT_EQ(run.status, 2) << w.args;
        EXPECT_NE(run.err.find(w.why), std::string::npos) << w.args << ": " << run.err;
        EXPECT_NE(run.err.find("usage: vtlqro-probe"), std::string::npos) << w.args;
        // The usage that follows an error goes to standard error, so a program that reads the
        // output does not take it for data. With --help the same kind of text goes to standard
        // output.
        EXPECT_EQ(run.out, "") << w.args;
    }
    // After "--" a name starting with "-" is a source.
    comtest::ScopedStore store("probe.reg");
    ASSERT_EQ(Tool(VTLQRO_REGSVR_PATH, Quote(VTLQRO_MODULE_PATH)).status, 0);
    const ToolRun dashed = Tool(VTLQRO_PROBE_PATH, "-- -x");
    EXPECT_EQ(dashed.status, 1);
    // The message speaks of a file and not of an unknown option, which shows that the name was
    // taken as a source.
    EXPECT_NE(dashed.err.find("-x: no such file"), std::string::npos) << dashed.err;
    // Any letter case of .png is a PNG name.
    for (const char* name : {"x.PNG", "x.Png"}) {
        const std::string out = (testsupport::TempDir() / name).string();
        const ToolRun png = Tool(
            VTLQRO_PROBE_PATH, "--thumb " + Quote(out) + " --size 4x4 " +
                                   Quote((testsupport::DataDir() / "image" / "jpeg" / "j420.jpg").string()));
        EXPECT_EQ(png.status, 0) << name << ": " << png.err;
        EXPECT_TRUE(fs::exists(out)) << name;
    }
}

// Both tools answer --version, and the registration tool's --help is its
// usage: no module of that name is loaded.
TEST(ProbeTool, VersionsAndTheRegistrationToolsHelp) {
    for (const char* tool : {VTLQRO_PROBE_PATH, VTLQRO_REGSVR_PATH}) {
        // The expected line begins with the program's own file name, so the check needs no
        // separate text for each tool.
        const std::string name = fs::path(tool).filename().string();
        const ToolRun run = Tool(tool, "--version");
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.out, name + " (vtlqro) " + VTLQRO_VERSION_TEXT + "\n");
        EXPECT_EQ(run.err, "") << name;
    }
    comtest::ScopedStore store("regsvr.reg");
    // Help wins over -u here as well, even though no module is given.
    for (const char* help : {"--help", "-h", "-u --help"}) {
        const ToolRun run = Tool(VTLQRO_REGSVR_PATH, help);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.err, "") << help << ": " << run.err;
        for (const char* text : {"usage: vtlqro-regsvr [-u] MODULE", "DllRegisterServer", "-u", "--version"})
            EXPECT_NE(run.out.find(text), std::string::npos) << help << ": " << text;
    }
    // The store file would be made by a registration, so its absence shows that the help runs
    // stopped before loading anything.
    EXPECT_FALSE(fs::exists(store.path())) << "nothing was registered";
    const struct {
        const char* args;
        const char* why;
    } wrong[] = {
        {"", "no MODULE given"},
        {"--json lib.so", "unknown option --json"},
        {"a.so b.so", "one MODULE only"},
    };
    for (const auto& w : wrong) {
        const ToolRun run = Tool(VTLQRO_REGSVR_PATH, w.args);
        // A usage error is 2 in this tool as well, which keeps it apart from a module that fails
        // to load (1).
        EXPECT_EQ(run.status, 2) << w.args;
        EXPECT_NE(run.err.find(w.why), std::string::npos) << w.args << ": " << run.err;
        EXPECT_NE(run.err.find("usage: vtlqro-regsvr"), std::string::npos) << w.args;
    }
    // A module whose name starts with "-" is named with its folder.
    const ToolRun dashed = Tool(VTLQRO_REGSVR_PATH, Quote((testsupport::TempDir() / "-x.so").string()));
    // The file does not exist, so loading fails with status 1. A status of 2 would mean that the
    // name had been read as an option.
    EXPECT_EQ(dashed.status, 1);
    EXPECT_NE(dashed.err.find("cannot load"), std::string::npos) << dashed.err;
}

}  // namespace
