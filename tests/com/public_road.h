// The public road of the result tests: the real module found through a
// registration store of the test's own, READ requests made of VTLMediaObj
// and VTLMediaCmd handed to VTLMediaAgent and read through the type
// library's interfaces only, and vtlqro-probe --json run from outside with a
// strict reader of its output.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <zlib.h>

#include "com_doubles.h"
#include <vtlqro/client.h>
#include "platform/system.h"

namespace publicroad {

using comtest::Ref;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline fs::path AudioFile(const std::string& name) { return testsupport::DataDir() / "audio" / name; }

// Takes the length from the BSTR's own prefix rather than from a terminating zero, so text with an
// embedded null keeps its tail. A null BSTR, which COM treats as an empty string, gives an empty
// result.
inline std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

using testsupport::CaseName;

// Every interface of the type library (and the video container one), to
// check that a result answers exactly its class's set.
struct NamedIid {
    const char* name;
    const IID* iid;
};
// The row order matters: AnsweredInterfaces reports names in this order and ReadAudio sorts its
// expected names by it.
inline const NamedIid kPublicIids[] = {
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

// Each successful QueryInterface adds a reference that is released again at once, so the result's
// count is unchanged afterwards. The names come out in the order of kPublicIids.
inline std::vector<std::string> AnsweredInterfaces(IUnknown* result) {
    std::vector<std::string> names;
    for (const NamedIid& n : kPublicIids) {
        void* p = nullptr;
        if (SUCCEEDED(result->QueryInterface(*n.iid, &p)) && p) {
            // The cast works for whichever interface came back, because a COM interface starts
            // with the three IUnknown methods.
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
    // Runs after both members are constructed, so the store is already in place when the agent
    // starts.
    void SetUp() override { agent_.Start(); }

    // A READ of `location` through the public classes; on failure the out
    // pointer must come back null.
    HRESULT Read(const std::string& location, Ref<IVTLMediaObj>* result, const std::string& option = "") {
        // Adds the source to the message of any check that fails in this scope, which tells apart
        // the reads of a test that loops over files.
        SCOPED_TRACE(location);
        Ref<IVTLMediaObj> request;
        Ref<IVTLMediaCmd> cmd;
        EXPECT_EQ(CoCreateInstance(CLSID_VTLMediaObj, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaObj,
                                   request.putVoid()),
                  S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_VTLMediaCmd, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaCmd,
                                   cmd.putVoid()),
                  S_OK);
        // The EXPECT checks above record a failure but go on, so a null pointer has to be caught
        // here before it is used.
        if (!request || !cmd) return E_UNEXPECTED;
        EXPECT_EQ(cmd->SetCmd(VTL_CMD_READ), S_OK);
        EXPECT_EQ(cmd->SetOPMode(VTL_OP_SYNC), S_OK);
        comtest::Bstr loc;
        *loc.out() = comtest::MakeBstr(location);
        EXPECT_EQ(request->SetMediaObjSrcLoc(loc.get()), S_OK);
        // With no option the setter isn't called at all, so the request keeps the state it was
        // created with instead of being given an empty string.
        if (!option.empty()) {
            comtest::Bstr opt;
            *opt.out() = comtest::MakeBstr(option);
            EXPECT_EQ(request->SetMediaObjSrcOption(opt.get()), S_OK);
        }
        // The agent is handed only the request, so the command and its mode reach it through this
        // link.
        EXPECT_EQ(request->SetMediaCmd(cmd.get()), S_OK);
        return agent_.Handle(request.get(), result);
    }

    // A READ that must succeed with an audio wrapper answering the audio
    // base interfaces and `own`, and nothing else; checks what every audio
    // result shares.
    Ref<IVTLMediaObj> ReadAudio(const fs::path& path, VTL_AdoType adoType, std::vector<std::string> own) {
        // The function returns a value, so gtest's ASSERT macros can't be used in it. Failures are
        // recorded with EXPECT, and each pointer is tested before use.
        Ref<IVTLMediaObj> result;
        EXPECT_EQ(Read(path.string(), &result), S_OK) << path;
        // The caller gets the null back and must test it before going on.
        if (!result) return result;

        std::vector<std::string> expected = {"IVTLFileObj", "IVTLAdo"};
        expected.insert(expected.end(), own.begin(), own.end());
        expected.insert(expected.end(), {"IVTLMediaSeg", "IVTLMediaObj"});
        // Rebuilds the expected names in table order, so `own` may be given in any order. Only
        // names found in kPublicIids get this far, so `own` must spell them as the table does.
        std::vector<std::string> sorted;
        for (const NamedIid& n : kPublicIids)
            for (const std::string& e : expected)
                if (e == n.name) sorted.push_back(e);
        EXPECT_EQ(AnsweredInterfaces(result.get()), sorted);

        Ref<IVTLFileObj> file = comtest::Query<IVTLFileObj>(result.get(), IID_IVTLFileObj);
        EXPECT_TRUE(file);
        if (file) {
            // Starts with a value other than the expected one, so a getter that returns S_OK
            // without writing the type fails the next check.
            VTL_FileType type = VTL_FILE_UNKNOWN;
            EXPECT_EQ(file->GetFileType(&type), S_OK);
            EXPECT_EQ(type, VTL_ADO_FILE);
            VTL_FileInfo info{};
            EXPECT_EQ(file->GetFileInfo(&info), S_OK);
            EXPECT_EQ(comtest::Utf8(info.FileName), path.string());
            const std::uint64_t size = fs::file_size(path);
            // The 64-bit size is split into two 32-bit halves. A file of 5,000,000,000 bytes would
            // give 1 in the high half and 705,032,704 in the low one.
            EXPECT_EQ(info.nFileSizeHigh, static_cast<DWORD>(size >> 32));
            EXPECT_EQ(info.nFileSizeLow, static_cast<DWORD>(size));
            // The strings of the record belong to the caller. SysFreeString accepts null, so a
            // field left unfilled does no harm here.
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
        // No check is needed for a missing interface, since the comparison of the interface list
        // above has reported it already.
        if (seg) {
            // Starts zeroed, so pBuffer is null after the failed call if that call left the record
            // alone or cleared it.
            VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
            EXPECT_TRUE(FAILED(seg->GetSegData(&data)));
            EXPECT_EQ(data.pBuffer, nullptr);
        }
        return result;
    }

    template <class I>
    static Ref<I> Get(IVTLMediaObj* result, const IID& iid) {
        // Records a failure when the interface is missing but still returns the null Ref, so a
        // test that goes on to use it must ASSERT on it first.
        Ref<I> r = comtest::Query<I>(result, iid);
        EXPECT_TRUE(r);
        return r;
    }

    // Declared before agent_ on purpose: members are built in this order and destroyed in reverse,
    // so the store exists for the agent's whole life.
    comtest::ScopedStore store_{"public-road.reg"};
    comtest::PublicAgent agent_;
};

// ---------------------------------------------------------------------------
// vtlqro-probe --json from outside, against the same module and store (its
// exit codes for failing sources are in probe_test.cpp).

// A JSON value; objects keep their keys in order.
struct Json {
    // A new value is null with an empty text, no items and no members. The reader relies on this
    // and sets just what differs.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Returns null for a missing key and for a value that isn't an object, since that has no
    // members. The pointer refers into this value, so it must not be used once the value is
    // changed or gone.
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
    // Keeps a reference to the text, not a copy, so the string must outlive the reader.
    explicit JsonReader(const std::string& s) : s_(s) {}
    // Only blanks may follow the value: for `{} x` the position stops at the x and the result is
    // false. After a failure `out` may be partly filled.
    bool ReadAll(Json* out) {
        if (!Value(out)) return false;
        Blank();
        return at_ == s_.size();
    }

private:
    // Skips the four blanks JSON allows. std::isspace would also let form feeds and vertical tabs
    // through.
    void Blank() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    // Moves on only when the whole word matches, so callers can try one word after another from
    // the same place. Near the end of the text the comparison covers fewer characters and fails.
    bool Literal(const char* word) {
        const std::string w = word;
        if (s_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    // Appends one code point in one to four bytes, six bits in each byte after the first. U+20AC
    // takes the third branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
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
    // Reads exactly four hex digits of either case. A bad digit leaves the position moved on,
    // which is harmless because a failure here ends the whole parse.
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
    // Appends to `out` without clearing it, so callers pass an empty string. On success the
    // position is just after the closing quote.
    bool String(std::string* out) {
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        ++at_;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') return true;
            // Control characters must be escaped in JSON. The cast keeps UTF-8 bytes from 0x80 up
            // from counting as negative, and so as below 0x20, where char is signed.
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
                        // A high surrogate must be followed at once by an escaped low one. For
                        // D83D and DE00 the sum below is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        if (!Literal("\\u") || !Hex4(&c2) || c2 < 0xDC00 || c2 > 0xDFFF) return false;
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
                        // A low surrogate with no high one before it stands for no character.
                        return false;
                    }
                    PutUtf8(*out, c1);
                    break;
                }
                default:
                    return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    // Reads one value by its first character and calls itself for nested ones, leaving the
    // position just after the value. `out` must be a fresh Json, because several branches rely on
    // its defaults.
    bool Value(Json* out) {
        Blank();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            out->kind = Json::kObject;
            Blank();
            // The empty object is settled before the loop, which demands a key on each pass. That
            // is why a trailing comma, as in `{"a":1,}`, is refused.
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
            // As with objects, `[]` is accepted here while `[1,]` fails, because after the comma
            // Value finds a bracket where a value should start.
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
        // The flag is false by default, so only the kind is set; for null below, the defaults
        // already say everything.
        if (Literal("false")) return out->kind = Json::kBool, true;
        if (Literal("null")) return true;
        const char* begin = s_.c_str() + at_;
        char* end = nullptr;
        out->number = std::strtod(begin, &end);
        // Nothing was consumed, so no value starts here. A stray comma or closing bracket ends up
        // on this line.
        if (end == begin) return false;
        out->kind = Json::kNumber;
        at_ += static_cast<std::size_t>(end - begin);
        return true;
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

struct ToolRun {
    // The exit code, or -1 when the command did not exit normally.
    int status;
    std::string out, err;
};

// Wraps a string as one shell word. A single quote inside closes the quoting, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The arguments go to the shell as they stand, so callers must pass paths through Quote. Both
// output files have fixed names in the temporary directory and are overwritten by the next run,
// which is why their text is read before returning.
inline ToolRun RunProbe(const std::string& args) {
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

// A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines. An empty text gives
// none, and "\n" gives one empty line.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// A missing value or one of another kind reads as -1, so a wrong document shows up as a failed
// comparison rather than a null access. Name does the same with "(none)".
inline double Number(const Json* v) { return v && v->kind == Json::kNumber ? v->number : -1; }
inline std::string Name(const Json* v) { return v && v->kind == Json::kString ? v->text : "(none)"; }

// The probe's document of one file, read strictly; `options` such as
// "--picture" go before the file.
inline Json ProbeJson(const fs::path& file, const std::string& options = "") {
    const ToolRun run = RunProbe("--json " + (options.empty() ? "" : options + " ") + Quote(file.string()));
    // Not fatal: the output is still parsed, and if that fails too, the lookups of the caller find
    // nothing and its own checks fail.
    EXPECT_EQ(run.status, 0) << run.err;
    Json doc;
    EXPECT_TRUE(JsonReader(run.out).ReadAll(&doc)) << run.out;
    return doc;
}

// A getter's record (or value) of an interface; null when either is missing.
inline const Json* Getter(const Json& doc, const char* itf, const char* getter) {
    // The returned pointer refers into `doc`, so the document must be kept in a variable for as
    // long as the record is used.
    const Json* itfs = doc.Find("interfaces");
    const Json* i = itfs ? itfs->Find(itf) : nullptr;
    return i ? i->Find(getter) : nullptr;
}

inline double Field(const Json& doc, const char* itf, const char* getter, const char* field) {
    const Json* g = Getter(doc, itf, getter);
    return Number(g ? g->Find(field) : nullptr);
}

// A packed ratio: horizontal part in bits 16..31, vertical in 0..15.
inline DWORD Packed(DWORD w, DWORD h) { return w << 16 | h; }

// The members of an object, by the record's field names in the type
// library's order, compared with the record as the public getter gave it.
inline void ExpectFields(const Json* record, const std::vector<std::pair<std::string, double>>& fields) {
    // Leaves just this function; the calling test goes on with its next statement.
    ASSERT_TRUE(record && record->kind == Json::kObject);
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.first);
    // Compares the order and the number of the names as well, so a missing, extra or moved field
    // fails even when the values below agree.
    EXPECT_EQ(record->Keys(), names);
    for (const auto& [name, value] : fields) EXPECT_EQ(Number(record->Find(name)), value) << name;
}

// A gzip file inflated (empty when it cannot be read).
inline Bytes Gunzip(const fs::path& p) {
    Bytes out;
    gzFile f = gzopen(p.string().c_str(), "rb");
    if (!f) return out;
    BYTE buf[65536];
    // gzread gives 0 at the end and a negative number on an error. Both end the loop, so after an
    // error the bytes inflated so far are returned.
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

// Reads a PNG back as RGB rows.
inline bool ReadPng(const std::string& path, int* w, int* h, std::vector<std::uint8_t>* rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Must be set between the two read calls: it asks for three bytes a pixel whatever the file
    // holds, and PNG_IMAGE_SIZE is computed from it. At 176 x 144 that is 76,032 bytes.
    img.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means rows packed without gaps. The width and height are written only
    // after this succeeds.
    if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) return false;
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    return true;
}

// Peak signal-to-noise ratio in dB over n bytes. Equal blocks would divide by zero and give 99
// instead; blocks where every byte is off by 1 give 10 x log10(65025), about 48.1.
inline double Psnr(const BYTE* a, const BYTE* b, std::size_t n) {
    double sse = 0;
    for (std::size_t i = 0; i < n; ++i) sse += (a[i] - b[i]) * (a[i] - b[i]);
    return sse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sse);
}

// A YUY2 picture of w x h, top row first, as a segment type (the block
// holds its bitmap header).
inline VTL_MediaFormat Yuy2Request(BYTE (&block)[40], int w, int h) {
    // The returned format points into the caller's block, so the block must outlive it, and
    // pbFormat must not be given to CoTaskMemFree.
    std::memset(block, 0, sizeof block);
    // Writes the bytes from the lowest up, which gives the little-endian header on any machine and
    // needs no alignment of the block.
    auto put = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put(0, 40);
    put(4, static_cast<std::uint32_t>(w));
    // A negative height marks a top-down bitmap. As an unsigned number -144 is 0xFFFFFF70.
    put(8, static_cast<std::uint32_t>(-h));  // top row first
    // The plane count and the bits per pixel are 16-bit fields; their high bytes are 0 from the
    // memset. The compression field stays 0 as well, and the YUY2 layout is told by the subtype.
    block[12] = 1;
    block[14] = 16;
    VTL_MediaFormat f{};
    f.majortype = VTL_MF_IMG;
    f.subtype = VTL_SUBMF_YUY2;
    f.formattype = VTL_TYPEMF_BITMAP;
    f.cbFormat = sizeof block;
    f.pbFormat = block;
    return f;
}

}  // namespace publicroad
