// vtlqro-probe [--json] [--picture] [--thumb OUT.png --size WxH [--time S]] SOURCE...
//
// Inspects each source through the module's public classes: a READ request
// is handled by VTLMediaAgent, and every public interface the result
// answers is printed with what its getters answer. Exit status 0 when every
// source was handled, 1 otherwise (with a one-line reason on standard
// error), 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <vtlqro/client.h>
#include <vtlqro/vtlqro.h>

#include "probe/probe_capture.h"
#include "probe/probe_notes.h"
#include "probe/probe_print.h"
#include "probe/probe_refusal.h"
#include "probe/probe_source.h"
#include "probe/probe_text.h"
#include "probe/probe_thumb.h"

namespace {

// Printed to standard output by --help and to standard error after a usage error.
const char kSynopsis[] =
    "usage: vtlqro-probe [--json] [--picture] SOURCE...\n"
    "       vtlqro-probe [--json] --thumb OUT.png --size WxH [--time SECONDS] SOURCE\n"
    "       vtlqro-probe --help | --version\n";

const char kHelp[] =
    "\n"
    "Inspects each SOURCE (a file, a folder or a drive letter such as D:) through the\n"
    "VTLQRO module and prints every public interface its result answers, with what\n"
    "each getter answers.\n"
    "\n"
    "  --json           one JSON object per source, one per line:\n"
    "                   {\"source\": ..., \"handle\": \"S_OK\", \"interfaces\": {\"IVTLFileObj\":\n"
    "                   {\"GetFileType\": ..., ...}, ...}}; codes by name, numbers and\n"
    "                   texts as the getters answer them\n"
    "                   a refused source also has \"reason\", the text of its line on\n"
    "                   standard error\n"
    "  --picture        add the media segment (IVTLMediaSeg: GetSegType, GetSegData) to\n"
    "                   the dump; its getters decode a picture, so the plain dump\n"
    "                   leaves it out\n"
    "  --thumb OUT.png  write a picture of the one SOURCE to OUT.png (the name must\n"
    "                   end in .png) and print one line naming it and its size\n"
    "                   instead of the dump\n"
    "  --size WxH       the picture's size for --thumb, each side 1 to 16384\n"
    "  --time SECONDS   for --thumb of a video: the time of the frame; the line\n"
    "                   says what the result gave for it: a WMV file the first key\n"
    "                   frame at or after it, an AVI file the key frame nearest it\n"
    "                   in the index, an MPEG program stream or VOB the first I\n"
    "                   picture after its byte position; MPEG transport streams,\n"
    "                   bare MPEG video and MP4 files take no time\n"
    "  --               every later argument is a source\n"
    "  -h, --help       this text\n"
    "  --version        the version of the tool\n"
    "\n"
    "Exit status: 0 every source handled, 1 a source refused or no picture (the\n"
    "reason on standard error, with the README's limit it falls under), 2 a wrong\n"
    "command line.\n"
    "The module is found through the registration store: $VTLQRO_REGISTRY, by default\n"
    "~/.config/vtlqro/registry.reg; register it with vtlqro-regsvr. See vtlqro-probe(1).\n";

// Returns the exit status so that main can pass it straight on.
int UsageError(const std::string& why) {
    std::fprintf(stderr, "vtlqro-probe: %s\n%s(vtlqro-probe --help tells more)\n", why.c_str(), kSynopsis);
    return 2;
}

// A reference released when it goes.
template <class I>
struct Ref {
    // Public because the calls below need the raw pointer. A Ref must not be copied, since both
    // copies would release the same reference.
    I* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    // For calls that store a new reference. Use it only while p is null: an earlier pointer would
    // be overwritten without being released.
    void** Out() { return reinterpret_cast<void**>(&p); }
    I* operator->() const { return p; }
};

// The command line as given. The size stays text here; main parses it into the ThumbRequest.
struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    bool picture = false;
    std::string thumb;
    std::string size;
    bool hasTime = false;
    double seconds = 0;
    std::vector<std::string> sources;
};

// An empty text, or why the command line is wrong.
std::string ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so "--size --json"
        // makes "--json" the size and does not switch JSON on.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--picture") {
            o->picture = true;
        } else if (a == "--thumb") {
            if (!value(&o->thumb) || o->thumb.empty()) return "--thumb needs the name of the PNG to write";
        } else if (a == "--size") {
            if (!value(&o->size)) return "--size needs WxH";
        } else if (a == "--time") {
            std::string t;
            if (!value(&t)) return "--time needs a number of seconds";
            char* end = nullptr;
            o->seconds = std::strtod(t.c_str(), &end);
            // The end pointer catches trailing characters, as in "3s", and text with no number at
            // all. An empty text needs its own test, since strtod gives 0 for it and leaves
            // nothing behind. The negated comparison rejects NaN as well as negative numbers.
            if (t.empty() || *end || !(o->seconds >= 0)) return "--time takes a number of seconds, 0 or more";
            o->hasTime = true;
        } else if (a == "--") {
            // Shares i with the outer loop and runs it to the end, so nothing after "--" is read
            // as an option.
            for (++i; i < argc; ++i) o->sources.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not an option and falls through to the sources.
            return "unknown option " + SanitizeUtf8(a) + " (a source starting with - goes after --)";
        } else {
            o->sources.push_back(a);
        }
    }
    // Leaves before the checks below, so help and version work without a source and next to
    // otherwise incomplete options.
    if (o->help || o->version) return {};
    if (o->sources.empty()) return "no source given";
    // From here on the options are checked against each other, and the first conflict found is the
    // one reported. Once they pass, a thumbnail run has a .png name, a size text and a single
    // source, which main and Probe rely on.
    if (o->thumb.empty() && (!o->size.empty() || o->hasTime)) return "--size and --time go with --thumb";
    if (!o->thumb.empty() && !IsPngName(o->thumb))
        return "--thumb writes a PNG: its name must end in .png, not " + SanitizeUtf8(o->thumb);
    if (!o->thumb.empty() && o->size.empty()) return "--thumb needs --size WxH";
    if (!o->thumb.empty() && o->picture) return "--picture goes with the dump, not with --thumb";
    // There is one output name, so a second source would overwrite the first one's picture.
    if (!o->thumb.empty() && o->sources.size() != 1) return "--thumb takes exactly one source";
    return {};
}

void NotRegistered(HRESULT hr) {
    // The variable may be unset or empty; either way the message leaves the place out, which also
    // keeps a null pointer away from the %s.
    const char* store = std::getenv("VTLQRO_REGISTRY");
    std::fprintf(stderr,
                 "vtlqro-probe: the VTLQRO classes are not registered%s%s (%s); register the module with: "
                 "vtlqro-regsvr path/to/libvtlqro.so\n",
                 store && *store ? " in " : "", store && *store ? store : "", HresultName(hr).c_str());
}

// A READ request for one source; the result or the failure code.
HRESULT HandleSource(IVTLMediaAgent* agent, const std::string& source, IVTLMediaObj** result) {
    // Both references are released on every way out. An early return leaves *result untouched, so
    // the caller must have set it to null.
    Ref<IVTLMediaObj> request;
    Ref<IVTLMediaCmd> cmd;
    HRESULT hr =
        CoCreateInstance(CLSID_VTLMediaObj, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaObj, request.Out());
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_VTLMediaCmd, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaCmd, cmd.Out());
    if (FAILED(hr)) return hr;
    cmd->SetCmd(VTL_CMD_READ);
    cmd->SetOPMode(VTL_OP_SYNC);
    // Utf8ToBstr hands over ownership, so the string is freed here once the request has been given
    // it.
    BSTR location = Utf8ToBstr(source);
    request->SetMediaObjSrcLoc(location);
    SysFreeString(location);
    request->SetMediaCmd(cmd.p);
    return agent->Handle(request.p, result);
}

// What the module's libraries wrote on their own, under this tool's prefix;
// a line repeated (a header read for the record, then for the picture)
// once.
void Warn(const std::string& source, const std::vector<std::string>& lines) {
    // Lives for one call, so a line is dropped only when it repeats within the same source; the
    // next source shows it again. First appearances keep their order.
    std::vector<std::string> shown;
    for (const std::string& line : lines) {
        if (std::find(shown.begin(), shown.end(), line) != shown.end()) continue;
        shown.push_back(line);
        std::fprintf(stderr, "vtlqro-probe: %s: warning: %s\n", source.c_str(), SanitizeUtf8(line).c_str());
    }
}

// One source; false when it failed.
bool Probe(IVTLMediaAgent* agent, const std::string& source, const Options& opt, const ThumbRequest& thumb) {
    // For messages only. The original bytes go on to HandleSource and WhyRefused, because a
    // cleaned name might no longer match the file.
    const std::string shown = SanitizeUtf8(source);
    // Created before the request is handled, and declared ahead of result so that it is destroyed
    // only after result has been released.
    LibraryMessages messages;
    Ref<IVTLMediaObj> result;
    HRESULT handled = HandleSource(agent, source, &result.p);
    // A success code without an object would put a null pointer into the calls below, so it is
    // turned into a failure that both output modes report.
    if (SUCCEEDED(handled) && !result.p) handled = E_FAIL;

    if (!opt.thumb.empty()) {
        std::string error, warning;
        bool timeTaken = false;
        // The && keeps WriteThumbnail from running on a refused source; error and warning then
        // stay empty.
        const bool ok =
            SUCCEEDED(handled) && WriteThumbnail(result.p, thumb, opt.thumb, &error, &warning, &timeTaken);
        // Taken after the picture attempt, so that what was written during decoding is included
        // and not just what Handle caused.
        Warn(shown, messages.Take());
        if (FAILED(handled)) {
            std::fprintf(stderr, "vtlqro-probe: %s: %s; Handle: %s\n", shown.c_str(),
                         SanitizeUtf8(WhyRefused(source)).c_str(), HresultName(handled).c_str());
            return false;
        }
        // Comes before the test of ok, because a time that was not taken is worth telling even
        // when the picture then fails.
        if (!warning.empty())
            std::fprintf(stderr, "vtlqro-probe: %s: warning: %s\n", shown.c_str(), warning.c_str());
        if (!ok) {
            std::fprintf(stderr, "vtlqro-probe: %s: no picture: %s\n", shown.c_str(), error.c_str());
            return false;
        }
        // With an error code the call does not throw. A failed size query returns a huge value, so
        // the output below uses 0 in that case; the run still counts as a success, as the picture
        // has been written.
        std::error_code ec;
        const std::uintmax_t bytes = std::filesystem::file_size(opt.thumb, ec);
        if (opt.json) {
            ProbeValue out = ProbeValue::Object();
            // The raw source can go in here, since JsonQuote cleans the text when the tree is
            // rendered.
            out.Add("source", ProbeValue::String(source));
            out.Add("handle", ProbeValue::Name(HresultName(handled)));
            ProbeValue picture = ProbeValue::Object();
            picture.Add("file", ProbeValue::String(opt.thumb));
            picture.Add("width", ProbeValue::Unsigned(static_cast<std::uint64_t>(thumb.width)));
            picture.Add("height", ProbeValue::Unsigned(static_cast<std::uint64_t>(thumb.height)));
            picture.Add("bytes", ProbeValue::Unsigned(ec ? 0 : bytes));
            out.Add("thumb", std::move(picture));
            std::printf("%s\n", out.ToJson().c_str());
        } else {
            // What the result did with the time asked, if it took it.
            std::string time;
            // Without --time nothing is added to the line. Otherwise timeTaken decides the
            // wording, and it is false both when SetSegTS failed and when the result took the call
            // but ignores the time.
            if (thumb.hasTime)
                time = ", " + (timeTaken ? TimeTaken(result.p, thumb.seconds)
                                         : "time " + SecondsText(thumb.seconds) + " asked but not taken");
            std::printf("%s: wrote %s (%dx%d, %llu bytes)%s\n", shown.c_str(),
                        SanitizeUtf8(opt.thumb).c_str(), thumb.width, thumb.height,
                        static_cast<unsigned long long>(ec ? 0 : bytes), time.c_str());
        }
        // Standard output is buffered when it goes to a file or pipe. Flushing after each source
        // keeps its lines in step with those on standard error.
        std::fflush(stdout);
        return true;
    }

    // A refused source gets an empty object, so the JSON has an "interfaces" member in either
    // case. The getters run here, ahead of Warn, so that messages they cause are still collected.
    ProbeValue interfaces =
        SUCCEEDED(handled) ? DescribeInterfaces(result.p, opt.picture) : ProbeValue::Object();
    Warn(shown, messages.Take());
    // Worked out once for both the JSON member and the line on standard error, and only after a
    // failure, because it may open and read the file.
    const std::string why = FAILED(handled) ? WhyRefused(source) : std::string();
    if (opt.json) {
        ProbeValue out = ProbeValue::Object();
        out.Add("source", ProbeValue::String(source));
        out.Add("handle", ProbeValue::Name(HresultName(handled)));
        // Tells "not there" from "not supported" without reading stderr.
        if (FAILED(handled)) out.Add("reason", ProbeValue::String(why));
        out.Add("interfaces", std::move(interfaces));
        std::printf("%s\n", out.ToJson().c_str());
    } else {
        // An empty object renders as no text at all, so a refused source shows just its heading
        // line. Indent 1 sets the interfaces two spaces in from that heading.
        std::printf("%s: %s\n%s", shown.c_str(), HresultName(handled).c_str(), interfaces.ToText(1).c_str());
    }
    std::fflush(stdout);
    // Also reached with --json, so the reason appears on standard error in both modes.
    if (FAILED(handled)) {
        std::fprintf(stderr, "vtlqro-probe: %s: %s; Handle: %s\n", shown.c_str(), SanitizeUtf8(why).c_str(),
                     HresultName(handled).c_str());
        return false;
    }
    return true;
}

}  // namespace

// The command line is settled before COM is started, so help, the version and usage errors do not
// depend on the module being registered.
int main(int argc, char** argv) {
    Options opt;
    const std::string wrong = ParseArgs(argc, argv, &opt);
    if (!wrong.empty()) return UsageError(wrong);
    if (opt.help) {
        std::printf("%s%s", kSynopsis, kHelp);
        return 0;
    }
    if (opt.version) {
        std::printf("vtlqro-probe (vtlqro) %s\n", VTLQRO_VERSION);
        return 0;
    }
    ThumbRequest thumb;
    if (!opt.thumb.empty()) {
        // A malformed size, such as "0x90" with its zero width, is found only here, but it still
        // ends with the usage status 2.
        if (!ParseSize(opt.size, &thumb.width, &thumb.height))
            return UsageError("--size takes WxH, each side 1 to 16384");
        thumb.hasTime = opt.hasTime;
        thumb.seconds = opt.seconds;
    }

    CoInitialize(nullptr);
    int status = 0;
    {
        // The inner block ends the agent's life before CoUninitialize below; released any later,
        // it would be called after COM had been shut down.
        Ref<IVTLMediaAgent> agent;
        const HRESULT hr = CoCreateInstance(CLSID_VTLMediaAgent, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IVTLMediaAgent, agent.Out());
        if (FAILED(hr)) {
            // These codes mean that the class or its library could not be found or loaded, so the
            // message explains registration. Any other failure is reported by its code alone.
            if (hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL)
                NotRegistered(hr);
            else
                std::fprintf(stderr, "vtlqro-probe: cannot create VTLMediaAgent: %s\n",
                             HresultName(hr).c_str());
            CoUninitialize();
            return 1;
        }
        // One agent serves the sources in turn. A failure does not stop the loop, and later
        // successes do not reset the status to 0.
        for (const std::string& source : opt.sources)
            if (!Probe(agent.p, source, opt, thumb)) status = 1;
    }
    CoUninitialize();
    return status;
}
