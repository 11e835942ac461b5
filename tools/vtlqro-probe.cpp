// vtlqro-probe [--json] [--thumb OUT.png --size WxH [--time S]] SOURCE...
//
// Inspects each source through the module's public classes: a READ request
// is handled by VTLMediaAgent, and every public interface the result
// answers is printed with what its getters answer. Exit status 0 when every
// source was handled, 1 otherwise (with a one-line reason on standard
// error), 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vtlqro/client.h>
#include <vtlqro/vtlqro.h>

#include "probe/probe_print.h"
#include "probe/probe_text.h"
#include "probe/probe_thumb.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: vtlqro-probe [--json] [--thumb OUT.png --size WxH [--time SECONDS]] SOURCE...\n");
    return 2;
}

// A reference released when it goes.
template <class I>
struct Ref {
    I* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
    I* operator->() const { return p; }
};

struct Options {
    bool json = false;
    std::string thumb;
    std::string size;
    bool hasTime = false;
    double seconds = 0;
    std::vector<std::string> sources;
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--json") {
            o->json = true;
        } else if (a == "--thumb") {
            if (!value(&o->thumb) || o->thumb.empty()) return false;
        } else if (a == "--size") {
            if (!value(&o->size)) return false;
        } else if (a == "--time") {
            std::string t;
            if (!value(&t)) return false;
            char* end = nullptr;
            o->seconds = std::strtod(t.c_str(), &end);
            if (t.empty() || *end || !(o->seconds >= 0)) return false;
            o->hasTime = true;
        } else if (a == "--") {
            for (++i; i < argc; ++i) o->sources.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return false;
        } else {
            o->sources.push_back(a);
        }
    }
    if (o->sources.empty()) return false;
    // A picture is written for one source, and needs its size.
    if (!o->thumb.empty() && (o->size.empty() || o->sources.size() != 1)) return false;
    if (o->thumb.empty() && (!o->size.empty() || o->hasTime)) return false;
    return true;
}

void NotRegistered(HRESULT hr) {
    const char* store = std::getenv("VTLQRO_REGISTRY");
    std::fprintf(stderr,
                 "vtlqro-probe: the VTLQRO classes are not registered%s%s (%s); register the module with: "
                 "vtlqro-regsvr path/to/libvtlqro.so\n",
                 store && *store ? " in " : "", store && *store ? store : "", HresultName(hr).c_str());
}

// A READ request for one source; the result or the failure code.
HRESULT HandleSource(IVTLMediaAgent* agent, const std::string& source, IVTLMediaObj** result) {
    Ref<IVTLMediaObj> request;
    Ref<IVTLMediaCmd> cmd;
    HRESULT hr =
        CoCreateInstance(CLSID_VTLMediaObj, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaObj, request.Out());
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_VTLMediaCmd, nullptr, CLSCTX_INPROC_SERVER, IID_IVTLMediaCmd, cmd.Out());
    if (FAILED(hr)) return hr;
    cmd->SetCmd(VTL_CMD_READ);
    cmd->SetOPMode(VTL_OP_SYNC);
    BSTR location = Utf8ToBstr(source);
    request->SetMediaObjSrcLoc(location);
    SysFreeString(location);
    request->SetMediaCmd(cmd.p);
    return agent->Handle(request.p, result);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, &opt)) return Usage();
    ThumbRequest thumb;
    if (!opt.thumb.empty()) {
        if (!ParseSize(opt.size, &thumb.width, &thumb.height)) {
            std::fprintf(stderr, "vtlqro-probe: --size takes WxH, each side 1 to 16384\n");
            return 2;
        }
        thumb.hasTime = opt.hasTime;
        thumb.seconds = opt.seconds;
    }

    CoInitialize(nullptr);
    int status = 0;
    {
        Ref<IVTLMediaAgent> agent;
        const HRESULT hr = CoCreateInstance(CLSID_VTLMediaAgent, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IVTLMediaAgent, agent.Out());
        if (FAILED(hr)) {
            if (hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL)
                NotRegistered(hr);
            else
                std::fprintf(stderr, "vtlqro-probe: cannot create VTLMediaAgent: %s\n",
                             HresultName(hr).c_str());
            CoUninitialize();
            return 1;
        }
        for (const std::string& source : opt.sources) {
            Ref<IVTLMediaObj> result;
            const HRESULT handled = HandleSource(agent.p, source, &result.p);
            ProbeValue interfaces = SUCCEEDED(handled) ? DescribeInterfaces(result.p) : ProbeValue::Object();
            if (opt.json) {
                ProbeValue out = ProbeValue::Object();
                out.Add("source", ProbeValue::String(source));
                out.Add("handle", ProbeValue::Name(HresultName(handled)));
                out.Add("interfaces", std::move(interfaces));
                std::printf("%s\n", out.ToJson().c_str());
            } else {
                std::printf("%s: %s\n%s", SanitizeUtf8(source).c_str(), HresultName(handled).c_str(),
                            interfaces.ToText(1).c_str());
            }
            std::fflush(stdout);
            if (FAILED(handled) || !result.p) {
                std::fprintf(stderr, "vtlqro-probe: %s: Handle failed with %s\n",
                             SanitizeUtf8(source).c_str(),
                             HresultName(FAILED(handled) ? handled : E_FAIL).c_str());
                status = 1;
                continue;
            }
            if (!opt.thumb.empty()) {
                std::string error, warning;
                if (!WriteThumbnail(result.p, thumb, opt.thumb, &error, &warning)) {
                    std::fprintf(stderr, "vtlqro-probe: %s: no picture: %s\n", SanitizeUtf8(source).c_str(),
                                 error.c_str());
                    status = 1;
                } else if (!warning.empty()) {
                    std::fprintf(stderr, "vtlqro-probe: %s: %s\n", SanitizeUtf8(source).c_str(),
                                 warning.c_str());
                }
            }
        }
    }
    CoUninitialize();
    return status;
}
